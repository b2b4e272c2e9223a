#include "updater/update_download.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common/files/atomic_file.h"
#include "common/log.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "net/url_rules.h"
#include "platform/process/child_process.h"
#include "platform/files/file_swap.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "platform/trust/sha256.h"
#include "updater/update_check.h"
#include "kestrom/program_names.h"

// Asio's coroutine frames come from its recycling allocator and go back through the frame's
// own operator delete; once both are inlined g++ 12 takes that pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestrom::updater {

namespace fs = std::filesystem;

std::string update_download_file_name(std::uint32_t pid) {
  return std::string(names::kUpdateExePrefix) + std::to_string(pid) + ".exe";
}

namespace {

// What the body reader saw; written on the transfer's thread, read after it ended.
struct BodyReader {
  std::string bytes;
  platform::Sha256 digest;
  std::uint64_t total = 0;
  bool started = false;
  bool too_large = false;
};

void call(const std::function<void()>& f) {
  if (f) f();
}

asio::awaitable<void> wait_ms(int ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(ms));
  asio::awaitable<void> waited = timer.async_wait(asio::use_awaitable);
  co_await std::move(waited);
}

enum class StartProof { proved, ended, timed_out };

// True when the marker names `pid`: one left by another process proves nothing.
bool marker_names(const fs::path& marker, std::uint32_t pid) {
  std::error_code ec;
  if (!fs::is_regular_file(marker, ec)) return false;
  auto text = read_file(marker);
  return text && text::trim(*text) == std::to_string(pid);
}

constexpr int kProofPollMs = 50;

// Waits (on timers) until the new copy writes its marker, ends, or runs out of time.
asio::awaitable<StartProof> await_start_proof(platform::DetachedProcess& started, fs::path marker,
                                              std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (marker_names(marker, started.pid())) co_return StartProof::proved;
    if (started.wait(std::chrono::milliseconds(0))) {
      // It may have written the marker just before it ended.
      co_return marker_names(marker, started.pid()) ? StartProof::proved : StartProof::ended;
    }
    if (std::chrono::steady_clock::now() >= end) co_return StartProof::timed_out;
    asio::awaitable<void> pause = wait_ms(kProofPollMs);
    co_await std::move(pause);
  }
}

// A copy that hangs is ended: it holds the new file (and perhaps the guard) while it runs.
asio::awaitable<void> end_copy(platform::DetachedProcess& started) {
  if (started.wait(std::chrono::milliseconds(0))) co_return;
  started.kill();
  for (int waited = 0; waited < 10000 && !started.wait(std::chrono::milliseconds(0)); waited += kProofPollMs) {
    asio::awaitable<void> pause = wait_ms(kProofPollMs);
    co_await std::move(pause);
  }
}

using RenameFn = std::function<Status(const fs::path& from, const fs::path& to)>;

// Puts the old executable back over the new one (a copy that just ended may hold its file
// for a moment).
asio::awaitable<bool> put_old_back(RenameFn rename, fs::path old, fs::path exe) {
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    if (rename(old, exe)) co_return true;
    if (attempt < kRenameAttempts) {
      asio::awaitable<void> pause = wait_ms(60);
      co_await std::move(pause);
    }
  }
  co_return false;
}

}  // namespace

Status signal_healthy_start(std::optional<fs::path> executable, std::optional<std::uint32_t> pid) {
  const std::optional<fs::path> exe = executable ? executable : platform::executable_path();
  if (!exe || exe->empty()) return fail("the running executable's path is not known");
  const fs::path folder = exe->has_parent_path() ? exe->parent_path() : fs::path(".");
  const std::uint32_t id = pid ? *pid : platform::current_process_id();
  // Renamed into place whole: the waiting copy never reads half of it.
  auto written = write_file_atomic(folder / std::string(kStartedMarkerName), std::to_string(id) + "\n");
  if (!written) return std::unexpected(written.error());
  return {};
}

