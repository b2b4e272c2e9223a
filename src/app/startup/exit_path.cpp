/*
 * Ends the process in a fixed order, with one flag deciding which caller does the work.
 */
#include "app/startup/exit_path.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "app/startup/single_instance.h"
#include "app/tray/tray.h"
#include "platform/process/process.h"

namespace kestrom::app {

namespace {
std::atomic<bool> g_exiting{false};
}

void app_exit(BattleOverlay* overlay, TrayShared* tray, int exit_code) {
  // exchange returns the old value, so just one caller sees false, even when two threads arrive
  // together.
  if (g_exiting.exchange(true)) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    platform::exit_process(0);
  }
  hide_settings_window();
  if (tray) tray->delete_icon_once();
  if (overlay) {
    overlay->set_roster_active(false);
    overlay->stop();
  }
  single_instance_release();
  platform::exit_process(exit_code);
}

}  // namespace kestrom::app
