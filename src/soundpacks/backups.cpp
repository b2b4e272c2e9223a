/*
 * Keeps verified copies of bank files per client and language, and answers whether a given bank is
 * one this program put in place. keep_bank files a bank in a history folder under its time and
 * hash, then refreshes a single current copy beside that folder. Plain text lists next to the
 * backups record hashes that were written or seen, and folders without a stock bank. KnownBanks
 * reads the backups, the lists and the stored state once when it is built, then adds cache and
 * catalogue lookups on demand. Files are replaced through a temporary name and a rename, so a
 * failed write leaves the old file in place.
 */
#include "soundpacks/backups.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "common/files/file_sync.h"
#include "soundpacks/digest.h"
#include "soundpacks/install.h"

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHistory = "history";
constexpr std::string_view kSuffix = ".bnk.dvpl";

// Lower-case digits only. The same test filters history names and the lines of the hash lists, so
// an upper-case hash would be ignored in both.
bool is_hex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

fs::path lang_dir(const fs::path& backups, std::string_view lang) { return backups / fs::path(std::string(lang)); }
fs::path history_dir(const fs::path& backups, std::string_view lang) {
  return lang_dir(backups, lang) / fs::path(std::string(kHistory));
}

constexpr std::string_view kUnsure = "_unsure";

std::string history_name(std::int64_t taken_ms, const std::string& hash, bool unsure) {
  char digits[24];
  // Sixteen digits with leading zeros make names sort by time: 1700000000000 becomes
  // "0001700000000000". The buffer holds the longest 64-bit value with its sign and terminator.
  std::snprintf(digits, sizeof digits, "%016lld", static_cast<long long>(taken_ms));
  return std::string(digits) + "_" + hash + (unsure ? std::string(kUnsure) : std::string()) + std::string(kSuffix);
}

// "<ms>_<sha256>[_unsure].bnk.dvpl"; anything else in the folder (a temporary copy) is not
// a kept bank.
std::optional<KeptBank> parse_history_name(const fs::path& file) {
  const std::string name = file.filename().string();
  if (!name.ends_with(kSuffix)) return std::nullopt;
  std::string_view stem = std::string_view(name).substr(0, name.size() - kSuffix.size());
  const bool unsure = stem.ends_with(kUnsure);
  // The mark has to go before the hash is cut out; otherwise the hash part would be 71 characters
  // long and fail is_hex64.
  if (unsure) stem.remove_suffix(kUnsure.size());
  const auto cut = stem.find('_');
  // At most 18 digits are let through, so std::stoll below can't overflow and throw.
  if (cut == std::string_view::npos || cut == 0 || cut > 18) return std::nullopt;
  const std::string_view digits = stem.substr(0, cut);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const std::string_view hash = stem.substr(cut + 1);
  if (!is_hex64(hash)) return std::nullopt;
  return KeptBank{file, std::string(hash), std::stoll(std::string(digits)), unsure};
}

