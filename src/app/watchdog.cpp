#include "app/watchdog.h"

#include <chrono>
#include <cstdio>

namespace kestrom::app {

namespace {

constexpr auto kInvisibleFor = std::chrono::seconds(5);

std::string b(bool v) { return v ? "true" : "false"; }
std::string n(std::uint64_t v) { return std::to_string(v); }

std::string hex8(std::int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(v)));
  return buf;
}

std::string one_decimal(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  return buf;
}

}  // namespace

std::optional<WatchdogFinding> watchdog_check(WatchdogState& state, Clock::steady_time now,
                                              const WatchdogInputs& in) {
  const OverlayHealth& o = in.overlay;
  const memreader::ReaderDiagnostics& r = in.reader;

  bool invisible = false;
  const bool should_show = in.battle_active && in.game_running && !in.backgrounded && o.roster_wanted;
  if (should_show && !(o.any_shown && o.window_visible && o.can_draw)) {
    if (!state.invisible_since) state.invisible_since = now;
    invisible = now >= *state.invisible_since && now - *state.invisible_since >= kInvisibleFor;
  } else {
    state.invisible_since.reset();
  }

  const std::string composition = "Watchdog: DComp device lost / fallback";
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
  if (in.game_running && in.battle_active && !in.backgrounded && o.zorder_streak >= 3) {
    return WatchdogFinding{"Watchdog: Overlay stuck below game window (Z-order)",
                           "zorder_streak=" + n(o.zorder_streak) + ", zorder_total=" + n(o.zorder_total) +
                               ", topmost=" + b(o.topmost) + ", above_game=" + b(o.above_game)};
  }
  if (in.game_running && !in.backgrounded && r.last_open_error == 0 && r.failed_tank_panel_searches >= 3) {
    return WatchdogFinding{"Watchdog: TankPanel RTTI vtable not found",
                           "vtable_fail_streak=" + n(r.failed_tank_panel_searches)};
  }
  return std::nullopt;
}

std::string diagnostics_health_text(const OverlayHealth& o, const memreader::ReaderDiagnostics& r,
                                    const settings::AppConfig& c, bool battle_active) {
  const std::string renderer = o.gdi_fallback ? "GDI (fallback from DComp)" : (o.live_check ? "DComp" : "GDI");
  std::string t;
  t += "Renderer: " + renderer + " | dcomp_recreates=" + n(o.composition_recreates) + " | last_dcomp_hr=0x" +
       hex8(o.composition_result) + " | post_msg_fail=" + n(o.failed_posts) + " | gdi_dc_fail=" + n(o.dc_failures) +
       "\n";
  t += "Overlay flags: visible=" + b(o.roster_wanted) + " | can_draw=" + b(o.can_draw) +
       " | any_shown=" + b(o.any_shown) + " | win32_vis=" + b(o.window_visible) + " | topmost=" + b(o.topmost) +
       " | above_game=" + b(o.above_game) + " | hwnd_ok=" + b(o.window_valid) + "\n";
  t += "ZOrder fails: streak=" + n(o.zorder_streak) + " total=" + n(o.zorder_total) +
       " | empty_placements=" + n(o.empty_renders) + " | hide_from_capture=" + b(c.hide_overlay_from_capture) + "\n";
  t += "Auth/Battle: authorized=" + b(!c.player_nickname.empty()) + " | auto_allowed=true | in_battle=" +
       b(battle_active) + " | mode=" + c.display_mode + " | ears_off=(" + one_decimal(c.ears_x_offset) + "," +
       one_decimal(c.ears_y_offset) + ") | follow_ears=" + b(c.follow_game_ears) + "\n";
  t += "Process/Mem: elevated=" + b(r.elevated) + " | open_proc_err=" + n(r.last_open_error) +
       " (denied_streak=" + n(r.access_denied_streak) + ") | vtable_ok=" + b(r.panels_found) +
       " (fail_streak=" + n(r.failed_tank_panel_searches) + ") | skipped_big_regions=" + n(r.skipped_large_regions);
  return t;
}

DiagnosticsReport build_watchdog_report(const std::string& arena, const WatchdogFinding& finding,
                                        const settings::AppConfig& config, bool battle_active,
                                        const OverlayHealth& overlay, const memreader::ReaderDiagnostics& reader) {
  DiagnosticsReport report;
  report.message = "Arena: " + arena + " | Trigger: " + finding.trigger;
  report.details = report.message + "\n" + finding.detail + "\n" +
                   diagnostics_health_text(overlay, reader, config, battle_active);
  return report;
}

}  // namespace kestrom::app
