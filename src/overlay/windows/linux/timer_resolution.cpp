// Linux sleeps are already fine-grained (high-resolution timers): there is nothing to raise.
#include <memory>

#include "overlay/overlay_start.h"

namespace kestrom::overlay {

namespace {

class NoTimerResolution final : public TimerResolution {
 public:
  bool raise() override { return false; }
  void lower() override {}
};

}  // namespace

std::shared_ptr<TimerResolution> make_system_timer_resolution() { return std::make_shared<NoTimerResolution>(); }

}  // namespace kestrom::overlay
