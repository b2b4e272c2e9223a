#pragma once
// The diagnostics report: how the overlay, the memory reader and the game window look on
// this machine, sent on demand from the System tab or by the battle loop's watchdog.
// The values come in as plain records: the callers read them from the overlay, the reader
// and the window finder, which this library does not know.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/runtime.h"
#include "telemetry/report.h"

namespace kestrom::telemetry {

// The overlay's health snapshot with the settings values printed beside it.
struct OverlayHealthValues {
  std::string renderer = "GDI";  // "GDI", "GDI (fallback from DComp)" or "DComp"
  std::uint32_t dcomp_recreates = 0;
  std::int32_t last_dcomp_hr = 0;
  std::uint32_t post_msg_fail = 0;
  std::uint32_t gdi_dc_fail = 0;
  bool visible = false;
  bool can_draw = false;
  bool any_shown = false;
  bool win32_vis = false;
  bool topmost = false;
  bool above_game = false;
  bool hwnd_ok = false;
  std::uint32_t zorder_streak = 0;
  std::uint32_t zorder_total = 0;
  std::uint32_t empty_placements = 0;
  std::uint32_t no_reload_rows = 0;  // enemies of the battle whose vehicle has no reload row
  bool hide_from_capture = false;
  bool authorized = false;
  bool auto_allowed = false;
  bool in_battle = false;
  std::string mode;
  float ears_x_offset = 0;
  float ears_y_offset = 0;
  bool follow_ears = false;
};

struct ReaderHealthValues {
  bool elevated = false;
  std::uint32_t open_proc_err = 0;
  std::uint32_t denied_streak = 0;
  bool vtable_ok = false;
  std::uint32_t vtable_fail_streak = 0;
  std::uint32_t skipped_big_regions = 0;
};

struct GameWindowRect {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
};

struct GameWindowValues {
  std::vector<std::uint32_t> pids;
  std::uint64_t hwnd = 0;
  bool uwp = false;
  std::optional<GameWindowRect> rect;  // none: printed as 0x0 @ (0,0)
  bool fullscreen = false;
  bool foreground = false;
  bool minimised = false;
};

// How the reader's record and the game window are read; an empty one gives default values.
// Both are slow (process and window searches): they run on the blocking pool.
struct DiagnosticsProbes {
  std::function<ReaderHealthValues()> reader;
  std::function<GameWindowValues()> game_window;
};

// The settings values that the on-demand report prints and uses.
struct DiagnosticsSettings {
  std::string display_mode;
  std::uint32_t overlay_scale = 0;
  std::uint32_t font_size = 0;
  std::string server;
  std::uint32_t screen_width = 0;
  std::uint32_t screen_height = 0;
  std::string player_nickname;
  std::string report_endpoint;
};

// "Game window: pids=[…] | hwnd=0x… | uwp=… | rect=WxH @ (L,T) | fullscreen=… | fg=… | min=…"
std::string game_window_line(const GameWindowValues& window);

// The five overlay, settings and reader lines (Renderer … Process/Mem), without a final
// line break; the watchdog's report carries them too.
std::string telemetry_health_lines(const OverlayHealthValues& overlay, const ReaderHealthValues& reader);

// The six health lines; with a battle text ("Arena: … | Trigger: …") that line comes first.
std::string telemetry_build_diagnostics_text(const OverlayHealthValues& overlay, const ReaderHealthValues& reader,
                                             const GameWindowValues& window,
                                             const std::optional<std::string>& battle_text = std::nullopt);

// Blocking: runs the probes and gives the health text (no battle text).
std::string diagnostics_collect_blocking(const OverlayHealthValues& overlay, const DiagnosticsProbes& probes);

// The on-demand details text: settings, the health text ("N/A" when empty) and the recent
// window log ("Лог пуст" when there is none).
std::string diagnostics_details_text(const DiagnosticsSettings& settings, const std::string& health_text,
                                     const std::vector<std::string>& log_lines);

// The on-demand record, kind "diag".
ErrorReportPayload build_diagnostics_record(const DiagnosticsSettings& settings, const std::string& health_text,
                                            const std::vector<std::string>& log_lines, const std::string& hwid,
                                            std::uint64_t timestamp);

// Blocking job of the watchdog. `watchdog_text` holds the battle text and the overlay and
// reader lines the watchdog has already read; the game-window line is added here. Goes
// through telemetry_report_error("diag", …), so consent and the limits apply; without
// consent the window is not even looked at.
// `repeat_key` is the finding without its counters (repeats of it are sent once).
void watchdog_diag_report_blocking(std::string message, std::string watchdog_text, const DiagnosticsProbes& probes,
                                   std::string repeat_key = {});

struct DiagnosticsRequest {
  DiagnosticsSettings settings;
  OverlayHealthValues overlay;
  std::vector<std::string> log_lines;  // the settings window's recent log, oldest first
  std::string hwid;
  // What the user sees when the send fails, in the settings' language.
  std::string failure_text;
};

// The result the System tab gets: none = sent, else the failure text of the request.
using DiagnosticsResultSender = std::function<void(std::optional<std::string>)>;

// The System tab's "send diagnostic report now": collects on the blocking pool, sends the
// record straight to the report endpoint (the user asked for it: no consent gate, no
// limits) and hands the result to `deliver` once. The send's own error is not shown.
asio::awaitable<void> telemetry_send_diagnostics_task(runtime::RuntimeHandle runtime, DiagnosticsRequest request,
                                                      DiagnosticsProbes probes, DiagnosticsResultSender deliver);

}  // namespace kestrom::telemetry
