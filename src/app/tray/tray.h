#pragma once
// The tray host's shared record: the tray signals for the settings window (0 show, 1 exit),
// the repaint hook of the settings window, the icon's one-time removal, and the control of
// the settings window that any thread may use.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/battle/battle_ports.h"
#include "common/channel.h"
#include "common/locked.h"
#include "platform/desktop/tray_icon.h"
#include "settings/config_store.h"
#include "kestrom/program_names.h"

namespace kestrom::app {

using TraySignal = std::uint8_t;
inline constexpr TraySignal kTrayShow = 0;
inline constexpr TraySignal kTrayExit = 1;

// What the settings window implements so that other threads can show and hide it.
class SettingsWindowControl {
 public:
  virtual ~SettingsWindowControl() = default;
  // Restores a minimised window, shows a hidden one, brings it forward.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Asks the GUI toolkit for a repaint; never blocks on the GUI.
  virtual void request_repaint() = 0;
};

struct TrayShared {
  std::shared_ptr<Channel<TraySignal>> signals = std::make_shared<Channel<TraySignal>>(1024);
  Locked<std::shared_ptr<SettingsWindowControl>> gui;
  std::shared_ptr<BattleOverlay> overlay;
  std::atomic<platform::TrayWindow> tray_window{0};
  // The settings window's native handle once it was first seen (0: not yet).
  std::atomic<std::uintptr_t> settings_window{0};
  std::atomic<bool> icon_deleted{false};
  std::string tooltip{names::kProductName};
  // How the icon is removed (the platform's, tests count calls).
  std::function<void(platform::TrayWindow)> remove_icon;
  // How the host is started again after a removal (empty: the platform's tray host).
  std::function<void()> restart_host;
  settings::SharedSettings settings;  // the menu's language

  void set_gui_context(std::shared_ptr<SettingsWindowControl> control);
  // Sends signal 0, shows the window when it is known, then asks for a repaint.
  void show_settings_window();
  std::optional<TraySignal> try_recv_signal() { return signals->try_recv(); }
  // Removes the icon once: only the call that sets the flag, and only with a known window.
  void delete_icon_once();
  void request_gui_repaint();
  // The menu's Exit: icon away, signal 1, repaint, and app_exit from a thread 220 ms later.
  void exit_chosen();
};

// True while the tray has an icon that can bring a hidden settings window back.
bool tray_icon_shown(const TrayShared* tray);
// Whether a `--tray` start may keep the window hidden: only with an icon to bring it back.
// Without one it logs once why the window shows and closing it minimises to the task bar.
bool hidden_start_possible(bool wanted, const TrayShared* tray);

// Starts the thread "tray-host" and waits (up to 2 s) until its window exists or failed.
std::shared_ptr<TrayShared> tray_start(settings::SharedSettings settings, std::shared_ptr<BattleOverlay> overlay);

// The crash hook's and the update restart's removal: once per process. Goes through the
// process's tray record (see register_process_tray) so its icon-deleted flag is set too.
void tray_delete_icon();
// Makes `tray` the record tray_delete_icon removes the icon of; tray_start registers its own.
// The record is kept for the life of the process.
void register_process_tray(std::shared_ptr<TrayShared> tray);
// The record last registered (null: none).
TrayShared* process_tray();

// After a failed update restart: a removed icon comes back with a new host window.
void tray_restore_icon(const std::shared_ptr<TrayShared>& tray);

void tray_show_balloon(TrayShared& tray, std::string_view title, std::string_view text);

// The settings window control of the process (for the exit path and the update restart).
void set_settings_window_control(std::shared_ptr<SettingsWindowControl> control);
std::shared_ptr<SettingsWindowControl> settings_window_control();
void hide_settings_window();

// First sight of the settings window: its handle kept in `tray` (may be null) and for the
// process (the exit path, the update restart). A later call with another handle is ignored.
void settings_window_seen(TrayShared* tray, std::uintptr_t window);
std::uintptr_t settings_window_handle();

// Streamer mode: keeps the settings window out of screen captures, or lets it be captured
// again. On the main thread only: while its handle is unknown the main thread's windows are
// searched for it (first sight, with the frame style). False when there is no window or the
// system did not apply it, so that the caller tries again later.
bool set_streamer_mode(TrayShared& tray, bool on);

}  // namespace kestrom::app
