#pragma once
// What the battle-session loop and the action loop need of the overlay and of the memory
// reader, as small interfaces: the program fills them with the real overlay handle and
// reader, the tests with recording fakes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/battle/battle_records.h"
#include "memory_reader/diagnostics.h"
#include "memory_reader/passes.h"

namespace kestrom::app {

// The overlay's health counters and flags, as its diagnostics snapshot gives them.
struct OverlayHealth {
  std::uint32_t composition_recreates = 0;
  std::int32_t composition_result = 0;
  std::uint32_t failed_posts = 0;
  std::uint32_t dc_failures = 0;
  std::uint32_t zorder_streak = 0;
  std::uint32_t zorder_total = 0;
  std::uint32_t empty_renders = 0;
  bool live_check = false;
  bool gdi_fallback = false;
  bool roster_wanted = false;
  bool can_draw = false;
  bool any_shown = false;
  bool window_visible = false;
  bool topmost = false;
  bool above_game = false;
  bool window_valid = false;
  std::uint32_t no_reload_rows = 0;  // enemies whose vehicle has no reload row
};

// The side lists' row layout handed on from the roster.
struct EarsView {
  float first_row_top = 0, row_pitch = 0, row_height = 0;
  friend bool operator==(const EarsView&, const EarsView&) = default;
};

// An enemy row as the overlay shows it.
struct ShownEnemy {
  std::string nickname;
  std::optional<std::string> vehicle_name;
};
struct ShownEnemies {
  std::vector<ShownEnemy> rows;
  StatsMap stats;
};

class BattleOverlay {
 public:
  virtual ~BattleOverlay() = default;
  virtual void set_roster_active(bool active) = 0;
  virtual bool preview_mode() = 0;
  virtual void set_preview_mode(bool preview) = 0;
  virtual void begin_battle(const Players& allies, const Players& enemies, const StatsMap& stats) = 0;
  virtual void update_rosters(const Players& allies, const Players& enemies) = 0;
  // The battle's statistics as they arrive after it is shown.
  virtual void set_player_stats(const StatsMap& stats) = 0;
  // The network warning: raised while the statistics lookups of the battle fail.
  virtual void set_network_warning(bool on) = 0;
  virtual void update_ears_view(std::optional<EarsView> view) = 0;
  virtual void set_game_ears_fraction(std::optional<float> fraction) = 0;
  virtual void clear_crosshair_target() = 0;
  virtual void clear_quests() = 0;
  virtual void clear_target_map() = 0;
  virtual void clear_marker_map() = 0;
  virtual void clear_game_ui_anchors() = 0;
  virtual void update_game_window(bool running, bool hide) = 0;
  // The parts that stay shown while the game is in the background (wanted flags 3 and 4).
  virtual bool background_parts_wanted() = 0;
  virtual OverlayHealth diagnostics_snapshot() = 0;
  // The balance window's new position when the user dropped it since the last call.
  virtual std::optional<std::pair<float, float>> take_balance_moved() = 0;
  // Asks the overlay thread to check its z-order (at most one request pending).
  virtual void request_zorder_check() = 0;
  virtual ShownEnemies shown_enemies() = 0;
  // The exit path: take the overlay window out of the state and ask its thread to stop.
  virtual void stop() = 0;
};

struct WindowSearchResult {
  bool running = false;
  bool minimised = false;
  bool in_front = false;
  std::uint32_t pid = 0;
  // Every game process listed at the search (several clients may run side by side).
  std::vector<std::uint32_t> game_pids;
};

// The memory reader and the game-window finder. The first four calls are slow: the loop
// runs them as blocking tasks, one at a time. The rest are quick.
class BattleReader {
 public:
  virtual ~BattleReader() = default;
  virtual WindowSearchResult window_search() = 0;
  virtual memreader::ScanPassResult scan_pass(memreader::ScanPassRequest request) = 0;
  // Whether the shown battle's roster is still in the game process `pid` (0: the one the
  // reader picks).
  virtual bool end_check(std::uint32_t pid) = 0;
  virtual memreader::RefreshPassResult refresh_pass(memreader::RefreshPassRequest request) = 0;

  virtual void reset_all_caches() = 0;
  virtual void reset_battle_caches() = 0;
  virtual void clear_session() = 0;
  virtual bool has_tracked_control() = 0;
  virtual std::optional<float> poll_tracked_control() = 0;
  virtual memreader::ReaderDiagnostics diagnostics() = 0;
  // The record of `session` that the game marks as the user's own player (slow: reads the
  // game; the loop runs it inside the refresh task). None where the game has no such mark.
  virtual std::optional<ears::RosterName> own_marked_player(const ears::RosterReaderSession& session) {
    (void)session;
    return std::nullopt;
  }
};

}  // namespace kestrom::app
