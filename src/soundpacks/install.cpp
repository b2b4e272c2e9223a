#include "soundpacks/install.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "platform/file_dialog.h"
#include "platform/paths.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kContainer = "voiceover_crew.bnk.dvpl";
constexpr std::string_view kLoose = "voiceover_crew.bnk";
constexpr std::uintmax_t kMaxBankFileSize = kDvplMaxUnpacked;

std::string msg(UiLanguage l, std::string_view uk, std::string_view en, std::string_view ru) {
  return std::string(i18n::pick(l, uk, en, ru));
}

// Any value other than 0 and 1 selects Russian.
UiLanguage normalise(UiLanguage l) {
  return l == UiLanguage::ukrainian || l == UiLanguage::english ? l : UiLanguage::russian;
}

std::string game_running_text(UiLanguage l) {
  return msg(l, "Закрийте World of Tanks Blitz перед зміною озвучення.",
             "Please close World of Tanks Blitz before changing voice packs.",
             "Закройте World of Tanks Blitz перед сменой озвучки.");
}
std::string read_only_text(UiLanguage l) {
  return msg(l, "Цей клієнт захищено Windows (MS Store). Оберіть Steam або WGC.",
             "This client is protected by Windows (MS Store). Select Steam or WGC.",
             "Этот клиент защищён Windows (MS Store). Выберите Steam или WGC.");
}
std::string no_sound_dir_text(UiLanguage l) {
  return msg(l, "Папку WwiseSound не знайдено у вибраному клієнті.",
             "WwiseSound folder was not found in the selected client.",
             "Папка WwiseSound не найдена в выбранном клиенте.");
}
std::string no_backup_text(UiLanguage l) {
  return msg(l, "Резервну копію стандартного озвучення не знайдено.", "Default voiceover backup not found.",
             "Резервная копия стандартной озвучки не найдена.");
}
std::string cache_missing_text(UiLanguage l) {
  return msg(l, "Локальний кеш озвучення не знайдено. Встановіть її з каталогу знову.",
             "Local voice pack cache not found. Please install it again from catalog.",
             "Локальный кэш озвучки не найден. Установите её заново из каталога.");
}
std::string cache_damaged_text(UiLanguage l) {
  return msg(l, "Локальний кеш пошкоджено. Встановіть озвучення заново.",
             "Local cache checksum mismatch. Please reinstall the voice pack.",
             "Локальный кэш повреждён. Установите озвучку заново.");
}
std::string custom_size_text(UiLanguage l) {
  return msg(l, "Некоректний розмір файлу озвучення (до 250 МБ).", "Invalid voice pack file size (max 250 MB).",
             "Некорректный размер файла озвучки (до 250 МБ).");
}

// One sound-bank change at a time in the process: overlapping jobs would lose each
// other's state writes and could take each other's banks for stock ones.
std::recursive_mutex& operation_lock() {
  static std::recursive_mutex m;
  return m;
}

fs::path temp_beside(const fs::path& target) {
  fs::path t = target;
  t += ".tmp";
  return t;
}

std::optional<std::string> hash_of(const fs::path& p) {
  auto h = file_sha256_hex(p);
  if (!h) return std::nullopt;
  return *h;
}

// Copies through a temporary file and a rename, then checks the copy's hash: the target
// is either the old file or a verified copy, never a torn one.
Status copy_verified(const Context& ctx, const fs::path& from, const fs::path& to, std::string_view expected_hash) {
  auto& ops = ctx.ops();
  const fs::path temp = temp_beside(to);
  if (auto c = ops.copy(from, temp); !c) {
    (void)ops.remove(temp);
    return c;
  }
  if (!expected_hash.empty()) {
    const auto got = hash_of(temp);
    if (!got || *got != expected_hash) {
      (void)ops.remove(temp);
      return fail("copy does not match its source");
    }
  }
  if (auto r = ops.rename(temp, to); !r) {
    (void)ops.remove(temp);
    return r;
  }
  return {};
}

