/*
 * Checks how an executable path is matched against an install folder, how that folder follows from
 * the environment, and how the autostart entry is written, replaced and removed. The tests that
 * change environment variables share them with the whole process, so each takes an EnvGuard before
 * its first change and points the variable at a temporary folder. The path table works on spelling
 * alone, while the link test builds real folders, because links can only be followed on disk.
 */
#include "installer/installer.h"

#include <gtest/gtest.h>

#include "platform/files/autostart.h"
#include "platform/files/paths.h"
#include "support/temp_dir.h"

namespace kestrom::installer {
namespace {

namespace fs = std::filesystem;

// Keeps one environment variable as it was around a test.
class EnvGuard {
 public:
  explicit EnvGuard(std::string name) : name_(std::move(name)), old_(platform::get_env(name_)) {}
  // A variable that was unset before is removed again, not left behind empty. As a destructor this
  // also runs when a failed ASSERT leaves the test early.
  ~EnvGuard() {
    if (old_) platform::set_env(name_, *old_);
    else platform::unset_env(name_);
  }

 private:
  // Must stay declared before old_: members are initialised in declaration order, and old_ is
  // looked up by the name already stored here.
  std::string name_;
  std::optional<std::string> old_;
};

#ifdef _WIN32
constexpr const char* kBaseVar = "LOCALAPPDATA";
#else
constexpr const char* kBaseVar = "XDG_DATA_HOME";
#endif

TEST(InstalledExe, Table) {
  const std::string exe(platform::installed_exe_name());
#ifdef _WIN32
  // Folder and file name must both match: copy.exe in the right folder fails, and so does the
  // right name under Downloads. Letter case, slash direction and a trailing separator make no
  // difference.
  const fs::path dir = "C:\\Users\\Player\\AppData\\Local\\Programs\\KestromOverlay";
  struct Case {
    std::string exe_path;
    std::string install_dir;
    bool want;
  } cases[] = {
      {"C:\\Users\\Player\\AppData\\Local\\Programs\\KestromOverlay\\" + exe, dir.string(), true},
      {"c:/users/player/appdata/local/programs/kestromoverlay/KESTROM_OVERLAY.EXE", dir.string(), true},
      {"C:\\Users\\Player\\AppData\\Local\\Programs\\KestromOverlay\\" + exe, dir.string() + "\\", true},
      {"C:\\Users\\Player\\AppData\\Local\\Programs\\KestromOverlay\\copy.exe", dir.string(), false},
      {"C:\\Users\\Player\\Downloads\\" + exe, dir.string(), false},
  };
#else
  // Letter case is ignored here too, so the /HOME/P/ row counts as installed even though Linux
  // file systems usually tell such names apart.
  struct Case {
    std::string exe_path;
    std::string install_dir;
    bool want;
  } cases[] = {
      {"/home/p/.local/share/KestromOverlay/" + exe, "/home/p/.local/share/KestromOverlay", true},
      {"/home/p/.local/share/KestromOverlay/" + exe, "/home/p/.local/share/KestromOverlay/", true},
      {"/HOME/P/.local/share/kestromoverlay/KESTROM_OVERLAY", "/home/p/.local/share/KestromOverlay", true},
      {"/home/p/.local/share/KestromOverlay/copy", "/home/p/.local/share/KestromOverlay", false},
      {"/home/p/Downloads/" + exe, "/home/p/.local/share/KestromOverlay", false},
  };
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(is_installed_exe(fs::path(c.exe_path), fs::path(c.install_dir)), c.want) << c.exe_path;
  }
  // An unknown executable path counts as not installed.
  EXPECT_FALSE(is_installed_exe(std::nullopt, fs::path("/x")));
}

#ifndef _WIN32
TEST(InstalledExe, AnInstallFolderReachedThroughALinkIsTheInstalledOne) {
  test::TempDir base;
  const std::string exe(platform::installed_exe_name());
  fs::create_directories(base / "real" / "KestromOverlay");
  test::write_text(base / "real" / "KestromOverlay" / exe, "x");
  // data now leads to real, so data/KestromOverlay and real/KestromOverlay are one folder under
  // two spellings.
  fs::create_directory_symlink(base / "real", base / "data");
  // The executable's path as the system gives it (links resolved), the folder as the
  // environment names it.
  EXPECT_TRUE(is_installed_exe(base / "real" / "KestromOverlay" / exe, base / "data" / "KestromOverlay"));
  EXPECT_TRUE(is_installed_exe(base / "data" / "KestromOverlay" / exe, base / "real" / "KestromOverlay"));
  EXPECT_FALSE(is_installed_exe(base / "real" / "KestromOverlay" / "copy", base / "data" / "KestromOverlay"));
  // The parent of the install folder is not enough, even when reached through the link.
  EXPECT_FALSE(is_installed_exe(base / "real" / "KestromOverlay" / exe, base / "data"));
}
#endif

TEST(InstallDir, FromEnvironmentAndFallback) {
  // Taken before set_env, since the guard remembers the value it finds when constructed.
  EnvGuard guard(kBaseVar);
  test::TempDir tmp;
  platform::set_env(kBaseVar, platform::path_to_utf8(tmp.path()));
#ifdef _WIN32
  EXPECT_EQ(installer_install_dir(), tmp.path() / "Programs" / "KestromOverlay");
  // Without the variable the folder falls back to a fixed path.
  platform::unset_env(kBaseVar);
  EXPECT_EQ(installer_install_dir(), fs::path("C:\\KestromOverlay"));
#else
  EXPECT_EQ(installer_install_dir(), tmp.path() / "KestromOverlay");
#endif
  // Only the file name is compared, so this holds with the variable unset (Windows) or set
  // (elsewhere).
  EXPECT_EQ(installer_installed_exe().filename(), fs::path(std::string(platform::installed_exe_name())));
  // The test program does not run from the install folder.
  EXPECT_FALSE(installer_is_running_from_install_dir());
}

TEST(Autostart, EnablingReplacesTheOldEntry) {
  // Linux keeps the entries under XDG_CONFIG_HOME: point it at a temporary folder.
  // (Windows writes the registry of the test's own Wine prefix.)
  EnvGuard guard("XDG_CONFIG_HOME");
  test::TempDir tmp;
  platform::set_env("XDG_CONFIG_HOME", platform::path_to_utf8(tmp.path()));

  ASSERT_TRUE(platform::autostart_entry_write("DravelOverlay", "\"C:\\old\\dravel.exe\" --tray"));
  ASSERT_TRUE(autostart_set(true));
  EXPECT_FALSE(platform::autostart_entry_read("DravelOverlay"));
  auto command = platform::autostart_entry_read("KestromOverlay");
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, *installer_autostart_command());
  // The closing quote before --tray shows that the program path is quoted, which keeps a path with
  // spaces in one piece.
  EXPECT_TRUE(command->ends_with("\" --tray"));
  EXPECT_TRUE(autostart_is_enabled());

  // Not installed: migrating leaves a foreign value alone.
  ASSERT_TRUE(platform::autostart_entry_write("KestromOverlay", "\"elsewhere\" --tray"));
  autostart_migrate_old_value();
  EXPECT_EQ(platform::autostart_entry_read("KestromOverlay"), "\"elsewhere\" --tray");

  // The entry still holds the foreign command here, so switching off is tried on a value
  // autostart_set did not write.
  ASSERT_TRUE(autostart_set(false));
  EXPECT_FALSE(autostart_is_enabled());
  ASSERT_TRUE(autostart_set(false));  // deleting what is gone is no error
}

}  // namespace
}  // namespace kestrom::installer
