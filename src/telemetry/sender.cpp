#include "telemetry/sender.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "common/formats/hash.h"
#include "common/log.h"
#include "kestrom/build_settings.h"
#include "net/http_client.h"
#include "platform/process/system_info.h"
#include "platform/process/threads.h"
#include "telemetry/machine_id.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxReports = 15;
constexpr auto kSpacing = std::chrono::seconds(20);
constexpr auto kSendTimeout = std::chrono::seconds(6);

struct Limiter {
  std::mutex mutex;
  std::set<std::string> messages;
  std::size_t accepted = 0;
  std::optional<Clock::steady_time> last;
  std::shared_ptr<const Clock> clock = Clock::real();
};

Limiter& limiter() {
  static Limiter l;
  return l;
}

struct Hooks {
  std::mutex mutex;
  std::optional<runtime::RuntimeHandle> runtime;
  std::function<void(const std::string&, const std::string&, const std::string&)> observer;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

std::atomic<bool> g_fail_thread_start{false};

// Steps of the gate under the limiter's lock; true when the report may go.
bool admit(const std::string& message) {
  Limiter& l = limiter();
  std::lock_guard lock(l.mutex);
  if (l.accepted >= kMaxReports) return false;
  if (l.messages.contains(message)) return false;
  const auto now = l.clock->now();
  if (l.last) {
    if (now < *l.last) return false;
    if (std::chrono::duration_cast<std::chrono::seconds>(now - *l.last) < kSpacing) return false;
  }
  l.messages.insert(message);
  l.last = now;
  ++l.accepted;
  return true;
}

// Reports on their way, so that a process about to end can give them a moment.
struct InFlight {
  std::mutex mutex;
  std::condition_variable done;
  std::size_t count = 0;
};

InFlight& in_flight() {
  static InFlight f;
  return f;
}

void send_began() {
  std::lock_guard lock(in_flight().mutex);
  ++in_flight().count;
}

void send_ended() {
  {
    std::lock_guard lock(in_flight().mutex);
    --in_flight().count;
  }
  in_flight().done.notify_all();
}

// Counts the send as ended however the coroutine leaves.
struct SendEnds {
  SendEnds() = default;
  SendEnds(const SendEnds&) = delete;
  SendEnds& operator=(const SendEnds&) = delete;
  ~SendEnds() { send_ended(); }
};

asio::awaitable<void> send_and_forget(std::string url, ErrorReportPayload payload) {
  (void)co_await telemetry_post_report(std::move(url), std::move(payload));
}

// A runtime task begun with send_began by the caller.
asio::awaitable<void> send_counted(std::string url, ErrorReportPayload payload) {
  SendEnds ends;
  co_await send_and_forget(std::move(url), std::move(payload));
}

void send_on_own_thread(std::string url, ErrorReportPayload payload) {
  if (g_fail_thread_start.load()) {
    // Reporting must never end the program.
    log::error("failed to spawn thread for an error report: thread start refused");
    return;
  }
  auto sender = std::make_shared<std::pair<std::string, ErrorReportPayload>>(std::move(url), std::move(payload));
  send_began();
  auto thread = platform::start_thread("report-sender", [sender] {
    SendEnds ends;
    try {
      runtime::block_on(send_and_forget(std::move(sender->first), std::move(sender->second)));
    } catch (...) {
      // No runtime for the send: the report is dropped.
    }
  });
  if (!thread) {
    send_ended();
    log::error("failed to spawn thread for an error report: " + thread.error().message);
    return;
  }
  // Nobody waits for a report's result: the thread is detached, and a send still blocked in
  // the network must not hold up the program's end.
  thread->detach();
}

}  // namespace

const std::string& telemetry_hwid() {
  static const std::string hwid = [] {
    const std::string id = os_machine_id();
    if (id.empty()) return std::string();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char* salt : {"kestrom-hwid-a:", "kestrom-hwid-b:"}) {
      std::uint64_t h = fnv1a64(id, fnv1a64(salt));
      for (int i = 15; i >= 0; --i) out += kHex[(h >> (i * 4)) & 15];
    }
    return out;
  }();
  return hwid;
}

void telemetry_set_runtime(runtime::RuntimeHandle handle) {
  std::lock_guard lock(hooks().mutex);
  hooks().runtime = std::move(handle);
}