// Banks this program wrote itself: what the state says is installed anywhere, what is
// installed now, and the containers in the cache (only files of the same size are hashed,
// each at most once per operation).
class ProgramBanks {
 public:
  ProgramBanks(const Context& ctx, const SoundPacksStateStore& store, std::string_view extra) : ctx_(ctx) {
    for (const auto& [key, e] : store.clients)
      if (!e.installed_sha256.empty()) known_.insert(e.installed_sha256);
    if (!extra.empty()) known_.insert(std::string(extra));
  }
  // `hash` is the SHA-256 of the file at `path`.
  bool contains(const fs::path& path, const std::string& hash) {
    if (known_.count(hash)) return true;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return false;
    fs::directory_iterator it(soundpacks_cache_dir(ctx_), ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code size_ec;
      if (!is_file_at(it->path()) || fs::file_size(it->path(), size_ec) != size || size_ec) continue;
      auto [slot, fresh] = cache_hashes_.try_emplace(it->path().string());
      if (fresh) slot->second = hash_of(it->path()).value_or("");
      if (slot->second == hash) {
        known_.insert(hash);
        return true;
      }
    }
    return false;
  }

 private:
  const Context& ctx_;
  std::set<std::string> known_;
  std::map<std::string, std::string> cache_hashes_;
};

std::vector<std::string> available_languages(const GameClientInstall& client) {
  std::vector<std::string> out;
  for (const auto& l : client.voice_languages)
    if (is_usable_lang_folder(l)) out.push_back(l);
  return out;
}

std::vector<std::string> choose_languages(const GameClientInstall& client, bool all_nations, std::string_view target) {
  const auto available = available_languages(client);
  if (all_nations) {
    if (available.empty()) return {"ru", "uk", "en"};
    return available;
  }
  const std::string t = text::ascii_lower(text::trim(target));
  if (!available.empty()) {
    if (is_usable_lang_folder(t))
      for (const auto& a : available)
        if (text::ascii_iequals(a, t)) return {t};
    if (std::find(available.begin(), available.end(), "en") != available.end()) return {"en"};
    return {available.front()};
  }
  if (is_usable_lang_folder(t)) return {t};
  return {"en"};
}

// What one language folder held before this install touched it, to put it back.
struct Touched {
  std::string lang;
  bool had_container = false;
  bool removed_loose = false;
};

void roll_back(const Context& ctx, const fs::path& sound, const fs::path& backups, const std::vector<Touched>& touched) {
  auto& ops = ctx.ops();
  for (const auto& t : touched) {
    const fs::path game = sound / t.lang / fs::path(std::string(kContainer));
    const fs::path kept = backups / t.lang / fs::path(std::string(kContainer));
    (void)ops.remove(temp_beside(game));
    if (t.had_container) {
      if (is_file_at(kept)) (void)copy_verified(ctx, kept, game, {});
    } else {
      (void)ops.remove(game);
    }
    if (t.removed_loose) {
      const fs::path loose_kept = backups / t.lang / fs::path(std::string(kLoose));
      (void)copy_verified(ctx, loose_kept, sound / t.lang / fs::path(std::string(kLoose)), {});
    }
  }
}

