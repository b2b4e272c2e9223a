#include "app/tray/settings_window_start.h"
#include "app/startup/command_line.h"

#include "updater/update_download.h"

#include <cstdio>
#include <utility>

#include "app/startup/command_line.h"
#include "app/startup/exit_path.h"
#include "app/startup/main_worker.h"
#include "app/tray/logo_icon.h"
#include "app/overlay/overlay_adapter.h"
#include "app/startup/single_instance.h"
#include "app/maintenance/update_restart.h"
#include "app/battle/watchdog.h"
#include "cluster_block/cluster_block.h"
#include "common/locked.h"
#include "common/log.h"
#include "gui/window/settings_window_run.h"
#include "gui/tabs/system/system_tab.h"
#include "telemetry/sender.h"
#include "updater/update_download.h"

namespace kestrom::app {

class SettingsWindowLink {
 public:
  void attach(gui::GuiEventSender sender, gui::RepaintHandle repaint) {
    target_.set(Target{std::move(sender), std::move(repaint)});
  }
  void detach() { target_.set({}); }

  void send(gui::GuiEvent e) {
    const Target t = target_.copy();
    if (!t.sender.connected()) {
      if (const std::string* text = log_text(e)) log::info(*text);
      return;
    }
    // Into the log file at once: a hidden window may not draw (and take the line) for long.
    if (auto* line = std::get_if<gui::events::Log>(&e)) {
      log::file_only(line->text);
      line->in_file = true;
    }
    gui::send_gui_event(t.sender, std::move(e));
    gui::request_gui_repaint(t.repaint);
  }

 private:
  struct Target {
    gui::GuiEventSender sender;
    gui::RepaintHandle repaint;
  };
  Locked<Target> target_;
};

std::shared_ptr<SettingsWindowLink> make_settings_window_link() { return std::make_shared<SettingsWindowLink>(); }

void attach_settings_window_link(SettingsWindowLink& link, gui::GuiEventSender sender, gui::RepaintHandle repaint) {
  link.attach(std::move(sender), std::move(repaint));
}

void detach_settings_window_link(SettingsWindowLink& link) { link.detach(); }

GuiEventSink settings_window_sink(std::shared_ptr<SettingsWindowLink> link) {
  return [link = std::move(link)](gui::GuiEvent e) {
    if (link) link->send(std::move(e));
  };
}

namespace {

// What other threads use to show, hide and wake the window.
class WindowControl final : public SettingsWindowControl {
 public:
  explicit WindowControl(std::shared_ptr<gui::SettingsWindowRemote> remote) : remote_(std::move(remote)) {}
  void show() override { remote_->show(); }
  void hide() override { remote_->hide(); }
  void request_repaint() override { remote_->request_repaint(); }

 private:
  std::shared_ptr<gui::SettingsWindowRemote> remote_;
};

// The window's view of the overlay: the real overlay's handle when there is one.
class OverlayPort final : public gui::OverlayPort {
 public:
  explicit OverlayPort(std::shared_ptr<BattleOverlay> overlay) : overlay_(std::move(overlay)) {
    if (auto* real = dynamic_cast<OverlayHandleAdapter*>(overlay_.get())) handle_.emplace(real->handle());
  }
  void refresh_visibility() override {
    if (handle_) handle_->refresh_visibility();
  }
  std::optional<std::pair<float, float>> balance_position() override {
    if (!handle_ || !handle_->signals()) return std::nullopt;
    return std::pair{overlay::OverlaySignals::load_f32(handle_->signals()->balance_x),
                     overlay::OverlaySignals::load_f32(handle_->signals()->balance_y)};
  }
  void set_balance_position(float x, float y) override {
    if (handle_) handle_->set_balance_position(x, y);
  }
  void end_balance_edit() override { (void)swap_balance_edit(false); }
  bool balance_edit_active() override {
    return handle_ && handle_->signals() && handle_->signals()->want_balance_preview.load() != 0;
  }
  bool swap_balance_edit(bool on) override {
    if (!handle_ || !handle_->signals()) return false;
    const bool was = handle_->signals()->want_balance_preview.exchange(on ? 1 : 0) != 0;
    // Stores the same byte again, then shows (on) or shows / hides by the other parts (off).
    if (was != on) handle_->set_balance_preview(on);
    return was;
  }
  void set_roster_active(bool active) override {
    if (overlay_) overlay_->set_roster_active(active);
  }
  void stop_overlay() override {
    if (overlay_) overlay_->stop();
  }
  bool voice_banner_edit_active() override {
    return handle_ && handle_->signals() && handle_->signals()->want_voice_banner_preview.load() != 0;
  }
  bool swap_voice_banner_edit(bool on) override {
    if (!handle_ || !handle_->signals()) return false;
    const bool was = handle_->signals()->want_voice_banner_preview.exchange(on ? 1 : 0) != 0;
    if (was != on) handle_->set_voice_banner_preview(on);
    return was;
  }
  void set_voice_banner_position(float x, float y) override {
    if (handle_) handle_->set_voice_banner_position(x, y);
  }
  bool is_game_foreground() override {
    return handle_ && handle_->context().tracker && handle_->context().tracker->is_game_foreground();
  }
  // The overlay keeps its windows apart from the settings window.
  void settings_window_found(std::uintptr_t window) {
    if (handle_ && handle_->context().tracker) handle_->context().tracker->set_settings_window(window);
  }

