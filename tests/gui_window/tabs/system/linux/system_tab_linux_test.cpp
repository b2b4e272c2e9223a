// The System tab against the Linux side of its services: an autostart folder that cannot be
// made, and the installer's own uninstall, which starts the uninstaller and ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "installer/installer.h"
#include "platform/files/paths.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::unique_ptr<WindowFixture> system_tab(bool autostart_from_system = false) {
  WindowFixture::Options o;
  o.config.language = "en";
  o.config.telemetry_consent_asked = true;
  o.display_height = 1600.0f;
  if (autostart_from_system) o.autostart_enabled = std::nullopt;
  auto w = std::make_unique<WindowFixture>(o);
  w->app->active_tab = gui::kTabSystem;
  w->frames(2);
  return w;
}

TEST(SystemTabLinux, AnAutostartFolderThatCannotBeMadeIsAFailure) {
  TempDir config;
  ScopedEnv xdg("XDG_CONFIG_HOME", platform::path_to_utf8(config.path()));
  write_text(config / "autostart", "a file where the folder should be");
  auto w = system_tab(true);
  ASSERT_TRUE(w->gui.click("Start with Windows", w->ui));
  w->frame();
  EXPECT_FALSE(w->app->autostart_enabled);
  EXPECT_NE(w->gui.find("Failed to update Windows startup settings"), nullptr) << w->gui.describe_items();
}

TEST(SystemTabLinux, TheInstallersUninstallStartsTheUninstallerAndEndsTheProcess) {
  TempDir base;
  ScopedEnv data("XDG_DATA_HOME", platform::path_to_utf8(base.path()));
  const fs::path dir = installer::installer_install_dir();
  fs::create_directories(dir);
  const fs::path marker = base / "uninstaller-ran";
  write_text(dir / "unins000.exe", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(dir / "unins000.exe", fs::perms::owner_all);
  // Forked: the child shares this test's folders, so the parent sees what the uninstaller did.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        auto w = system_tab();
        (void)w->gui.click("\U0001F5D1 Uninstall App (Keep Settings)", w->ui);
        // The hand-over follows on the frame after the cluster block's worker.
        for (int i = 0; i < 1000; ++i) {
          std::this_thread::sleep_for(10ms);
          w->frame();
        }
        std::_Exit(3);  // not reached when the uninstall ends the process
      },
      ::testing::ExitedWithCode(0), "");
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fs::exists(marker)) << "the uninstaller ran";
}

}  // namespace
}  // namespace kestrom::test