void telemetry_report_error(std::string report_type, std::string message, std::string details, std::string repeat_key) {
  std::function<void(const std::string&, const std::string&, const std::string&)> observer;
  std::optional<runtime::RuntimeHandle> rt;
  {
    std::lock_guard lock(hooks().mutex);
    observer = hooks().observer;
    rt = hooks().runtime;
  }
  if (observer) observer(report_type, message, details);

  const TelemetrySnapshot snapshot = telemetry_current_snapshot();
  if (!snapshot.telemetry_consent_asked || !snapshot.telemetry_enabled) return;
  if (!admit(repeat_key.empty() ? message : "\x01" + repeat_key)) return;

  ErrorReportPayload payload;
  payload.report_type = std::move(report_type);
  payload.version = std::string(build::version);
  payload.os_info = platform::os_info_line();
  payload.nickname = snapshot.player_nickname;
  payload.hwid = telemetry_hwid();
  payload.message = std::move(message);
  payload.details = std::move(details);
  payload.timestamp = report_timestamp_now();

  if (rt && rt->on_worker_thread()) {
    auto url = snapshot.report_endpoint;
    send_began();
    rt->spawn([url = std::move(url), payload = std::move(payload)]() mutable {
      return send_counted(std::move(url), std::move(payload));
    });
    return;
  }
  send_on_own_thread(snapshot.report_endpoint, std::move(payload));
}

bool telemetry_wait_for_sends(std::chrono::milliseconds limit) {
  std::unique_lock lock(in_flight().mutex);
  return in_flight().done.wait_for(lock, limit, [] { return in_flight().count == 0; });
}

asio::awaitable<std::expected<void, std::string>> telemetry_post_report(std::string url, ErrorReportPayload payload) {
  auto client = net::shared_http_client();
  if (!client) co_return std::unexpected(std::string("net_err"));
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {"Content-Type: application/json"};
  request.body = payload_to_json_compact(payload);
  request.timeout = kSendTimeout;
  request.read_body = false;
  const net::HttpResult reply = co_await client->send(std::move(request));
  if (!reply) co_return std::unexpected(std::string("net_err"));
  if (reply->status < 200 || reply->status > 299) co_return std::unexpected("HTTP " + std::to_string(reply->status));
  co_return std::expected<void, std::string>{};
}

namespace {

std::optional<std::string> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (in.bad()) return std::nullopt;
  return text;
}

// Removes the file only while it still holds `text`: a crash meanwhile (of another copy, or
// of this one while the report was on its way) leaves a newer report that must not go.
void remove_if_unchanged(const fs::path& file, const std::string& text) {
  if (read_whole(file) != text) return;
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

asio::awaitable<void> telemetry_resend_pending_crash_at(fs::path file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) co_return;
  const TelemetrySnapshot settings = telemetry_load_and_publish_snapshot();
  if (!settings.telemetry_consent_asked) co_return;  // kept until the user decides
  if (!settings.telemetry_enabled) {
    fs::remove(file, ec);
    co_return;
  }
  const std::optional<std::string> text = read_whole(file);
  if (!text) co_return;
  auto payload = parse_error_report_payload(*text);
  if (!payload) {
    // A broken file must not block every later start.
    remove_if_unchanged(file, *text);
    co_return;
  }
  if (payload->nickname.empty()) payload->nickname = settings.player_nickname;
  if (payload->hwid.empty()) payload->hwid = telemetry_hwid();
  auto sent = co_await telemetry_post_report(settings.report_endpoint, std::move(*payload));
  if (sent) remove_if_unchanged(file, *text);
}

asio::awaitable<void> telemetry_resend_pending_crash() {
  co_await telemetry_resend_pending_crash_at(telemetry_pending_crash_path());
}

#ifdef KESTROM_TEST_SEAMS
void telemetry_set_clock_for_test(std::shared_ptr<const Clock> clock) {
  Limiter& l = limiter();
  std::lock_guard lock(l.mutex);
  l.clock = clock ? std::move(clock) : Clock::real();
}

void telemetry_reset_limiter_for_test() {
  Limiter& l = limiter();
  std::lock_guard lock(l.mutex);
  l.messages.clear();
  l.accepted = 0;
  l.last.reset();
}

void telemetry_set_report_observer_for_test(
    std::function<void(const std::string&, const std::string&, const std::string&)> observer) {
  std::lock_guard lock(hooks().mutex);
  hooks().observer = std::move(observer);
}

void telemetry_fail_thread_start_for_test(bool fail) { g_fail_thread_start.store(fail); }
#endif

}  // namespace kestrom::telemetry
