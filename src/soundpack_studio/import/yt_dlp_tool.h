#pragma once
// The yt-dlp tool kept in the program's own tools folder: where it lies, whether it is
// there, its removal, and its download from the release location, accepted only with the
// digest of the published SHA-256 list.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "i18n/language.h"
#include "runtime/runtime.h"
#include "soundpack_studio/job_status.h"

namespace kestrom::studio {

using i18n::UiLanguage;

inline constexpr std::uint64_t kYtDlpMinBytes = 1'000'000;
inline constexpr std::uint64_t kYtDlpMaxBytes = 47'185'920;  // 45 MiB
inline constexpr std::string_view kYtDlpReleaseHost = "github.com";
inline constexpr std::string_view kYtDlpSumsPath = "/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS";
inline constexpr std::string_view kYtDlpSumsSigPath = "/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS.sig";
inline constexpr std::string_view kYtDlpExePath = "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe";

// <local application data>/KestromOverlay/tools ("." for the first when it is unknown);
// computed on every call, never created here.
std::filesystem::path studio_tools_dir();
std::filesystem::path yt_dlp_exe_path();
// A plain file (no folder, no link) larger than 1,000,000 bytes.
bool yt_dlp_is_installed();
bool yt_dlp_exe_exists();
// Succeeds without doing anything when there is no tool file.
Status yt_dlp_delete();

// The lower-case digest the list gives for the file name (ASCII case ignored, leading "*"
// dropped); the first valid line wins.
std::optional<std::string> parse_sha256sums_entry(std::string_view list_text, std::string_view file_name);

// Release redirects are followed only over https to the release host and the hosts it
// serves its assets from, at most five times.
bool yt_dlp_redirect_allowed(std::string_view target);

// The whole download: checksum list, tool, size and digest checks, then the tool moved
// into place. Progress goes to `status`; the result is the installed file's size or the
// user's message. Blocks until it ends.
Result<std::uint64_t> yt_dlp_download(StudioJobStatus& status, UiLanguage language);

// Runs yt_dlp_download on the runtime's blocking pool; `done` is called there once with
// its result (the window turns it into YtDlpDownloadFinished and a repaint).
using YtDlpDownloadDone = std::function<void(Result<std::uint64_t>)>;
void yt_dlp_download_task(const runtime::RuntimeHandle& rt, StudioJobStatusHandle status, UiLanguage language,
                          YtDlpDownloadDone done);

#ifdef KESTROM_TEST_SEAMS
// Tests only: the armored key the checksum list's signature must come from (empty: the
// release's own).
void set_yt_dlp_release_key_for_test(std::string armored_key);
#endif

// The window's texts for the finished download: "✓ yt-dlp module installed (… MB, SHA-256
// verified)!" in its language.
std::string yt_dlp_installed_text(std::uint64_t bytes, UiLanguage language);

}  // namespace kestrom::studio
