#pragma once
// The update's download, verification and swap: one task that fetches the offered
// executable into memory, proves it (SHA-256, Ed25519 trailer, embedded version), writes it
// beside the running executable, swaps the two by renaming and starts the new one with
// "--just-updated". This copy ends only once the new one proved that it runs; every failure
// leaves the old executable in place and is reported.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/result.h"
#include "i18n/language.h"
#include "net/http_client.h"
#include "platform/process/child_process.h"
#include "updater/signed_image.h"
#include "updater/version.h"
#include "kestrom/program_names.h"

namespace kestrom::updater {

inline constexpr std::uint64_t kMaxUpdateBytes = 64ull << 20;
inline constexpr int kRenameAttempts = 10;
inline constexpr std::string_view kOldExecutableName = names::kOldExeName;
inline constexpr std::string_view kJustUpdatedOption = "--just-updated";
// Written beside the executable by the new copy once it runs; it holds the new copy's
// process id.
inline constexpr std::string_view kStartedMarkerName = "KestromOverlay_update_started.flag";
inline constexpr std::chrono::milliseconds kHealthyStartLimit{30000};

// "KestromOverlay_update_<pid>.exe" (names::kUpdateExePrefix)
std::string update_download_file_name(std::uint32_t pid);

// Where the task reports to (the settings window's events in the program).
struct DownloadReport {
  std::function<void(const RemoteVersionInfo&)> info;
  std::function<void(std::uint64_t received, std::uint64_t total, float fraction)> progress;
  std::function<void(const std::string& text)> failed;
};

// The program around the swap. Every function may be empty.
struct RestartPorts {
  std::function<void()> hide_window;
  std::function<void()> remove_tray_icon;
  std::function<void()> release_guard;
  // After a failed start the program is still this copy: the guard, the window and the tray
  // icon come back, so it is neither hidden for good nor open to a second copy.
  std::function<void()> take_guard_again;
  std::function<void()> show_window;
  std::function<void()> restore_tray_icon;
  // Starts the new executable (empty: the platform's detached start, never a shell) and
  // watches it until it proved that it runs.
  std::function<Result<std::unique_ptr<platform::DetachedProcess>>(const std::filesystem::path& exe,
                                                                   const std::vector<std::string>& args)>
      start;
  // Ends this process after the start (empty: at once, with the code).
  std::function<void(int code)> exit;
};

struct DownloadOptions {
  std::optional<PublicKey> key;                       // empty: update_public_key()
  std::optional<std::filesystem::path> executable;    // empty: the running executable
  std::optional<std::uint32_t> process_id;            // empty: this process
  std::string running_version;                        // empty: this build's
  std::optional<std::uint64_t> running_build_ts;      // empty: this build's
  std::shared_ptr<net::HttpClient> client;            // empty: the shared client
  // The renames (empty: platform::rename_file); tests make a file look locked.
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // How long the new copy has to prove that it runs.
  std::chrono::milliseconds healthy_start_limit = kHealthyStartLimit;
};

struct DownloadRequest {
  std::string description_url;
  i18n::UiLanguage language = i18n::UiLanguage::english;
  std::string download_url;
  std::string checksum;  // empty: fetch the description first
};

// The new copy's proof that it runs, called by a copy started with "--just-updated" once it
// holds the guard and its threads and windows are up: the copy that started it waits for
// this marker (naming this process) before it ends. `executable` and `pid` default to this
// process's own.
Status signal_healthy_start(std::optional<std::filesystem::path> executable = std::nullopt,
                            std::optional<std::uint32_t> pid = std::nullopt);

// Returns after a reported failure; after a successful start it ends the process through
// ports.exit (and returns only when that returns, as in tests).
asio::awaitable<void> update_download_apply_task(DownloadRequest request, DownloadReport report, RestartPorts ports,
                                                 DownloadOptions options = {});

}  // namespace kestrom::updater
