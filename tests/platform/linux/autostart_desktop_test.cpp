#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/autostart.h"
#include "probe.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

class AutostartDesktop : public ::testing::Test {
 protected:
  fs::path entry(std::string_view name) const { return config_.path() / "autostart" / (std::string(name) + ".desktop"); }
  TempDir config_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
};

TEST_F(AutostartDesktop, WritesADesktopEntry) {
  ASSERT_TRUE(platform::autostart_entry_write("KestromOverlay", "\"/opt/Kestrom Overlay/kestrom_overlay\" --tray"));
  EXPECT_EQ(read_text(entry("KestromOverlay")),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=KestromOverlay\n"
            "Exec=\"/opt/Kestrom Overlay/kestrom_overlay\" --tray\n"
            "X-GNOME-Autostart-enabled=true\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(config_.path() / "autostart")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"KestromOverlay.desktop"}) << "no temporary file stays behind";
}

TEST_F(AutostartDesktop, TheProgramIsQuotedAsExecRequires) {
  struct Case {
    std::string program;
    std::string exec;  // as the file holds it
  } cases[] = {
      {"/opt/a\"b/kestrom_overlay", R"(Exec="/opt/a\\"b/kestrom_overlay" --tray)"},
      {"/opt/$HOME/kestrom_overlay", R"(Exec="/opt/\\$HOME/kestrom_overlay" --tray)"},
      {"/opt/`id`/kestrom_overlay", R"(Exec="/opt/\\`id\\`/kestrom_overlay" --tray)"},
      {"/opt/a\\b/kestrom_overlay", R"(Exec="/opt/a\\\\b/kestrom_overlay" --tray)"},
      {"/opt/100%/kestrom_overlay", R"(Exec="/opt/100%%/kestrom_overlay" --tray)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string command = "\"" + c.program + "\" --tray";
    ASSERT_TRUE(platform::autostart_entry_write("KestromOverlay", command));
    const std::string content = read_text(entry("KestromOverlay"));
    EXPECT_NE(content.find("\n" + c.exec + "\n"), std::string::npos) << content;
    // Read back, it is the same command (so the start-up's comparison finds nothing to do).
    EXPECT_EQ(platform::autostart_entry_read("KestromOverlay"), command);
  }
}

TEST_F(AutostartDesktop, ReadsEntriesWrittenByOthers) {
  struct Case {
    const char* what;
    std::string content;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"plain", "[Desktop Entry]\nExec=/usr/bin/x --tray\n", "/usr/bin/x --tray"},
      {"spaces around =", "[Desktop Entry]\nName=x\nExec = /usr/bin/x\n", "/usr/bin/x"},
      {"CRLF lines", "[Desktop Entry]\r\nExec=/usr/bin/x\r\n", "/usr/bin/x"},
      {"escapes", "[Desktop Entry]\nExec=a\\\\b\\sc 100%%\n", "a\\b c 100%"},
      {"other group first", "[Other]\nExec=wrong\n[Desktop Entry]\nExec=right\n", "right"},
      {"comment", "# Exec=wrong\n[Desktop Entry]\nExec=right\n", "right"},
      {"hidden", "[Desktop Entry]\nExec=/usr/bin/x\nHidden=true\n", std::nullopt},
      {"switched off", "[Desktop Entry]\nExec=/usr/bin/x\nX-GNOME-Autostart-enabled=false\n", std::nullopt},
      {"no Exec", "[Desktop Entry]\nName=x\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  fs::create_directories(config_.path() / "autostart");
  for (const auto& c : cases) {
    write_text(entry("Other"), c.content);
    EXPECT_EQ(platform::autostart_entry_read("Other"), c.expected) << c.what;
  }
}

TEST_F(AutostartDesktop, RefusesNamesAndCommandsThatWouldEscape) {
  const std::vector<std::string> bad_names = {"", "../evil", "a/b", ".hidden", "with space", std::string("nul\0x", 5)};
  for (const auto& name : bad_names) {
    EXPECT_FALSE(platform::autostart_entry_write(name, "/usr/bin/x").has_value()) << name;
    EXPECT_EQ(platform::autostart_entry_read(name), std::nullopt) << name;
    EXPECT_FALSE(platform::autostart_entry_delete(name).has_value()) << name;
  }
  // A line end would let the command add keys of its own.
  const std::vector<std::string> bad_commands = {"", "/usr/bin/x\nHidden=true", "/usr/bin/x\rY=1", std::string("a\0b", 3)};
  for (const auto& command : bad_commands) {
    EXPECT_FALSE(platform::autostart_entry_write("KestromOverlay", command).has_value());
  }
  EXPECT_FALSE(fs::exists(entry("KestromOverlay")));
  EXPECT_FALSE(fs::exists(config_.path() / "evil.desktop"));
}

TEST_F(AutostartDesktop, FallsBackToHomeConfig) {
  TempDir home;
  ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home_env("HOME", home.path().string());
  ASSERT_TRUE(platform::autostart_entry_write("KestromOverlay", "/usr/bin/x"));
  EXPECT_TRUE(fs::exists(home.path() / ".config" / "autostart" / "KestromOverlay.desktop"));
  ASSERT_TRUE(platform::autostart_entry_delete("KestromOverlay"));
  EXPECT_FALSE(fs::exists(home.path() / ".config" / "autostart" / "KestromOverlay.desktop"));
}

}  // namespace
}  // namespace kestrom::test
