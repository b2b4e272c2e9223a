/*
 * Clears one folder in two passes: fixed names are deleted unseen, then the folder's own entries
 * are walked and matched by prefix and suffix, without entering subfolders. Both passes use the
 * error-code forms of the filesystem calls, so a locked or missing file doesn't stop the rest.
 */
#include "app/maintenance/leftovers.h"

#include <string>
#include <string_view>
#include <system_error>

#include "common/text/text.h"
#include "platform/files/paths.h"
#include "updater/update_download.h"
#include "kestrom/program_names.h"

namespace kestrom::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKnownLeftovers[] = {
    "DravelOverlay_old.bak",     "DravelOverlay_update.exe", "KestromOverlay_old.bak", "KestromOverlay_update.exe",
    "dravel_stats_overlay.old", "kestrom_overlay.old",      "update_installer.bat",
    "KestromOverlay_update_started.flag",
};

// "config.json.tmp" matches and "config.json" does not. The two ends may overlap: "config.tmp"
// matches too, its one dot counting for both.
bool is_leftover_name(std::string_view name) {
  auto between = [&](std::string_view prefix, std::string_view suffix) {
    return name.size() >= prefix.size() && text::starts_with(name, prefix) && text::ends_with(name, suffix);
  };
  return between(names::kUpdateExePrefix, ".exe") || between("config.", ".tmp");
}

}  // namespace

void remove_update_leftovers(const fs::path& folder, bool just_updated) {
  std::error_code ec;
  for (std::string_view name : kKnownLeftovers) {
    if (just_updated && name == updater::kOldExecutableName) continue;
    fs::remove(folder / fs::path(std::string(name)), ec);
  }

  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // increment(ec) sets the code afresh, so a failed delete in the previous round does not end
    // the walk; only a failed step does.
    if (ec) break;
    // Names that are not valid text are compared with U+FFFD in place of the bad parts.
    const std::string name = platform::path_to_utf8(it->path().filename());
    if (is_leftover_name(name)) fs::remove(it->path(), ec);
  }
}

void remove_update_leftovers_beside_executable(bool just_updated) {
  auto exe = platform::executable_path();
  if (!exe || !exe->has_parent_path()) return;
  remove_update_leftovers(exe->parent_path(), just_updated);
}

}  // namespace kestrom::app