std::int64_t modified_ms(const fs::path& file) {
  std::error_code ec;
  const auto t = fs::last_write_time(file, ec);
  // An unreadable time becomes 0, which sorts that bank as the oldest rather than dropping it.
  if (ec) return 0;
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

std::int64_t now_ms(const Context& ctx) {
  // A clock supplied by the context takes precedence over the system clock.
  if (ctx.now_ms) return ctx.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

fs::path current_backup_path(const fs::path& backups, std::string_view lang) {
  return lang_dir(backups, lang) / fs::path(std::string(kBankContainer));
}

// Returns the kept banks oldest first, with each hash once. keep_bank relies on both: it takes the
// last entry as the newest and expects at most one match for a hash. A missing history folder sets
// `ec`, so the loop is skipped and only the current file can count.
std::vector<KeptBank> kept_banks(const fs::path& backups, std::string_view lang) {
  std::vector<KeptBank> all;
  std::error_code ec;
  fs::directory_iterator it(history_dir(backups, lang), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_link_at(it->path()) || !is_file_at(it->path())) continue;
    if (auto kept = parse_history_name(it->path())) all.push_back(std::move(*kept));
  }
  // The single file of earlier versions counts unless the history holds its bytes.
  const fs::path current = current_backup_path(backups, lang);
  if (!is_link_at(current) && is_file_at(current)) {
    if (auto h = file_sha256_hex(current)) {
      // After keep_bank has run, the current file usually repeats a history entry, so its bytes
      // are compared by hash to avoid counting it twice.
      const bool in_history = std::any_of(all.begin(), all.end(), [&](const KeptBank& k) { return k.sha256 == *h; });
      if (!in_history) all.push_back(KeptBank{current, *h, modified_ms(current)});
    }
  }
  std::sort(all.begin(), all.end(), [](const KeptBank& a, const KeptBank& b) {
    return a.taken_ms != b.taken_ms ? a.taken_ms < b.taken_ms : a.file < b.file;
  });
  // One per hash: the newest.
  std::vector<KeptBank> out;
  // Walking from the newest end makes the first sighting of a hash the one that stays. With A at
  // 1, B at 2 and A at 3, this collects A3, B2, and the reverse below gives B2, A3.
  for (auto i = all.rbegin(); i != all.rend(); ++i)
    if (std::none_of(out.begin(), out.end(), [&](const KeptBank& k) { return k.sha256 == i->sha256; })) out.push_back(*i);
  std::reverse(out.begin(), out.end());
  return out;
}

// Makes the bank with `hash` the newest kept one and returns its history file. There are three
// cases: an unknown hash is copied in from `game`, an older kept one is renamed to a new time, and
// the newest one stays as it is. `sure` only matters for an unknown hash; a bank already kept
// retains its own mark.
Result<fs::path> keep_bank(const Context& ctx, const fs::path& backups, std::string_view lang, const fs::path& game,
                           const std::string& hash, bool sure) {
  auto& ops = ctx.ops();
  const fs::path history = history_dir(backups, lang);
  const fs::path current = current_backup_path(backups, lang);
  if (auto made = ops.create_dirs(history); !made) return std::unexpected(made.error());
  std::vector<KeptBank> kept = kept_banks(backups, lang);
  // A folder of an earlier version: its one backup joins the history first, with its time.
  for (auto& k : kept) {
    if (k.file != current) continue;
    const fs::path moved = history / history_name(k.taken_ms, k.sha256, false);
    if (auto copied = copy_verified(ctx, current, moved, k.sha256); !copied) return std::unexpected(copied.error());
    // From here on each entry lies in the history. Without this, the rename below could take the
    // current file away instead of a history file.
    k.file = moved;
  }
  const std::int64_t newest = kept.empty() ? 0 : kept.back().taken_ms;
  // Times strictly increase even when the clock has gone back: with the newest at 5000 and a clock
  // of 4000, the new bank gets 5001. Otherwise it could sort below an older bank and not count as
  // the newest.
  const std::int64_t taken = std::max(now_ms(ctx), newest + 1);
  fs::path kept_file;
  bool unsure = !sure;
  const auto same = std::find_if(kept.begin(), kept.end(), [&](const KeptBank& k) { return k.sha256 == hash; });
  if (same == kept.end()) {
    kept_file = history / history_name(taken, hash, unsure);
    if (auto copied = copy_verified(ctx, game, kept_file, hash); !copied) return std::unexpected(copied.error());
  } else if (same + 1 != kept.end()) {
    // The game holds an older bank again: it becomes the newest.
    unsure = same->unsure;
    kept_file = history / history_name(taken, hash, unsure);
    if (auto moved = ops.rename(same->file, kept_file); !moved) return std::unexpected(moved.error());
  } else {
    unsure = same->unsure;
    kept_file = same->file;
  }
  // The current copy is only refreshed for a bank that isn't marked unsure, and only when its
  // bytes differ. A missing or unreadable current file yields "" and is therefore written. This
  // comes last, so the history already holds the bank if this copy fails.
  if (!unsure && file_sha256_hex(current).value_or("") != hash)
    if (auto copied = copy_verified(ctx, kept_file, current, hash); !copied) return std::unexpected(copied.error());
  return kept_file;
}

fs::path written_banks_path(const Context& ctx) { return ctx.data_dir / "backups" / "installed_banks.txt"; }

namespace {

Status link_at(const fs::path& path) {
  return fail(path.string() + " is a link; nothing was written or read through it", kLinkAtNameCode);
}


// Returns the lines that pass `keep`, without duplicates and in sorted order. A missing file is an
// empty set, a trailing carriage return is dropped, and the last line needs no newline.
std::set<std::string> read_lines(const Context& ctx, const fs::path& path, bool (*keep)(std::string_view)) {
  std::set<std::string> out;
  if (!is_file_at(path)) return out;
  auto text = ctx.ops().read(path);
  if (!text) return out;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line = std::string_view(*text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (keep(line)) out.insert(std::string(line));
    start = end + 1;
  }
  return out;
}

// Adds lines to a list file, replaced whole through a temporary file.
Status add_lines(const Context& ctx, const fs::path& path, bool (*keep)(std::string_view),
                 const std::set<std::string>& lines) {
  if (is_link_at(path)) return link_at(path);
  std::set<std::string> all = read_lines(ctx, path, keep);
  const std::size_t before = all.size();
  // `keep` filters only what is read back, not what is added here. Callers must pass lines that
  // satisfy it, or the line is written and then ignored by the next read.
  all.insert(lines.begin(), lines.end());
  // The set grows only when something is new, so repeating a known line does no write.
  if (all.size() == before) return {};
  std::string text;
  for (const auto& h : all) text += h + "\n";
  auto& ops = ctx.ops();
  if (auto made = ops.create_dirs(path.parent_path()); !made) return made;
  fs::path temp = path;
  temp += ".tmp";
  if (auto w = ops.create_new(temp, text); !w) {
    (void)ops.remove(temp);
    return w;
  }
  if (auto r = ops.rename(temp, path); !r) {
    (void)ops.remove(temp);
    return r;
  }
  return {};
}

// Accepts "name/lang": there must be text before the first slash, and everything after it must be
// a usable language folder name.
bool is_folder_line(std::string_view line) {
  const auto cut = line.find('/');
  return cut != std::string_view::npos && cut > 0 && is_usable_lang_folder(line.substr(cut + 1));
}

// Only the last component of `backups` identifies the client. The path must not end in a
// separator, since the name would then be empty and is_folder_line would reject the line on
// reading.
std::string folder_line(const fs::path& backups, std::string_view lang) {
  return backups.filename().string() + "/" + std::string(lang);
}

}  // namespace

std::set<std::string> written_banks(const Context& ctx) { return read_lines(ctx, written_banks_path(ctx), is_hex64); }

fs::path no_stock_folders_path(const Context& ctx) { return ctx.data_dir / "backups" / "no_stock_folders.txt"; }

// Looks for links at the names this code is about to use, including the temporary ones, and fails
// on the first it finds. The caller's own paths in `more` are tested first. A new list file has to
// be added here to be covered.
Status check_no_links(const Context& ctx, const std::vector<fs::path>& more) {
  std::vector<fs::path> names = more;
  for (const fs::path& list : {written_banks_path(ctx), seen_banks_path(ctx), no_stock_folders_path(ctx)}) {
    names.push_back(list);
    fs::path temp = list;
    temp += ".tmp";
    names.push_back(temp);
  }
  fs::path state_temp = state_file_path(ctx);
  // replace_extension supplies the dot itself, so "state.json" becomes "state.json.tmp".
  state_temp.replace_extension("json.tmp");
  names.push_back(state_temp);
  names.push_back(ctx.data_dir / "state.json.bad");
  for (const auto& n : names)
    if (is_link_at(n)) return link_at(n);
  return {};
}

Status note_written_bank(const Context& ctx, const std::string& hash) {
  return add_lines(ctx, written_banks_path(ctx), is_hex64, {hash});
}

fs::path seen_banks_path(const Context& ctx) { return ctx.data_dir / "backups" / "seen_banks.txt"; }

Status note_seen_banks(const Context& ctx, const std::set<std::string>& hashes) {
  if (hashes.empty()) return {};
  return add_lines(ctx, seen_banks_path(ctx), is_hex64, hashes);
}

// Collects the hashes regarded as stock from three sources: the seen list, the kept banks of every
// client and language not marked unsure, and the loose bank files beside them. It hashes files on
// disk, so KnownBanks calls it once and keeps the result.
std::set<std::string> known_stock_banks(const Context& ctx) {
  std::set<std::string> out = read_lines(ctx, seen_banks_path(ctx), is_hex64);
  std::error_code ec;
  fs::directory_iterator clients(ctx.data_dir / "backups", ec);
  for (; !ec && clients != fs::directory_iterator(); clients.increment(ec)) {
    // The text lists live in this same folder, and this test passes over them.
    if (!is_folder_at(clients->path())) continue;
    // A separate error code means that a client folder that can't be listed ends only its own
    // walk, and the other clients are still read.
    std::error_code lang_ec;
    fs::directory_iterator langs(clients->path(), lang_ec);
    for (; !lang_ec && langs != fs::directory_iterator(); langs.increment(lang_ec)) {
      if (!is_folder_at(langs->path())) continue;
      const std::string lang = langs->path().filename().string();
      for (const auto& k : kept_banks(clients->path(), lang))
        if (!k.unsure) out.insert(k.sha256);
      if (auto loose = file_sha256_hex(langs->path() / fs::path(std::string(kBankLoose)))) out.insert(*loose);
    }
  }
  return out;
}

// Finds what note_no_stock_bank stored. Both build the line through folder_line, so the two must
// keep using the same form.
bool had_no_stock_bank(const Context& ctx, const fs::path& backups, std::string_view lang) {
  return read_lines(ctx, no_stock_folders_path(ctx), is_folder_line).contains(folder_line(backups, lang));
}

Status note_no_stock_bank(const Context& ctx, const fs::path& backups, std::string_view lang) {
  return add_lines(ctx, no_stock_folders_path(ctx), is_folder_line, {folder_line(backups, lang)});
}

KnownBanks::KnownBanks(const Context& ctx, const SoundPacksStateStore& store)
    : ctx_(ctx), stock_(known_stock_banks(ctx)), written_(written_banks(ctx)) {
  // A stock bank on the written list came from an earlier version that took a copy of it
  // for the user's own file: it is stock.
  for (const auto& h : stock_) written_.erase(h);
  for (const auto& [key, e] : store.clients) {
    // Clients with no recorded hash, or whose installed bank is stock, add nothing. The others are
    // split by pack id, because a custom pack's hash is weaker evidence than a listed one.
    if (e.installed_sha256.empty() || stock_.contains(e.installed_sha256)) continue;
    if (e.installed_pack_id == kCustomPackId) custom_.insert(e.installed_sha256);
    else installed_.insert(e.installed_sha256);
  }
}

bool KnownBanks::written(const std::string& hash) const { return written_.contains(hash); }

// A hash known only from a custom pack is not included here; maybe_ours does count it.
bool KnownBanks::installed_by_us(const std::string& hash) const {
  return written_.contains(hash) || installed_.contains(hash);
}

// The wider question: could this file come from this program? Stock is ruled out first. The tests
// then run from cheap to costly and stop at the first hit: set lookups, then hashing cache files,
// then reading the file itself for the catalogue.
bool KnownBanks::maybe_ours(const fs::path& path, const std::string& hash) {
  if (stock(hash)) return false;
  return installed_by_us(hash) || custom_.contains(hash) || in_cache(path, hash) || in_catalogue(path, hash);
}

// Only cache files of the same size are hashed, each at most once.
bool KnownBanks::in_cache(const fs::path& path, const std::string& hash) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return false;
  fs::directory_iterator it(soundpacks_cache_dir(ctx_), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code size_ec;
    if (!is_file_at(it->path()) || fs::file_size(it->path(), size_ec) != size || size_ec) continue;
    // Results are remembered by path for the life of the object, so a cache file that changes
    // later keeps its first hash. An unreadable one is stored as "", which matches no real hash.
    auto [slot, fresh] = cache_hashes_.try_emplace(it->path().string());
    if (fresh) slot->second = file_sha256_hex(it->path()).value_or("");
    if (slot->second == hash) return true;
  }
  return false;
}