Result<SoundPacksStateStore> install_locked(const Context& ctx, const GameClientInstall& client,
                                            std::string_view pack_id, std::string_view pack_name,
                                            std::span<const std::uint8_t> bytes,
                                            const std::optional<fs::path>& cached_path, bool all_nations,
                                            std::string_view target_lang, UiLanguage language) {
  auto& ops = ctx.ops();
  if (!client.writable) return fail(read_only_text(language));
  if (auto closed = ensure_game_closed(ctx, language); !closed) return std::unexpected(closed.error());
  auto container = prepare_custom_bank(bytes, language);
  if (!container) return std::unexpected(container.error());
  const std::string hash = sha256_hex(*container);
  const std::string_view data(reinterpret_cast<const char*>(container->data()), container->size());
  const std::vector<std::string> langs = choose_languages(client, all_nations, target_lang);
  const auto sound = game_wwise_sound_dir(client.folder);
  if (!sound) return fail(no_sound_dir_text(language));
  const fs::path backups = backup_dir(ctx, client.folder);
  if (auto made = ops.create_dirs(backups); !made) return fail("Backup dir error: " + made.error().message);

  SoundPacksStateStore store = state_load(ctx);
  const std::string key = client_key(client.folder);
  ClientSoundState entry;
  if (auto it = store.clients.find(key); it != store.clients.end()) entry = it->second;
  ProgramBanks ours(ctx, store, hash);

  // Languages no longer wanted get their stock bank back, unless the game has put a newer
  // bank of its own there since. Nothing of the new pack is written yet when this fails.
  for (const auto& old : entry.installed_langs) {
    if (!is_usable_lang_folder(old) || std::find(langs.begin(), langs.end(), old) != langs.end()) continue;
    const fs::path kept = backups / old / fs::path(std::string(kContainer));
    const fs::path game = *sound / old / fs::path(std::string(kContainer));
    if (!is_file_at(kept)) continue;
    const auto current = hash_of(game);
    if (current && !ours.contains(game, *current)) continue;
    // A pack left behind here would no longer be on record, and no restore would take it.
    if (auto back = copy_verified(ctx, kept, game, {}); !back) return fail("Restore error: " + back.error().message);
  }

  std::vector<Touched> touched;
  auto abort_with = [&](std::string message) -> Result<SoundPacksStateStore> {
    roll_back(ctx, *sound, backups, touched);
    return fail(std::move(message));
  };

  for (const auto& l : langs) {
    const fs::path game = *sound / l / fs::path(std::string(kContainer));
    const fs::path kept = backups / l / fs::path(std::string(kContainer));
    Touched t{l, is_file_at(game), false};

    if (t.had_container) {
      auto g = file_sha256_hex(game);
      if (!g) return abort_with(g.error().message);
      const bool kept_exists = is_file_at(kept);
      auto recorded = entry.backup_hashes.find(l);
      bool safe = kept_exists && ((!entry.installed_sha256.empty() && entry.installed_sha256 == *g) ||
                                  (recorded != entry.backup_hashes.end() && recorded->second == *g));
      if (!safe && kept_exists && hash_of(kept) == *g) {
        entry.backup_hashes[l] = *g;  // the backup is this very bank; the record was lost
        safe = true;
      }
      // A bank this program wrote is never taken for a stock one.
      if (!safe && !ours.contains(game, *g)) {
        if (auto made = ops.create_dirs(backups / l); !made) return abort_with("Backup error: " + made.error().message);
        if (auto copied = copy_verified(ctx, game, kept, *g); !copied)
          return abort_with("Backup copy failed: " + copied.error().message);
        entry.backup_hashes[l] = *g;
      }
    }

    const fs::path loose = *sound / l / fs::path(std::string(kLoose));
    if (is_file_at(loose)) {
      const fs::path loose_kept = backups / l / fs::path(std::string(kLoose));
      const auto loose_hash = hash_of(loose);
      bool verified = loose_hash && is_file_at(loose_kept) && hash_of(loose_kept) == loose_hash;
      if (!verified && loose_hash && ops.create_dirs(backups / l))
        verified = copy_verified(ctx, loose, loose_kept, *loose_hash).has_value();
      // Only a verified backup lets the loose bank go.
      if (verified && ops.remove(loose)) t.removed_loose = true;
    }

    touched.push_back(t);
    if (auto made = ops.create_dirs(game.parent_path()); !made)
      return abort_with("Failed to create dir: " + made.error().message);
    fs::path temp = game;
    temp.replace_extension("dvpl.tmp");
    if (auto w = ops.write(temp, data); !w) {
      (void)ops.remove(temp);
      return abort_with("Write failed: " + w.error().message);
    }
    if (auto r = ops.rename(temp, game); !r) {
      (void)ops.remove(temp);
      if (auto direct = ops.write(game, data); !direct) return abort_with("Write failed: " + direct.error().message);
    }
  }

  entry.installed_pack_id = std::string(pack_id);
  entry.installed_pack_name = std::string(pack_name);
  entry.installed_sha256 = hash;
  entry.installed_langs = langs;
  entry.all_nations = all_nations;
  entry.target_lang = std::string(target_lang);
  if (cached_path) entry.cached_dvpl_path = platform::path_to_utf8(*cached_path);
  store.clients[key] = entry;
  if (auto saved = state_save(ctx, store); !saved) return abort_with(saved.error().message);
  return store;
}

