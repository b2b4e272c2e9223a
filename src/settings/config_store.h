#pragma once
// config.json on disk and the one shared, locked copy of the settings in the process.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/locked.h"
#include "common/result.h"
#include "settings/app_config.h"

namespace kestrom::settings {

// The one settings record of the process behind its lock.
using SharedSettings = std::shared_ptr<Locked<AppConfig>>;
SharedSettings make_shared_settings(AppConfig config);

// Raised (by one) after every write-back into SharedSettings; never lowered.
class SettingsRevision {
 public:
  static std::uint64_t current();
  static std::uint64_t raise();  // returns the new value
};

// Where the settings file is looked for. The real one comes from the running process;
// tests build their own.
struct ConfigLocation {
  std::optional<std::filesystem::path> exe_path;  // running executable, empty when unknown
  std::filesystem::path install_dir;              // the per-user install folder
  bool installed = false;                         // the running executable is the installed one
  static ConfigLocation current();
};

struct ConfigPath {
  std::filesystem::path path;
  bool rewrite_allowed = false;  // loading may write the file back
};
ConfigPath config_path_for(const ConfigLocation& location);
std::filesystem::path config_file_path();

enum class LoadOutcome {
  unchanged,        // read as it was
  repaired,         // repaired in memory; the file was not rewritten
  rewritten,        // repaired and written back
  defaults,         // no usable file; defaults used, nothing written
  defaults_written, // no usable file; defaults written to the path
};
std::string_view load_outcome_name(LoadOutcome outcome);

struct LoadResult {
  AppConfig config;
  LoadOutcome outcome = LoadOutcome::unchanged;
  ConfigPath where;
};
// Loads with every repair; a file that cannot be used is kept beside as "config.json.bad"
// before defaults replace it (only where a rewrite is allowed).
LoadResult load_app_config_from(const ConfigPath& where);
AppConfig load_app_config();

// The in-memory repairs of a loaded record (empty bg_color, unknown language, offsets out
// of range or not finite); true when anything changed.
bool repair_app_config(AppConfig& config);

// Strict reading of config.json's text; any fault fails the whole text. A protected
// gemini_api_key is recovered here (an unrecoverable one reads as empty).
Result<AppConfig> parse_app_config(std::string_view json_text);
// The written form. Fails only when the gemini_api_key cannot be protected: the key is
// never written in the clear.
Result<std::string> serialize_app_config(const AppConfig& config);

// Failures are logged, never reported to the caller.
void save_app_config(const AppConfig& config, const std::filesystem::path& path);

// Writers that save after releasing the shared lock take a ticket while they still hold it;
// a save whose ticket is older than one already written to that file is skipped, so two
// writers finishing out of order never leave the older record on disk.
std::uint64_t take_save_ticket();
void save_app_config(const AppConfig& config, const std::filesystem::path& path, std::uint64_t ticket);

// "en", "ru" or "uk" from the operating system's interface language.
std::string default_language_from_os();

// The commit sequence of every settings writer: replace the shared record, raise the
// revision, republish the reporter's copy, then save outside the lock.
void commit_settings(const SharedSettings& shared, AppConfig edited);
// The same, saving to `path` instead of config_file_path().
void commit_settings(const SharedSettings& shared, AppConfig edited, const std::filesystem::path& path);

// The commit sequence for a writer that changes a few fields: `change` runs on the shared
// record itself under its lock, so edits other threads made meanwhile are kept.
void update_settings(const SharedSettings& shared, const std::function<void(AppConfig&)>& change);
void update_settings(const SharedSettings& shared, const std::function<void(AppConfig&)>& change,
                     const std::filesystem::path& path);

// Every record that becomes current (loaded with repairs, committed, written back) is handed
// to this hook, so the error reporter's copy of its values follows; installed once at start
// by the reporter's side (telemetry::follow_settings). Without a hook, publishing does nothing.
using ReportSnapshotHook = void (*)(const AppConfig&);
void set_report_snapshot_hook(ReportSnapshotHook hook);
void publish_report_snapshot(const AppConfig& config);

}  // namespace kestrom::settings
