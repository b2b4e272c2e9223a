/*
 * Works out where the program is installed, whether the running copy is the installed one, and
 * keeps the autostart entry in step with that. The folder from installer_install_dir feeds the
 * executable path, the uninstaller path and the running-copy test. The autostart functions build
 * their command from those paths and store it through the platform layer under the product id.
 * Nothing is cached, so each call looks at the disk, the environment and the entry afresh.
 */
#include "installer/installer.h"

#include <system_error>

#include "common/text/text.h"
#include "platform/files/autostart.h"
#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "platform/process/single_instance.h"
#include "kestrom/program_names.h"

namespace kestrom::installer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAutostartName = names::kProductId;
constexpr std::string_view kOldAutostartName = "DravelOverlay";

// Lower-cased, "/" read as "\", trailing "\" dropped: the folders compare as the shell sees them.
std::string normalise_folder(const fs::path& p) {
  // For example "C:/Apps/Kestrom/" becomes "c:\apps\kestrom", and a bare "/" becomes an empty
  // string.
  std::string lowered = text::to_lower(platform::path_to_utf8(p));
  for (char& c : lowered) {
    if (c == '/') c = '\\';
  }
  while (!lowered.empty() && lowered.back() == '\\') lowered.pop_back();
  return lowered;
}

}  // namespace

fs::path installer_install_dir() {
  if (auto parent = platform::install_parent_dir()) return *parent / std::string(names::kProductId);
  return platform::install_dir_fallback();
}

fs::path installer_installed_exe() { return installer_install_dir() / std::string(platform::installed_exe_name()); }

bool is_installed_exe(const std::optional<fs::path>& exe_path, const fs::path& install_dir) {
  if (!exe_path || !exe_path->has_parent_path() || !exe_path->has_filename()) return false;
  // Only the left side is lowered, so installed_exe_name() has to be lower case already.
  if (text::to_lower(platform::path_to_utf8(exe_path->filename())) != platform::installed_exe_name()) return false;
  if (normalise_folder(exe_path->parent_path()) == normalise_folder(install_dir)) return true;
  // The running executable's path comes with its links resolved (/proc/self/exe), the
  // install folder as the environment spells it: an install reached through a link (a data
  // folder that is a symbolic link, say) is the installed one too.
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist, so a missing install folder is
  // compared and not treated as an error. A real error counts as not installed.
  const fs::path exe_folder = fs::weakly_canonical(exe_path->parent_path(), ec);
  if (ec) return false;
  const fs::path folder = fs::weakly_canonical(install_dir, ec);
  if (ec) return false;
  return normalise_folder(exe_folder) == normalise_folder(folder);
}

bool installer_is_running_from_install_dir() {
  return is_installed_exe(platform::executable_path(), installer_install_dir());
}

Result<std::string> installer_autostart_command() {
  fs::path exe = installer_installed_exe();
  std::error_code ec;
  if (!fs::is_regular_file(exe, ec)) {
    auto running = platform::executable_path();
    if (!running) return fail("the program's own path cannot be found");
    exe = *running;
  }
  // The quotes keep a path with spaces together as one argument, with --tray outside them.
  return "\"" + platform::path_to_utf8(exe) + "\" --tray";
}

bool autostart_is_enabled() { return platform::autostart_entry_read(kAutostartName).has_value(); }

Status autostart_set(bool enable) {
  // The old name goes first, whether enabling or disabling; if that fails, the current entry is
  // left untouched.
  if (auto removed = platform::autostart_entry_delete(kOldAutostartName); !removed) return removed;
  if (!enable) return platform::autostart_entry_delete(kAutostartName);
  auto command = installer_autostart_command();
  if (!command) return std::unexpected(command.error());
  return platform::autostart_entry_write(kAutostartName, *command);
}

void autostart_migrate_old_value() {
  // A copy run from elsewhere must not repoint the entry. A missing entry means autostart is off,
  // so it is not created here.
  if (!installer_is_running_from_install_dir()) return;
  auto existing = platform::autostart_entry_read(kAutostartName);
  if (!existing) return;
  auto command = installer_autostart_command();
  if (command && *existing != *command) (void)platform::autostart_entry_write(kAutostartName, *command);
}

fs::path installer_uninstaller_path() { return installer_install_dir() / std::string(names::kUninstallerName); }

bool installer_uninstaller_present() {
  std::error_code ec;
  return fs::is_regular_file(installer_uninstaller_path(), ec);
}

void installer_run_uninstaller() {
  // The lock is released before the uninstaller starts, and a failed start is ignored because the
  // process ends either way.
  platform::instance_lock_release();
  if (installer_uninstaller_present()) (void)platform::start_detached(installer_uninstaller_path(), {});
  platform::exit_process(0);
}

}  // namespace kestrom::installer
