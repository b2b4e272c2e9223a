#pragma once
// The settings window's side of start-up: the sink through which the loops' events reach the
// window once it exists, the window control other threads use, and the window's event loop,
// which the main thread runs at the end of start-up.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/battle/battle_records.h"
#include "app/tray/tray.h"
#include "gui/window/gui_event.h"
#include "gui/toolkit/repaint.h"
#include "gui/window/window_ports.h"
#include "runtime/runtime.h"
#include "settings/app_config.h"
#include "telemetry/diagnostics.h"
#include "voice_client/voice_client.h"

namespace kestrom::app {

// Carries the loops' GuiEvents to the settings window: log lines to the process log while
// the window does not exist yet, to the window's channel (with a repaint) once it does.
class SettingsWindowLink;
std::shared_ptr<SettingsWindowLink> make_settings_window_link();
GuiEventSink settings_window_sink(std::shared_ptr<SettingsWindowLink> link);
// The window's side: from now on (until detached) events go to `sender`, each with a repaint.
void attach_settings_window_link(SettingsWindowLink& link, gui::GuiEventSender sender, gui::RepaintHandle repaint);
void detach_settings_window_link(SettingsWindowLink& link);

struct SettingsWindowStart {
  std::shared_ptr<SettingsWindowLink> link;
  settings::SharedSettings settings;
  std::shared_ptr<TrayShared> tray;
  std::shared_ptr<BattleOverlay> overlay;
  BattleActiveFlag battle_active;
  std::shared_ptr<ActionChannel> actions;
  runtime::RuntimeHandle runtime;
  std::vector<std::string> args;
  bool start_hidden = false;
  std::optional<voice::VoiceClient> voice;
  std::shared_ptr<std::atomic<bool>> game_version_unsupported;
};

// The settings window's view of the overlay (the real overlay's handle behind `overlay`).
std::shared_ptr<gui::OverlayPort> make_window_overlay_port(std::shared_ptr<BattleOverlay> overlay);

// The System tab's diagnostics report: the overlay's health, and the reader and the game
// window read through `probes` on the blocking pool.
using DiagnosticsStarter =
    std::function<void(settings::AppConfig config, std::vector<std::string> log_lines, gui::GuiEventSender sender)>;
DiagnosticsStarter diagnostics_report_starter(runtime::RuntimeHandle runtime, std::shared_ptr<BattleOverlay> overlay,
                                              BattleActiveFlag battle_active, gui::RepaintHandle repaint,
                                              telemetry::DiagnosticsProbes probes);

// Runs the settings window on the calling (main) thread until it closes, then leaves
// through the exit path. When no window can be opened, "Error: <why>" goes to the standard
// error stream and the exit path ends the process with code 1.
[[noreturn]] void run_settings_window_then_exit(SettingsWindowStart start);

}  // namespace kestrom::app
