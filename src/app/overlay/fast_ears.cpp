/*
 * Polls a fraction from the game's interface and passes changes to the overlay through a shared
 * atomic and a reposition message. Each round of the loop gathers the signals, lets
 * fast_ears_cycle decide on posting, pace and timer resolution, then carries that out and sleeps.
 * The decision part touches only the state it is given, so it can run without threads or real
 * time.
 */
#include "app/overlay/fast_ears.h"

#include <cmath>
#include <cstring>
#include <thread>

#include "platform/process/process.h"

namespace kestrom::app {

namespace {
using namespace std::chrono_literals;
constexpr auto kStillAfter = 600ms;
constexpr float kMoved = 1e-5f;
}  // namespace

// A value is compared with the last posted one, not the last polled one, so slow drift adds up:
// after 0.5 is posted, 0.500004 and 0.500008 are held back and 0.500012 goes out. Each post
// restarts the 600 ms during which polling stays at 6 ms; after that it falls to 16 ms.
FastEarsCycle fast_ears_cycle(FastEarsState& state, Clock::steady_time now, bool active,
                              const std::function<std::optional<float>()>& polled, std::optional<float> last_posted) {
  FastEarsCycle c;
  if (!active) {
    state.fine_timer = false;
    c.period = 60ms;
    c.fine_timer = false;
    return c;
  }
  if (const std::optional<float> v = polled ? polled() : std::nullopt) {
    if (!last_posted || std::fabs(*v - *last_posted) > kMoved) {
      c.post = v;
      state.last_move = now;
    }
  }
  const bool still = now >= state.last_move && now - state.last_move >= kStillAfter;
  state.fine_timer = !still;
  c.period = still ? 16ms : 6ms;
  c.fine_timer = state.fine_timer;
  return c;
}

std::optional<float> last_posted_fraction(const overlay::OverlaySignals& signals) {
  const std::uint32_t bits = signals.game_ui_fraction_bits.load();
  // All bits set is a NaN pattern, used as the mark for "nothing posted"; the next polled value is
  // then posted whatever it is.
  if (bits == 0xffffffffu) return std::nullopt;
  float v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void fast_ears_loop(overlay::OverlayHandle handle, settings::SharedSettings settings,
                    std::function<std::optional<float>()> poll, std::shared_ptr<overlay::TimerResolution> timer,
                    const std::function<void()>& raise_priority, std::stop_token stop) {
  // The side lists must follow the game's interface within a few milliseconds.
  if (raise_priority) raise_priority();
  FastEarsState state;
  // Starting a second in the past, beyond the 600 ms limit, makes the loop begin at the slow pace
  // until a first value is posted.
  state.last_move = std::chrono::steady_clock::now() - 1s;
  bool timer_on = false;
  bool follow = false;
  while (!stop.stop_requested()) {
    const auto start = std::chrono::steady_clock::now();
    // Never wait behind a settings edit: a busy lock keeps the last answer.
    if (settings) settings->try_with([&](const settings::AppConfig& c) { follow = c.follow_game_ears; });
    const overlay::OverlaySignals& s = *handle.signals();
    const bool active = follow && s.want_roster.load() != 0 && s.any_window_shown.load() != 0;
    const FastEarsCycle c = fast_ears_cycle(state, start, active, poll, last_posted_fraction(s));
    if (c.post) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &*c.post, sizeof bits);
      // Stored before the message is posted, so that whoever handles it can already find the new
      // fraction.
      handle.signals()->game_ui_fraction_bits.store(bits);
      handle.post_if_idle(handle.signals()->pending_reposition, overlay::kMsgReposition);
    }
    if (timer && c.fine_timer != timer_on) {
      if (c.fine_timer) {
        // Keeps what raise() reported: after a refusal timer_on stays false, so the next fine
        // cycle tries again and lower() is called only for a raise that succeeded.
        timer_on = timer->raise();
      } else {
        timer->lower();
        timer_on = false;
      }
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    // The work counts towards the period: 2 ms of a 6 ms cycle leaves 4 ms of sleep, and an
    // overrun starts the next round at once.
    if (active && spent < c.period) {
      std::this_thread::sleep_for(c.period - spent);
    } else if (!active) {
      std::this_thread::sleep_for(c.period);
    }
  }
  if (timer && timer_on) timer->lower();
}

void fast_ears_thread(overlay::OverlayHandle handle, settings::SharedSettings settings,
                      std::function<std::optional<float>()> poll, std::shared_ptr<overlay::TimerResolution> timer) {
  fast_ears_loop(std::move(handle), std::move(settings), std::move(poll), std::move(timer),
                 [] { (void)platform::raise_current_thread_priority(); }, std::stop_token{});
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));  // never stopped
}

}  // namespace kestrom::app
