// overlay_start on this system's backend and desktop; kept apart so that programs and tests
// that bring their own platform do not need the system ones linked in.
#include "overlay/overlay_runtime.h"
#include "overlay/overlay_start.h"

namespace kestrom::overlay {

std::shared_ptr<GameWindowTracker> make_system_game_window_tracker(GameWindowTracker::PidSource game_pids) {
  std::shared_ptr<WindowSystem> ws = make_system_window_system();
  if (!ws) return nullptr;
  return std::make_shared<GameWindowTracker>(std::move(ws), std::move(game_pids), GameWindowNames::defaults(),
                                             kestrom::Clock::real());
}

Result<std::shared_ptr<OverlayOwner>> overlay_start(SharedSettings settings, std::shared_ptr<GameWindowTracker> tracker,
                                                    std::shared_ptr<const VehicleDirectory> vehicles) {
  if (!tracker) return fail(kErrMainWindow);
  OverlayPlatform platform;
  platform.make_backend = [] { return make_system_overlay_backend(); };
  platform.context.clock = kestrom::Clock::real();
  platform.context.tracker = std::move(tracker);
  platform.context.vehicles = std::move(vehicles);
  return overlay_start(std::move(settings), std::move(platform));
}

Result<std::shared_ptr<OverlayOwner>> overlay_start(SharedSettings settings, GameWindowTracker::PidSource game_pids,
                                                    std::shared_ptr<const VehicleDirectory> vehicles) {
  return overlay_start(std::move(settings), make_system_game_window_tracker(std::move(game_pids)),
                       std::move(vehicles));
}

}  // namespace kestrom::overlay
