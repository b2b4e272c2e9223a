#pragma once
// Where the program is installed, whether the running copy is the installed one, the
// start-with-the-session entry and the uninstaller.
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace kestrom::installer {

// "KestromOverlay" under the per-user programs folder; a fixed fallback when the
// environment does not name one. Never fails.
std::filesystem::path installer_install_dir();
std::filesystem::path installer_installed_exe();

// The rule itself, for any executable path and install folder.
bool is_installed_exe(const std::optional<std::filesystem::path>& exe_path,
                      const std::filesystem::path& install_dir);
bool installer_is_running_from_install_dir();

// "\"<exe>\" --tray", with the installed executable when it exists, else the running one.
Result<std::string> installer_autostart_command();
bool autostart_is_enabled();
Status autostart_set(bool enable);
void autostart_migrate_old_value();

// "unins000.exe" in the install folder, where the setup program leaves its uninstaller.
std::filesystem::path installer_uninstaller_path();
bool installer_uninstaller_present();

// Starts the uninstaller when it exists, then ends the process with exit code 0.
[[noreturn]] void installer_run_uninstaller();

}  // namespace kestrom::installer