Result<SoundPacksStateStore> restore_locked(const Context& ctx, const GameClientInstall& client, UiLanguage language) {
  auto& ops = ctx.ops();
  if (!client.writable) return fail("Client is read-only");
  if (auto closed = ensure_game_closed(ctx, language); !closed) return std::unexpected(closed.error());
  const fs::path backups = backup_dir(ctx, client.folder);
  const auto sound = game_wwise_sound_dir(client.folder);
  if (!sound) return fail(no_sound_dir_text(language));

  const LoadedState loaded = state_load_checked(ctx);
  SoundPacksStateStore store = loaded.store;
  const std::string key = client_key(client.folder);
  const auto found = store.clients.find(key);
  ProgramBanks ours(ctx, store, {});
  // Without a record of this installation there is no telling the program's banks from
  // the game's: every backed-up bank then goes back.
  const bool know_ours = !loaded.damaged && found != store.clients.end();

  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return fail(no_backup_text(language));
  std::vector<std::string> folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(no_backup_text(language));
    if (!is_folder_at(it->path())) continue;
    const auto name = platform::path_to_utf8_strict(it->path().filename());
    if (name && is_usable_lang_folder(*name)) folders.push_back(*name);
  }
  std::sort(folders.begin(), folders.end());

  std::size_t restored = 0;
  for (const auto& n : folders) {
    const fs::path kept = backups / n / fs::path(std::string(kContainer));
    const fs::path kept_loose = backups / n / fs::path(std::string(kLoose));
    const fs::path game = *sound / n / fs::path(std::string(kContainer));
    const fs::path game_loose = *sound / n / fs::path(std::string(kLoose));
    const bool has_kept = is_file_at(kept);
    const bool has_kept_loose = is_file_at(kept_loose);
    if (!has_kept && !has_kept_loose) continue;
    const auto current = is_file_at(game) ? hash_of(game) : std::nullopt;
    const bool game_has_ours = current && ours.contains(game, *current);
    if (has_kept) {
      // Only the program's own bank (or a missing one) is replaced: a bank the game has
      // updated since the backup stays.
      if (!current || game_has_ours || (!know_ours && hash_of(kept) != current)) {
        (void)ops.create_dirs(game.parent_path());
        if (auto copied = copy_verified(ctx, kept, game, {}); !copied)
          return fail("Restore error: " + copied.error().message);
      }
    } else if (game_has_ours) {
      // Only a loose bank was there before the install: the pack's container goes.
      if (auto removed = ops.remove(game); !removed) return fail("Restore error: " + removed.error().message);
    }
    if (has_kept_loose && !is_file_at(game_loose)) {
      (void)ops.create_dirs(game_loose.parent_path());
      if (auto copied = copy_verified(ctx, kept_loose, game_loose, {}); !copied)
        return fail("Restore error: " + copied.error().message);
    }
    ++restored;
  }
  // Folders the install filled where the game had no bank at all go back to having none.
  if (found != store.clients.end() && !found->second.installed_sha256.empty()) {
    for (const auto& l : found->second.installed_langs) {
      if (!is_usable_lang_folder(l) || std::find(folders.begin(), folders.end(), l) != folders.end()) continue;
      const fs::path game = *sound / l / fs::path(std::string(kContainer));
      if (!is_file_at(game) || hash_of(game) != found->second.installed_sha256) continue;
      if (auto removed = ops.remove(game); !removed) return fail("Restore error: " + removed.error().message);
      ++restored;
    }
  }
  if (restored == 0) return fail(no_backup_text(language));

  if (auto e = store.clients.find(key); e != store.clients.end()) {
    e->second.installed_pack_id.reset();
    e->second.installed_pack_name.clear();
    e->second.installed_sha256.clear();
    e->second.cached_dvpl_path.clear();
    e->second.installed_langs.clear();
  }
  if (auto saved = state_save(ctx, store); !saved) return std::unexpected(saved.error());
  return store;
}

