#pragma once
// Injectable time source, so loops can be tested on virtual time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace kestrom {

class Clock {
 public:
  using steady_time = std::chrono::steady_clock::time_point;
  using system_time = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual steady_time now() const = 0;
  virtual system_time system_now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) const = 0;

  // The real clock of the process.
  static std::shared_ptr<const Clock> real();
};

// A clock that only moves when told to; sleep_for advances it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(system_time start = system_time{std::chrono::seconds{1'700'000'000}});
  steady_time now() const override;
  system_time system_now() const override;
  void sleep_for(std::chrono::nanoseconds d) const override;
  void advance(std::chrono::nanoseconds d);

 private:
  mutable std::atomic<std::int64_t> elapsed_ns_{0};
  system_time start_;
};

}  // namespace kestrom
