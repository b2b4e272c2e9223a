#pragma once
// An overlay that draws nothing: for the exit path's tests and for programs that run the
// loops without windows. Every call does nothing; derive to watch a few of them.
#include "app/battle/battle_ports.h"

namespace kestrom::app {

class NullOverlay : public BattleOverlay {
 public:
  void set_roster_active(bool) override {}
  bool preview_mode() override { return false; }
  void set_preview_mode(bool) override {}
  void begin_battle(const Players&, const Players&, const StatsMap&) override {}
  void update_rosters(const Players&, const Players&) override {}
  void set_player_stats(const StatsMap&) override {}
  void set_network_warning(bool) override {}
  void update_ears_view(std::optional<EarsView>) override {}
  void set_game_ears_fraction(std::optional<float>) override {}
  void clear_crosshair_target() override {}
  void clear_quests() override {}
  void clear_target_map() override {}
  void clear_marker_map() override {}
  void clear_game_ui_anchors() override {}
  void update_game_window(bool, bool) override {}
  bool background_parts_wanted() override { return false; }
  // A healthy window, so that the watchdogs stay quiet.
  OverlayHealth diagnostics_snapshot() override {
    OverlayHealth h;
    h.window_valid = true;
    return h;
  }
  std::optional<std::pair<float, float>> take_balance_moved() override { return std::nullopt; }
  void request_zorder_check() override {}
  ShownEnemies shown_enemies() override { return {}; }
  void stop() override {}
};

}  // namespace kestrom::app
