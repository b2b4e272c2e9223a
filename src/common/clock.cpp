#include "common/clock.h"

#include <thread>

namespace kestrom {

namespace {

class RealClock final : public Clock {
 public:
  steady_time now() const override { return std::chrono::steady_clock::now(); }
  system_time system_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) const override {
    if (d > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(d);
  }
};

// Virtual steady time starts away from zero, so it never equals a default time point.
constexpr auto kManualSteadyStart = std::chrono::hours{1};

}  // namespace

std::shared_ptr<const Clock> Clock::real() {
  static const std::shared_ptr<const Clock> clock = std::make_shared<RealClock>();
  return clock;
}

ManualClock::ManualClock(system_time start) : start_(start) {}

Clock::steady_time ManualClock::now() const {
  return steady_time{} + std::chrono::duration_cast<steady_time::duration>(
                             kManualSteadyStart + std::chrono::nanoseconds{elapsed_ns_.load()});
}

Clock::system_time ManualClock::system_now() const {
  return start_ + std::chrono::duration_cast<system_time::duration>(std::chrono::nanoseconds{elapsed_ns_.load()});
}

// Time never runs backwards: negative amounts are ignored.
void ManualClock::sleep_for(std::chrono::nanoseconds d) const {
  if (d > std::chrono::nanoseconds::zero()) elapsed_ns_.fetch_add(d.count());
}

void ManualClock::advance(std::chrono::nanoseconds d) { sleep_for(d); }

}  // namespace kestrom
