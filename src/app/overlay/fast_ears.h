#pragma once
// The "fast-ears" thread: keeps the overlay's side lists in step with the game's own team
// lists. One cycle polls the tracked interface control, posts one re-placement when the
// value moved, and paces itself: 6 ms (with the 1 ms system timer) while the value moved in
// the last 600 ms, 16 ms while it is still, 60 ms while the side lists are off.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "common/clock.h"
#include "overlay/overlay_handle.h"
#include "overlay/overlay_start.h"

namespace kestrom::app {

struct FastEarsState {
  Clock::steady_time last_move{};
  bool fine_timer = false;
};

struct FastEarsCycle {
  std::optional<float> post;  // store as the last posted value and post one re-placement
  std::chrono::milliseconds period{60};
  bool fine_timer = false;  // wanted state of the 1 ms timer after this cycle
};

// One cycle at `now`. `active`: following is on and the side-list window is wanted and shown.
// `polled` is only read while active.
FastEarsCycle fast_ears_cycle(FastEarsState& state, Clock::steady_time now, bool active,
                              const std::function<std::optional<float>()>& polled, std::optional<float> last_posted);

// The overlay's last posted side-list value (all bits set: none yet).
std::optional<float> last_posted_fraction(const overlay::OverlaySignals& signals);

// The cycles until `stop`: first the calling thread's priority is raised (`raise_priority`),
// then one cycle after another. `timer` may be null (no fine timer).
void fast_ears_loop(overlay::OverlayHandle handle, settings::SharedSettings settings,
                    std::function<std::optional<float>()> poll, std::shared_ptr<overlay::TimerResolution> timer,
                    const std::function<void()>& raise_priority, std::stop_token stop);

// The thread body (above normal priority); never returns. `timer` may be null.
[[noreturn]] void fast_ears_thread(overlay::OverlayHandle handle, settings::SharedSettings settings,
                                   std::function<std::optional<float>()> poll,
                                   std::shared_ptr<overlay::TimerResolution> timer);

}  // namespace kestrom::app
