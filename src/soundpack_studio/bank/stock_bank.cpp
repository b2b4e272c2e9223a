/*
 * Tries language folders under the backup root and then under the game's sound folder, and picks a
 * bank by comparing its media ids with those in the game's sound index. Files that are missing,
 * unreadable or without a valid footer are passed over, so the search fails only when no place
 * holds a usable bank. The cached form adds the event media map and keeps the last success and the
 * last failure in a cache the caller owns.
 */
#include "soundpack_studio/bank/stock_bank.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "common/files/atomic_file.h"  // read_file
#include "common/text/text.h"
#include "i18n/texts.h"
#include "soundpack_studio/bytes.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/storage.h"

namespace kestrom::studio {

namespace fs = std::filesystem;

using bytes::le32;

namespace {

// Used for both the search and the cache key, so " RU " and "ru" give the same folder and the same
// key.
std::string normal_language(std::string_view target) { return text::ascii_lower(text::trim(target)); }

// The order is the preference: target, fixed fallbacks, then the client's own languages, without
// repeats. Target "EN" with client languages "en" and "de" gives en, ru, uk, de. An empty target
// adds nothing.
std::vector<std::string> candidates(const soundpacks::GameClientInstall& client, std::string_view target) {
  std::vector<std::string> list;
  auto add = [&](std::string s) {
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(std::move(s));
  };
  if (auto t = normal_language(target); !t.empty()) add(t);
  for (const char* l : {"ru", "uk", "en"}) add(l);
  for (const auto& l : client.voice_languages) add(l);
  return list;
}

// Any problem gives an empty result, so the caller simply goes on to the next place. The
// error_code form of status keeps a missing path from throwing.
std::optional<std::vector<std::uint8_t>> read_valid(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(p, ec))) return std::nullopt;
  auto read = read_file(p);
  if (!read) return std::nullopt;
  std::vector<std::uint8_t> bytes(read->begin(), read->end());
  if (!soundpacks::dvpl_footer_valid(bytes)) return std::nullopt;
  return bytes;
}

std::string not_found_text(UiLanguage language) {
  return std::string(i18n::texts(language).studio_base_stock_voiceover_crew);
}

}  // namespace

// Unpacks the container first, then walks the chunks up to the first DIDX. An empty DIDX gives an
// empty list, which differs from no result.
std::optional<std::vector<std::uint32_t>> studio_bank_media_ids(std::span<const std::uint8_t> container) {
  auto bank = soundpacks::dvpl_unpack(container);
  if (!bank) return std::nullopt;
  const std::vector<std::uint8_t>& b = *bank;
  std::size_t pos = 0;
  while (b.size() - pos >= 8) {
    const std::uint32_t size = le32(b.data() + pos + 4);
    // The loop condition guarantees 8 bytes after `pos`, so the subtraction cannot wrap.
    if (size > b.size() - pos - 8) return std::nullopt;
    if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos) + 4, "DIDX")) {
      std::vector<std::uint32_t> ids;
      for (std::size_t e = 0; e + 12 <= size; e += 12) ids.push_back(le32(b.data() + pos + 8 + e));
      return ids;
    }
    pos += 8 + size;
  }
  return std::nullopt;
}

Result<StockBankEntry> studio_locate_stock_bank(const fs::path& data_dir, const soundpacks::GameClientInstall& client,
                                                std::string_view target_language, UiLanguage language) {
  const auto sound = soundpacks::game_wwise_sound_dir(client.folder);
  if (!sound) return fail("WwiseSound folder not found");
  // The sound packs' own rule, so the studio finds the backup their install made.
  soundpacks::Context ctx;
  ctx.data_dir = data_dir;
  const fs::path backups = soundpacks::backup_dir(ctx, client.folder);
  const std::vector<std::string> langs = candidates(client, target_language);

  // After a game update a backup can be older than the game's bank: a bank whose media
  // are the ones the index names wins; otherwise the first valid place, backups first.
  std::optional<SbInfoRoot> index;
  // The index is optional: without it no bank can match, and the first valid one is taken.
  if (auto t = studio_read_sound_index_text(client.folder))
    if (auto r = studio_parse_sound_index(*t)) index = std::move(*r);
  auto matches_index = [&](const std::string& lang, std::span<const std::uint8_t> bytes) {
    if (!index) return false;
    auto map = studio_event_media_map_from(*index, lang);
    // An empty map would pass the loops below without a single comparison, so it counts as no
    // match.
    if (!map || map->empty()) return false;
    const auto ids = studio_bank_media_ids(bytes);
    if (!ids) return false;
    const std::unordered_set<std::uint32_t> have(ids->begin(), ids->end());
    // The bank may hold more than the index names, but not less: for ids 10 and 11, a bank with
    // 10, 11 and 12 matches and one with only 10 does not.
    for (const auto& [event, refs] : *map)
      for (const auto& r : refs)
        if (!have.contains(r.media_id)) return false;
    return true;
  };

  std::optional<StockBankEntry> first;
  // The root is the outer loop, so backups in all candidate languages are tried before the game's
  // folder.
  for (const fs::path* root : {&backups, &*sound}) {
    for (const auto& lang : langs) {
      auto bytes = read_valid(*root / fs::path(lang) / "voiceover_crew.bnk.dvpl");
      if (!bytes) continue;
      if (matches_index(lang, *bytes)) return StockBankEntry{lang, std::move(*bytes)};
      // Only the earliest valid bank is kept, for the case that none matches.
      if (!first) first = StockBankEntry{lang, std::move(*bytes)};
    }
  }
  if (first) return std::move(*first);
  return fail(not_found_text(language));
}

Result<StockBankEntry> studio_locate_stock_bank(const soundpacks::GameClientInstall& client,
                                                std::string_view target_language, UiLanguage language) {
  return studio_locate_stock_bank(soundpacks::soundpacks_data_dir(), client, target_language, language);
}

// The returned pointer leads into `cache.entry` and holds only until that entry is replaced.
// `data_dir` is not part of the key, so a cache belongs to one storage folder.
Result<const StockBankCache::Entry*> studio_stock_bank_cached(const fs::path& data_dir,
                                                              const soundpacks::GameClientInstall& client,
                                                              std::string_view target_language, UiLanguage language,
                                                              StockBankCache& cache) {
  const std::string key = soundpacks::path_trim_trailing_separators(client.folder) + "|" + normal_language(target_language);
  if (cache.entry && cache.entry->key == key) return &*cache.entry;
  // The message is in the interface language, so a failure is remembered per language; the bank
  // itself does not depend on it.
  const std::string failure_key = key + "|" + std::to_string(static_cast<int>(language));
  if (cache.failure && cache.failure->key == failure_key) return fail(cache.failure->message);
  // Leaves `cache.entry` alone, so an earlier success under another key can still be served.
  auto remember = [&](const Error& e) {
    cache.failure = StockBankCache::Failure{failure_key, e.message};
    return std::unexpected(e);
  };
  auto bank = studio_locate_stock_bank(data_dir, client, target_language, language);
  if (!bank) return remember(bank.error());
  auto media = studio_read_event_media_map(client.folder, bank->language);
  if (!media) return remember(media.error());
  cache.failure.reset();
  // Stored only once both the bank and its map were read, so an entry is never half filled.
  cache.entry = StockBankCache::Entry{key, std::move(*bank), std::move(*media)};
  return &*cache.entry;
}

}  // namespace kestrom::studio
