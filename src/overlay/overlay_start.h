#pragma once
// Starting the overlay, the two fast worker loops that feed it from the game's memory, and
// the stop when the last owner reference goes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "overlay/windows/overlay_backend.h"
#include "overlay/overlay_handle.h"
#include "overlay/text/text.h"

namespace kestrom::overlay {

// One row of the targeting reader: a row without a name ends the list.
struct TargetingRow {
  std::string name;
  std::optional<std::string> vehicle;
  std::uint8_t flag = 0;  // clip hint, 0 = none
};

// What the worker loops read from the memory reader; the application core fills it in.
class OverlayReader {
 public:
  virtual ~OverlayReader() = default;
  virtual std::optional<std::string> snapshot_fast() = 0;                // player under the crosshair
  virtual std::vector<TargetingRow> snapshot() = 0;                      // shot reports
  virtual std::optional<SixthSenseSnapshot> tick_worker() = 0;           // spotted allies, own lamp
  virtual std::optional<std::vector<GameUiAnchor>> tick() = 0;           // vehicle-marker positions
  virtual std::uint32_t active_game_pid() = 0;                           // 0 = no battle read
};

// Raises the system timer resolution to 1 ms while the anchor loop paces at 8 ms.
class TimerResolution {
 public:
  virtual ~TimerResolution() = default;
  virtual bool raise() = 0;  // false when the system has no such call
  virtual void lower() = 0;
};

// The system's timer resolution control (winmm.dll timeBeginPeriod/timeEndPeriod looked up at
// run time on Windows; Linux has nothing to raise: raise() answers false).
std::shared_ptr<TimerResolution> make_system_timer_resolution();

// How the overlay thread gets its platform.
struct OverlayPlatform {
  std::function<BackendResult()> make_backend;  // called on the overlay thread
  // The text rasteriser of the views (default: the system's); called on the overlay thread.
  std::function<std::unique_ptr<TextRasterizer>()> make_text;
  OverlayContext context;
};

// The record whose last reference stops the overlay: it posts the quit message to the
// overlay thread and joins it.
class OverlayOwner {
 public:
  struct ThreadDone;
  OverlayOwner(OverlayHandle handle, std::jthread thread, std::shared_ptr<ThreadDone> done);
  ~OverlayOwner();
  OverlayOwner(const OverlayOwner&) = delete;
  OverlayOwner& operator=(const OverlayOwner&) = delete;

  const OverlayHandle& handle() const { return handle_; }
  // Stops now (also done by the destructor); later calls do nothing.
  void stop();

 private:
  OverlayHandle handle_;
  std::mutex thread_mutex_;
  std::optional<std::jthread> overlay_thread_;
  std::shared_ptr<ThreadDone> done_;
};

// Builds the shared state from the settings, starts the overlay thread ("overlay-win32") and
// waits until its windows exist. The error text is the thread's start failure.
Result<std::shared_ptr<OverlayOwner>> overlay_start(SharedSettings settings, OverlayPlatform platform);
// The same on this system's backend and desktop (X11 / Win32).
Result<std::shared_ptr<OverlayOwner>> overlay_start(SharedSettings settings,
                                                    GameWindowTracker::PidSource game_pids,
                                                    std::shared_ptr<const VehicleDirectory> vehicles);
// The same with a tracker the rest of the program shares (one set of window caches).
Result<std::shared_ptr<OverlayOwner>> overlay_start(SharedSettings settings, std::shared_ptr<GameWindowTracker> tracker,
                                                    std::shared_ptr<const VehicleDirectory> vehicles);
// The game-window lookups on this system's desktop; null when it cannot be reached.
std::shared_ptr<GameWindowTracker> make_system_game_window_tracker(GameWindowTracker::PidSource game_pids);

// "fast-target": crosshair target, enemy reload timers and ally sixth sense.
struct TargetingLoopState {
  bool crosshair_wanted = false;
  bool reload_wanted = false;
  bool sixth_sense_wanted = true;
  std::uint64_t passes = 0;
};
// One pass; returns the sleep before the next (80 ms idle, 25 ms after an active pass).
std::chrono::milliseconds targeting_pass(TargetingLoopState& state, const OverlayHandle& handle,
                                         const SharedSettings& settings, OverlayReader& reader);
void overlay_targeting_loop(std::shared_ptr<OverlayOwner> owner, SharedSettings settings,
                            std::shared_ptr<OverlayReader> reader, std::shared_ptr<const kestrom::Clock> clock,
                            std::stop_token stop);

// "fast-markers": positions of the game's vehicle markers.
struct AnchorLoopState {
  bool show_tank_markers = false;
  std::uint32_t misses = 0;
  bool anchors_stored = false;
  bool resolution_raised = false;
};
// One pass: returns how long to sleep after it (measured from `pass_start` for pacing).
std::chrono::nanoseconds anchor_pass(AnchorLoopState& state, const OverlayHandle& handle,
                                     const SharedSettings& settings, OverlayReader& reader,
                                     TimerResolution* resolution, const kestrom::Clock& clock);
void overlay_anchor_refresh_loop(std::shared_ptr<OverlayOwner> owner, SharedSettings settings,
                                 std::shared_ptr<OverlayReader> reader, std::shared_ptr<TimerResolution> resolution,
                                 std::shared_ptr<const kestrom::Clock> clock, std::stop_token stop);

}  // namespace kestrom::overlay
