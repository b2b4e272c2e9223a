#pragma once
// What the program knows of the game's crew-voice banks: the stock banks it kept for each
// language folder of an installation (each by hash, with the time it was taken; none is
// ever dropped), and the banks it wrote into a game itself. The state file and the cache
// may be lost; these two records live in the backup folder and outlast them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "soundpacks/storage.h"

namespace kestrom::soundpacks {

inline constexpr std::string_view kBankContainer = "voiceover_crew.bnk.dvpl";
inline constexpr std::string_view kBankLoose = "voiceover_crew.bnk";

// backups \ lang \ voiceover_crew.bnk.dvpl: the language's current stock backup, the one
// file earlier versions kept and the studio reads.
std::filesystem::path current_backup_path(const std::filesystem::path& backups, std::string_view lang);

// One kept container of a language folder.
struct KeptBank {
  std::filesystem::path file;
  std::string sha256;
  std::int64_t taken_ms = 0;  // milliseconds since 1970
  bool unsure = false;        // kept although a sign called it the program's own
};

// The kept containers of `lang`, oldest first, one per hash: the history files
// lang/history/<ms>_<sha256>[_unsure].bnk.dvpl, and for a folder from before the history
// its single voiceover_crew.bnk.dvpl (timed by its last change). Unreadable entries are
// left out.
std::vector<KeptBank> kept_banks(const std::filesystem::path& backups, std::string_view lang);

// Keeps the game's bank `game` (SHA-256 `hash`) as the newest kept bank of `lang`: copied
// into the history, or the entry of the same hash made the newest (an unsure entry stays
// unsure). A `sure` stock bank also becomes the language's current backup file; an unsure
// one is only ever restored when nothing else is kept. Nothing kept is removed or replaced
// by other bytes. Returns the kept file.
Result<std::filesystem::path> keep_bank(const Context& ctx, const std::filesystem::path& backups, std::string_view lang,
                                        const std::filesystem::path& game, const std::string& hash, bool sure);

// The banks this program wrote into a game (backups \ installed_banks.txt, one SHA-256 a line).
std::filesystem::path written_banks_path(const Context& ctx);
std::set<std::string> written_banks(const Context& ctx);
// Adds `hash` to the list before the bank is written anywhere.
Status note_written_bank(const Context& ctx, const std::string& hash);

// The banks the program found in a game's voice folder that were not its own
// (backups \ seen_banks.txt, one SHA-256 a line).
std::filesystem::path seen_banks_path(const Context& ctx);
Status note_seen_banks(const Context& ctx, const std::set<std::string>& hashes);

// Every stock bank the program knows, of every installation: each kept bank that no sign
// called its own, each kept loose bank, and each bank seen in a voice folder. None of them
// is ever taken for the user's own file or recorded as written.
std::set<std::string> known_stock_banks(const Context& ctx);

// Language folders that held no container when the program first wrote one there
// (backups \ no_stock_folders.txt, "<backup folder>/<lang>" a line): only there may restore
// take the program's bank away without putting a stock one back.
bool had_no_stock_bank(const Context& ctx, const std::filesystem::path& backups, std::string_view lang);
Status note_no_stock_bank(const Context& ctx, const std::filesystem::path& backups, std::string_view lang);

// Fails when a link stands at one of the data folder's fixed temporary names or list
// files, or at one of `more`: checked before an operation changes anything.
Status check_no_links(const Context& ctx, const std::vector<std::filesystem::path>& more = {});

// Which banks are this program's own. Only the written list is sure enough to leave a
// bank unkept: the state, the cache and the catalogue come from elsewhere (a catalogue
// upload, an older version's custom install) and may hold a stock bank.
class KnownBanks {
 public:
  KnownBanks(const Context& ctx, const SoundPacksStateStore& store);
  // Written into a game by this program (never a known stock bank).
  bool written(const std::string& hash) const;
  bool stock(const std::string& hash) const { return stock_.contains(hash); }
  // Written by it, or the installed pack of a state entry that is not the user's own file.
  bool installed_by_us(const std::string& hash) const;
  // Any sign: the above, a state entry, a cache file, a catalogue pack. `hash` is the
  // SHA-256 of the file at `path`.
  bool maybe_ours(const std::filesystem::path& path, const std::string& hash);
  void add_written(const std::string& hash) {
    if (!stock(hash)) written_.insert(hash);
  }

 private:
  bool in_cache(const std::filesystem::path& path, const std::string& hash);
  bool in_catalogue(const std::filesystem::path& path, const std::string& hash);

  const Context& ctx_;
  std::set<std::string> stock_;
  std::set<std::string> written_;
  std::set<std::string> installed_;  // state entries other than the user's own files
  std::set<std::string> custom_;     // the user's own files in the state
  std::map<std::string, std::string> cache_hashes_;  // cache file -> its hash, hashed once
  std::map<std::string, bool> catalogue_hits_;        // bank hash -> listed without its footer
};

// Copies through a temporary file and a rename and, with `expected_hash`, checks the copy:
// the target is either the old file or a verified copy, never a torn one.
Status copy_verified(const Context& ctx, const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string_view expected_hash);

}  // namespace kestrom::soundpacks
