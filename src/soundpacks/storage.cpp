/*
 * Keeps a JSON record of the sound pack each game installation has and derives the cache, backup
 * and state paths from one data folder. A folder path is normalised to a client key, whose hash
 * names the backup directory. Loading passes the file's bytes through state_parse, whose readers
 * take objects or positional arrays and give up on the first wrong value. Saving goes through
 * state_serialize and a temporary file that is renamed into place. CatalogueHashes stands apart: a
 * set of hashes behind its own mutex.
 */
#include "soundpacks/storage.h"

#include <nlohmann/json.hpp>

#include "common/formats/json_tree.h"
#include "common/formats/json_write.h"
#include "common/text/text.h"
#include "memory_reader/process.h"
#include "platform/files/paths.h"
#include "settings/config_store.h"
#include "soundpacks/digest.h"

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

// Each call gets a new, empty catalogue set from the member's default. Copies of the returned
// Context share that set; two separate calls do not. now_ms stays empty, which selects the system
// clock.
Context Context::standard() {
  Context ctx;
  ctx.data_dir = soundpacks_data_dir();
  ctx.files = &system_file_ops();
  // Looks for the process each time it is called, so the answer is current and not the one from
  // when the Context was made.
  ctx.game_running = [] { return memreader::pick_game_pid().has_value(); };
  return ctx;
}

// The set comes in by value, so any copying is done before the lock is taken and a reader sees
// either the whole old set or the whole new one.
void CatalogueHashes::replace(std::set<std::string> hashes) {
  std::scoped_lock lock(mutex_);
  hashes_ = std::move(hashes);
}

// Locks apart from empty(): a replace() between the two calls can make their answers refer to
// different catalogues.
bool CatalogueHashes::contains(const std::string& hash) const {
  std::scoped_lock lock(mutex_);
  return hashes_.contains(hash);
}

bool CatalogueHashes::empty() const {
  std::scoped_lock lock(mutex_);
  return hashes_.empty();
}

// A bare "config.json" has no parent and gives "./soundpacks", relative to the working directory;
// "cfg/config.json" gives "cfg/soundpacks".
fs::path soundpacks_data_dir_for(const fs::path& config_path) {
  if (!config_path.has_parent_path()) return fs::path(".") / "soundpacks";
  const fs::path parent = config_path.parent_path();
  if (parent.empty()) return fs::path("soundpacks");
  return parent / "soundpacks";
}

fs::path soundpacks_data_dir() { return soundpacks_data_dir_for(settings::config_file_path()); }

fs::path soundpacks_cache_dir(const Context& ctx) { return ctx.data_dir / "cache"; }

fs::path state_file_path(const Context& ctx) { return ctx.data_dir / "state.json"; }

