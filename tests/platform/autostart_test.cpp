#include <gtest/gtest.h>

#include "platform/files/autostart.h"
#include "probe.h"

namespace kestrom::test {
namespace {

using platform::autostart_entry_delete;
using platform::autostart_entry_read;
using platform::autostart_entry_write;

// Linux: desktop files in a fresh XDG config folder. Windows: the user's Run key, under a
// name no one else uses, removed again at the end.
class Autostart : public ::testing::Test {
 protected:
  void TearDown() override { (void)autostart_entry_delete(name_); }
  TempDir config_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", platform::path_to_utf8(config_.path())};
  std::string name_ = unique_name("KestromTestEntry");
};

TEST_F(Autostart, WriteReadDelete) {
  EXPECT_EQ(autostart_entry_read(name_), std::nullopt);
  const std::vector<std::string> commands = {
      "\"/opt/Kestrom Overlay/kestrom_overlay\" --tray",
      "\"C:\\Users\\Игрок\\AppData\\Local\\Programs\\KestromOverlay\\kestrom_overlay.exe\" --tray",
      "tool --level=100% \\\\server\\share",
  };
  for (const auto& command : commands) {
    ASSERT_TRUE(autostart_entry_write(name_, command)) << command;
    EXPECT_EQ(autostart_entry_read(name_), command);
  }
  ASSERT_TRUE(autostart_entry_delete(name_));
  EXPECT_EQ(autostart_entry_read(name_), std::nullopt);
  EXPECT_TRUE(autostart_entry_delete(name_)) << "removing a missing entry is no error";
}

TEST_F(Autostart, EntriesAreSeparate) {
  const std::string other = unique_name("KestromTestOther");
  ASSERT_TRUE(autostart_entry_write(name_, "first --tray"));
  ASSERT_TRUE(autostart_entry_write(other, "second --tray"));
  ASSERT_TRUE(autostart_entry_delete(other));
  EXPECT_EQ(autostart_entry_read(name_), "first --tray");
  EXPECT_EQ(autostart_entry_read(other), std::nullopt);
}

}  // namespace
}  // namespace kestrom::test
