// KestromOverlay_Setup.exe as a user runs it (silently here), with LOCALAPPDATA pointing into
// a folder of the test: the program lands in the install folder, passes its own install check
// there (it goes on to take the single-instance guard instead of asking to be installed), and
// the registered uninstaller removes it again. With the program running, the setup replaces it
// and the uninstaller removes it, its identity key and its server-cluster block (kept by a
// stand-in netsh in the prefix's system folder); files that stay in use fail both.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "setup/support/installed_program.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

// Wine runs its own netsh unless told that a native one takes its place.
constexpr const wchar_t* kWineOverrides = L"Software\\Wine\\DllOverrides";

// The stand-in netsh in place of the system's for the life of the record; the system's comes
// back afterwards (also after a test that ended early left the stand-in behind).
class StandInNetsh {
 public:
  explicit StandInNetsh(const fs::path& state) {
    if (fs::exists(saved_)) restore();
    EXPECT_TRUE(CopyFileW(tool_.c_str(), saved_.c_str(), FALSE)) << GetLastError();
    EXPECT_TRUE(CopyFileW(program_path("fake_netsh").c_str(), tool_.c_str(), FALSE)) << GetLastError();
    const wchar_t native[] = L"native";
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kWineOverrides, L"netsh.exe", REG_SZ, native, sizeof native), 0);
    set_child_netsh_state(state.string());
  }
  ~StandInNetsh() {
    set_child_netsh_state({});
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kWineOverrides, L"netsh.exe");
    restore();
  }
  StandInNetsh(const StandInNetsh&) = delete;
  StandInNetsh& operator=(const StandInNetsh&) = delete;

 private:
  void restore() {
    if (CopyFileW(saved_.c_str(), tool_.c_str(), FALSE)) {
      DeleteFileW(saved_.c_str());
    } else {
      ADD_FAILURE() << "the system's netsh stays replaced (" << GetLastError() << "); it is kept as " << saved_.string();
    }
  }
  fs::path tool_ = system_folder() / "netsh.exe";
  fs::path saved_ = system_folder() / "netsh.exe.kestrom-saved";
};

// Opens `path` shared with nobody, the way a copy that does not end keeps its file.
struct HeldFile {
  HANDLE handle;
  explicit HeldFile(const fs::path& path)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() { release(); }
  void release() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
};

TEST(SetupProgram, InstallsPassesTheInstallCheckAndUninstalls) {
  TempDir home;
  const fs::path local = home / "Local";
  fs::create_directories(local);
  const fs::path folder = local / "Programs" / "KestromOverlay";
  const fs::path installed = folder / "kestrom_overlay.exe";

  ASSERT_EQ(run(program_path("KestromOverlay_Setup"), {"/S"}, local), 0);
  ASSERT_TRUE(fs::exists(installed));
  EXPECT_EQ(fs::file_size(installed), fs::file_size(program_path("kestrom_overlay")));
  EXPECT_TRUE(fs::exists(folder / "unins000.exe"));
  EXPECT_TRUE(uninstall_key_exists(local));

  // The installed program passes its install check: it takes the guard and runs on.
  ASSERT_EQ(guard_state(), "acquired");  // nothing holds it before
  platform::ChildOptions options;
  options.set_env = {{"LOCALAPPDATA", local.string()}};
  auto program = platform::spawn_child(installed, {"--tray"}, options);
  ASSERT_TRUE(program) << program.error().message;
  EXPECT_TRUE(eventually(listening_for_second_start, 60s));
  EXPECT_EQ(guard_state(), "held");
  EXPECT_FALSE((*program)->wait(0ms)) << "the program ended instead of running";
  (*program)->kill();
  (void)(*program)->wait(30s);

  // The uninstaller copies itself away and removes the program.
  ASSERT_EQ(run(folder / "unins000.exe", {"/S"}, local), 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists(installed) && !fs::exists(folder / "unins000.exe"); }, 60s));
  EXPECT_TRUE(eventually([&] { return !uninstall_key_exists(local); }, 30s));
}

