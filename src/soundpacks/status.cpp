/*
 * Compares the saved sound-pack state with the game folders and takes back packs the catalogue has
 * revoked. Saved entries are found by client_key of the game folder, so that key must match the
 * one used when the state was written. The two status queries work on a store the caller has
 * loaded, while restore_revoked loads its own and calls restore_default.
 */
#include "soundpacks/status.h"

#include <system_error>

#include "common/text/text.h"
#include "i18n/texts.h"
#include "platform/files/paths.h"
#include "soundpacks/digest.h"
#include "soundpacks/file_ops.h"
#include "soundpacks/install.h"

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

namespace {

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += ", ";
    out += i;
  }
  return out;
}

}  // namespace

std::optional<std::string> restore_revoked(const Context& ctx, const std::vector<GameClientInstall>& clients,
                                           const std::vector<std::string>& revoked_ids, i18n::UiLanguage language) {
  // With nothing revoked the state file is not even loaded.
  if (revoked_ids.empty()) return std::nullopt;
  const SoundPacksStateStore store = state_load(ctx);
  std::vector<std::string> restored, pending;
  for (const auto& client : clients) {
    // Read-only installations are passed over without a word, so they do not show up in the
    // pending message.
    if (!client.writable) continue;
    const auto it = store.clients.find(client_key(client.folder));
    if (it == store.clients.end() || !it->second.installed_pack_id) continue;
    const std::string& id = *it->second.installed_pack_id;
    // The user's own banks are not the catalogue's to take back.
    if (id == kCustomPackId || id == kStudioPackId) continue;
    bool listed = false;
    for (const auto& r : revoked_ids) listed = listed || r == id;
    if (!listed) continue;
    // Names the pack and the installation together, as in "Pack (Label)", since one pack may be
    // installed in several clients.
    const std::string what = it->second.installed_pack_name + " (" + client.label + ")";
    if (restore_default(ctx, client, language)) restored.push_back(what);
    else pending.push_back(what);
  }
  // Any value other than Ukrainian and English reads as Russian here.
  const bool known = language == i18n::UiLanguage::ukrainian || language == i18n::UiLanguage::english;
  const i18n::Texts& t = i18n::texts(known ? language : i18n::UiLanguage::russian);
  // A successful restore takes precedence: the pending text appears only when no client could be
  // restored.
  if (!restored.empty()) return text::fill_placeholders(t.sp_access_revoked_restored, {join(restored)});
  if (!pending.empty()) return text::fill_placeholders(t.sp_access_revoked_pending, {join(pending)});
  return std::nullopt;
}

bool client_has_backup(const Context& ctx, const GameClientInstall& client, const SoundPacksStateStore& store) {
  if (auto it = store.clients.find(client_key(client.folder)); it != store.clients.end() && !it->second.backup_hashes.empty())
    return true;
  // The error code form keeps a missing backup folder from throwing; such a folder, like an empty
  // one, means no backup.
  std::error_code ec;
  fs::directory_iterator dir(backup_dir(ctx, client.folder), ec);
  return !ec && dir != fs::directory_iterator();
}

InstalledPackStatus installed_pack_status(const GameClientInstall& client, const SoundPacksStateStore& store) {
  InstalledPackStatus status;
  if (!client.writable) return status;
  const auto it = store.clients.find(client_key(client.folder));
  if (it == store.clients.end()) return status;
  const ClientSoundState& e = it->second;
  // Without an id, a hash and at least one language there is nothing to compare, so the answer
  // stays NoPack.
  if (!e.installed_pack_id || e.installed_sha256.empty() || e.installed_langs.empty()) return status;
  const auto sound = game_wwise_sound_dir(client.folder);
  if (!sound) return status;
  unsigned matching = 0;
  for (const auto& l : e.installed_langs) {
    // Hashes the file on disk each time, so the cost grows with the number of languages; a missing
    // or unreadable file counts as not matching.
    auto h = file_sha256_hex(*sound / platform::path_from_utf8(l) / "voiceover_crew.bnk.dvpl");
    if (h && *h == e.installed_sha256) ++matching;
  }
  status.pack_id = *e.installed_pack_id;
  status.pack_name = e.installed_pack_name;
  // Every recorded language must still hold the pack: 3 of 3 is Active, while 2 of 3 is
  // ResetByGame, with `matching` left at 0.
  if (matching == e.installed_langs.size()) {
    status.kind = InstalledPackStatus::Kind::Active;
    status.matching = matching;
  } else {
    status.kind = InstalledPackStatus::Kind::ResetByGame;
    status.cache_available = !e.cached_dvpl_path.empty() && is_file_at(platform::path_from_utf8(e.cached_dvpl_path));
  }
  return status;
}

}  // namespace kestrom::soundpacks
