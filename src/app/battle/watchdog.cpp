/*
 * Turns snapshots of overlay and reader health into at most one finding per check, and builds the
 * report and health text that go with it. The conditions are tried in a fixed order and the first
 * match wins, so their order is their priority. Only the start of an invisible spell is remembered
 * between calls; the other streaks arrive already counted. A finding's key leaves out changing
 * numbers, so a lasting problem keeps the same key.
 */
#include "app/battle/watchdog.h"

#include <chrono>
#include <cstdio>

#include "telemetry/diagnostics.h"

namespace kestrom::app {

namespace {

constexpr auto kInvisibleFor = std::chrono::seconds(5);

std::string b(bool v) { return v ? "true" : "false"; }
std::string n(std::uint64_t v) { return std::to_string(v); }

// Goes through unsigned so that a negative result prints as its 32-bit pattern: -2147467259 gives
// 80004005, and 0 gives 00000000.
std::string hex8(std::int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(v)));
  return buf;
}

}  // namespace

// The caller must pass the same state each time. The invisibility clock is updated before any
// return, so it keeps running or resets even when another finding is reported.
std::optional<WatchdogFinding> watchdog_check(WatchdogState& state, Clock::steady_time now,
                                              const WatchdogInputs& in) {
  const OverlayHealth& o = in.overlay;
  const memreader::ReaderDiagnostics& r = in.reader;

  bool invisible = false;
  const bool should_show = in.battle_active && in.game_running && !in.backgrounded && o.roster_wanted;
  if (should_show && !(o.any_shown && o.window_visible && o.can_draw)) {
    if (!state.invisible_since) state.invisible_since = now;
    // The first bad check only starts the clock. If that was at 100 s, 104 s is still too early
    // and 105 s counts, while one good check in between starts the count over. The first
    // comparison rules out a time before the start.
    invisible = now >= *state.invisible_since && now - *state.invisible_since >= kInvisibleFor;
  } else {
    state.invisible_since.reset();
  }

  const std::string composition = "Watchdog: DComp device lost / fallback";
  // One recreate is enough, and a negative result code means failure. While any of these holds,
  // the checks below are not reached.
  if (o.gdi_fallback || o.composition_result < 0 || o.composition_recreates != 0) {
    return WatchdogFinding{composition, "dcomp_hr=0x" + hex8(o.composition_result) +
                                            ", recreates=" + n(o.composition_recreates) +
                                            ", fallback_gdi=" + b(o.gdi_fallback)};
  }
  if (in.game_running && r.access_denied_streak >= 3) {
    return WatchdogFinding{"Watchdog: OpenProcess ACCESS_DENIED (elevation mismatch)",
                           "app_elevated=" + b(r.elevated) + ", err=" + n(r.last_open_error) +
                               ", denied_streak=" + n(r.access_denied_streak)};
  }
  // Either sign is enough, and neither depends on a game or battle being active.
  if (o.failed_posts >= 3 || !o.window_valid) {
    return WatchdogFinding{"Watchdog: Overlay Win32 thread not responding",
                           "post_msg_fail=" + n(o.failed_posts) + ", hwnd_valid=" + b(o.window_valid)};
  }
  if (invisible) {
    return WatchdogFinding{"Watchdog: Overlay invisible during active battle",
                           "any_shown=" + b(o.any_shown) + ", win32_vis=" + b(o.window_visible) +
                               ", can_draw=" + b(o.can_draw) + ", empty_pl=" + n(o.empty_renders) +
                               ", gdi_dc_fail=" + n(o.dc_failures)};
  }
  // Unlike the invisibility check, this one does not ask whether the roster is wanted.
  if (in.game_running && in.battle_active && !in.backgrounded && o.zorder_streak >= 3) {
    return WatchdogFinding{"Watchdog: Overlay stuck below game window (Z-order)",
                           "zorder_streak=" + n(o.zorder_streak) + ", zorder_total=" + n(o.zorder_total) +
                               ", topmost=" + b(o.topmost) + ", above_game=" + b(o.above_game)};
  }
  // Failed searches count only when the last open error is 0, so a process that could not be
  // opened is not blamed on the panel.
  if (in.game_running && !in.backgrounded && r.last_open_error == 0 && r.failed_tank_panel_searches >= 3) {
    return WatchdogFinding{"Watchdog: TankPanel RTTI vtable not found",
                           "vtable_fail_streak=" + n(r.failed_tank_panel_searches)};
  }
  // Whether the reader has drifted is decided before this call; the tally only fills in the text.
  if (in.game_running && in.reader_drift) {
    const ears::PanelTally& t = in.drift_tally;
    return WatchdogFinding{"Watchdog: TankPanel fields unreadable (game version not supported)",
                           "panel_objects=" + n(t.candidates) + ", unreadable=" + n(t.unreadable) +
                               ", no_account_ids=" + n(t.impossible) + ", scans=" + n(in.drift_scans)};
  }
  return std::nullopt;
}

