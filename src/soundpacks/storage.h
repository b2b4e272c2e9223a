#pragma once
// The sound-pack storage: the data folder with state.json, cache/ and backups/, the
// client key of a game installation, and the state file itself.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "soundpacks/file_ops.h"

namespace kestrom::soundpacks {

// The SHA-256 of every pack the catalogue last listed; one set shared by every copy of a
// Context, refreshed when a catalogue arrives.
class CatalogueHashes {
 public:
  void replace(std::set<std::string> hashes);
  bool contains(const std::string& hash) const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> hashes_;
};

// Where one run of the sound-pack code keeps its files and how it changes them.
struct Context {
  std::filesystem::path data_dir;
  FileOps* files = &system_file_ops();
  // True while a game process runs; every change of the game's sound bank is then refused.
  std::function<bool()> game_running;
  std::shared_ptr<CatalogueHashes> catalogue = std::make_shared<CatalogueHashes>();
  // Milliseconds since 1970, for the time a backup was taken; empty: the system clock.
  std::function<std::int64_t()> now_ms;

  // The per-user data folder, the real file system and the real process check.
  static Context standard();
  FileOps& ops() const { return *files; }
};

// The folder of config.json joined with "soundpacks".
std::filesystem::path soundpacks_data_dir();
std::filesystem::path soundpacks_data_dir_for(const std::filesystem::path& config_path);
std::filesystem::path soundpacks_cache_dir(const Context& ctx);
// backups \ first 16 hex digits of the SHA-256 of the client key. Nothing is created.
std::filesystem::path backup_dir(const Context& ctx, const std::filesystem::path& client_folder);
std::filesystem::path state_file_path(const Context& ctx);

// Trimmed, every trailing '\' and '/' removed.
std::string path_trim_trailing_separators(const std::filesystem::path& path);
// The same with ASCII letters lower-cased: the key of an installation.
std::string client_key(const std::filesystem::path& folder);

struct ClientSoundState {
  std::optional<std::string> installed_pack_id;
  std::string installed_pack_name;
  std::string installed_sha256;
  std::vector<std::string> installed_langs;
  bool all_nations = false;
  std::string target_lang;
  std::map<std::string, std::string> backup_hashes;
  std::string cached_dvpl_path;

  bool operator==(const ClientSoundState&) const = default;
};

struct SoundPacksStateStore {
  std::map<std::string, ClientSoundState> clients;
  bool operator==(const SoundPacksStateStore&) const = default;
};

// Strict reading of the state file's text; the error says what was wrong.
Result<SoundPacksStateStore> state_parse(std::string_view text);
std::string state_serialize(const SoundPacksStateStore& store);

struct LoadedState {
  SoundPacksStateStore store;
  bool damaged = false;  // the file exists but could not be read or parsed
};
LoadedState state_load_checked(const Context& ctx);
// An empty store when the file is missing or damaged.
SoundPacksStateStore state_load(const Context& ctx);
// Temporary file, rename, direct write as the fall-back. A damaged state file is kept as
// "state.json.bad" before it is replaced. Failures are reported ("State save failed: {}").
Status state_save(const Context& ctx, const SoundPacksStateStore& store);

}  // namespace kestrom::soundpacks
