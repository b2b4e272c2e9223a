#include "app/maintenance/update_restart.h"

#include <chrono>
#include <mutex>

#include "app/startup/single_instance.h"
#include "app/tray/tray.h"
#include "common/log.h"
#include "platform/process/single_instance.h"
#include "platform/desktop/tray_icon.h"

namespace kestrom::app {

namespace {

// The show signal of a second start after the guard was taken again (where the tray window
// does not receive it, the listener of the released guard has stopped).
std::mutex g_listener_mutex;
std::unique_ptr<platform::ShowSignalListener> g_listener_again;

}  // namespace

updater::RestartPorts update_restart_ports(std::shared_ptr<TrayShared> tray) {
  updater::RestartPorts ports;
  ports.hide_window = [] { hide_settings_window(); };
  ports.remove_tray_icon = [tray] {
    if (tray) tray->delete_icon_once();
  };
  ports.release_guard = [] { single_instance_release(); };
  ports.take_guard_again = [tray] {
    if (platform::instance_lock_acquire(instance_names(), std::chrono::milliseconds(0)) !=
        platform::InstanceLock::acquired) {
      log::warn("update: the single-instance guard could not be taken back");
      return;
    }
    if (platform::tray_takes_show_signal()) return;
    std::lock_guard lock(g_listener_mutex);
    if (g_listener_again) g_listener_again->stop();
    g_listener_again = platform::start_show_signal_listener(instance_names(), [tray] {
      log::info("a second start asked to show the settings window");
      if (tray) tray->show_settings_window();
    });
  };
  ports.show_window = [tray] {
    if (tray) {
      tray->show_settings_window();
    } else if (auto control = settings_window_control()) {
      control->show();
    }
  };
  ports.restore_tray_icon = [tray] { tray_restore_icon(tray); };
  return ports;
}

}  // namespace kestrom::app
