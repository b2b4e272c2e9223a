#include "soundpacks/install.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "common/files/file_sync.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "platform/desktop/file_dialog.h"
#include "platform/files/file_lock.h"
#include "platform/files/paths.h"
#include "soundpacks/backups.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxBankFileSize = kDvplMaxUnpacked;

// Any value other than 0 and 1 selects Russian.
UiLanguage normalise(UiLanguage l) {
  return l == UiLanguage::ukrainian || l == UiLanguage::english ? l : UiLanguage::russian;
}

std::string game_running_text(UiLanguage l) { return std::string(i18n::texts(l).sp_close_game_first); }
std::string read_only_text(UiLanguage l) { return std::string(i18n::texts(l).sp_client_read_only); }
std::string no_sound_dir_text(UiLanguage l) { return std::string(i18n::texts(l).sp_no_sound_folder); }
std::string no_backup_text(UiLanguage l) { return std::string(i18n::texts(l).sp_no_backup); }
std::string cache_missing_text(UiLanguage l) { return std::string(i18n::texts(l).sp_cache_missing); }
std::string cache_damaged_text(UiLanguage l) { return std::string(i18n::texts(l).sp_cache_damaged); }
std::string game_own_text(UiLanguage l) { return std::string(i18n::texts(l).sp_game_own_bank); }
std::string custom_size_text(UiLanguage l) { return std::string(i18n::texts(l).sp_bank_size_limit); }

// One sound-bank change at a time in the process: overlapping jobs would lose each
// other's state writes and could take each other's banks for stock ones.
std::recursive_mutex& operation_lock() {
  static std::recursive_mutex m;
  return m;
}

// One change at a time per game folder across processes (the program and soundpack_tool):
// a lock file in the game's sound folder. None for a client the operation refuses anyway.
Result<std::unique_ptr<platform::FileLock>> lock_game_folder(const GameClientInstall& client, UiLanguage language) {
  const auto sound = game_wwise_sound_dir(client.folder);
  if (!sound || !client.writable) return nullptr;
  auto attempt = platform::try_lock_file(*sound / fs::path(std::string(kInstallLockName)));
  if (attempt.state == platform::FileLockState::busy) return fail(std::string(i18n::texts(language).sp_install_running));
  if (attempt.state == platform::FileLockState::failed) return fail("Write failed: cannot lock " + attempt.error);
  return std::move(attempt.lock);
}

std::optional<std::string> hash_of(const fs::path& p) {
  auto h = file_sha256_hex(p);
  if (!h) return std::nullopt;
  return *h;
}

fs::path in_lang(const fs::path& root, std::string_view lang, std::string_view file) {
  return root / fs::path(std::string(lang)) / fs::path(std::string(file));
}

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

// A bank equal to one of `hashes` that is a stock bank the program knows (kept or seen, in
// any installation), or that the game holds now and the program did not put there: the user
// picked the game's own voice file. The banks of the client that are not the program's own
// go into `seen`.
Result<bool> holds_game_bank(const GameClientInstall& client, const fs::path& sound, KnownBanks& known,
                             const ClientSoundState& entry, const std::vector<std::string>& hashes,
                             const std::vector<std::string>& extra_langs, std::set<std::string>* seen = nullptr) {
  for (const auto& h : hashes)
    if (known.stock(h)) return true;
  std::set<std::string> langs(extra_langs.begin(), extra_langs.end());
  for (const auto& l : available_languages(client)) langs.insert(l);
  bool own = false;
  for (const auto& l : langs) {
    for (std::string_view file : {kBankContainer, kBankLoose}) {
      const fs::path p = in_lang(sound, l, file);
      if (!is_file_at(p)) continue;
      auto h = file_sha256_hex(p);
      if (!h) return std::unexpected(h.error());
      if (known.written(*h) || *h == entry.installed_sha256) continue;
      if (std::find(hashes.begin(), hashes.end(), *h) != hashes.end()) own = true;
      if (seen && !known.maybe_ours(p, *h)) seen->insert(*h);
    }
  }
  return own;
}

// The temporary file of a write into the game: the container's name with ".tmp" added.
fs::path temp_of(const fs::path& game) {
  fs::path temp = game;
  temp += ".tmp";
  return temp;
}

std::string fill(std::string_view templ, std::string_view value) { return text::fill_placeholders(templ, {value}); }

std::string read_current_hash(const fs::path& backups, std::string_view lang) {
  return file_sha256_hex(current_backup_path(backups, lang)).value_or("");
}

