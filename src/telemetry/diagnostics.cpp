/*
 * Turns overlay, reader and game-window values into labelled text lines and sends them in "diag"
 * reports. telemetry_send_diagnostics_task gathers the values on the blocking pool, builds a
 * record and posts it directly. watchdog_diag_report_blocking instead adds the window line to text
 * it is given and hands that to telemetry_report_error. Values that need a search arrive as
 * probes, and an empty or throwing probe yields defaults. No state is kept here between calls.
 */
#include "telemetry/diagnostics.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "common/log.h"
#include "kestrom/build_settings.h"
#include "platform/process/system_info.h"
#include "telemetry/sender.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {

namespace {

std::string b(bool v) { return v ? "true" : "false"; }
std::string n(std::uint64_t v) { return std::to_string(v); }

// The cast to unsigned prints a negative code by its bit pattern: -2147467259 becomes "80004005".
// Zero is padded to "00000000".
std::string hex8(std::int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(v)));
  return buf;
}

// No padding: 255 gives "FF". The longest 64-bit value takes 16 digits, which fits the buffer with
// its terminator.
std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

// 12.34 gives "12.3". snprintf keeps the output within the buffer, and the decimal sign follows
// the C locale of the process.
std::string one_decimal(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  return buf;
}

// Changes only the bytes a to z, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// A probe that throws counts as one that found nothing: the report still goes out.
template <class T>
T probe(const std::function<T()>& f, const char* what) {
  // Calling an empty std::function would throw and be logged as a failed read; an unset probe
  // gives defaults without a warning.
  if (!f) return T{};
  try {
    return f();
  } catch (const std::exception& e) {
    log::warn(std::string("diagnostics: ") + what + " not read: " + e.what());
  } catch (...) {
    log::warn(std::string("diagnostics: ") + what + " not read");
  }
  return T{};
}

}  // namespace

// Process ids 12 and 34 with window handle 255 start the line as "Game window: pids=[12, 34] |
// hwnd=0xFF".
std::string game_window_line(const GameWindowValues& w) {
  std::string pids;
  for (std::size_t i = 0; i < w.pids.size(); ++i) {
    if (i) pids += ", ";
    pids += n(w.pids[i]);
  }
  const GameWindowRect r = w.rect.value_or(GameWindowRect{});
  const std::string rect =
      std::to_string(r.width) + "x" + std::to_string(r.height) + " @ (" + std::to_string(r.left) + "," +
      std::to_string(r.top) + ")";
  return "Game window: pids=[" + pids + "] | hwnd=0x" + hex(w.hwnd) + " | uwp=" + b(w.uwp) + " | rect=" + rect +
         " | fullscreen=" + b(w.fullscreen) + " | fg=" + b(w.foreground) + " | min=" + b(w.minimised);
}

// The first four lines come from the overlay values and the last from the reader's. A line added
// after Process/Mem needs a line break before it, because that line ends without one and callers
// add their own.
std::string telemetry_health_lines(const OverlayHealthValues& o, const ReaderHealthValues& r) {
  std::string t;
  t += "Renderer: " + o.renderer + " | dcomp_recreates=" + n(o.dcomp_recreates) + " | last_dcomp_hr=0x" +
       hex8(o.last_dcomp_hr) + " | post_msg_fail=" + n(o.post_msg_fail) + " | gdi_dc_fail=" + n(o.gdi_dc_fail) +
       "\n";
  t += "Overlay flags: visible=" + b(o.visible) + " | can_draw=" + b(o.can_draw) + " | any_shown=" + b(o.any_shown) +
       " | win32_vis=" + b(o.win32_vis) + " | topmost=" + b(o.topmost) + " | above_game=" + b(o.above_game) +
       " | hwnd_ok=" + b(o.hwnd_ok) + "\n";
  t += "ZOrder fails: streak=" + n(o.zorder_streak) + " total=" + n(o.zorder_total) +
       " | empty_placements=" + n(o.empty_placements) + " | hide_from_capture=" + b(o.hide_from_capture) + "\n";
  t += "Auth/Battle: authorized=" + b(o.authorized) + " | auto_allowed=" + b(o.auto_allowed) +
       " | in_battle=" + b(o.in_battle) + " | mode=" + o.mode + " | ears_off=(" + one_decimal(o.ears_x_offset) + "," +
       one_decimal(o.ears_y_offset) + ") | follow_ears=" + b(o.follow_ears) +
       " | no_reload_rows=" + n(o.no_reload_rows) + "\n";
  t += "Process/Mem: elevated=" + b(r.elevated) + " | open_proc_err=" + n(r.open_proc_err) +
       " (denied_streak=" + n(r.denied_streak) + ") | vtable_ok=" + b(r.vtable_ok) +
       " (fail_streak=" + n(r.vtable_fail_streak) + ") | skipped_big_regions=" + n(r.skipped_big_regions);
  return t;
}