// The catalogue lists a pack by the hash of its file, which may be the bank without the
// container's 20-byte footer.
bool KnownBanks::in_catalogue(const fs::path& path, const std::string& hash) {
  if (!ctx_.catalogue || ctx_.catalogue->empty()) return false;
  if (ctx_.catalogue->contains(hash)) return true;
  // The slot starts as false, so a file that can't be read or has 20 bytes or fewer is remembered
  // as no match for this hash and isn't tried again.
  auto [slot, fresh] = catalogue_hits_.try_emplace(hash, false);
  if (!fresh) return slot->second;
  auto bytes = ctx_.ops().read(path);
  if (!bytes || bytes->size() <= 20) return false;
  slot->second = ctx_.catalogue->contains(sha256_hex(std::string_view(*bytes).substr(0, bytes->size() - 20)));
  return slot->second;
}

// Copies to "<to>.tmp", checks the hash of that copy, and only then renames it over `to`. Until
// the rename the old target is untouched, and on a failure the temporary file is removed. An empty
// `expected_hash` skips the check.
Status copy_verified(const Context& ctx, const fs::path& from, const fs::path& to, std::string_view expected_hash) {
  auto& ops = ctx.ops();
  // A link at a backup's name would be replaced by the rename, but it would also have
  // stood for a kept bank: refused, like one at the temporary name.
  if (is_link_at(to)) return link_at(to);
  fs::path temp = to;
  temp += ".tmp";
  if (auto c = ops.copy(from, temp); !c) {
    (void)ops.remove(temp);
    return c;
  }
  if (!expected_hash.empty()) {
    // The copy is hashed, not the source, so a source that changed or a write that went wrong is
    // noticed before the target is replaced.
    const auto got = file_sha256_hex(temp);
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

}  // namespace kestrom::soundpacks
