/*
 * Translates the battle loops' calls into calls on one overlay handle. Rosters and statistics are
 * copied into the overlay's own record types on the way in; diagnostics, the moved balance
 * position and the shown enemies are converted back on the way out. Flags that the overlay
 * publishes are read straight from its signals, while the enemy list is read from its shared block
 * inside with(). The fast worker threads sit in a locked slot that start_workers fills once and
 * stop reads.
 */
#include "app/overlay/overlay_adapter.h"

#include "memory_reader/vehicles.h"

namespace kestrom::app {

namespace {

class ReaderVehicleDirectory final : public overlay::VehicleDirectory {
 public:
  std::optional<std::string> intern_vehicle_name(std::string_view text) const override {
    // The canonical code is copied into an owned string, so the result does not depend on how long
    // the reader's table entry lives. Text the table does not know gives nullopt.
    if (auto code = vehicles::canonical_code(text)) return std::string(*code);
    return std::nullopt;
  }
  std::optional<std::string> short_name(std::string_view text) const override {
    if (auto info = vehicles::find_by_code(text)) return std::move(info->short_name);
    return std::nullopt;
  }
};

// Keeps the order of `players`, so row i of the result describes player i.
std::vector<overlay::RosterRow> rows_of(const Players& players) {
  std::vector<overlay::RosterRow> rows;
  rows.reserve(players.size());
  for (const ears::RosterPlayer& p : players) rows.push_back(overlay_row(p));
  return rows;
}
}  // namespace

overlay::RosterRow overlay_row(const ears::RosterPlayer& p) {
  overlay::RosterRow r;
  r.name = p.nickname;
  r.nickname = p.display_name;
  r.clan_tag = p.clan_tag;
  r.vehicle_name = p.vehicle_name;
  r.stat_key = p.platoon_key;
  r.account_id = p.account_id;
  // The overlay's vehicle_id is filled from the player's row index, not from a vehicle code; the
  // vehicle itself travels as vehicle_name.
  r.vehicle_id = static_cast<std::int32_t>(p.row_index);
  // Normalised to 0 or 1: a destroyed value of 2 still gives dead = 1.
  r.dead = p.destroyed != 0 ? 1 : 0;
  r.clip = p.gun_status;
  return r;
}

std::shared_ptr<const overlay::VehicleDirectory> reader_vehicle_directory() {
  // Built on the first call and shared by all later ones. The object has no fields, so sharing it
  // between threads needs no lock, and C++ makes the initialisation itself thread-safe.
  static const auto directory = std::make_shared<const ReaderVehicleDirectory>();
  return directory;
}

// A player whose statistics are empty keeps an entry with an empty value, so the overlay can tell
// "listed without numbers" from "not listed". PlayerStats is filled by position: win rate,
// battles, average damage.
overlay::StatsMap overlay_stats(const StatsMap& stats) {
  overlay::StatsMap out;
  for (const auto& [name, s] : stats) {
    if (!s) {
      out.emplace(name, std::nullopt);
      continue;
    }
    out.emplace(name, overlay::PlayerStats{s->win_rate, s->battles, s->avg_damage});
  }
  return out;
}

// Leaves overlay_owner_ null, so start_workers always returns false on an adapter built this way.
OverlayHandleAdapter::OverlayHandleAdapter(overlay::OverlayHandle handle, std::shared_ptr<void> owner)
    : handle_(std::move(handle)), owner_(std::move(owner)) {}

// `owner` must not be null, as it is dereferenced for the handle. Members are initialised in
// declaration order, so overlay_owner_ may move from `owner` only because it is declared last;
// moved earlier, the other two would read an empty pointer.
OverlayHandleAdapter::OverlayHandleAdapter(std::shared_ptr<overlay::OverlayOwner> owner)
    : handle_(owner->handle()), owner_(owner), overlay_owner_(std::move(owner)) {}

// The test for existing workers and their creation happen inside one with() call, so two callers
// cannot both create a set. A later call returns false even though the first set may be running.
bool OverlayHandleAdapter::start_workers(std::shared_ptr<overlay::OverlayReader> reader,
                                         std::shared_ptr<overlay::TimerResolution> resolution) {
  if (!overlay_owner_ || !reader) return false;
  bool started = false;
  workers_.with([&](std::shared_ptr<OverlayWorkers>& w) {
    if (w) return;
    w = std::make_shared<OverlayWorkers>(overlay_owner_, std::move(reader), std::move(resolution));
    // One running thread is enough for true. If neither started, the empty set still occupies the
    // slot and a further call does not try again.
    started = w->targeting_running() || w->markers_running();
  });
  return started;
}

void OverlayHandleAdapter::set_roster_active(bool active) { handle_.set_roster_active(active); }
bool OverlayHandleAdapter::preview_mode() { return handle_.preview_mode(); }
void OverlayHandleAdapter::set_preview_mode(bool preview) { handle_.set_preview_mode(preview); }
void OverlayHandleAdapter::begin_battle(const Players& allies, const Players& enemies, const StatsMap& stats) {
  handle_.begin_battle(rows_of(allies), rows_of(enemies), overlay_stats(stats));
}
void OverlayHandleAdapter::update_rosters(const Players& allies, const Players& enemies) {
  handle_.update_rosters(rows_of(allies), rows_of(enemies));
}
void OverlayHandleAdapter::set_player_stats(const StatsMap& stats) { handle_.set_player_stats(overlay_stats(stats)); }
void OverlayHandleAdapter::set_network_warning(bool on) { handle_.set_network_warning(on); }
void OverlayHandleAdapter::update_ears_view(std::optional<EarsView> view) {
  // No view is passed on as nullopt, not as a layout of zeros, which would be a layout like any
  // other.
  if (!view) {
    handle_.update_ears_view(std::nullopt);
    return;
  }
  handle_.update_ears_view(overlay::EarsLayout{view->first_row_top, view->row_pitch, view->row_height});
}
void OverlayHandleAdapter::set_game_ears_fraction(std::optional<float> fraction) {
  handle_.set_game_ui_fraction(fraction);
}
void OverlayHandleAdapter::clear_crosshair_target() { handle_.set_crosshair_target(std::nullopt); }
void OverlayHandleAdapter::clear_quests() { handle_.set_quests(std::nullopt); }
void OverlayHandleAdapter::clear_target_map() { handle_.clear_target_map(); }
void OverlayHandleAdapter::clear_marker_map() { handle_.clear_marker_map(); }
void OverlayHandleAdapter::clear_game_ui_anchors() { handle_.clear_game_ui_anchors(); }
void OverlayHandleAdapter::update_game_window(bool running, bool hide) { handle_.update_game_window(running, hide); }

// Either preview alone is enough; the answer comes from the published flags without posting
// anything to the overlay.
bool OverlayHandleAdapter::background_parts_wanted() {
  const auto& s = *handle_.signals();
  return s.want_voice_banner_preview.load() != 0 || s.want_balance_preview.load() != 0;
}

// All values come from one snapshot call. The overlay keeps its flags as integers, so anything but
// 0 becomes true here, while counters are passed through unchanged.
OverlayHealth OverlayHandleAdapter::diagnostics_snapshot() {
  const overlay::OverlayDiagnostics d = handle_.diagnostics_snapshot();
  OverlayHealth h;
  h.composition_recreates = d.renderer_recreations;
  h.composition_result = d.renderer_last_error;
  h.failed_posts = d.post_failures;
  h.dc_failures = d.render_failures;
  h.zorder_streak = d.zorder_fail_streak;
  h.zorder_total = d.zorder_fail_total;
  h.empty_renders = d.hidden_with_rosters;
  h.no_reload_rows = d.enemies_without_reload;
  h.live_check = d.composition != 0;
  h.gdi_fallback = d.gdi_fallback != 0;
  h.roster_wanted = d.roster_wanted != 0;
  h.can_draw = d.game_visible != 0;
  h.any_shown = d.any_window_shown != 0;
  h.window_visible = d.window_visible != 0;
  h.topmost = d.window_topmost != 0;
  h.above_game = d.window_above_game != 0;
  h.window_valid = d.window_ok != 0;
  return h;
}

std::optional<std::pair<float, float>> OverlayHandleAdapter::take_balance_moved() {
  // The position is read only after the handle has reported a move; otherwise the caller gets
  // nullopt and has nothing to store.
  if (!handle_.take_balance_moved()) return std::nullopt;
  const auto& s = *handle_.signals();
  return std::make_pair(overlay::OverlaySignals::load_f32(s.balance_x), overlay::OverlaySignals::load_f32(s.balance_y));
}

void OverlayHandleAdapter::request_zorder_check() {
  // Only while the overlay can draw and shows some part; the handle checks the window and
  // the pending mark.
  const auto& s = *handle_.signals();
  const bool wanted = s.want_roster.load() || s.want_voice_banner.load() || s.want_voice_banner_preview.load() ||
                      s.want_balance_preview.load() || s.want_network_warning.load();
  if (s.game_visible.load() != 0 && wanted) handle_.request_zorder_check();
}

// Copies the data out inside with(), so the caller can work on it afterwards without holding up
// the overlay. The statistics cover every name in player_stats, allies included if they are there,
// and not just the names in rows.
ShownEnemies OverlayHandleAdapter::shown_enemies() {
  ShownEnemies out;
  handle_.shared()->with([&](const overlay::OverlayShared& shared) {
    for (const overlay::RosterRow& r : shared.enemies) out.rows.push_back({r.name, r.vehicle_name});
    for (const auto& [name, s] : shared.player_stats) {
      if (!s) {
        out.stats.emplace(name, std::nullopt);
        continue;
      }
      // This record type carries the name itself, so the map key is repeated inside the value.
      out.stats.emplace(name, wg_api::PlayerStats{name, s->win_rate, s->battles, s->avg_damage});
    }
  });
  return out;
}

void OverlayHandleAdapter::stop() {
  // Works on a copy of the pointer, which keeps the workers alive during the call. Without workers
  // this step is skipped and the quit request still goes out.
  if (auto w = workers_.copy()) w->request_stop();
  // Posts even before the overlay thread has published its window; never waits for it.
  handle_.request_quit();
}

}  // namespace kestrom::app
