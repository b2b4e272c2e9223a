// Streamer mode and the settings window's handle, without a settings window on this thread.
#include <gtest/gtest.h>

#include "app/tray/tray.h"

namespace kestrom::app {
namespace {

TEST(StreamerMode, WithoutASettingsWindowNothingIsAppliedAndTheCallerTriesAgain) {
  TrayShared tray;
  // This thread has no titled window: nothing is found, nothing stored.
  EXPECT_FALSE(set_streamer_mode(tray, true));
  EXPECT_FALSE(set_streamer_mode(tray, false));
  EXPECT_EQ(tray.settings_window.load(), 0u);

  // A handle that is no (longer a) window is not applied either.
  settings_window_seen(&tray, 0x7ff0);
  EXPECT_EQ(tray.settings_window.load(), 0x7ff0u);
  EXPECT_FALSE(set_streamer_mode(tray, true));

  // The first handle seen is kept, for the tray record and for the process.
  settings_window_seen(&tray, 0x8ff0);
  settings_window_seen(nullptr, 0x9ff0);
  EXPECT_EQ(tray.settings_window.load(), 0x7ff0u);
  EXPECT_EQ(settings_window_handle(), 0x7ff0u);
}

}  // namespace
}  // namespace kestrom::app
