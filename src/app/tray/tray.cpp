/*
 * Runs the tray icon on a detached thread of its own and turns what the user picks there into
 * signals, window calls and the program's exit. The host publishes its window handle in the shared
 * tray record and in a process-wide atomic, so other threads can show balloons or remove the icon.
 * The record's icon_deleted flag decides which of several callers does the removal, and restoring
 * the icon clears it again. The record must be filled and registered before the host starts,
 * because the host's callbacks and the crash hook read it. The settings window's handle and
 * control are kept here too, for callers that have no tray record.
 */
#include "app/tray/tray.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/startup/exit_path.h"
#include "app/tray/logo_icon.h"
#include "app/startup/single_instance.h"
#include "app/startup/threads.h"
#include "common/log.h"
#include "i18n/language.h"
#include "i18n/texts.h"
#include "platform/process/process.h"
#include "platform/process/threads.h"
#include "platform/desktop/window_capture.h"
#include "kestrom/program_names.h"

namespace kestrom::app {

namespace {

using namespace std::chrono_literals;

// Used by tray_delete_icon when no record is registered; 0 means there is no icon to remove.
std::atomic<platform::TrayWindow> g_tray_window{0};
std::atomic<std::uintptr_t> g_settings_handle{0};

// Windows of the main thread that are not the settings window.
const std::vector<std::string>& not_the_settings_window() {
  // The first two are the input method's helper windows, which Windows creates on threads that
  // have windows of their own.
  static const std::vector<std::string> classes = {"IME", "MSCTFIME UI", std::string(names::kOverlayClass),
                                                   std::string(names::kTrayClass)};
  return classes;
}
constexpr std::uint32_t kSettingsBorderBgr = 0x00563E2E;
Locked<std::shared_ptr<SettingsWindowControl>> g_settings_window;

std::pair<std::string, std::string> menu_texts(i18n::UiLanguage language) {
  const i18n::Texts& t = i18n::texts(language);
  return {std::string(t.tray_open), std::string(t.tray_exit)};
}

}  // namespace

void TrayShared::set_gui_context(std::shared_ptr<SettingsWindowControl> control) { gui.set(std::move(control)); }

void TrayShared::request_gui_repaint() {
  // The copied pointer keeps the control alive through the call, even if another thread replaces
  // it meanwhile.
  if (auto control = gui.copy()) control->request_repaint();
}

// Uses two routes: before a control is set, only the queued signal remains for the window to take
// later; if the queue is full, the direct call still shows the window.
void TrayShared::show_settings_window() {
  (void)signals->try_send(kTrayShow);
  if (auto control = gui.copy()) control->show();
  request_gui_repaint();
}

void TrayShared::delete_icon_once() {
  // The exchange lets one caller through. The flag stays set even when no window is known yet, and
  // the host can see that through events.icon_deleted.
  if (icon_deleted.exchange(true)) return;
  const platform::TrayWindow window = tray_window.load();
  if (window == 0) return;
  // Cleared so that the fallback in tray_delete_icon cannot remove the same icon again. The
  // record's own tray_window keeps its value.
  g_tray_window.store(0);
  if (remove_icon) {
    remove_icon(window);
  } else {
    platform::tray_remove_icon(window, tooltip);
  }
}

void TrayShared::exit_chosen() {
  // The icon goes first, so it cannot be clicked again while the exit is still pending.
  delete_icon_once();
  (void)signals->try_send(kTrayExit);
  request_gui_repaint();
  // Raw pointers are enough for the thread: register_process_tray keeps the record, and the record
  // holds the overlay.
  BattleOverlay* o = overlay.get();
  // Unnamed in the description; a thread of the program like any other.
  auto exit_thread = platform::start_thread("tray-exit", [this, o] {
    // The menu's callback returns at once, and the window has this time to take signal 1 before
    // app_exit runs.
    std::this_thread::sleep_for(220ms);
    app_exit(o, this);
  });
  if (exit_thread) {
    exit_thread->detach();
  } else {
    app_exit(o, this);  // no thread: leave at once
  }
}

namespace {

// Starts the thread "tray-host" for `tray` and waits (up to 2 s) until its window exists or failed.
void start_tray_host(const std::shared_ptr<TrayShared>& tray) {
  // Shared rather than on the starter's stack: the host may report after the 2 s wait has given
  // up, and must still find a live mutex and condition variable.
  struct Ready {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto ready = std::make_shared<Ready>();
  const settings::SharedSettings settings = tray->settings;
  auto host = platform::start_thread("tray-host", [tray, settings, ready] {
      platform::TrayHostConfig config{instance_names().window_class, instance_names().window_title, tray->tooltip,
                                      &logo_rgba};
      platform::TrayHostEvents events;
      events.show = [tray] { tray->show_settings_window(); };
      events.second_start = [tray] {
        log::info("a second start asked to show the settings window");
        tray->show_settings_window();
      };
      events.exit_chosen = [tray] { tray->exit_chosen(); };
      // Unlike the menu's Exit, this calls app_exit directly, without a signal or a delay.
      events.close = [tray] { app_exit(tray->overlay.get(), tray.get()); };
      events.icon_deleted = [tray] { return tray->icon_deleted.load(); };
      // Reads the language at each call, so the texts follow a change in the settings; without
      // settings they are Russian.
      events.menu_texts = [settings] {
        const i18n::UiLanguage language =
            settings ? settings->with([](const settings::AppConfig& c) { return i18n::parse_language(c.language); })
                     : i18n::UiLanguage::russian;
        return menu_texts(language);
      };
      platform::tray_host_run(config, std::move(events), [&](platform::TrayWindow window) {
        // Both handles are stored before done is set, so a starter woken by done already reads the
        // final value.
        tray->tray_window.store(window);
        g_tray_window.store(window);
        {
          // Setting done under the mutex keeps the wake-up from falling between the waiter's check
          // and its sleep.
          std::lock_guard lock(ready->mutex);
          ready->done = true;
        }
        ready->cv.notify_all();
      });
  });
  if (!host) {
    // tray_window stays 0 here, so hidden_start_possible will refuse to keep the settings window
    // hidden.
    log::warn("the tray thread could not be started; running without a tray icon");
    return;
  }
  host->detach();
  std::unique_lock lock(ready->mutex);
  // The predicate covers a host that was ready before the wait began, as well as spurious
  // wake-ups. After a timeout start-up goes on, and the handle may still arrive later.
  ready->cv.wait_for(lock, 2s, [&] { return ready->done; });
}

}  // namespace

std::shared_ptr<TrayShared> tray_start(settings::SharedSettings settings, std::shared_ptr<BattleOverlay> overlay) {
  auto tray = std::make_shared<TrayShared>();
  tray->overlay = std::move(overlay);
  tray->settings = std::move(settings);
  register_process_tray(tray);
  start_tray_host(tray);
  return tray;
}

bool tray_icon_shown(const TrayShared* tray) {
  // Both checks are needed, because delete_icon_once sets the flag but leaves the old handle in
  // tray_window.
  return tray && tray->tray_window.load() != 0 && !tray->icon_deleted.load();
}

bool hidden_start_possible(bool wanted, const TrayShared* tray) {
  if (tray_icon_shown(tray)) return wanted;
  log::warn(std::string("no tray icon could be made (no system tray on this desktop): closing the settings window "
                        "minimises it to the task bar") +
            (wanted ? "; the --tray start shows the window" : ""));
  return false;
}

void tray_restore_icon(const std::shared_ptr<TrayShared>& tray) {
  // Goes on only if the icon had been removed; of two simultaneous callers, one clears the flag
  // and starts a host.
  if (!tray || !tray->icon_deleted.exchange(false)) return;
  // With the flag cleared, a leftover handle would make tray_icon_shown report the old window as a
  // live icon, even if the new host fails.
  tray->tray_window.store(0);
  if (tray->restart_host) {
    tray->restart_host();
    return;
  }
  start_tray_host(tray);
}

namespace {
std::atomic<TrayShared*> g_process_tray{nullptr};
}  // namespace

void register_process_tray(std::shared_ptr<TrayShared> tray) {
  if (!tray) return;
  // Never freed: the crash hook may read it on any thread up to the process's end.
  static Locked<std::vector<std::shared_ptr<TrayShared>>> kept;
  // Kept before the raw pointer is published, so readers of g_process_tray never see a record that
  // nobody owns. A later registration replaces the pointer but leaves earlier records alive.
  kept.with([&](std::vector<std::shared_ptr<TrayShared>>& v) { v.push_back(tray); });
  g_process_tray.store(tray.get());
}

TrayShared* process_tray() { return g_process_tray.load(); }

void tray_delete_icon() {
  if (TrayShared* tray = g_process_tray.load()) {
    tray->delete_icon_once();
    return;
  }
  // The exchange hands the handle to one caller, so this path also removes the icon once.
  const platform::TrayWindow window = g_tray_window.exchange(0);
  if (window != 0) platform::tray_remove_icon(window, names::kProductName);
}

void tray_show_balloon(TrayShared& tray, std::string_view title, std::string_view text) {
  const platform::TrayWindow window = tray.tray_window.load();
  if (window == 0 || tray.icon_deleted.load()) return;
  platform::tray_show_balloon(window, tray.tooltip, title, text);
}

void set_settings_window_control(std::shared_ptr<SettingsWindowControl> control) {
  g_settings_window.set(std::move(control));
}
std::shared_ptr<SettingsWindowControl> settings_window_control() { return g_settings_window.copy(); }

void settings_window_seen(TrayShared* tray, std::uintptr_t window) {
  if (window == 0) return;
  std::uintptr_t none = 0;
  (void)g_settings_handle.compare_exchange_strong(none, window);
  if (tray) {
    // A failed exchange writes the stored value into `none`. If the process already holds handle 7
    // and the tray holds 0, `none` is now 7, and without this reset the tray would never take its
    // handle.
    none = 0;
    (void)tray->settings_window.compare_exchange_strong(none, window);
  }
}

std::uintptr_t settings_window_handle() { return g_settings_handle.load(); }

bool set_streamer_mode(TrayShared& tray, bool on) {
  if (tray.settings_window.load() == 0) {
    const platform::NativeWindow found = platform::find_titled_thread_window(not_the_settings_window());
    if (found != 0) {
      platform::style_window_frame(found, kSettingsBorderBgr);
      settings_window_seen(&tray, found);
    }
  }
  // Loaded again instead of using `found`, since an earlier sight on another thread may have won
  // with its own handle.
  const std::uintptr_t window = tray.settings_window.load();
  return window != 0 && platform::set_window_capture_excluded(window, on);
}

void hide_settings_window() {
  // At once where the system allows it (the exit path ends the process right after); the
  // window's own thread is told as well, so that it knows it is hidden.
  (void)platform::hide_native_window(g_settings_handle.load());
  if (auto control = g_settings_window.copy()) control->hide();
}

}  // namespace kestrom::app
