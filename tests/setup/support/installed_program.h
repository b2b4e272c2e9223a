#pragma once
// The setup program's installation in a folder of the test (LOCALAPPDATA points there), run
// and asked the way a user's desktop does: the installer, the installed program, its
// single-instance guard and the uninstall entry.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::test {

using namespace std::chrono_literals;

inline const std::string kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KestromOverlay";
inline const std::string kIdentityKey = "HKCU\\Software\\Classes\\AppUserModelId\\KestromOverlay.DesktopApp";
inline constexpr int kFilesInUse = 3;

// The stand-in netsh's state file handed to the children started from now on (empty: none).
void set_child_netsh_state(std::string state);

// The environment of a child that runs as installed under `local_app_data`.
std::vector<std::pair<std::string, std::string>> child_env(const std::filesystem::path& local_app_data);

// Runs `exe` to its end and gives its exit code (none when it could not start or did not end);
// `lines` collects what it printed.
std::optional<int> run(const std::filesystem::path& exe, const std::vector<std::string>& args,
                       const std::filesystem::path& local_app_data, std::vector<std::string>* lines = nullptr);

bool uninstall_key_exists(const std::filesystem::path& local_app_data);
bool identity_key_exists(const std::filesystem::path& local_app_data);

// Asks for the program's single-instance guard the way a second copy would: "acquired" when
// nothing holds it, "held" while a copy runs.
std::string guard_state();

// True once a running copy shows the window a second start signals (made after it took the
// guard). Wait on this rather than on guard_state(): asking for the guard takes it for a
// moment, and a copy starting just then finds it held and ends.
bool listening_for_second_start();

std::filesystem::path system_folder();

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return pred();
}

// An installed program: the folder layout and its running copy.
struct Installed {
  TempDir home;
  std::filesystem::path local = home / "Local";
  std::filesystem::path folder = local / "Programs" / "KestromOverlay";
  std::filesystem::path exe = folder / "kestrom_overlay.exe";
  std::unique_ptr<platform::ChildProcess> running;

  Installed();
  ~Installed();
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

  // Runs the setup program silently (this build's, or `setup`) into the folder.
  void install();
  void install(const std::filesystem::path& setup);
  // Starts the installed program (hidden unless `args` say otherwise) and waits until it holds
  // the guard and listens for a second start.
  void start(const std::vector<std::string>& args = {"--tray"});
  // True when the running copy ended within the limit.
  bool running_ended(std::chrono::seconds limit);
};

}  // namespace kestrom::test
