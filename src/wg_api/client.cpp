/*
 * Sends GET requests to the API and turns each outcome into a `WgRequestResult`. A `wg_request_*`
 * call enters `with_fallback`, which chooses the application id, the waits and the repeats; each
 * attempt runs through a `wg_get_envelope_*` function into `get_envelope`, which sends, decodes
 * and sorts failures into key errors and others. Clients that use the built-in primary id share
 * one fallback flag, so a refused key moves them all to the fallback id. `wg_failure_of` takes
 * apart the messages `get_envelope` writes, so both must keep to the same constants.
 */
#include "wg_api/client.h"

#include <mutex>

#include "common/game_profile.h"
#include "common/region.h"
#include "common/text/text.h"
#include "runtime/runtime.h"
#include "telemetry/sender.h"

namespace kestrom::wg_api {

namespace {

// The failure messages (read back by wg_failure_of).
constexpr std::string_view kRequestFailed = "Ошибка запроса к Wargaming API";
constexpr std::string_view kHttpLead = "WG API HTTP ";
constexpr std::string_view kHttpTail = " (JSON parse error)";
constexpr std::string_view kStatusLead = "WG API вернул статус: ";

std::string http_failure(std::string_view status) {
  return std::string(kHttpLead).append(status).append(kHttpTail);
}

// Ids match only at the full 32 characters, so two blank or cut-off ids never count as the same.
bool same_id(std::string_view a, std::string_view b) { return a.size() == 32 && b.size() == 32 && a == b; }

std::mutex g_wait_mutex;
std::function<void(std::chrono::milliseconds)> g_test_wait;

asio::awaitable<void> wait_for(std::chrono::milliseconds d) {
  std::function<void(std::chrono::milliseconds)> hook;
  {
    // The hook is copied and the lock released before the call: a hook that installs another hook
    // would otherwise lock the same mutex twice.
    std::lock_guard lock(g_wait_mutex);
    hook = g_test_wait;
  }
  if (hook) {
    hook(d);
    co_return;
  }
  co_await runtime::sleep_for(d);
}

bool is_key_error(const std::optional<WgApiErrorInfo>& error) {
  if (!error) return false;
  return error->message == "INVALID_APPLICATION_ID" || error->message == "INVALID_IP_ADDRESS" ||
         error->message == "APPLICATION_IS_BLOCKED";
}

template <class T, class Decode>
asio::awaitable<WgRequestResult<T>> get_envelope(const WgApiClient& client, std::string url, std::string app_id,
                                                 net::QueryPairs pairs, Decode decode) {
  WgRequestResult<T> out;
  net::QueryPairs query;
  query.reserve(pairs.size() + 1);
  query.emplace_back("application_id", std::move(app_id));
  for (auto& p : pairs) query.push_back(std::move(p));

  net::HttpRequest request;
  // The URL stays without the query because it is copied into `detail` below; the application id
  // travels in `request.query`.
  request.url = url;
  request.query = std::move(query);
  request.max_body_bytes = 16u << 20;
  // `wg_http_client` yields null when no client could be built; here that becomes an ordinary
  // failure instead of a null dereference.
  if (!client.http) {
    out.message = kRequestFailed;
    out.detail = "URL: " + url + ", Error: no HTTP client";
    co_return out;
  }
  net::HttpResult reply = co_await client.http->send(std::move(request));
  if (!reply) {
    // Transport errors never carry the query (ids) into texts; the head decides which kind.
    const std::string cause = net::redact_url_queries(reply.error().message);
    if (reply.error().status == 0) {
      out.message = kRequestFailed;
    } else {
      out.message = http_failure(std::to_string(reply.error().status));
    }
    out.detail = "URL: " + url + ", Error: " + cause;
    co_return out;
  }
  const std::string status_text = std::to_string(reply->status);
  auto envelope = decode(reply->body);
  // The body decides, not the HTTP status: a reply that arrives with an error status still goes on
  // to the check below if its envelope decodes.
  if (!envelope) {
    out.message = http_failure(status_text);
    out.detail = "URL: " + url + ", Error: error decoding response body";
    co_return out;
  }
  if (envelope->status == "ok") {
    out.error_class = WgApiErrorClass::Ok;
    out.data = std::move(envelope->data);
    co_return out;
  }
  std::string failure;
  // Status "error" with the message INVALID_APPLICATION_ID and code 407 ends up as "error
  // [INVALID_APPLICATION_ID (407)]" after the lead.
  if (envelope->error && !envelope->error->message.empty()) {
    failure = envelope->error->message + " (" + std::to_string(envelope->error->code) + ")";
  } else if (envelope->error) {
    failure = "code " + std::to_string(envelope->error->code);
  } else {
    failure = envelope->status;
  }
  out.error_class = is_key_error(envelope->error) ? WgApiErrorClass::KeyError : WgApiErrorClass::OtherError;
  out.rate_limited = envelope->error && envelope->error->message == "REQUEST_LIMIT_EXCEEDED";
  out.message = std::string(kStatusLead) + envelope->status + " [" + failure + "]";
  out.detail = "URL: " + url + ", HTTP: " + status_text;
  co_return out;
}


// With a fallback id, the full sequence makes at most three requests: the configured id, the
// fallback (after 200 ms unless the key was refused), and the fallback again after 450 ms. Without
// one it makes at most two, 350 ms apart. `client` is held by reference across the waits, so it
// must outlive the coroutine.
template <class T, class Get>
asio::awaitable<WgRequestResult<T>> with_fallback(const WgApiClient& client, std::string_view method,
                                                  net::QueryPairs pairs, Get get,
                                                  WgAttempts attempts = WgAttempts::sequence) {
  const std::string url = client.request_url(method);
  const bool has_fallback = client.fallback_id.has_value();
  const bool repeat = attempts == WgAttempts::sequence;
  if (!(client.fallback_active->load() && has_fallback)) {
    // `pairs` is passed as a copy, since a later attempt needs it again.
    WgRequestResult<T> first = co_await get(client, url, client.application_id, pairs);
    if (first.ok()) co_return first;
    // A refusal of the identifier still moves to the fallback, and a refusal for the request
    // rate is met as the sequence meets it; other failures are the caller's to ask again.
    if (!repeat && first.error_class == WgApiErrorClass::OtherError && !first.rate_limited) co_return first;
    if (first.error_class == WgApiErrorClass::KeyError) {
      if (!has_fallback) co_return first;
      // `exchange` returns the old value, so of several requests refused at the same time only the
      // one that raises the flag reports the switch.
      if (!client.fallback_active->exchange(true)) {
        telemetry::telemetry_report_error("warn", first.message, first.detail + " -> switched to fallback key");
      }
    } else if (has_fallback) {
      // The flag stays down here: this request moves to the fallback, but the next one starts with
      // the configured id again.
      co_await wait_for(std::chrono::milliseconds(200));
    } else {
      co_await wait_for(std::chrono::milliseconds(350));
      co_return co_await get(client, url, client.application_id, pairs);
    }
  }
  // Reached only with a fallback id, as each path without one has returned above; the dereference
  // relies on that.
  WgRequestResult<T> fb = co_await get(client, url, *client.fallback_id, pairs);
  if (fb.error_class != WgApiErrorClass::OtherError || (!repeat && !fb.rate_limited)) co_return fb;
  co_await wait_for(std::chrono::milliseconds(450));
  co_return co_await get(client, url, *client.fallback_id, pairs);
}

}  // namespace

std::string wg_region_host(std::string_view region) {
  const GameProfile& profile = game_profile();
  const std::string_view code = region_code(region);
  if (code == "asia") return profile.wg_host_asia;
  if (code == "na") return profile.wg_host_na;
  return profile.wg_host_eu;
}

std::shared_ptr<net::HttpClient> wg_http_client() {
  // Built once, on first use. If the build with these limits fails, a client with default settings
  // is tried, and null is the last resort.
  static const std::shared_ptr<net::HttpClient> client = [] {
    net::HttpClientConfig config;
    config.connect_timeout = std::chrono::seconds(3);
    config.total_timeout = std::chrono::seconds(8);
    config.max_idle_per_host = 16;
    if (auto built = net::HttpClient::build(config)) return *built;
    auto plain = net::HttpClient::build({});
    return plain ? *plain : std::shared_ptr<net::HttpClient>();
  }();
  return client;
}

// `with_fallback` raises this flag and never lowers it, so a switch also holds for clients built
// later with the same primary id.
std::shared_ptr<std::atomic<bool>> wg_shared_fallback_flag() {
  static const auto flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

WgApiClient::WgApiClient(std::string_view configured_id, std::string_view region, const WgBuiltinIds& builtin) {
  const GameProfile& profile = game_profile();
  base_url = profile.wg_scheme + "://" + wg_region_host(region);
  const bool default_port = (profile.wg_scheme == "https" && profile.wg_port == 443) ||
                            (profile.wg_scheme == "http" && profile.wg_port == 80);
  // Port 8080 is appended as ":8080"; 443 under https and 80 under http are the defaults and stay
  // out.
  if (!default_port) base_url += ":" + std::to_string(profile.wg_port);
  base_url += profile.wg_base_path;
  // A fallback equal to the configured id is dropped, as asking again with a refused id would gain
  // nothing.
  if (builtin.fallback.size() == 32 && !same_id(configured_id, builtin.fallback)) fallback_id = builtin.fallback;
  // Any other id gets a flag of its own, so that its refusal does not push clients of the built-in
  // id to the fallback.
  fallback_active = same_id(configured_id, builtin.primary) ? wg_shared_fallback_flag()
                                                            : std::make_shared<std::atomic<bool>>(false);
  http = wg_http_client();
  application_id = std::string(configured_id);
}

std::string WgApiClient::request_url(std::string_view method) const {
  while (method.starts_with('/')) method.remove_prefix(1);
  return base_url + "/" + std::string(method);
}

// The three `wg_get_envelope_*` functions tie a reply type to its parser for a single attempt, and
// serve `with_fallback` as its `get`.
asio::awaitable<WgRequestResult<WgClanList>> wg_get_envelope_clans(const WgApiClient& client, std::string url,
                                                                   std::string app_id, net::QueryPairs pairs) {
  co_return co_await get_envelope<WgClanList>(client, std::move(url), std::move(app_id), std::move(pairs),
                                              &wg_api_parse_clans_reply);
}
asio::awaitable<WgRequestResult<WgAccountList>> wg_get_envelope_accounts(const WgApiClient& client, std::string url,
                                                                         std::string app_id, net::QueryPairs pairs) {
  co_return co_await get_envelope<WgAccountList>(client, std::move(url), std::move(app_id), std::move(pairs),
                                                 &wg_api_parse_accounts_reply);
}
asio::awaitable<WgRequestResult<WgAccountInfoMap>> wg_get_envelope_account_info(const WgApiClient& client,
                                                                                std::string url, std::string app_id,
                                                                                net::QueryPairs pairs) {
  co_return co_await get_envelope<WgAccountInfoMap>(client, std::move(url), std::move(app_id), std::move(pairs),
                                                    &wg_api_parse_account_info_reply);
}

asio::awaitable<WgRequestResult<WgClanList>> wg_request_clans(const WgApiClient& client, net::QueryPairs pairs) {
  co_return co_await with_fallback<WgClanList>(client, "clans/list/", std::move(pairs), &wg_get_envelope_clans);
}
asio::awaitable<WgRequestResult<WgAccountList>> wg_request_accounts(const WgApiClient& client, net::QueryPairs pairs) {
  co_return co_await with_fallback<WgAccountList>(client, "account/list/", std::move(pairs),
                                                  &wg_get_envelope_accounts);
}
asio::awaitable<WgRequestResult<WgAccountInfoMap>> wg_request_account_info(const WgApiClient& client,
                                                                          net::QueryPairs pairs, WgAttempts attempts) {
  co_return co_await with_fallback<WgAccountInfoMap>(client, "account/info/", std::move(pairs),
                                                     &wg_get_envelope_account_info, attempts);
}

#ifdef KESTROM_TEST_SEAMS
// An empty function brings the real timer back.
void wg_set_wait_for_test(std::function<void(std::chrono::milliseconds)> wait) {
  std::lock_guard lock(g_wait_mutex);
  g_test_wait = std::move(wait);
}
#endif

WgFailure wg_failure_of(std::string_view message) {
  if (message == kRequestFailed) return {WgFailureKind::request_failed, {}};
  // The size test keeps lead and tail from sharing characters: "WG API HTTP (JSON parse error)"
  // has 30 characters, one short of 12 + 19, yet passes the other two tests through its single
  // space. The length given to `substr` would then wrap around.
  if (message.starts_with(kHttpLead) && message.ends_with(kHttpTail) &&
      message.size() > kHttpLead.size() + kHttpTail.size()) {
    return {WgFailureKind::http_error,
            std::string(message.substr(kHttpLead.size(), message.size() - kHttpLead.size() - kHttpTail.size()))};
  }
  if (message.starts_with(kStatusLead)) return {WgFailureKind::api_status, std::string(message.substr(kStatusLead.size()))};
  return {WgFailureKind::other, std::string(message)};
}

}  // namespace kestrom::wg_api