// The kept bank that stands for the stock voice: the newest that no sign calls the
// program's own, then or now; when every one may be, the first kept that it surely did
// not write.
std::optional<KeptBank> stock_bank(const std::vector<KeptBank>& kept, KnownBanks& known) {
  for (auto i = kept.rbegin(); i != kept.rend(); ++i)
    if (!i->unsure && !known.maybe_ours(i->file, i->sha256)) return *i;
  for (const auto& k : kept)
    if (!known.written(k.sha256)) return k;
  return std::nullopt;
}

// What the language folders held before an install changed them, so that a failed install
// puts exactly that back. Bytes that are not kept anyway are copied aside first.
class Journal {
 public:
  Journal(const Context& ctx, fs::path sound, fs::path backups, std::string_view data)
      : ctx_(ctx), sound_(std::move(sound)), backups_(std::move(backups)),
        aside_(ctx.data_dir / "undo" / backups_.filename()), data_(data) {}
  // File by file through the file operations: a link planted in the folder stays.
  ~Journal() {
    std::error_code ec;
    for (fs::directory_iterator it(aside_, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      (void)ctx_.ops().remove(it->path());
    (void)ctx_.ops().remove(aside_);
  }

  struct Entry {
    std::string lang;
    bool container_saved = false;
    bool holds_pack = false;         // the folder held the new pack already
    std::optional<KeptBank> before;  // none: the folder had no container
    bool loose_removed = false;      // its loose bank went into the backup
    bool loose_added = false;        // a kept loose bank was put back
  };

  Entry& entry(std::string_view lang) {
    for (auto& e : entries_)
      if (e.lang == lang) return e;
    Entry fresh;
    fresh.lang = std::string(lang);
    entries_.push_back(std::move(fresh));
    return entries_.back();
  }

  // Remembers the container of `lang` before it changes; `current` is its hash, or none.
  Status save(std::string_view lang, const std::optional<std::string>& current, const std::string& pack_hash,
              const std::optional<fs::path>& kept_copy = std::nullopt) {
    Entry& e = entry(lang);
    if (e.container_saved) return {};
    if (current && *current == pack_hash) {
      e.holds_pack = true;
    } else if (current && kept_copy) {
      e.before = KeptBank{*kept_copy, *current, 0};
    } else if (current) {
      for (const auto& k : kept_banks(backups_, lang))
        if (k.sha256 == *current) e.before = k;
      if (!e.before) {
        auto& ops = ctx_.ops();
        const fs::path aside = aside_ / (std::string(lang) + ".bnk.dvpl");
        if (auto made = ops.create_dirs(aside_); !made) return made;
        if (auto copied = copy_verified(ctx_, in_lang(sound_, lang, kBankContainer), aside, *current); !copied)
          return copied;
        e.before = KeptBank{aside, *current, 0};
      }
    }
    e.container_saved = true;
    return {};
  }

  void roll_back() {
    auto& ops = ctx_.ops();
    for (auto i = entries_.rbegin(); i != entries_.rend(); ++i) {
      const fs::path game = in_lang(sound_, i->lang, kBankContainer);
      const fs::path loose = in_lang(sound_, i->lang, kBankLoose);
      fs::path temp = game;
      temp += ".tmp";
      (void)ops.remove(temp);
      if (i->container_saved) {
        if (i->holds_pack) {
          if (!ops.create_new(temp, data_) || !ops.rename(temp, game)) (void)ops.remove(temp);
        } else if (i->before) {
          (void)copy_verified(ctx_, i->before->file, game, i->before->sha256);
        } else {
          (void)ops.remove(game);
        }
      }
      if (i->loose_removed) (void)copy_verified(ctx_, in_lang(backups_, i->lang, kBankLoose), loose, {});
      if (i->loose_added) (void)ops.remove(loose);
    }
  }

 private:
  const Context& ctx_;
  fs::path sound_, backups_, aside_;
  std::string_view data_;
  std::deque<Entry> entries_;  // references stay valid as it grows
};

// How one language folder gets its stock voice back: the stock kept bank over a bank that
// may be the program's own (or none); a bank the program installed where the game had no
// container is removed; a kept loose bank goes back when the game has none. A bank that may
// be the game's own is never replaced or removed, and no folder is left without a bank the
// program cannot put back: without a good kept copy the plan is a refusal.
struct PutBack {
  std::string lang;
  std::optional<std::string> current;  // hash of the game's container
  std::optional<KeptBank> stock;       // copied over the game's container
  bool remove = false;                 // the program's bank goes, none comes back
  bool loose_back = false;
  bool acted = false;  // the folder had something of the stock voice to restore
  std::optional<std::string> refusal;
};

Result<PutBack> plan_put_back(const Context& ctx, KnownBanks& known, const fs::path& sound, const fs::path& backups,
                              std::string_view lang, UiLanguage language) {
  PutBack plan;
  plan.lang = std::string(lang);
  const fs::path game = in_lang(sound, lang, kBankContainer);
  const std::vector<KeptBank> kept = kept_banks(backups, lang);
  const auto stock = stock_bank(kept, known);
  if (is_file_at(game)) {
    auto h = file_sha256_hex(game);
    if (!h) return std::unexpected(h.error());
    plan.current = *h;
  }
  const auto& current = plan.current;
  const bool ours = current && known.installed_by_us(*current) &&
                    std::none_of(kept.begin(), kept.end(), [&](const KeptBank& k) { return k.sha256 == *current; });
  if (stock) {
    plan.acted = true;
    if (!current || (*current != stock->sha256 && known.maybe_ours(game, *current))) {
      // The copy must be whole and one the game accepts, or the folder would lose its voice.
      auto bytes = ctx.ops().read(stock->file);
      const bool good = bytes && sha256_hex(*bytes) == stock->sha256 &&
                        dvpl_footer_valid({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
      if (!good) plan.refusal = fill(i18n::texts(language).sp_stock_damaged, lang);
      else plan.stock = stock;
    }
  } else if (ours) {
    plan.acted = true;
    if (had_no_stock_bank(ctx, backups, lang)) plan.remove = true;
    else plan.refusal = fill(i18n::texts(language).sp_stock_not_kept, lang);
  }
  if (is_file_at(in_lang(backups, lang, kBankLoose))) {
    plan.acted = true;
    plan.loose_back = !is_file_at(in_lang(sound, lang, kBankLoose));
  }
  // The copies go through temporary files beside their targets.
  for (const fs::path& target : {game, in_lang(sound, lang, kBankLoose)})
    if (is_link_at(temp_of(target)))
      plan.refusal = "Restore error: " + temp_of(target).string() + " is a link; nothing was written or read through it";
  return plan;
}

// Carries out a plan without a refusal. The restored container is read back and checked.
Status apply_put_back(const Context& ctx, const PutBack& plan, const fs::path& sound, const fs::path& backups,
                      Journal* journal, const std::string& pack_hash, UiLanguage language) {
  auto& ops = ctx.ops();
  const fs::path game = in_lang(sound, plan.lang, kBankContainer);
  const fs::path loose = in_lang(sound, plan.lang, kBankLoose);
  if (plan.stock || plan.remove)
    if (journal)
      if (auto saved = journal->save(plan.lang, plan.current, pack_hash); !saved) return saved;
  if (plan.stock) {
    (void)ops.create_dirs(game.parent_path());
    if (auto copied = copy_verified(ctx, plan.stock->file, game, plan.stock->sha256); !copied) return copied;
    auto back = ops.read(game);
    const bool good = back && sha256_hex(*back) == plan.stock->sha256 &&
                      dvpl_footer_valid({reinterpret_cast<const std::uint8_t*>(back->data()), back->size()});
    if (!good) return fail(fill(i18n::texts(language).sp_restore_unverified, plan.lang));
  } else if (plan.remove) {
    if (auto removed = ops.remove(game); !removed) return removed;
  }
  if (plan.loose_back) {
    if (journal) journal->entry(plan.lang).loose_added = true;
    (void)ops.create_dirs(loose.parent_path());
    if (auto copied = copy_verified(ctx, in_lang(backups, plan.lang, kBankLoose), loose, {}); !copied) return copied;
  }
  return {};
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
  {
    std::vector<fs::path> temps;
    for (const auto& l : langs) temps.push_back(temp_of(in_lang(*sound, l, kBankContainer)));
    if (auto clear = check_no_links(ctx, temps); !clear) return fail("Write failed: " + clear.error().message);
  }
  if (auto made = ops.create_dirs(backups); !made) return fail("Backup dir error: " + made.error().message);

  SoundPacksStateStore store = state_load(ctx);
  const std::string key = client_key(client.folder);
  ClientSoundState entry;
  if (auto it = store.clients.find(key); it != store.clients.end()) entry = it->second;
  KnownBanks known(ctx, store);

  std::set<std::string> seen;
  auto own = holds_game_bank(client, *sound, known, entry, {hash}, langs, &seen);
  if (!own) return std::unexpected(own.error());
  if (*own) return fail(game_own_text(language));
  // The client's stock banks are known from now on, also to installs into other clients.
  if (auto noted = note_seen_banks(ctx, seen); !noted) return fail("Backup error: " + noted.error().message);
  // On record before the bank lands anywhere: whatever happens to the state and the cache,
  // this bank is never taken for a stock one.
  if (auto noted = note_written_bank(ctx, hash); !noted) return fail("Backup error: " + noted.error().message);
  known.add_written(hash);

  Journal journal(ctx, *sound, backups, data);
  auto abort_with = [&](std::string message) -> Result<SoundPacksStateStore> {
    journal.roll_back();
    return fail(std::move(message));
  };

  // Languages no longer wanted get their stock voice back.
  for (const auto& old : entry.installed_langs) {
    if (!is_usable_lang_folder(old) || std::find(langs.begin(), langs.end(), old) != langs.end()) continue;
    auto plan = plan_put_back(ctx, known, *sound, backups, old, language);
    if (!plan) return abort_with("Restore error: " + plan.error().message);
    if (plan->refusal) return abort_with(*plan->refusal);
    if (auto back = apply_put_back(ctx, *plan, *sound, backups, &journal, hash, language); !back)
      return abort_with("Restore error: " + back.error().message);
  }

  for (const auto& l : langs) {
    const fs::path game = in_lang(*sound, l, kBankContainer);
    std::optional<std::string> current;
    if (is_file_at(game)) {
      auto g = file_sha256_hex(game);
      if (!g) return abort_with(g.error().message);
      current = *g;
    }
    std::optional<fs::path> kept_copy;
    if (current && *current != hash && !known.written(*current)) {
      // Not written by this program: kept. A bank some sign calls ours is kept unsure.
      const bool sure = !known.maybe_ours(game, *current);
      auto kept = keep_bank(ctx, backups, l, game, *current, sure);
      if (!kept) return abort_with("Backup copy failed: " + kept.error().message);
      kept_copy = *kept;
      if (read_current_hash(backups, l) == *current) entry.backup_hashes[l] = *current;
    }
    if (!current && kept_banks(backups, l).empty())
      // The game had no container here: restore may take the program's away again.
      if (auto noted = note_no_stock_bank(ctx, backups, l); !noted)
        return abort_with("Backup error: " + noted.error().message);
    if (auto saved = journal.save(l, current, hash, kept_copy); !saved)
      return abort_with("Backup copy failed: " + saved.error().message);

    const fs::path loose = in_lang(*sound, l, kBankLoose);
    if (is_file_at(loose)) {
      const fs::path loose_kept = in_lang(backups, l, kBankLoose);
      const auto loose_hash = hash_of(loose);
      bool verified = loose_hash && is_file_at(loose_kept) && hash_of(loose_kept) == loose_hash;
      if (!verified && loose_hash && ops.create_dirs(loose_kept.parent_path())) {
        auto copied = copy_verified(ctx, loose, loose_kept, *loose_hash);
        if (!copied && copied.error().code == kLinkAtNameCode)
          return abort_with("Backup copy failed: " + copied.error().message);
        verified = copied.has_value();
      }
      // Only a verified backup lets the loose bank go.
      if (verified && ops.remove(loose)) journal.entry(l).loose_removed = true;
    }

    if (auto made = ops.create_dirs(game.parent_path()); !made)
      return abort_with("Failed to create dir: " + made.error().message);
    const fs::path temp = temp_of(game);
    if (auto w = ops.create_new(temp, data); !w) {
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
  if (!client.writable) return fail("Client is read-only");
  if (auto closed = ensure_game_closed(ctx, language); !closed) return std::unexpected(closed.error());
  const fs::path backups = backup_dir(ctx, client.folder);
  const auto sound = game_wwise_sound_dir(client.folder);
  if (!sound) return fail(no_sound_dir_text(language));
  if (auto clear = check_no_links(ctx); !clear) return fail("Restore error: " + clear.error().message);

  SoundPacksStateStore store = state_load(ctx);
  const std::string key = client_key(client.folder);
  KnownBanks known(ctx, store);

  // Every backed-up folder, every folder of the last install, and every folder of the
  // game (a pack the program wrote there may have lost its record).
  std::set<std::string> folders;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_folder_at(it->path())) continue;
    const auto name = platform::path_to_utf8_strict(it->path().filename());
    if (name && is_usable_lang_folder(*name)) folders.insert(*name);
  }
  if (auto e = store.clients.find(key); e != store.clients.end())
    for (const auto& l : e->second.installed_langs)
      if (is_usable_lang_folder(l)) folders.insert(l);
  for (const auto& l : available_languages(client)) folders.insert(l);

  // Every folder is planned before any is touched: a folder that cannot get its stock
  // bank back stops the restore with nothing changed.
  std::vector<PutBack> plans;
  for (const auto& n : folders) {
    auto plan = plan_put_back(ctx, known, *sound, backups, n, language);
    if (!plan) return fail("Restore error: " + plan.error().message);
    if (plan->refusal) return fail(*plan->refusal);
    if (plan->acted) plans.push_back(std::move(*plan));
  }
  if (plans.empty()) return fail(no_backup_text(language));
  for (const auto& plan : plans)
    if (auto back = apply_put_back(ctx, plan, *sound, backups, nullptr, {}, language); !back)
      return fail("Restore error: " + back.error().message);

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
  auto folder = lock_game_folder(client, normalise(language));
  if (!folder) return std::unexpected(folder.error());
  return install_locked(ctx, client, pack_id, pack_name, bytes, cached_path, all_nations, target_lang,
                        normalise(language));
}

Result<SoundPacksStateStore> restore_default(const Context& ctx, const GameClientInstall& client, UiLanguage language) {
  std::scoped_lock lock(operation_lock());
  auto folder = lock_game_folder(client, normalise(language));
  if (!folder) return std::unexpected(folder.error());
  return restore_locked(ctx, client, normalise(language));
}

Result<SoundPacksStateStore> reinstall_from_cache(const Context& ctx, const GameClientInstall& client,
                                                  UiLanguage language) {
  language = normalise(language);
  std::scoped_lock lock(operation_lock());
  auto folder = lock_game_folder(client, language);
  if (!folder) return std::unexpected(folder.error());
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
  auto folder = lock_game_folder(client, language);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (ec) return fail("Read failed: " + ec.message());
  if (!fs::is_regular_file(status)) return fail(custom_size_text(language));
  const auto size = fs::file_size(file, ec);
  if (ec) return fail("Read failed: " + ec.message());
  if (size > kMaxBankFileSize)
    return fail(text::fill_placeholders(i18n::texts(language).sp_file_too_large,
                                        {size_mb_text(size), size_mb_text(kMaxBankFileSize)}));
  if (size < 64) return fail(custom_size_text(language));
  auto bytes = ctx.ops().read(file);
  if (!bytes) return fail("Read failed: " + bytes.error().message);
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto container = prepare_custom_bank(view, language);
  if (!container) return std::unexpected(container.error());
  // The open dialog leads into the game folder: its own bank is no pack, and must not end
  // up in the cache as one.
  if (const auto sound = game_wwise_sound_dir(client.folder); sound && client.writable) {
    const SoundPacksStateStore store = state_load(ctx);
    const auto it = store.clients.find(client_key(client.folder));
    const ClientSoundState entry = it != store.clients.end() ? it->second : ClientSoundState{};
    KnownBanks known(ctx, store);
    auto own = holds_game_bank(client, *sound, known, entry, {sha256_hex(view), sha256_hex(*container)},
                               choose_languages(client, all_nations, target_lang));
    if (!own) return std::unexpected(own.error());
    if (*own) return fail(game_own_text(language));
  }
  const fs::path cache = soundpacks_cache_dir(ctx);
  (void)ctx.ops().create_dirs(cache);
  const fs::path cached = cache / ("custom_" + sha256_hex(*container).substr(0, 16) + ".bnk.dvpl");
  (void)ctx.ops().write(cached, std::string_view(reinterpret_cast<const char*>(container->data()), container->size()));
  return install_locked(ctx, client, kCustomPackId, custom_display_name(file), *container, cached, all_nations,
                        target_lang, language);
}

std::string custom_display_name(const fs::path& file) {
  // A name that is not valid text is shown escaped; the file keeps its name.
  const std::string name = platform::path_to_display(file.filename());
  if (name.empty()) return "custom.bnk";
  return name;
}

std::optional<fs::path> pick_custom_bank_file(UiLanguage language) {
  language = normalise(language);
  const std::string title(i18n::texts(language).sp_pick_bank_title);
  auto chosen = platform::pick_open_file(
      title, {{"Wwise SoundBank (*.bnk;*.bnk.dvpl)", "*.bnk;*.dvpl"}, {"All files (*.*)", "*.*"}});
  if (!chosen || text::trim(*chosen).empty()) return std::nullopt;
  return platform::path_from_utf8(*chosen);
}

std::string reinstall_done_text(UiLanguage l) {
  l = normalise(l);
  return std::string(i18n::texts(l).sp_reapplied);
}
std::string restore_done_text(UiLanguage l) {
  l = normalise(l);
  return std::string(i18n::texts(l).sp_default_restored);
}
std::string custom_install_done_text(UiLanguage l, std::string_view name) {
  l = normalise(l);
  return text::fill_placeholders(i18n::texts(l).sp_custom_installed, {name});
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