std::string telemetry_build_diagnostics_text(const OverlayHealthValues& o, const ReaderHealthValues& r,
                                             const GameWindowValues& window,
                                             const std::optional<std::string>& battle_text) {
  std::string t;
  // An absent battle text leaves no trace, but a present and empty one still adds a blank first
  // line.
  if (battle_text) t += *battle_text + "\n";
  t += telemetry_health_lines(o, r) + "\n";
  t += game_window_line(window);
  return t;
}

// The probes run one after the other on the calling thread. An exception in one does not reach the
// other, so reader values survive a failed window search.
std::string diagnostics_collect_blocking(const OverlayHealthValues& overlay, const DiagnosticsProbes& probes) {
  const ReaderHealthValues reader = probe(probes.reader, "reader diagnostics");
  const GameWindowValues window = probe(probes.game_window, "game window");
  return telemetry_build_diagnostics_text(overlay, reader, window);
}

std::string diagnostics_details_text(const DiagnosticsSettings& s, const std::string& health_text,
                                     const std::vector<std::string>& log_lines) {
  std::string logs;
  for (std::size_t i = 0; i < log_lines.size(); ++i) {
    if (i) logs += "\n";
    logs += log_lines[i];
  }
  // Tests the list and not the joined text, so a log holding one empty line is not reported as an
  // empty log.
  if (log_lines.empty()) logs = "Лог пуст";
  return "Display mode: " + s.display_mode + ", Scale: " + n(s.overlay_scale) + "%, Font: " + n(s.font_size) +
         "pt, Server: " + upper_ascii(s.server) + "\nScreen: " + n(s.screen_width) + "x" + n(s.screen_height) +
         "\n--- Overlay Health Snapshot ---\n" + (health_text.empty() ? std::string("N/A") : health_text) +
         "\n--- Recent Logs ---\n" + logs;
}

// The id and the time are passed in, while the version and the system line are read here. The
// action field keeps the default of the payload type.
ErrorReportPayload build_diagnostics_record(const DiagnosticsSettings& settings, const std::string& health_text,
                                            const std::vector<std::string>& log_lines, const std::string& hwid,
                                            std::uint64_t timestamp) {
  ErrorReportPayload p;
  p.report_type = "diag";
  p.version = std::string(build::version);
  p.os_info = platform::os_info_line();
  p.nickname = settings.player_nickname;
  p.hwid = hwid;
  p.message = "Диагностический отчёт от пользователя";
  p.details = diagnostics_details_text(settings, health_text, log_lines);
  p.timestamp = timestamp;
  return p;
}

void watchdog_diag_report_blocking(std::string message, std::string watchdog_text, const DiagnosticsProbes& probes,
                                   std::string repeat_key) {
  // The window search is only worth its time when the report can go out at all.
  const TelemetrySnapshot snapshot = telemetry_current_snapshot();
  // Both flags must be set: a user who was not asked yet counts as not having agreed. The report
  // call below is made either way, just without the window line.
  if (snapshot.telemetry_consent_asked && snapshot.telemetry_enabled) {
    if (!watchdog_text.empty()) watchdog_text += "\n";
    watchdog_text += game_window_line(probe(probes.game_window, "game window"));
  }
  telemetry_report_error("diag", std::move(message), std::move(watchdog_text), std::move(repeat_key));
}

// The request, probes and callback are taken by value because the coroutine suspends; its frame
// has to own them until the send is over.
asio::awaitable<void> telemetry_send_diagnostics_task(runtime::RuntimeHandle runtime, DiagnosticsRequest request,
                                                      DiagnosticsProbes probes, DiagnosticsResultSender deliver) {
  std::string health;
  try {
    // The overlay values are copied because the request is still needed below, while the probes
    // are moved as this is their last use. The job owns what it captures and does not touch the
    // coroutine's frame from the pool thread.
    auto collect = [overlay = request.overlay, probes = std::move(probes)] {
      return diagnostics_collect_blocking(overlay, probes);
    };
    auto collected = runtime.spawn_blocking(std::move(collect));
    health = co_await std::move(collected);
  } catch (...) {
    health.clear();  // a failed collection still leaves a report worth sending
  }
  // Built after collecting, so the timestamp is close to the send and not to the user's click. An
  // empty health text shows up as "N/A" in the details.
  const ErrorReportPayload record = build_diagnostics_record(request.settings, health, request.log_lines,
                                                             request.hwid, report_timestamp_now());
  auto sending = telemetry_post_report(request.settings.report_endpoint, record);
  const auto sent = co_await std::move(sending);
  // The actual error goes only to the log; the callback gets the prepared failure text, or nullopt
  // on success.
  if (!sent) log::warn("diagnostics report not sent: " + sent.error());
  if (deliver) deliver(sent ? std::nullopt : std::optional<std::string>(request.failure_text));
}

}  // namespace kestrom::telemetry
