// The program's ports around the update swap: the tray icon goes before the new copy starts
// and, when that start fails, comes back with a new host, together with the window.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "app/tray/tray.h"
#include "app/maintenance/update_restart.h"

namespace kestrom::app {
namespace {

class CountingControl final : public SettingsWindowControl {
 public:
  void show() override { ++shows; }
  void hide() override { ++hides; }
  void request_repaint() override {}
  int shows = 0, hides = 0;
};

TEST(UpdateRestartPorts, TrayIconAndWindowComeBackAfterAFailedStart) {
  auto tray = std::make_shared<TrayShared>();
  tray->tray_window.store(7);
  int removed = 0, restarted = 0;
  std::vector<platform::TrayWindow> removed_windows;
  tray->remove_icon = [&](platform::TrayWindow window) {
    removed_windows.push_back(window);
    ++removed;
  };
  tray->restart_host = [&] {
    ++restarted;
    tray->tray_window.store(8);
  };
  auto control = std::make_shared<CountingControl>();
  tray->set_gui_context(control);
  const updater::RestartPorts ports = update_restart_ports(tray);

  ports.remove_tray_icon();
  ports.remove_tray_icon();  // once only
  EXPECT_EQ(removed, 1);
  EXPECT_TRUE(tray->icon_deleted.load());

  ports.show_window();
  ports.restore_tray_icon();
  EXPECT_EQ(control->shows, 1);
  EXPECT_EQ(restarted, 1);
  EXPECT_FALSE(tray->icon_deleted.load());
  EXPECT_EQ(tray->tray_window.load(), 8u);
  // A restored icon can be removed again (the next update), and an icon never removed is
  // not restarted.
  ports.restore_tray_icon();
  EXPECT_EQ(restarted, 1);
  ports.remove_tray_icon();
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(removed_windows, (std::vector<platform::TrayWindow>{7, 8}));
}

}  // namespace
}  // namespace kestrom::app