bool inside(const fs::path& folder, const fs::path& file) {
  auto f = folder.begin();
  auto p = file.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == file.end() || *f != *p) return false;
  }
  return p != file.end();
}

}  // namespace

bool is_usable_lang_folder(std::string_view name) {
  if (name.empty() || name.size() > 16) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

Status ensure_game_closed(const Context& ctx, UiLanguage language) {
  if (ctx.game_running && ctx.game_running()) return fail(game_running_text(normalise(language)));
  return {};
}

Result<SoundPacksStateStore> install_bank(const Context& ctx, const GameClientInstall& client, std::string_view pack_id,
                                          std::string_view pack_name, std::span<const std::uint8_t> bytes,
                                          const std::optional<fs::path>& cached_path, bool all_nations,
                                          std::string_view target_lang, UiLanguage language) {
  std::scoped_lock lock(operation_lock());
  return install_locked(ctx, client, pack_id, pack_name, bytes, cached_path, all_nations, target_lang,
                        normalise(language));
}

Result<SoundPacksStateStore> restore_default(const Context& ctx, const GameClientInstall& client, UiLanguage language) {
  std::scoped_lock lock(operation_lock());
  return restore_locked(ctx, client, normalise(language));
}

Result<SoundPacksStateStore> reinstall_from_cache(const Context& ctx, const GameClientInstall& client,
                                                  UiLanguage language) {
  language = normalise(language);
  std::scoped_lock lock(operation_lock());
  const SoundPacksStateStore store = state_load(ctx);
  const auto it = store.clients.find(client_key(client.folder));
  if (it == store.clients.end()) return fail("No state");
  const ClientSoundState entry = it->second;
  if (!entry.installed_pack_id) return fail("No installed pack");
  std::error_code ec1, ec2;
  const fs::path cache = fs::canonical(soundpacks_cache_dir(ctx), ec1);
  const fs::path cached = fs::canonical(platform::path_from_utf8(entry.cached_dvpl_path), ec2);
  if (ec1 || ec2 || entry.cached_dvpl_path.empty() || !inside(cache, cached)) return fail(cache_missing_text(language));
  std::error_code ec;
  const auto status = fs::status(cached, ec);
  if (ec) return fail("Cache unreadable");
  const auto size = fs::is_regular_file(status) ? fs::file_size(cached, ec) : 0;
  if (ec) return fail("Cache unreadable");
  if (size > kMaxBankFileSize) return fail("Invalid cache file size");
  auto bytes = ctx.ops().read(cached);
  if (!bytes) return fail(cache_missing_text(language));
  if (!entry.installed_sha256.empty() && sha256_hex(*bytes) != entry.installed_sha256)
    return fail(cache_damaged_text(language));
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  return install_locked(ctx, client, *entry.installed_pack_id, entry.installed_pack_name, view,
                        platform::path_from_utf8(entry.cached_dvpl_path), entry.all_nations, entry.target_lang,
                        language);
}

Result<SoundPacksStateStore> install_custom_file(const Context& ctx, const GameClientInstall& client,
                                                 const fs::path& file, bool all_nations, std::string_view target_lang,
                                                 UiLanguage language) {
  language = normalise(language);
  std::scoped_lock lock(operation_lock());
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (ec) return fail("Read failed: " + ec.message());
  if (!fs::is_regular_file(status)) return fail(custom_size_text(language));
  const auto size = fs::file_size(file, ec);
  if (ec) return fail("Read failed: " + ec.message());
  if (size < 64 || size > kMaxBankFileSize) return fail(custom_size_text(language));
  auto bytes = ctx.ops().read(file);
  if (!bytes) return fail("Read failed: " + bytes.error().message);
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto container = prepare_custom_bank(view, language);
  if (!container) return std::unexpected(container.error());
  const fs::path cache = soundpacks_cache_dir(ctx);
  (void)ctx.ops().create_dirs(cache);
  const fs::path cached = cache / ("custom_" + sha256_hex(*container).substr(0, 16) + ".bnk.dvpl");
  (void)ctx.ops().write(cached, std::string_view(reinterpret_cast<const char*>(container->data()), container->size()));
  return install_locked(ctx, client, kCustomPackId, custom_display_name(file), *container, cached, all_nations,
                        target_lang, language);
}

std::string custom_display_name(const fs::path& file) {
  const auto name = platform::path_to_utf8_strict(file.filename());
  if (!name || name->empty()) return "custom.bnk";
  return *name;
}

std::optional<fs::path> pick_custom_bank_file(UiLanguage language) {
  language = normalise(language);
  const std::string title = msg(language, "Оберіть файл озвучення екіпажу (.bnk або .bnk.dvpl)",
                                "Select crew voiceover file (.bnk or .bnk.dvpl)",
                                "Выберите файл озвучки экипажа (.bnk или .bnk.dvpl)");
  auto chosen = platform::pick_open_file(
      title, {{"Wwise SoundBank (*.bnk;*.bnk.dvpl)", "*.bnk;*.dvpl"}, {"All files (*.*)", "*.*"}});
  if (!chosen || text::trim(*chosen).empty()) return std::nullopt;
  return platform::path_from_utf8(*chosen);
}

std::string reinstall_done_text(UiLanguage l) {
  l = normalise(l);
  return msg(l, "Озвучення повторно застосовано після оновлення гри.", "Voice pack reapplied after game update.",
             "Озвучка повторно применена после обновления игры.");
}
std::string restore_done_text(UiLanguage l) {
  l = normalise(l);
  return msg(l, "Стандартне озвучення відновлено.", "Default voiceover restored.", "Стандартная озвучка восстановлена.");
}
std::string custom_install_done_text(UiLanguage l, std::string_view name) {
  l = normalise(l);
  const std::string n(name);
  return msg(l, "Файл «", "File \"", "Файл «") + n + msg(l, "» встановлено!", "\" installed!", "» установлен!");
}

namespace {
void finish(const OperationDone& done, Result<SoundPacksStateStore> result, std::string success) {
  if (!done) return;
  if (result) done(OperationOutcome{std::move(*result), std::move(success)});
  else done(OperationOutcome{std::nullopt, std::move(result.error().message)});
}
}  // namespace

void run_reinstall_job(const Context& ctx, GameClientInstall client, UiLanguage language, const OperationDone& done) {
  finish(done, reinstall_from_cache(ctx, client, language), reinstall_done_text(language));
}

void run_restore_job(const Context& ctx, GameClientInstall client, UiLanguage language, const OperationDone& done) {
  finish(done, restore_default(ctx, client, language), restore_done_text(language));
}

void run_custom_install_job(const Context& ctx, GameClientInstall client, fs::path file, bool all_nations,
                            std::string target_lang, UiLanguage language, const OperationDone& done) {
  const std::string name = custom_display_name(file);
  finish(done, install_custom_file(ctx, client, file, all_nations, target_lang, language),
         custom_install_done_text(language, name));
}

}  // namespace kestrom::soundpacks
