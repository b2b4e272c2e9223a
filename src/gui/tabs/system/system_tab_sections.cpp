// The System tab's sections with actions beyond the settings record: uninstall, the legal
// links and the diagnostics report.
#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

#include "gui/window/report_contents_list.h"
#include "gui/window/links.h"
#include "gui/window/settings_window.h"
#include "gui/tabs/system/system_tab.h"
#include "gui/theme/icons.h"
#include "gui/theme/widgets.h"
#include "installer/installer.h"
#include "platform/files/paths.h"
#include "platform/desktop/screen.h"
#include "platform/process/threads.h"
#include "telemetry/diagnostics.h"
#include "telemetry/sender.h"

namespace kestrom::gui {

namespace {

using theme::Rgba;

std::string str(std::string_view s) { return std::string(s); }

// Items left to right, a new line when the next one does not fit.
class WrapRow {
 public:
  WrapRow(float spacing_x, float spacing_y) : spacing_x_(spacing_x), spacing_y_(spacing_y) {
    right_ = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  }
  void next(float width) {
    if (!first_) {
      if (ImGui::GetItemRectMax().x + spacing_x_ + width <= right_ + 0.5f) {
        ImGui::SameLine(0.0f, spacing_x_);
      } else {
        theme::space_after_item(spacing_y_);
      }
    }
    first_ = false;
  }

