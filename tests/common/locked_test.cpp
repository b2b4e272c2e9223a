#include "common/locked.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kestrom {
namespace {

TEST(Locked, TryWithRunsOnlyWhenTheLockIsFree) {
  Locked<int> value(1);
  EXPECT_TRUE(value.try_with([](int& v) { v = 2; }));
  EXPECT_EQ(value.copy(), 2);

  // Another thread holds the lock: try_with gives up at once and changes nothing.
  std::promise<void> holding, release;
  std::thread holder([&] {
    value.with([&](int&) {
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();
  bool ran = false;
  EXPECT_FALSE(value.try_with([&](int& v) {
    ran = true;
    v = 3;
  }));
  EXPECT_FALSE(ran);
  release.set_value();
  holder.join();
  EXPECT_EQ(value.copy(), 2);
}

}  // namespace
}  // namespace kestrom
