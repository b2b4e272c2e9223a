#pragma once
// Changes of the game's crew-voice bank: install with backups, restore of the stock
// banks, reinstall from the cache and the install of a bank file the user chose. Every
// operation refuses while the game runs, runs one at a time in the process, and leaves the
// game's voice files as they were (or stock) when it fails.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "i18n/language.h"
#include "soundpacks/discovery.h"
#include "soundpacks/storage.h"

namespace kestrom::soundpacks {

using i18n::UiLanguage;

inline constexpr std::string_view kCustomPackId = "__custom__";
inline constexpr std::string_view kStudioPackId = "__studio__";
// The lock file in the game's sound folder held while a change of its banks runs.
inline constexpr std::string_view kInstallLockName = "kestrom_soundpack.lock";

// Success when no game process runs; else the "close the game" message.
Status ensure_game_closed(const Context& ctx, UiLanguage language);

Result<SoundPacksStateStore> install_bank(const Context& ctx, const GameClientInstall& client, std::string_view pack_id,
                                          std::string_view pack_name, std::span<const std::uint8_t> bytes,
                                          const std::optional<std::filesystem::path>& cached_path, bool all_nations,
                                          std::string_view target_lang, UiLanguage language);

Result<SoundPacksStateStore> restore_default(const Context& ctx, const GameClientInstall& client, UiLanguage language);

Result<SoundPacksStateStore> reinstall_from_cache(const Context& ctx, const GameClientInstall& client,
                                                  UiLanguage language);

Result<SoundPacksStateStore> install_custom_file(const Context& ctx, const GameClientInstall& client,
                                                 const std::filesystem::path& file, bool all_nations,
                                                 std::string_view target_lang, UiLanguage language);

// The open-file dialog for a bank file; none on cancel or a blank choice.
std::optional<std::filesystem::path> pick_custom_bank_file(UiLanguage language);

// The success texts of the worker jobs.
std::string reinstall_done_text(UiLanguage language);
std::string restore_done_text(UiLanguage language);
std::string custom_install_done_text(UiLanguage language, std::string_view display_name);

// The display name of a chosen file: its file name, with what is not valid text escaped;
// "custom.bnk" for an empty one.
std::string custom_display_name(const std::filesystem::path& file);

// 1..16 ASCII letters, digits, '-' and '_'.
bool is_usable_lang_folder(std::string_view name);

// The worker jobs' end: one result (the new store and its success text, or the message).
struct OperationOutcome {
  std::optional<SoundPacksStateStore> store;  // present on success
  std::string message;                        // the success text or the error message
};
using OperationDone = std::function<void(OperationOutcome)>;

// Bodies of the short-lived worker threads; each reports once through `done`.
void run_reinstall_job(const Context& ctx, GameClientInstall client, UiLanguage language, const OperationDone& done);
void run_restore_job(const Context& ctx, GameClientInstall client, UiLanguage language, const OperationDone& done);
void run_custom_install_job(const Context& ctx, GameClientInstall client, std::filesystem::path file,
                            bool all_nations, std::string target_lang, UiLanguage language,
                            const OperationDone& done);

}  // namespace kestrom::soundpacks
