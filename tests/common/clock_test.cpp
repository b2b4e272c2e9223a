#include "common/clock.h"

#include <gtest/gtest.h>

namespace kestrom {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenTold) {
  const Clock::system_time start{std::chrono::seconds{1'650'000'000}};
  ManualClock clock(start);
  const auto t0 = clock.now();
  EXPECT_NE(t0, Clock::steady_time{});
  EXPECT_EQ(clock.system_now(), start);
  EXPECT_EQ(clock.now(), t0);

  clock.advance(1500ms);
  EXPECT_EQ(clock.now() - t0, 1500ms);
  EXPECT_EQ(clock.system_now() - start, 1500ms);

  // sleep_for is how code under test waits: it advances virtual time instead of blocking.
  const Clock& as_clock = clock;
  as_clock.sleep_for(std::chrono::hours{24});
  EXPECT_EQ(clock.now() - t0, 1500ms + std::chrono::hours{24});

  // Time never runs backwards.
  clock.advance(-10s);
  as_clock.sleep_for(-1s);
  EXPECT_EQ(clock.now() - t0, 1500ms + std::chrono::hours{24});
  EXPECT_EQ(clock.system_now() - start, 1500ms + std::chrono::hours{24});
}

TEST(ManualClock, DefaultStart) {
  ManualClock clock;
  EXPECT_EQ(clock.system_now(), Clock::system_time{std::chrono::seconds{1'700'000'000}});
}

TEST(RealClock, IsSharedAndMonotonic) {
  const auto clock = Clock::real();
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock, Clock::real());
  const auto a = clock->now();
  clock->sleep_for(1ms);
  EXPECT_GE(clock->now() - a, 1ms);
  // The system clock is today's date, well after the year 2020.
  EXPECT_GT(clock->system_now(), Clock::system_time{std::chrono::seconds{1'577'836'800}});
}

}  // namespace
}  // namespace kestrom