TEST(SetupProgram, UpgradeWhileTheProgramRunsEndsItAndReplacesTheExecutable) {
  Installed app;
  ASSERT_NO_FATAL_FAILURE(app.install());
  // The installed copy stands for an older build: the same program with other bytes.
  std::string old_build = test::read_text(app.exe);
  old_build += "older build";
  test::write_text(app.exe, old_build);
  ASSERT_NO_FATAL_FAILURE(app.start());

  ASSERT_EQ(run(program_path("KestromOverlay_Setup"), {"/S"}, app.local), 0);
  EXPECT_TRUE(app.running_ended(30s)) << "the running copy was not asked to end";
  EXPECT_EQ(test::read_text(app.exe), test::read_text(program_path("kestrom_overlay"))) << "the old exe was kept";

  // The new program runs afterwards.
  app.running.reset();
  ASSERT_EQ(guard_state(), "acquired");
  ASSERT_NO_FATAL_FAILURE(app.start());
}

TEST(SetupProgram, UninstallWhileTheProgramRunsRemovesItsFilesEntryIdentityAndClusterBlock) {
  Installed app;
  const fs::path state = app.home / "netsh_rules.txt";
  StandInNetsh netsh(state);
  ASSERT_NO_FATAL_FAILURE(app.install());
  // A lock made before: the block's firewall rule.
  test::write_text(state, "KestromOverlay_ClusterBlock 198.51.100.20/32,198.51.100.30/32\n");
  ASSERT_NO_FATAL_FAILURE(app.start());
  EXPECT_TRUE(identity_key_exists(app.local));
  test::write_text(app.folder / "kestrom.log", "a line\n");
  test::write_text(app.folder / "config.json", "{\"language\": \"en\"}");

  ASSERT_EQ(run(app.folder / "unins000.exe", {"/S"}, app.local), 0);
  EXPECT_TRUE(app.running_ended(60s)) << "the running copy was not asked to end";
  EXPECT_TRUE(eventually([&] { return !fs::exists(app.exe) && !fs::exists(app.folder / "unins000.exe"); }, 60s));
  EXPECT_TRUE(eventually([&] { return !uninstall_key_exists(app.local); }, 30s));
  EXPECT_FALSE(identity_key_exists(app.local));
  EXPECT_FALSE(fs::exists(app.folder / "kestrom.log"));
  EXPECT_TRUE(fs::exists(app.folder / "config.json")) << "the user's settings stay";

  // The block is gone: the stand-in lists no rule, and the clean-up ran a script.
  EXPECT_EQ(test::read_text(state), "");
  const std::string calls = test::read_text(state.string() + ".log");
  EXPECT_NE(calls.find("-f "), std::string::npos) << calls;
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.set_env = child_env(app.local);
  auto show = platform::spawn_child(system_folder() / "netsh.exe",
                                    {"advfirewall", "firewall", "show", "rule", "name=KestromOverlay_ClusterBlock"},
                                    options);
  ASSERT_TRUE(show);
  EXPECT_EQ((*show)->read_stdout_line(30s).value_or(""), "No rules match the specified criteria.");
  EXPECT_EQ((*show)->wait(30s), 1);
}

TEST(SetupProgram, FilesThatStayInUseFailTheSetupAndTheUninstallAndLeaveTheInstallation) {
  Installed app;
  ASSERT_NO_FATAL_FAILURE(app.install());
  {
    HeldFile held(app.exe);
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(program_path("KestromOverlay_Setup"), {"/S"}, app.local), kFilesInUse);
    // In place (the form that reports its exit code): nothing is removed.
    EXPECT_EQ(run(app.folder / "unins000.exe", {"/S", "_?=" + app.folder.string()}, app.local), kFilesInUse);
    EXPECT_TRUE(fs::exists(app.exe));
    EXPECT_TRUE(uninstall_key_exists(app.local));
  }
  ASSERT_EQ(run(app.folder / "unins000.exe", {"/S"}, app.local), 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists(app.exe); }, 60s));
  EXPECT_TRUE(eventually([&] { return !uninstall_key_exists(app.local); }, 30s));
}

}  // namespace
}  // namespace kestrom::test
