#pragma once
// Finding the game's stock crew-voice bank for a game installation and language: the
// sound-pack backup first (an installed pack has replaced the game's own), then the game.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/language.h"
#include "soundpack_studio/sound_index.h"
#include "soundpacks/discovery.h"

namespace kestrom::studio {

using i18n::UiLanguage;

struct StockBankEntry {
  std::string language;             // the language folder it was found in
  std::vector<std::uint8_t> bytes;  // the whole DVPL container
};

struct StockBankCache {
  struct Entry {
    std::string key;
    StockBankEntry bank;
    EventMediaMap media;
  };
  std::optional<Entry> entry;
  // The last lookup that failed: the window asks every frame, and reading real-sized banks
  // takes most of a second, so the same installation and language is not tried again until
  // the failure is forgotten (the user refreshes the installations) or another is asked for.
  struct Failure {
    std::string key;
    std::string message;
  };
  std::optional<Failure> failure;
  void forget_failure() { failure.reset(); }
};

// The media ids the bank's DIDX names; none when the container or bank cannot be read.
std::optional<std::vector<std::uint32_t>> studio_bank_media_ids(std::span<const std::uint8_t> container);

// `data_dir` is the sound-pack storage folder (its "backups" hold the stock banks).
Result<StockBankEntry> studio_locate_stock_bank(const std::filesystem::path& data_dir,
                                                const soundpacks::GameClientInstall& client,
                                                std::string_view target_language, UiLanguage language);
Result<StockBankEntry> studio_locate_stock_bank(const soundpacks::GameClientInstall& client,
                                                std::string_view target_language, UiLanguage language);

Result<const StockBankCache::Entry*> studio_stock_bank_cached(const std::filesystem::path& data_dir,
                                                              const soundpacks::GameClientInstall& client,
                                                              std::string_view target_language, UiLanguage language,
                                                              StockBankCache& cache);

}  // namespace kestrom::studio
