// KestromOverlay_Setup.exe as a user runs it (silently here), with LOCALAPPDATA pointing into
// a folder of the test: the program lands in the install folder, passes its own install check
// there (it goes on to take the single-instance guard instead of asking to be installed), and
// the registered uninstaller removes it again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

std::optional<int> run(const fs::path& exe, const std::vector<std::string>& args, const fs::path& local_app_data,
                       std::vector<std::string>* lines = nullptr) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.set_env = {{"LOCALAPPDATA", local_app_data.string()}};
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

}  // namespace
}  // namespace kestrom::test