// For "post_msg_fail=4, hwnd_valid=true" the key is the trigger followed by
// "|post_msg_fail|hwnd_valid=true". A count rising to 5 leaves it unchanged, while a flag that
// flips makes a new key.
std::string watchdog_finding_key(const WatchdogFinding& finding) {
  // "name=value" pairs: flags stay, numbers and codes go.
  std::string key = finding.trigger;
  std::string_view rest = finding.detail;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(", ");
    std::string_view pair = rest.substr(0, comma);
    // The last pair has no comma and must end the loop here: npos + 2 would wrap round to 1 and
    // read the text again.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
    const std::size_t eq = pair.find('=');
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    key += '|';
    // A piece without "=" is kept whole, because substr up to npos takes everything.
    key += value == "true" || value == "false" ? pair : pair.substr(0, eq);
  }
  return key;
}

telemetry::OverlayHealthValues overlay_health_values(const OverlayHealth& o, const settings::AppConfig& c,
                                                    bool battle_active) {
  telemetry::OverlayHealthValues v;
  // The fallback is tested first, so it is named even when live_check is set.
  v.renderer = o.gdi_fallback ? "GDI (fallback from DComp)" : (o.live_check ? "DComp" : "GDI");
  v.dcomp_recreates = o.composition_recreates;
  v.last_dcomp_hr = o.composition_result;
  v.post_msg_fail = o.failed_posts;
  v.gdi_dc_fail = o.dc_failures;
  // This is whether the roster is wanted; the window's actual state goes into win32_vis.
  v.visible = o.roster_wanted;
  v.can_draw = o.can_draw;
  v.any_shown = o.any_shown;
  v.win32_vis = o.window_visible;
  v.topmost = o.topmost;
  v.above_game = o.above_game;
  v.hwnd_ok = o.window_valid;
  v.zorder_streak = o.zorder_streak;
  v.zorder_total = o.zorder_total;
  v.empty_placements = o.empty_renders;
  v.no_reload_rows = o.no_reload_rows;
  v.hide_from_capture = c.hide_overlay_from_capture;
  // Means only that a player nickname is configured.
  v.authorized = !c.player_nickname.empty();
  v.auto_allowed = true;
  v.in_battle = battle_active;
  v.mode = c.display_mode;
  v.ears_x_offset = c.ears_x_offset;
  v.ears_y_offset = c.ears_y_offset;
  v.follow_ears = c.follow_game_ears;
  return v;
}

std::string diagnostics_health_text(const OverlayHealth& o, const memreader::ReaderDiagnostics& r,
                                    const settings::AppConfig& c, bool battle_active) {
  const telemetry::OverlayHealthValues v = overlay_health_values(o, c, battle_active);
  return telemetry::telemetry_health_lines(v, reader_health_values(r));
}

telemetry::ReaderHealthValues reader_health_values(const memreader::ReaderDiagnostics& r) {
  telemetry::ReaderHealthValues rv;
  rv.elevated = r.elevated;
  rv.open_proc_err = r.last_open_error;
  rv.denied_streak = r.access_denied_streak;
  rv.vtable_ok = r.panels_found;
  rv.vtable_fail_streak = r.failed_tank_panel_searches;
  rv.skipped_big_regions = r.skipped_large_regions;
  return rv;
}

DiagnosticsReport build_watchdog_report(const std::string& arena, const WatchdogFinding& finding,
                                        const settings::AppConfig& config, bool battle_active,
                                        const OverlayHealth& overlay, const memreader::ReaderDiagnostics& reader) {
  DiagnosticsReport report;
  // The check's own text is the report's message; the battle line heads the health text.
  report.message = finding.detail;
  report.key = watchdog_finding_key(finding);
  // The trigger goes into the details because the message carries only the finding's values.
  report.details = "Arena: " + arena + " | Trigger: " + finding.trigger + "\n" +
                   diagnostics_health_text(overlay, reader, config, battle_active);
  return report;
}

}  // namespace kestrom::app
