#pragma once
// The System tab: player and controls, diagnostics, window and start-up, streamer mode, the
// cluster selector's place, uninstall and the legal links, in two columns from 660 points on.
// Sections edit the frame's working copy of the settings; the page writes it back once when
// any of them changed it.
#include <string>
#include <string_view>
#include <vector>

#include "gui/window/gui_event.h"
#include "gui/toolkit/repaint.h"
#include "gui/theme/theme.h"
#include "runtime/runtime.h"
#include "telemetry/diagnostics.h"
#include "i18n/language.h"
#include "i18n/texts.h"
#include "settings/app_config.h"

namespace kestrom::gui {

class SettingsWindowApp;

// What the page hands each section for one frame.
struct SystemTabContext {
  const i18n::Texts& texts;
  settings::AppConfig& config;  // the working copy
  SettingsWindowApp& app;
  i18n::UiLanguage language;
  bool& changed;  // set by a section that changed the working copy
};

// The card colours of the sections.
inline constexpr theme::Rgba kSystemCopper = theme::rgb(179, 98, 67);
inline constexpr theme::Rgba kSystemBlue = theme::rgb(92, 168, 196);
inline constexpr theme::Rgba kSystemRed = theme::rgb(218, 114, 114);
inline constexpr theme::Rgba kSystemHint = theme::rgb(139, 150, 170);
inline constexpr theme::Rgba kSystemSuccess = theme::rgb(108, 168, 132);
inline constexpr theme::Rgba kSystemFailure = theme::rgb(218, 114, 114);

// The page: the update box over the two columns (or one), and the write-back.
void tab_page_system_body(SettingsWindowApp& app, float content_width);
// One column: 0 the left column's sections, anything else the right column's.
void tab_system_body(SystemTabContext& context, int column);

void tab_system_player_section(SystemTabContext& context);
void tab_system_window_section(SystemTabContext& context);
void tab_system_streamer_section(SystemTabContext& context);
void tab_system_uninstall_section(SystemTabContext& context);
void tab_system_links_section(SystemTabContext& context);
void tab_system_diagnostics_section(SystemTabContext& context);

// The uninstall after its worker removed the cluster block: a declined elevation prompt stops
// it (the section says so); otherwise the tray icon and the overlay go and the uninstaller
// takes over.
void finish_uninstall(SettingsWindowApp& app, const events::UninstallNetworkDone& done);

// A label wrapped at the content edge, findable by its text.
void wrapped_label(std::string_view text, float size, theme::Rgba colour);
// A framed chip findable by its text.
void findable_chip(std::string_view text, theme::Rgba colour, theme::Rgba fill, theme::Rgba border, float size);

// The nickname chip's text: "🔒 " and the trimmed nickname, or "—" when nothing is left.
std::string nickname_chip_text(std::string_view nickname);
// `chip` cut at a whole character and ended with "…" so its badge at `size` fits `width`;
// unchanged when it fits; at least its first character is kept.
std::string fit_chip_text(std::string_view chip, float width, float size);
// The close-behaviour combo's width for the room left after its label.
float close_combo_width(float room_after_label);

// The key of the line shown when the settings window's capture exclusion could not be
// changed (`unsupported`: the system has none; else hiding or showing it again failed).
std::string_view i18n::Texts::*capture_failure_key(bool unsupported, bool hide);

// The on-demand diagnostics report of a settings copy and the window's log lines (no
// overlay or reader health: the program adds what it has), and its start on the runtime,
// which ends in one events::DiagnosticsSent with a repaint.
telemetry::DiagnosticsRequest diagnostics_request_for(const settings::AppConfig& config,
                                                      std::vector<std::string> log_lines);
void spawn_diagnostics_report(runtime::RuntimeHandle runtime, telemetry::DiagnosticsRequest request,
                              telemetry::DiagnosticsProbes probes, GuiEventSender sender, RepaintHandle repaint);

// The four link addresses of the legal section.
std::string wg_support_url();
std::string official_site_url();
std::string privacy_url();
std::string terms_url();

}  // namespace kestrom::gui
