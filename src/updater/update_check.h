#pragma once
// Asks the maker's web server for the update description and decides whether the offered
// build applies to the running one.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "i18n/language.h"
#include "updater/version.h"

namespace kestrom::updater {

struct NoUpdate {};
struct Failed {
  std::string text;  // user-visible, in the language of the check
};
struct UpdateAvailable {
  RemoteVersionInfo info;
};
using CheckResult = std::variant<NoUpdate, Failed, UpdateAvailable>;

// The decision alone, against the running executable. Failed carries the integrity text
// of `language`.
CheckResult updater_check(const RemoteVersionInfo& info, i18n::UiLanguage language = i18n::current_language());
// The same against the given executable file (none: its digest cannot be taken).
CheckResult updater_check_against(const RemoteVersionInfo& info, const std::optional<std::filesystem::path>& exe,
                                  i18n::UiLanguage language);

// One check: GET of the trimmed address with the shared client, then the decision. The
// last accepted description is kept for the process, so a 304 answer repeats its decision.
asio::awaitable<CheckResult> updater_fetch_version_info(std::string url, i18n::UiLanguage language);

// Lower-case hexadecimal SHA-256 of a file, read in 64 KiB blocks; none when unreadable.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& file);
std::string sha256_hex(std::string_view bytes);

#ifdef KESTROM_TEST_SEAMS
// Tests only: forgets the remembered description.
void reset_update_check_state_for_test();
#endif

}  // namespace kestrom::updater