 private:
  float spacing_x_, spacing_y_;
  float right_ = 0;
  bool first_ = true;
};

}  // namespace

telemetry::DiagnosticsRequest diagnostics_request_for(const settings::AppConfig& config,
                                                      std::vector<std::string> log_lines) {
  telemetry::DiagnosticsRequest request;
  request.settings.display_mode = config.display_mode;
  request.settings.overlay_scale = config.overlay_scale;
  request.settings.font_size = config.font_size;
  request.settings.server = config.server;
  request.settings.player_nickname = config.player_nickname;
  if (const auto screen = platform::primary_screen_size()) {
    request.settings.screen_width = screen->width;
    request.settings.screen_height = screen->height;
  }
  request.settings.report_endpoint = config.report_url;
  request.overlay.mode = config.display_mode;
  request.overlay.hide_from_capture = config.hide_overlay_from_capture;
  request.overlay.ears_x_offset = config.ears_x_offset;
  request.overlay.ears_y_offset = config.ears_y_offset;
  request.overlay.follow_ears = config.follow_game_ears;
  request.overlay.authorized = !config.player_nickname.empty();
  request.overlay.auto_allowed = true;
  request.log_lines = std::move(log_lines);
  request.hwid = telemetry::telemetry_hwid();
  request.failure_text = str(i18n::texts(i18n::parse_language(config.language)).sys_diag_send_failed);
  return request;
}

void spawn_diagnostics_report(runtime::RuntimeHandle runtime, telemetry::DiagnosticsRequest request,
                              telemetry::DiagnosticsProbes probes, GuiEventSender sender, RepaintHandle repaint) {
  runtime.spawn([runtime, request = std::move(request), probes = std::move(probes), sender = std::move(sender),
                 repaint = std::move(repaint)]() {
    return telemetry::telemetry_send_diagnostics_task(
        runtime, request, probes, [sender, repaint](std::optional<std::string> error) {
          if (send_gui_event(sender, events::DiagnosticsSent{std::move(error)})) request_gui_repaint(repaint);
        });
  });
}

namespace {

void start_diagnostics_report(SettingsWindowApp& app, const settings::AppConfig& config) {
  app.system.diag_sending = true;
  app.system.diag_status.reset();
  std::vector<std::string> lines(app.log().lines().begin(), app.log().lines().end());
  if (app.deps().start_diagnostics_report) {
    app.deps().start_diagnostics_report(config, std::move(lines), app.sender());
  } else if (app.deps().runtime) {
    spawn_diagnostics_report(*app.deps().runtime, diagnostics_request_for(config, std::move(lines)), {}, app.sender(),
                             app.deps().repaint);
  } else {
    // Nowhere to send from.
    const std::string failure = str(i18n::texts(i18n::parse_language(config.language)).sys_diag_send_failed);
    (void)send_gui_event(app.sender(), events::DiagnosticsSent{failure});
  }
}

// Takes back what only the running program can undo, hands over to the uninstaller and ends
// the process. Without the uninstaller nothing is undone and the section says so. The
// cluster block's removal may wait on the system's elevation prompt: it runs on a worker
// while the section shows that it is busy.
void run_uninstall(SystemTabContext& context) {
  SettingsWindowApp& app = context.app;
  const SettingsWindowDeps& deps = app.deps();
  if (!installer::installer_uninstaller_present()) {
    app.system.uninstall_status =
        KeyedStatus{.key = &i18n::Texts::sys_uninstaller_missing,
                    .lead = "\u2717 ",
                    .tail = " " + platform::path_to_utf8(installer::installer_uninstaller_path()),
                    .colour = kSystemFailure};
    app.log().push("Uninstall: no uninstaller at " + platform::path_to_utf8(installer::installer_uninstaller_path()));
    return;
  }
  app.system.uninstall_running = true;
  app.system.uninstall_status = KeyedStatus{.key = &i18n::Texts::sys_uninstall_busy, .colour = kSystemBlue};
  // 1. The cluster block (may ask for elevation).
  auto remove = deps.remove_cluster_block;
  if (!remove) remove = [](i18n::UiLanguage) { return Status{}; };
  const i18n::UiLanguage language = context.language;
  auto worker = platform::start_thread("uninstall-network", [remove = std::move(remove), language, sender = app.sender(),
                                                            repaint = deps.repaint] {
    const Status removed = remove(language);
    events::UninstallNetworkDone done;
    if (!removed) {
      done.result = std::unexpected(removed.error().message);
      done.declined = removed.error().message == i18n::texts(language).cluster_confirm_cancelled;
    }
    if (send_gui_event(sender, std::move(done))) request_gui_repaint(repaint);
  });
  if (!worker) {
    app.system.uninstall_running = false;
    app.system.uninstall_status = KeyedStatus{.lead = "\u2717 " + worker.error().message, .colour = kSystemFailure};
    return;
  }
  // Detached: it may sit in the elevation prompt, which the window's end must not wait for.
  worker->detach();
}

}  // namespace

void finish_uninstall(SettingsWindowApp& app, const events::UninstallNetworkDone& done) {
  app.system.uninstall_running = false;
  if (done.declined) {
    app.system.uninstall_status =
        KeyedStatus{.key = &i18n::Texts::sys_uninstall_declined, .lead = "\u2717 ", .colour = kSystemFailure};
    app.log().push("Uninstall stopped: the system prompt to remove the cluster block was declined");
    return;
  }
  // Any other failure of the removal does not stop the uninstall.
  if (!done.result) app.log().push("Uninstall: the cluster block was not removed: " + done.result.error());
  app.system.uninstall_status.reset();
  const SettingsWindowDeps& deps = app.deps();
  // 2.
  if (deps.delete_tray_icon) deps.delete_tray_icon();
  // 3.-4.
  if (deps.overlay) {
    deps.overlay->set_roster_active(false);
    deps.overlay->stop_overlay();
  }
  // 5. Settings are not saved: the uninstaller keeps the settings file as it stands.
  if (deps.run_uninstaller) {
    deps.run_uninstaller();
  } else {
    installer::installer_run_uninstaller();
  }
}

std::string wg_support_url() { return str(kWgSupportUrl); }
std::string official_site_url() { return str(kOfficialSiteUrl); }
std::string privacy_url() { return maker_site_base() + "/privacy.php"; }
std::string terms_url() { return maker_site_base() + "/terms.php"; }

void tab_system_uninstall_section(SystemTabContext& context) {
  const i18n::Texts& t = context.texts;
  wrapped_label(t.sys_uninstall_hint, 11.5f, kSystemHint);
  theme::add_space(8.0f);
  const bool idle = !context.app.system.uninstall_running;
  if (theme::show(theme::styled_button(t.sys_uninstall_button, theme::ButtonKind::danger, 260.0f, 32.0f, 12.5f, idle))
          .clicked &&
      idle) {
    run_uninstall(context);
  }
  if (const auto& status = context.app.system.uninstall_status) {
    theme::add_space(6.0f);
    wrapped_label(status->text(t), 11.5f, status->colour);
  }
}

void tab_system_links_section(SystemTabContext& context) {
  const i18n::Texts& t = context.texts;
  wrapped_label(t.sys_legal_notice, 11.0f, kSystemHint);
  theme::add_space(8.0f);
  const std::pair<std::string_view, std::string> links[] = {{t.sys_link_wg_support, wg_support_url()},
                                                            {t.sys_link_official_site, official_site_url()},
                                                            {t.sys_link_privacy, privacy_url()},
                                                            {t.sys_link_terms, terms_url()}};
  WrapRow row(6.0f, 6.0f);
  for (const auto& [label, url] : links) {
    // Drawn in the inactive colours, and still clickable.
    theme::StyledButton b = theme::styled_button(label, theme::ButtonKind::current, 0.0f, 28.0f, 11.5f, true);
    b.colours = theme::button_colours(theme::ButtonKind::current, false);
    row.next(theme::styled_button_width(b));
    if (theme::show(b).clicked && context.app.host()) context.app.host()->open_url(url);
  }
}

void tab_system_diagnostics_section(SystemTabContext& context) {
  const i18n::Texts& t = context.texts;
  SettingsWindowApp& app = context.app;
  SystemTabState& state = app.system;
  // 1.-2. The consent; an earlier outcome line goes with a flip.
  if (theme::toggle_row(t.sys_diag_auto_reports, std::nullopt, std::nullopt, context.config.telemetry_enabled)
          .changed) {
    context.config.telemetry_consent_asked = true;
    context.changed = true;
    state.diag_status.reset();
  }
  wrapped_label(t.sys_diag_auto_reports_hint, 11.0f, kSystemHint);
  report_content_lines(t, {telemetry::ReportScope::every_report, telemetry::ReportScope::fault_reports}, 11.0f,
                       kSystemHint);
  theme::add_space(4.0f);
  wrapped_label(t.sys_diag_report_also, 11.0f, kSystemHint);
  report_content_lines(t, {telemetry::ReportScope::diagnostic_only}, 11.0f, kSystemHint);
  // 3.-4. The send button and its outcome line.
  theme::add_space(8.0f);
  const bool ready = !state.diag_sending && context.config.telemetry_enabled;
  const theme::StyledButton send = theme::styled_button(state.diag_sending ? t.sys_diag_sending : t.sys_diag_send_now,
                                                        theme::ButtonKind::current, 230.0f, 30.0f, 12.0f, ready);
  WrapRow row(ImGui::GetStyle().ItemSpacing.x, ImGui::GetStyle().ItemSpacing.y);
  row.next(theme::styled_button_width(send));
  if (theme::show(send).clicked) start_diagnostics_report(app, context.config);
  if (state.diag_status) {
    const float w = theme::text_width(state.diag_status->text, theme::FontFamily::proportional, 11.5f);
    row.next(w);
    findable_label(state.diag_status->text, 11.5f, theme::FontFamily::proportional, state.diag_status->colour);
  }
  // 5. The event-log switch, only in the hidden debug mode; it is not a setting.
  if (app.debug_log_enabled()) {
    theme::add_space(6.0f);
    theme::divider(ImGui::GetContentRegionAvail().x);
    theme::add_space(6.0f);
    (void)theme::toggle_row(t.sys_diag_debug_window, std::nullopt, std::nullopt, app.log_panel_visible);
  }
}

}  // namespace kestrom::gui