std::string path_trim_trailing_separators(const fs::path& path) {
  // Invalid text becomes U+FFFD before trimming.
  const std::string whole = text::utf16_to_utf8(text::utf8_to_utf16(platform::path_to_utf8(path)));
  std::string s(text::trim(whole));
  while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

// "C:\Game\" and "c:\game" give the same key. Letters outside ASCII keep their case, so paths that
// differ only there stay two installations.
std::string client_key(const fs::path& folder) { return text::ascii_lower(path_trim_trailing_separators(folder)); }

// The name depends on the exact text of the key: a change to the normalisation in client_key would
// point to another directory, and existing backups would no longer be found.
fs::path backup_dir(const Context& ctx, const fs::path& client_folder) {
  return ctx.data_dir / "backups" / sha256_hex(client_key(client_folder)).substr(0, 16);
}

// ---- reading ----
namespace {

// The order is part of the format: a position here is the case number in read_field and the index
// in an entry written as an array. Moving a name changes how such arrays are read.
const char* const kFields[] = {"installed_pack_id", "installed_pack_name", "installed_sha256", "installed_langs",
                               "all_nations",       "target_lang",         "backup_hashes",    "cached_dvpl_path"};

Status read_string(const json::Value& v, std::string& out, const char* what) {
  const auto* s = v.string();
  if (!s) return fail(std::string(what) + ": expected a string");
  out = *s;
  return {};
}

// Reads one value into the field at that position of kFields. Null is accepted only for
// installed_pack_id, where it means that no pack is recorded.
Status read_field(ClientSoundState& e, int index, const json::Value& v) {
  switch (index) {
    case 0:
      if (v.is_null()) {
        e.installed_pack_id.reset();
        return {};
      }
      // The string must exist before read_string can fill it. If the value has the wrong type,
      // read_entry drops the whole entry, so the empty id does not get out.
      e.installed_pack_id.emplace();
      return read_string(v, *e.installed_pack_id, kFields[0]);
    case 1: return read_string(v, e.installed_pack_name, kFields[1]);
    case 2: return read_string(v, e.installed_sha256, kFields[2]);
    case 3: {
      const auto* a = v.array();
      if (!a) return fail("installed_langs: expected an array");
      e.installed_langs.clear();
      for (const auto& item : *a) {
        std::string s;
        if (auto st = read_string(item, s, kFields[3]); !st) return st;
        e.installed_langs.push_back(std::move(s));
      }
      return {};
    }
    case 4:
      if (!v.is_bool()) return fail("all_nations: expected a boolean");
      e.all_nations = std::get<bool>(v.data);
      return {};
    case 5: return read_string(v, e.target_lang, kFields[5]);
    case 6: {
      const auto* o = v.object();
      if (!o) return fail("backup_hashes: expected an object");
      e.backup_hashes.clear();
      for (const auto& [k, item] : *o) {
        std::string s;
        if (auto st = read_string(item, s, kFields[6]); !st) return st;
        e.backup_hashes[k] = std::move(s);  // a repeated language keeps the later value
      }
      return {};
    }
    case 7: return read_string(v, e.cached_dvpl_path, kFields[7]);
    default: return fail("unexpected field");
  }
}

// An array is read by position and may be short: ["p1","Name"] sets the id and the name and leaves
// the other six fields at their defaults. An object is read by key; missing keys keep defaults and
// unknown keys are skipped.
Result<ClientSoundState> read_entry(const json::Value& v) {
  ClientSoundState e;
  if (const auto* a = v.array()) {
    if (a->size() > std::size(kFields)) return fail("entry: too many values");
    for (std::size_t i = 0; i < a->size(); ++i)
      if (auto st = read_field(e, static_cast<int>(i), (*a)[i]); !st) return std::unexpected(st.error());
    return e;
  }
  const auto* o = v.object();
  if (!o) return fail("entry: expected an object");
  bool seen[std::size(kFields)] = {};
  for (const auto& [k, item] : *o) {
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      if (k != kFields[i]) continue;
      // A known field given twice is an error here, while repeated keys inside backup_hashes and
      // clients overwrite each other.
      if (seen[i]) return fail("duplicate field " + k);
      seen[i] = true;
      if (auto st = read_field(e, static_cast<int>(i), item); !st) return std::unexpected(st.error());
    }
  }
  return e;
}

// One bad entry fails the whole read, so the caller does not get a store with some installations
// silently left out.
Status read_clients(SoundPacksStateStore& store, const json::Value& v) {
  const auto* o = v.object();
  if (!o) return fail("clients: expected an object");
  store.clients.clear();
  for (const auto& [k, item] : *o) {
    auto e = read_entry(item);
    if (!e) return std::unexpected(e.error());
    store.clients[k] = std::move(*e);  // a repeated key keeps the later value
  }
  return {};
}

}  // namespace

