#include "settings/config_store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "common/files/atomic_file.h"
#include "common/formats/json_tree.h"
#include "common/log.h"
#include "common/text/text.h"
#include "installer/installer.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "platform/desktop/ui_language.h"

namespace kestrom::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConfigName = "config.json";
constexpr std::string_view kPortableFlag = "portable.flag";

std::atomic<std::uint64_t> g_revision{0};

std::mutex g_save_lock;
std::uint64_t g_save_counter = 0;  // guarded by g_save_lock
std::map<fs::path, std::uint64_t> g_saved_tickets;  // guarded by g_save_lock
std::atomic<std::uint64_t> g_next_ticket{1};
// Files that could not be used at load and were neither kept aside nor replaced then: the
// first save to such a path keeps the old file as ".bad" first, or does not write.
std::set<fs::path> g_unusable_files;  // guarded by g_save_lock

std::string shown(const fs::path& p) { return platform::path_to_utf8(p); }

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// An unusable file is moved aside rather than overwritten, so hand edits can be recovered.
bool keep_bad_file(const fs::path& path) {
  fs::path bad = path;
  bad += ".bad";
  std::error_code ec;
  fs::rename(path, bad, ec);
  if (ec) {
    log::warn("settings: cannot keep the unusable " + shown(path) + " as " + shown(bad) + " (" + ec.message() +
              "); it is left as it is");
    return false;
  }
  log::warn("settings: " + shown(path) + " could not be used; kept as " + shown(bad));
  return true;
}

// The file a chain of symbolic links ends at (the path itself when it is no link). A link
// loop, or one that cannot be read, gives the path: the save then replaces the link.
fs::path link_target(const fs::path& path) {
  constexpr int kMaxLinks = 40;
  fs::path at = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) return at;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec || next.empty()) return path;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return path;
}

// The whole save under the save lock; false when the file was not replaced. Ticket 0
// always writes.
bool write_settings_file(const AppConfig& config, const fs::path& path, std::uint64_t ticket = 0) {
  std::lock_guard lock(g_save_lock);
  if (ticket != 0) {
    std::uint64_t& newest = g_saved_tickets[path];
    if (ticket < newest) return false;  // a newer record is already on disk
    newest = ticket;
  }
  if (auto unusable = g_unusable_files.find(path); unusable != g_unusable_files.end()) {
    if (entry_exists(path) && !keep_bad_file(path)) {
      log::warn("settings not saved to " + shown(path) + ": the file that could not be used is still there");
      return false;
    }
    g_unusable_files.erase(unusable);
  }
  auto text = serialize_app_config(config);
  if (!text) {
    log::warn("settings not saved to " + shown(path) + ": " + text.error().message);
    return false;
  }
  // A linked settings file (a dotfile manager, a synced folder) stays a link: the file it
  // names is the one replaced, from a temporary file beside it.
  const fs::path target = link_target(path);
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows up as the temporary file's write error
  }
  const std::uint64_t counter = g_save_counter++;
  const fs::path temp = folder / ("config." + std::to_string(platform::current_process_id()) + "." +
                                  std::to_string(counter) + ".tmp");
  auto replaced = replace_file_contents(target, temp, *text);
  if (!replaced) {
    log::warn("settings not saved to " + shown(path) + ": " + replaced.error().message);
    return false;
  }
  if (replaced->copied) log::info("settings saved to " + shown(path) + " by copying (the rename failed)");
  return true;
}

// Clamps an offset; a change within 0.0001 is float noise, not worth a rewrite.
bool clamp_offset(float& value, float low, float high, float when_not_finite) {
  if (!std::isfinite(value)) {
    value = when_not_finite;
    return true;
  }
  const float clamped = std::clamp(value, low, high);
  if (std::fabs(static_cast<double>(clamped) - static_cast<double>(value)) > 0.0001) {
    value = clamped;
    return true;
  }
  return false;
}

}  // namespace

SharedSettings make_shared_settings(AppConfig config) { return std::make_shared<Locked<AppConfig>>(std::move(config)); }

std::uint64_t SettingsRevision::current() { return g_revision.load(); }
std::uint64_t SettingsRevision::raise() { return g_revision.fetch_add(1) + 1; }

ConfigLocation ConfigLocation::current() {
  ConfigLocation location;
  location.exe_path = platform::executable_path();
  location.install_dir = installer::installer_install_dir();
  location.installed = installer::is_installed_exe(location.exe_path, location.install_dir);
  return location;
}

ConfigPath config_path_for(const ConfigLocation& location) {
  const fs::path installed_path = location.install_dir / kConfigName;
  if (location.installed) return {installed_path, true};

  fs::path exe_dir;
  if (location.exe_path) exe_dir = location.exe_path->parent_path();
  if (exe_dir.empty()) exe_dir = ".";
  const fs::path beside_exe = exe_dir / kConfigName;

  ConfigPath chosen;
  const bool portable = entry_exists(exe_dir / kPortableFlag);
  if (portable) {
    chosen.path = beside_exe;
  } else if (entry_exists(installed_path)) {
    chosen.path = installed_path;
  } else if (entry_exists(beside_exe)) {
    chosen.path = beside_exe;
  } else {
    chosen.path = installed_path;
  }
  chosen.rewrite_allowed = portable && chosen.path == beside_exe;
  return chosen;
}

fs::path config_file_path() { return config_path_for(ConfigLocation::current()).path; }

