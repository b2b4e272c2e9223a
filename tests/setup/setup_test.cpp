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

#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KestromOverlay";
const std::string kIdentityKey = "HKCU\\Software\\Classes\\AppUserModelId\\KestromOverlay.DesktopApp";
constexpr int kFilesInUse = 3;

// The stand-in netsh's state file for the children of the test that has one (empty: none).
std::string g_netsh_state;

std::vector<std::pair<std::string, std::string>> child_env(const fs::path& local_app_data) {
  std::vector<std::pair<std::string, std::string>> env{{"LOCALAPPDATA", local_app_data.string()}};
  if (!g_netsh_state.empty()) env.push_back({"KESTROM_FAKE_NETSH_STATE", g_netsh_state});
  return env;
}

std::optional<int> run(const fs::path& exe, const std::vector<std::string>& args, const fs::path& local_app_data,
                       std::vector<std::string>* lines = nullptr) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.set_env = child_env(local_app_data);
  auto child = platform::spawn_child(exe, args, options);
  if (!child) {
    ADD_FAILURE() << "cannot start " << exe.string() << ": " << child.error().message;
    return std::nullopt;
  }
  while (auto line = (*child)->read_stdout_line(60s)) {
    if (lines) lines->push_back(*line);
  }
  return (*child)->wait(60s);
}

bool uninstall_key_exists(const fs::path& local_app_data) {
  return run("C:\\windows\\system32\\reg.exe", {"query", kUninstallKey, "/v", "UninstallString"}, local_app_data) == 0;
}

bool identity_key_exists(const fs::path& local_app_data) {
  return run("C:\\windows\\system32\\reg.exe", {"query", kIdentityKey, "/v", "DisplayName"}, local_app_data) == 0;
}

// Asks for the program's single-instance guard the way a second copy would.
std::string guard_state() {
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.pipe_stdin = true;
  auto probe = platform::spawn_child(program_path("instance_probe"),
                                     {"lock", "Local\\KestromOverlay_SingleInstance_Mutex_v1", "KestromTrayHostClass_v1",
                                      "KestromTrayHost_SingleInstance_v1"},
                                     options);
  if (!probe) return "no probe";
  const std::string answer = (*probe)->read_stdout_line(30s).value_or("(nothing)");
  (*probe)->close_stdin();
  (void)(*probe)->wait(30s);
  return answer;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return pred();
}

fs::path system_folder() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, n));
}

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
    g_netsh_state = state.string();
  }
  ~StandInNetsh() {
    g_netsh_state.clear();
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

// An installed program: the folder layout and its running copy.
struct Installed {
  TempDir home;
  fs::path local = home / "Local";
  fs::path folder = local / "Programs" / "KestromOverlay";
  fs::path exe = folder / "kestrom_overlay.exe";
  std::unique_ptr<platform::ChildProcess> running;

  Installed() { fs::create_directories(local); }
  ~Installed() {
    if (running) {
      running->kill();
      (void)running->wait(30s);
    }
  }

  void install() {
    ASSERT_EQ(run(program_path("KestromOverlay_Setup"), {"/S"}, local), 0);
    ASSERT_TRUE(fs::exists(exe));
  }

  // Starts the installed program hidden and waits until it holds the guard.
  void start() {
    platform::ChildOptions options;
    options.set_env = child_env(local);
    auto program = platform::spawn_child(exe, {"--tray"}, options);
    ASSERT_TRUE(program) << program.error().message;
    running = std::move(*program);
    ASSERT_TRUE(eventually([] { return guard_state() == "held"; }, 60s)) << "the installed program did not start";
  }

  // True when the running copy ended within the limit.
  bool running_ended(std::chrono::seconds limit) { return running && running->wait(limit).has_value(); }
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
  EXPECT_TRUE(eventually([] { return guard_state() == "held"; }, 60s));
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
