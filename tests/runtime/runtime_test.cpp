#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>

namespace kestrom::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, TasksTimersAndBlockingWork) {
  auto rt = Runtime::create();
  ASSERT_TRUE(rt) << rt.error().message;
  const RuntimeHandle handle = (*rt)->handle();
  EXPECT_FALSE(handle.on_worker_thread());

  // The promise lives in the task too: the waiting thread may go on while set_value runs.
  auto done = std::make_shared<std::promise<std::tuple<bool, int, bool>>>();
  auto future = done->get_future();
  handle.spawn([done, handle]() -> asio::awaitable<void> {
    const bool on_worker_before = handle.on_worker_thread();
    co_await sleep_for(10ms);
    // Blocking work runs off the workers and hands its value back. The callable is a named
    // local: g++ 12 destroys a temporary with a destructor inside a co_await expression twice.
    auto work = [handle] { return handle.on_worker_thread() ? -1 : 42; };
    const int value = co_await handle.spawn_blocking(std::move(work));
    done->set_value({on_worker_before, value, handle.on_worker_thread()});
  });
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  const auto [before, value, after] = future.get();
  EXPECT_TRUE(before);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(after);
  (*rt)->shutdown();
}

TEST(Runtime, BlockingWorkWithoutValueAndWithError) {
  auto rt = Runtime::create();
  ASSERT_TRUE(rt);
  const RuntimeHandle handle = (*rt)->handle();
  auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto future = done->get_future();
  handle.spawn([done, handle]() -> asio::awaitable<void> {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto mark = [ran] { *ran = true; };
    co_await handle.spawn_blocking(std::move(mark));
    std::string message;
    auto fail = [ran]() -> int { throw std::runtime_error("disk gone"); };
    try {
      (void)co_await handle.spawn_blocking(std::move(fail));
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    done->set_value({ran->load(), message});
  });
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  const auto [ran, message] = future.get();
  EXPECT_TRUE(ran);
  EXPECT_EQ(message, "disk gone");
  (*rt)->shutdown();
}

TEST(Runtime, TwoWorkersRunTasksSideBySide) {
  auto rt = Runtime::create();
  ASSERT_TRUE(rt);
  const RuntimeHandle handle = (*rt)->handle();
  // Each task waits for the other: only two workers running at once can finish both.
  struct Meeting {
    std::atomic<int> arrived{0};
    std::promise<void> both;
  };
  auto meeting = std::make_shared<Meeting>();
  auto met = meeting->both.get_future();
  for (int i = 0; i < 2; ++i) {
    asio::post(handle.io(), [meeting] {
      if (++meeting->arrived == 2) meeting->both.set_value();
      while (meeting->arrived < 2) std::this_thread::sleep_for(1ms);
    });
  }
  EXPECT_EQ(met.wait_for(10s), std::future_status::ready);
  (*rt)->shutdown();
}

TEST(Runtime, FailedTaskDoesNotStopTheRuntime) {
  auto rt = Runtime::create();
  ASSERT_TRUE(rt);
  const RuntimeHandle handle = (*rt)->handle();
  handle.spawn([]() -> asio::awaitable<void> {
    throw std::runtime_error("task failure");
    co_return;
  });
  auto later = std::make_shared<std::promise<void>>();
  auto ran = later->get_future();
  handle.spawn([later]() -> asio::awaitable<void> {
    co_await sleep_for(1ms);
    later->set_value();
  });
  EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
  (*rt)->shutdown();
}

}  // namespace
}  // namespace kestrom::runtime