asio::awaitable<void> update_download_apply_task(DownloadRequest request, DownloadReport report, RestartPorts ports,
                                                 DownloadOptions options) {
  const i18n::Texts& texts = i18n::texts_for(request.language);
  auto report_failure = [&](std::string_view text) {
    log::warn("update: " + std::string(text));
    if (report.failed) report.failed(std::string(text));
  };
  auto rename = [&](const fs::path& from, const fs::path& to) -> Status {
    return options.rename ? options.rename(from, to) : platform::rename_file(from, to);
  };

  // 1. Without a checksum the description comes first.
  std::string download_url = request.download_url;
  std::string checksum = std::string(text::trim(request.checksum));
  if (checksum.empty()) {
    asio::awaitable<CheckResult> check = updater_fetch_version_info(request.description_url, request.language);
    CheckResult fetched = co_await std::move(check);
    if (const auto* failed = std::get_if<Failed>(&fetched)) {
      report_failure(failed->text);
      co_return;
    }
    const auto* offered = std::get_if<UpdateAvailable>(&fetched);
    if (!offered || text::trim(offered->info.checksum_sha256).empty()) {
      report_failure(texts.upd_err_integrity);
      co_return;
    }
    if (report.info) report.info(offered->info);
    download_url = offered->info.download_url;
    checksum = offered->info.checksum_sha256;
  }
  // 2.-3.
  if (!net::url_is_allowed(download_url)) {
    report_failure(texts.upd_err_download);
    co_return;
  }
  checksum = text::ascii_lower(text::trim(checksum));
  if (checksum.empty()) {
    report_failure(texts.upd_err_integrity);
    co_return;
  }
  // 4.
  const std::optional<fs::path> exe = options.executable ? options.executable : platform::executable_path();
  if (!exe || exe->empty()) {
    report_failure(texts.upd_err_save);
    co_return;
  }
  const fs::path folder = exe->has_parent_path() ? exe->parent_path() : fs::path(".");

  // 5.-7. The whole image in memory, digested as it arrives.
  auto reader = std::make_shared<BodyReader>();
  net::HttpRequest get;
  get.url = net::url_add_cache_buster(std::string(text::trim(download_url)));
  get.timeout = std::chrono::seconds(120);
  get.headers = {"Cache-Control: no-cache, no-store, must-revalidate", "Pragma: no-cache"};
  get.read_body = false;  // an error page is not kept
  get.on_body_chunk = [reader, progress = report.progress](std::string_view chunk, std::uint64_t announced) {
    if (!reader->started) {
      reader->started = true;
      reader->total = announced;
      if (announced > kMaxUpdateBytes) {
        reader->too_large = true;
        return false;
      }
      reader->bytes.reserve(static_cast<std::size_t>(announced));
    }
    if (reader->bytes.size() + chunk.size() > kMaxUpdateBytes) {
      reader->too_large = true;
      return false;
    }
    reader->bytes.append(chunk);
    reader->digest.update({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    const std::uint64_t received = reader->bytes.size();
    const float fraction =
        reader->total > 0 ? static_cast<float>(std::min(1.0, static_cast<double>(received) / reader->total)) : 0.5f;
    if (progress) progress(received, reader->total, fraction);
    return true;
  };
  std::shared_ptr<net::HttpClient> client = options.client ? options.client : net::shared_http_client();
  asio::awaitable<net::HttpResult> sent = client->send(std::move(get));
  net::HttpResult reply = co_await std::move(sent);
  if (!reply) {
    report_failure(texts.upd_err_download);
    co_return;
  }
  if (reply->status < 200 || reply->status > 299) {
    report_failure(texts.upd_err_unavailable);
    co_return;
  }
  // 8.
  const auto digest = reader->digest.finish();
  const std::string digest_hex = hex_lower(digest);
  if (digest_hex != checksum) {
    report_failure(texts.upd_err_integrity);
    co_return;
  }
  // 9.
  const PublicKey key = options.key ? *options.key : update_public_key();
  const std::string running_version =
      options.running_version.empty() ? std::string(current_version()) : options.running_version;
  const std::uint64_t running_ts = options.running_build_ts ? *options.running_build_ts : current_build_ts();
  if (auto checked = check_downloaded_image(reader->bytes, key, running_version, running_ts); !checked) {
    log::warn("update: the downloaded image was refused: " + checked.error().message);
    report_failure(texts.upd_err_integrity);
    co_return;
  }

  // 10. Only now does anything reach the disk.
  const std::uint32_t pid = options.process_id ? *options.process_id : platform::current_process_id();
  const fs::path download = folder / update_download_file_name(pid);
  const fs::path old = folder / std::string(kOldExecutableName);
  std::error_code ec;
  if (auto written = platform::write_file_durably(download, reader->bytes, *exe); !written) {
    if (written.error().step == platform::DurableWriteStep::write) fs::remove(download, ec);
    log::warn("update: writing " + platform::path_to_utf8(download) + " failed: " + written.error().message);
    report_failure(texts.upd_err_save);
    co_return;
  }
  reader.reset();
  // 11.
  fs::remove(old, ec);
  // 12. The running executable may still be held for a moment (a scanner, the loader).
  bool moved = false;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    if (rename(*exe, old)) {
      moved = true;
      break;
    }
    if (attempt < kRenameAttempts) {
      asio::awaitable<void> pause = wait_ms(60);
      co_await std::move(pause);
    }
  }
  if (!moved) {
    fs::remove(download, ec);
    report_failure(texts.upd_err_save);
    co_return;
  }
  // 13.
  if (!rename(download, *exe)) {
    (void)rename(old, *exe);
    fs::remove(download, ec);
    report_failure(texts.upd_err_save);
    co_return;
  }
  auto carry_on = [&] {
    call(ports.take_guard_again);
    call(ports.show_window);
    call(ports.restore_tray_icon);
  };
  // 14.-15.
  const fs::path started_marker = folder / std::string(kStartedMarkerName);
  fs::remove(started_marker, ec);  // one left by an earlier attempt proves nothing
  call(ports.hide_window);
  call(ports.remove_tray_icon);
  call(ports.release_guard);
  const std::vector<std::string> args{std::string(kJustUpdatedOption)};
  auto started = ports.start ? ports.start(*exe, args) : platform::start_detached_watched(*exe, args);
  if (started && *started) {
    // The new copy has to show that it runs before this one gives way; a copy that ends at
    // once or hangs would leave the user without a working program.
    asio::awaitable<StartProof> proving = await_start_proof(**started, started_marker, options.healthy_start_limit);
    const StartProof proof = co_await std::move(proving);
    if (proof == StartProof::proved) {
      fs::remove(started_marker, ec);
      log::info("update: the new executable runs; this copy ends");
      if (ports.exit) {
        ports.exit(0);
      } else {
        platform::exit_process(0);
      }
      co_return;
    }
    log::warn(proof == StartProof::ended ? "update: the new executable ended before it was running"
                                         : "update: the new executable did not show that it runs in time");
    asio::awaitable<void> ending = end_copy(**started);
    co_await std::move(ending);
    fs::remove(started_marker, ec);
    asio::awaitable<bool> restoring = put_old_back(rename, old, *exe);
    const bool restored = co_await std::move(restoring);
    carry_on();
    if (!restored) {
      log::warn("update: the previous executable could not be put back from " + platform::path_to_utf8(old));
      report_failure(texts.upd_err_save);
      co_return;
    }
    report_failure(texts.upd_err_not_started);
    co_return;
  }
  // 16. The old executable comes back, and with it this copy's guard, window and icon.
  log::warn("update: the new executable did not start: " +
            (started ? std::string("no process") : started.error().message));
  asio::awaitable<bool> restoring = put_old_back(rename, old, *exe);
  (void)co_await std::move(restoring);
  carry_on();
  report_failure(texts.upd_err_save);
}

}  // namespace kestrom::updater
