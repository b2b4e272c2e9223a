#pragma once
// The battle loops' view of the real overlay: OverlayHandle behind the BattleOverlay
// interface, with the roster and statistics records converted to the overlay's own.
#include <memory>

#include "app/battle/battle_ports.h"
#include "app/overlay/overlay_workers.h"
#include "common/locked.h"
#include "overlay/overlay_handle.h"
#include "overlay/overlay_start.h"

namespace kestrom::app {

// `name` is the plain nickname (the key of the statistics map, the targeting reader and the
// markers); `nickname` is the text shown, with the clan tag.
overlay::RosterRow overlay_row(const ears::RosterPlayer& player);
overlay::StatsMap overlay_stats(const StatsMap& stats);

// The memory reader's vehicle table as the overlay's vehicle directory: rows carry the
// vehicle's display name, which the gun table and the short names look up through it.
std::shared_ptr<const overlay::VehicleDirectory> reader_vehicle_directory();

class OverlayHandleAdapter final : public BattleOverlay {
 public:
  // `owner` keeps the overlay thread alive (may be null when the handle has no thread).
  OverlayHandleAdapter(overlay::OverlayHandle handle, std::shared_ptr<void> owner = {});
  // The started overlay: its handle, kept alive by its owner.
  explicit OverlayHandleAdapter(std::shared_ptr<overlay::OverlayOwner> owner);

  void set_roster_active(bool active) override;
  bool preview_mode() override;
  void set_preview_mode(bool preview) override;
  void begin_battle(const Players& allies, const Players& enemies, const StatsMap& stats) override;
  void update_rosters(const Players& allies, const Players& enemies) override;
  void set_player_stats(const StatsMap& stats) override;
  void set_network_warning(bool on) override;
  void update_ears_view(std::optional<EarsView> view) override;
  void set_game_ears_fraction(std::optional<float> fraction) override;
  void clear_crosshair_target() override;
  void clear_quests() override;
  void clear_target_map() override;
  void clear_marker_map() override;
  void clear_game_ui_anchors() override;
  void update_game_window(bool running, bool hide) override;
  bool background_parts_wanted() override;
  OverlayHealth diagnostics_snapshot() override;
  std::optional<std::pair<float, float>> take_balance_moved() override;
  void request_zorder_check() override;
  ShownEnemies shown_enemies() override;
  // Stops the fast worker threads (without waiting) and asks the overlay thread to quit,
  // whether or not its window exists yet.
  void stop() override;

  // Starts "fast-target" and "fast-markers" over `reader`; only with the started overlay
  // (the constructor with the owner), and once. False when nothing was started.
  bool start_workers(std::shared_ptr<overlay::OverlayReader> reader,
                     std::shared_ptr<overlay::TimerResolution> resolution);
  std::shared_ptr<OverlayWorkers> workers() const { return workers_.copy(); }

  const overlay::OverlayHandle& handle() const { return handle_; }

 private:
  overlay::OverlayHandle handle_;
  std::shared_ptr<void> owner_;
  std::shared_ptr<overlay::OverlayOwner> overlay_owner_;
  Locked<std::shared_ptr<OverlayWorkers>> workers_;
};

}  // namespace kestrom::app