 private:
  std::shared_ptr<BattleOverlay> overlay_;
  std::optional<overlay::OverlayHandle> handle_;
};

// The side bar's invitation badge from the voice client.
class VoicePort final : public gui::VoicePort {
 public:
  explicit VoicePort(voice::VoiceClient client) : client_(std::move(client)) {}
  Invites pending_invite_count() override {
    const voice::InviteCount c = client_.pending_invite_count();
    return {static_cast<std::uint32_t>(c.pending), c.in_room};
  }

 private:
  voice::VoiceClient client_;
};

}  // namespace

std::shared_ptr<gui::OverlayPort> make_window_overlay_port(std::shared_ptr<BattleOverlay> overlay) {
  return std::make_shared<OverlayPort>(std::move(overlay));
}

DiagnosticsStarter diagnostics_report_starter(runtime::RuntimeHandle runtime, std::shared_ptr<BattleOverlay> overlay,
                                              BattleActiveFlag battle_active, gui::RepaintHandle repaint,
                                              telemetry::DiagnosticsProbes probes) {
  return [runtime, overlay, battle_active, repaint, probes](settings::AppConfig config, std::vector<std::string> lines,
                                                            gui::GuiEventSender sender) {
    telemetry::DiagnosticsRequest request = gui::diagnostics_request_for(config, std::move(lines));
    if (overlay)
      request.overlay =
          overlay_health_values(overlay->diagnostics_snapshot(), config, battle_active && battle_active->load());
    gui::spawn_diagnostics_report(runtime, std::move(request), probes, std::move(sender), repaint);
  };
}

void run_settings_window_then_exit(SettingsWindowStart start) {
  auto remote = std::make_shared<gui::SettingsWindowRemote>();
  auto control = std::make_shared<WindowControl>(remote);
  if (start.tray) start.tray->set_gui_context(control);
  set_settings_window_control(control);

  gui::SettingsWindowDeps deps;
  deps.runtime = start.runtime;
  deps.settings = start.settings;
  auto overlay_port = std::make_shared<OverlayPort>(start.overlay);
  deps.overlay = overlay_port;
  if (start.voice) {
    deps.voice = std::make_shared<VoicePort>(*start.voice);
    deps.voice_tab.client = start.voice;
  }
  deps.window_found = [overlay_port, tray = start.tray](std::uintptr_t window) {
    settings_window_seen(tray.get(), window);
    overlay_port->settings_window_found(window);
  };
  deps.repaint = gui::make_repaint_handle();
  deps.battle_active = start.battle_active;
  deps.game_version_unsupported = start.game_version_unsupported;
  deps.debug_log_flag = std::make_shared<std::atomic<bool>>(true);
  deps.args = start.args;
  std::shared_ptr<TrayShared> tray = start.tray;
  BattleOverlay* overlay = start.overlay.get();
  deps.take_tray_signal = [tray]() -> std::optional<std::uint8_t> {
    if (!tray) return std::nullopt;
    return tray->try_recv_signal();
  };
  deps.exit_program = [tray, overlay] { app_exit(overlay, tray.get()); };
  deps.tray_icon_shown = [tray] { return tray_icon_shown(tray.get()); };
  // The task bar's name for the program follows a language change.
  deps.register_display_name = [](i18n::UiLanguage language) { register_app_user_model_id(language); };
  deps.update_restart_ports = [tray] { return update_restart_ports(tray); };
  deps.tray_balloon = [tray](std::string_view title, std::string_view text) {
    if (tray) tray_show_balloon(*tray, title, text);
  };
  std::shared_ptr<ActionChannel> actions = start.actions;
  deps.send_action = [actions](std::uint8_t code) {
    return actions && actions->try_send(code) == SendResult::sent;
  };
  runtime::RuntimeHandle runtime = start.runtime;
  // The System tab: the report carries the overlay's health; the uninstall removes the icon.
  deps.start_diagnostics_report =
      diagnostics_report_starter(runtime, start.overlay, start.battle_active, deps.repaint, system_diagnostics_probes());
  deps.remove_cluster_block = [](i18n::UiLanguage language) { return cluster_block::cluster_block_refresh(language); };
  deps.delete_tray_icon = [tray] {
    if (tray) tray->delete_icon_once();
  };
  deps.resend_pending_crash = [runtime] { runtime.spawn([] { return telemetry::telemetry_resend_pending_crash(); }); };

  // The loops' events go to the window from its creation on.
  const gui::RepaintHandle repaint = deps.repaint;
  auto link = start.link;
  // After an update the copy that started this one gives way only once this window exists.
  const bool just_updated = has_option(start.args, updater::kJustUpdatedOption);
  deps.on_created = [link, repaint, just_updated](const gui::GuiEventSender& sender) {
    if (link) link->attach(sender, repaint);
    if (!just_updated) return;
    if (auto signalled = updater::signal_healthy_start(); !signalled) {
      log::warn("update: the start could not be signalled: " + signalled.error().message);
    }
  };
  gui::SettingsWindowOptions options;
  options.start_hidden = hidden_start_possible(start.start_hidden, start.tray.get());
  // The window's icon is the embedded logo; without it the window has none of its own.
  if (auto logo = logo_image()) options.icon = std::move(*logo);
  const Status ran = gui::run_settings_window(std::move(deps), options, remote);
  if (link) link->detach();
  if (!ran) {
    // Without its window the program cannot be used or ended by the user: say why and end
    // through the exit path, so the tray icon goes and the guard is free for the next start.
    log::error("the settings window could not be opened: " + ran.error().message);
    const std::string line = "Error: " + ran.error().message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    app_exit(overlay, tray.get(), 1);
  }
  // The window's event loop ended: the program ends with it.
  app_exit(overlay, tray.get());
}

}  // namespace kestrom::app