std::string_view load_outcome_name(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::unchanged: return "unchanged";
    case LoadOutcome::repaired: return "repaired";
    case LoadOutcome::rewritten: return "rewritten";
    case LoadOutcome::defaults: return "defaults";
    case LoadOutcome::defaults_written: return "defaults_written";
  }
  return "unknown";
}

bool repair_app_config(AppConfig& config) {
  bool changed = false;
  if (config.bg_color.empty()) {
    config.bg_color = "#080c12";
    changed = true;
  }
  // Checked trimmed and lower-cased, but a value that passes is kept as written.
  const std::string language = text::to_lower(text::trim(config.language));
  if (language != "uk" && language != "en" && language != "ru") {
    config.language = default_language_from_os();
    changed = true;
  }
  changed |= clamp_offset(config.ears_x_offset, -180.0F, 280.0F, 0.0F);
  changed |= clamp_offset(config.ears_y_offset, -200.0F, 260.0F, 0.0F);
  changed |= clamp_offset(config.ears_row_spacing, -25.0F, 60.0F, 0.0F);
  changed |= clamp_offset(config.overlay_y_offset, 0.0F, 800.0F, 12.0F);
  return changed;
}

LoadResult load_app_config_from(const ConfigPath& where) {
  LoadResult result;
  result.where = where;

  std::error_code ec;
  const auto status = fs::status(where.path, ec);
  const bool present = !ec && fs::exists(status);

  std::string problem = "it does not exist";
  Result<AppConfig> parsed = fail(problem);
  std::string text;
  if (present) {
    if (auto bytes = read_file(where.path); !bytes) {
      problem = bytes.error().message;
    } else if (!text::is_valid_utf8(*bytes)) {
      problem = "it is not UTF-8 text";
    } else {
      text = std::move(*bytes);
      parsed = parse_app_config(text);
      if (!parsed) problem = parsed.error().message;
    }
  }

  if (!parsed) {
    result.config = AppConfig::defaults();
    result.config.language = default_language_from_os();
    result.outcome = LoadOutcome::defaults;
    if (present) log::warn("settings: " + shown(where.path) + " cannot be used: " + problem);
    auto remember_unusable = [&] {
      std::lock_guard lock(g_save_lock);
      g_unusable_files.insert(where.path);
    };
    if (!where.rewrite_allowed) {
      if (present) remember_unusable();
      return result;
    }
    if (present && !keep_bad_file(where.path)) {
      remember_unusable();
      return result;
    }
    if (write_settings_file(result.config, where.path)) {
      result.outcome = LoadOutcome::defaults_written;
      publish_report_snapshot(result.config);
    }
    return result;
  }

  result.config = std::move(*parsed);
  bool changed = false;
  // Older files carried values that now come from the build; such a file is rewritten
  // without them.
  if (auto tree = json::parse(text); tree && tree->is_object()) {
    changed = tree->find("application_id") != nullptr || tree->find("update_url") != nullptr;
  }
  changed |= repair_app_config(result.config);

  if (!changed) {
    result.outcome = LoadOutcome::unchanged;
  } else if (where.rewrite_allowed && write_settings_file(result.config, where.path)) {
    result.outcome = LoadOutcome::rewritten;
    publish_report_snapshot(result.config);
  } else {
    result.outcome = LoadOutcome::repaired;
  }
  return result;
}

AppConfig load_app_config() { return load_app_config_from(config_path_for(ConfigLocation::current())).config; }

void save_app_config(const AppConfig& config, const fs::path& path) { (void)write_settings_file(config, path); }

std::uint64_t take_save_ticket() { return g_next_ticket.fetch_add(1); }

void save_app_config(const AppConfig& config, const fs::path& path, std::uint64_t ticket) {
  (void)write_settings_file(config, path, ticket);
}

std::string default_language_from_os() {
  switch (platform::os_ui_language()) {
    case platform::OsLanguage::english: return "en";
    case platform::OsLanguage::russian: return "ru";
    case platform::OsLanguage::other: break;
  }
  return "uk";
}

void commit_settings(const SharedSettings& shared, AppConfig edited, const fs::path& path) {
  const std::uint64_t ticket = shared->with([&](AppConfig& c) {
    c = edited;
    return take_save_ticket();
  });
  SettingsRevision::raise();
  publish_report_snapshot(edited);
  // Saved after the shared lock is released: the save lock and the shared lock are never
  // held together.
  save_app_config(edited, path, ticket);
}

void update_settings(const SharedSettings& shared, const std::function<void(AppConfig&)>& change,
                     const fs::path& path) {
  std::uint64_t ticket = 0;
  const AppConfig written = shared->with([&](AppConfig& c) {
    change(c);
    ticket = take_save_ticket();
    return c;
  });
  SettingsRevision::raise();
  publish_report_snapshot(written);
  save_app_config(written, path, ticket);
}

void update_settings(const SharedSettings& shared, const std::function<void(AppConfig&)>& change) {
  update_settings(shared, change, config_file_path());
}

void commit_settings(const SharedSettings& shared, AppConfig edited) {
  commit_settings(shared, std::move(edited), config_file_path());
}

namespace {
std::atomic<ReportSnapshotHook> g_report_snapshot_hook{nullptr};
}  // namespace

void set_report_snapshot_hook(ReportSnapshotHook hook) { g_report_snapshot_hook.store(hook); }

void publish_report_snapshot(const AppConfig& config) {
  if (const ReportSnapshotHook hook = g_report_snapshot_hook.load()) hook(config);
}

}  // namespace kestrom::settings
