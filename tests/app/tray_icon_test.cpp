// Without a tray icon a hidden settings window could not be brought back: the --tray start
// shows it, and one log line says why.
#include <gtest/gtest.h>

#include <string>

#include "app/tray/tray.h"

namespace kestrom::app {
namespace {

TEST(TrayIcon, AHiddenStartNeedsAnIconToComeBackBy) {
  struct Case {
    const char* name;
    platform::TrayWindow window;
    bool deleted;
    bool wanted;
    bool hidden;
    bool logged;
  };
  const Case cases[] = {
      {"icon, --tray", 7, false, true, true, false},
      {"icon, plain start", 7, false, false, false, false},
      {"no tray, --tray", 0, false, true, false, true},
      {"no tray, plain start", 0, false, false, false, true},
      {"icon removed, --tray", 7, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayShared tray;
    tray.tray_window.store(c.window);
    tray.icon_deleted.store(c.deleted);
    EXPECT_EQ(tray_icon_shown(&tray), c.window != 0 && !c.deleted);
    testing::internal::CaptureStderr();
    EXPECT_EQ(hidden_start_possible(c.wanted, &tray), c.hidden);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("no tray icon could be made") != std::string::npos, c.logged) << log;
    if (c.logged) {
      EXPECT_EQ(log.find("--tray start shows the window") != std::string::npos, c.wanted) << log;
    }
  }
  EXPECT_FALSE(tray_icon_shown(nullptr));
  EXPECT_FALSE(hidden_start_possible(true, nullptr));
}

}  // namespace
}  // namespace kestrom::app