Result<SoundPacksStateStore> state_parse(std::string_view text_in) {
  if (!text::is_valid_utf8(text_in)) return fail("not UTF-8");
  auto root = json::parse(text_in);
  if (!root) return std::unexpected(root.error());
  SoundPacksStateStore store;
  // The root may also be positional: [] is an empty store, and [{...}] holds the clients object as
  // its only value.
  if (const auto* a = root->array()) {
    if (a->size() > 1) return fail("root: too many values");
    if (a->size() == 1)
      if (auto st = read_clients(store, (*a)[0]); !st) return std::unexpected(st.error());
    return store;
  }
  const auto* o = root->object();
  if (!o) return fail("root: expected an object");
  bool seen = false;
  for (const auto& [k, item] : *o) {
    // Other root keys are skipped, and state_serialize writes only "clients", so they are gone
    // after the next save. An object without "clients" gives an empty store.
    if (k != "clients") continue;
    if (seen) return fail("duplicate field clients");
    seen = true;
    if (auto st = read_clients(store, item); !st) return std::unexpected(st.error());
  }
  return store;
}

// The key names must match kFields, or state_parse would skip them. Maps iterate in key order and
// ordered_json keeps insertion order, so equal stores give equal text.
std::string state_serialize(const SoundPacksStateStore& store) {
  nlohmann::ordered_json clients = nlohmann::ordered_json::object();
  for (const auto& [key, e] : store.clients) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // No id is written as null, which keeps it distinct from an id that is an empty string when
    // the file is read back.
    j["installed_pack_id"] = e.installed_pack_id ? nlohmann::ordered_json(*e.installed_pack_id) : nullptr;
    j["installed_pack_name"] = e.installed_pack_name;
    j["installed_sha256"] = e.installed_sha256;
    j["installed_langs"] = nlohmann::ordered_json::array();
    for (const auto& l : e.installed_langs) j["installed_langs"].push_back(l);
    j["all_nations"] = e.all_nations;
    j["target_lang"] = e.target_lang;
    j["backup_hashes"] = nlohmann::ordered_json::object();
    for (const auto& [l, h] : e.backup_hashes) j["backup_hashes"][l] = h;
    j["cached_dvpl_path"] = e.cached_dvpl_path;
    clients[key] = std::move(j);
  }
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["clients"] = std::move(clients);
  return json::dump(root, 2);
}

LoadedState state_load_checked(const Context& ctx) {
  const fs::path path = state_file_path(ctx);
  std::error_code ec;
  // A missing file is the normal first start and is not marked as damaged. The error_code overload
  // keeps a failed lookup from throwing.
  if (!fs::exists(path, ec)) return {};
  auto bytes = ctx.ops().read(path);
  if (!bytes) return LoadedState{{}, true};
  auto store = state_parse(*bytes);
  if (!store) return LoadedState{{}, true};
  return LoadedState{std::move(*store), false};
}

SoundPacksStateStore state_load(const Context& ctx) { return state_load_checked(ctx).store; }

Status state_save(const Context& ctx, const SoundPacksStateStore& store) {
  const fs::path path = state_file_path(ctx);
  auto& ops = ctx.ops();
  (void)ops.create_dirs(path.parent_path());
  const std::string text_out = state_serialize(store);
  // A file we cannot read back is kept, never replaced unseen.
  if (is_file_at(path)) {
    auto old = ops.read(path);
    if (!old || !state_parse(*old)) {
      // Copied rather than moved, so state.json stays in place until the new text is ready. If the
      // copy fails, the save stops here with the original untouched.
      if (auto kept = ops.copy(path, ctx.data_dir / "state.json.bad"); !kept)
        return fail("State save failed: " + kept.error().message);
    }
  }
  fs::path temp = path;
  // Replaces ".json" with ".json.tmp", giving "state.json.tmp" in the same folder, so the rename
  // stays within one directory.
  temp.replace_extension("json.tmp");
  if (auto w = ops.create_new(temp, text_out); !w) {
    (void)ops.remove(temp);
    return fail("State save failed: " + w.error().message);
  }
  if (auto r = ops.rename(temp, path); !r) {
    (void)ops.remove(temp);
    // The text is still in memory, so the temporary file can go before this write. A failed rename
    // alone is not reported; an error is returned only if this write fails too.
    if (auto d = ops.write(path, text_out); !d) return fail("State save failed: " + d.error().message);
    return {};
  }
  return {};
}

}  // namespace kestrom::soundpacks
