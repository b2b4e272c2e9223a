#pragma once
// The overlay's two fast worker threads and what they read: "fast-target" (crosshair target,
// enemy reload timers, ally sixth sense) and "fast-markers" (vehicle-marker positions), both
// over the memory reader.
#include <memory>
#include <thread>

#include "overlay/overlay_start.h"

namespace kestrom::app {

// The overlay's reads of the game through the memory reader's process-wide caches.
class MemoryOverlayReader final : public overlay::OverlayReader {
 public:
  std::optional<std::string> snapshot_fast() override;
  std::vector<overlay::TargetingRow> snapshot() override;
  std::optional<overlay::SixthSenseSnapshot> tick_worker() override;
  std::optional<std::vector<overlay::GameUiAnchor>> tick() override;
  std::uint32_t active_game_pid() override;
};

// Both threads, started together; they stop (and are joined) when this is destroyed.
class OverlayWorkers {
 public:
  // A thread that cannot be started is left out (logged); the other still runs.
  OverlayWorkers(std::shared_ptr<overlay::OverlayOwner> owner, std::shared_ptr<overlay::OverlayReader> reader,
                 std::shared_ptr<overlay::TimerResolution> resolution);
  ~OverlayWorkers();
  OverlayWorkers(const OverlayWorkers&) = delete;
  OverlayWorkers& operator=(const OverlayWorkers&) = delete;

  // Asks both loops to end after their current pass; does not wait.
  void request_stop();
  bool targeting_running() const { return targeting_.joinable(); }
  bool markers_running() const { return markers_.joinable(); }

 private:
  std::jthread targeting_;
  std::jthread markers_;
};

}  // namespace kestrom::app
