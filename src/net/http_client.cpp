#include "net/http_client.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "common/text/text.h"
#include "kestrom/build_settings.h"
#include "net/system_proxy.h"
#include "runtime/runtime.h"
#include "kestrom/program_names.h"

namespace kestrom::net {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex g_ca_mutex;
std::filesystem::path g_test_ca;

std::vector<std::string> g_test_connect_to;

std::filesystem::path test_ca() {
  std::lock_guard lock(g_ca_mutex);
  return g_test_ca;
}

std::vector<std::string> test_connect_to() {
  std::lock_guard lock(g_ca_mutex);
  return g_test_connect_to;
}

// Blocking transfers run here, off the runtime's workers. Never destroyed: a transfer that
// is still running at exit must not hold the process up.
asio::thread_pool& transfer_pool() {
  static asio::thread_pool* pool = [] {
    auto* p = new asio::thread_pool(0);
    // The threads are the program's own (named, with fault stacks); detached, never joined,
    // so a transfer blocked in the network cannot hang the exit.
    if (auto threads = runtime::attach_pool_threads(*p, 8, "http-transfer")) {
      for (auto& t : *threads) t.detach();
    }
    return p;
  }();
  return *pool;
}

struct Transfer {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t cap = 0;
  bool keep = true;
  bool too_large = false;
  CURL* easy = nullptr;
  const std::function<bool(std::string_view, std::uint64_t)>* stream = nullptr;
  bool stopped = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->stream && *t->stream) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // Only the final answer is streamed; a redirect's or an error's body is not the file.
    if (status >= 200 && status <= 299) {
      curl_off_t announced = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (!(*t->stream)(std::string_view(data, n), announced > 0 ? static_cast<std::uint64_t>(announced) : 0)) {
        t->stopped = true;
        return 0;
      }
      return n;
    }
  }
  if (!t->keep) return n;
  if (t->body.size() + n > t->cap) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

// "scheme://host:port" of an address (the port spelled out), empty when it does not parse.
std::string origin_of(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::string origin;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = text::ascii_lower(scheme) + "://" + text::ascii_lower(host) + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return origin;
}

// The system's proxy answer per origin, kept for a while: WinHTTP's look-up (auto-detection,
// a proxy script) can take seconds, and a request must not pay for it every time.
class ProxyCache {
 public:
  static constexpr auto kKeep = std::chrono::minutes(5);

  std::optional<std::string> lookup(const std::string& url) {
    const std::string key = origin_of(url);
    const auto now = std::chrono::steady_clock::now();
    std::function<std::optional<std::string>(std::string_view)> look;
    {
      std::lock_guard lock(mutex_);
      if (auto it = answers_.find(key); !key.empty() && it != answers_.end() && now - it->second.at < kKeep) {
        return it->second.proxy;
      }
      look = test_lookup_;
    }
    std::optional<std::string> proxy = look ? look(url) : system_proxy_for(url);
    std::lock_guard lock(mutex_);
    if (!key.empty()) answers_[key] = Answer{proxy, now};
    return proxy;
  }

  void set_lookup(std::function<std::optional<std::string>(std::string_view)> look) {
    std::lock_guard lock(mutex_);
    test_lookup_ = std::move(look);
    answers_.clear();
  }

 private:
  struct Answer {
    std::optional<std::string> proxy;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::function<std::optional<std::string>(std::string_view)> test_lookup_;
};

ProxyCache& proxy_cache() {
  static ProxyCache* cache = new ProxyCache();  // never destroyed: transfers may run at exit
  return *cache;
}

// One header line; a status line starts the fields of a new answer (an interim 100 too).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(text::trim(line.substr(colon + 1))));
  }
  return n;
}

bool is_loopback_url(std::string_view url) {
  const std::size_t at = url.find("://");
  if (at == std::string_view::npos) return false;
  std::string_view rest = url.substr(at + 3);
  return rest.starts_with("127.0.0.1") || rest.starts_with("localhost") || rest.starts_with("[::1]");
}

// Names under the reserved ".invalid" domain never resolve (RFC 6761): the placeholders of
// the build settings are refused without asking a resolver (a proxy may still be asked).
bool names_invalid_host(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool invalid = false;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string h = text::ascii_lower(host);
    while (!h.empty() && h.back() == '.') h.pop_back();
    invalid = h == "invalid" || h.ends_with(".invalid");
    curl_free(host);
  }
  curl_url_cleanup(u);
  return invalid;
}

}  // namespace

// A plain coroutine function: its arguments live in the coroutine frame (lambda captures
// would not outlive the first suspension).
static asio::awaitable<HttpResult> perform_on_pool(const HttpClient* client, HttpRequest request) {
  co_return client->perform(request);
}

struct HttpClient::Pool {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
  ~Pool() {
    if (share) curl_share_cleanup(share);
  }
};

HttpClient::HttpClient(HttpClientConfig config) : config_(std::move(config)), pool_(std::make_unique<Pool>()) {}
HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::build(HttpClientConfig config) {
  global_init();
  std::shared_ptr<HttpClient> client(new HttpClient(std::move(config)));
  Pool& pool = *client->pool_;
  pool.share = curl_share_init();
  if (!pool.share) return std::unexpected(std::string("the connection pool cannot be created"));
  bool ok = curl_share_setopt(pool.share, CURLSHOPT_LOCKFUNC, &Pool::lock) == CURLSHE_OK &&
            curl_share_setopt(pool.share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock) == CURLSHE_OK &&
            curl_share_setopt(pool.share, CURLSHOPT_USERDATA, &pool) == CURLSHE_OK &&
            curl_share_setopt(pool.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(pool.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) return std::unexpected(std::string("the connection pool cannot be configured"));
  // Pooled connections across requests; some builds cannot share them, then each request
  // connects anew.
  (void)curl_share_setopt(pool.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return client;
}

HttpResult HttpClient::perform(const HttpRequest& request) const {
  using clock = std::chrono::steady_clock;
  std::optional<clock::time_point> deadline;
  const auto total = request.timeout ? *request.timeout : config_.total_timeout;
  if (total.count() > 0) deadline = clock::now() + total;

  std::string method = request.method;
  std::string body = request.body;
  std::string url = url_with_query(request.url, request.query);
  std::vector<std::string> visited{url};
  // The caller's own headers (credentials, say) go to the address it asked for, not to
  // another host a redirect names.
  const std::string first_origin = origin_of(url);

  for (;;) {
    CURL* easy = curl_easy_init();
    if (!easy) return std::unexpected(HttpError{"the request cannot be created", 0, false});
    Transfer transfer;
    transfer.cap = request.max_body_bytes;
    transfer.keep = request.read_body;
    transfer.easy = easy;
    transfer.stream = &request.on_body_chunk;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    if (origin_of(url) == first_origin) {
      for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    }

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // An announced length above the cap is refused before any body byte is read.
    if (request.read_body && method != "HEAD") {
      curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!config_.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, config_.user_agent.c_str());
    if (config_.connect_timeout.count() > 0) {
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count()));
    }
    if (config_.max_idle_per_host > 0) curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, config_.max_idle_per_host);
    // Revocation servers that cannot be reached (offline, filtered) must not fail every
    // request (Schannel; the other TLS back ends ignore it). The certificate is still verified.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    const std::filesystem::path ca = test_ca();
    const std::string ca_text = ca.string();
    if (!ca.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_text.c_str());
    curl_slist* connect_to = nullptr;
    for (const std::string& m : test_connect_to()) connect_to = curl_slist_append(connect_to, m.c_str());
    if (connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);
    // Loopback is never sent through a proxy; elsewhere the system's proxy applies. The
    // look-up is part of the request's time.
    std::optional<std::string> proxy = is_loopback_url(url) ? std::optional<std::string>("") : proxy_cache().lookup(url);
    if (proxy) curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
    // Without a proxy the name would go to the resolver, which can never know it.
    if ((!proxy || proxy->empty()) && !connect_to && names_invalid_host(url)) {
      curl_easy_cleanup(easy);
      curl_slist_free_all(headers);
      return std::unexpected(HttpError{"could not resolve host (a reserved .invalid name)", 0, false});
    }
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock::now()).count();
      if (left <= 0) {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(connect_to);
        return std::unexpected(HttpError{"the request's time ran out before it was sent", 0, true});
      }
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }

    if (method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (!body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      }
    }

    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::string location;
    if (rc == CURLE_OK) {
      char* target = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) location = target;
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);

    if (rc != CURLE_OK) {
      HttpError err;
      err.status = status;
      err.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
      err.stopped_by_reader = transfer.stopped;
      if (transfer.stopped) {
        err.message = "the reader ended the transfer";
      } else if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        err.body_too_large = true;
        if (announced > 0) err.announced_size = static_cast<std::uint64_t>(announced);
        // A length refused before the body leaves curl's count unset: the header says it.
        for (const auto& [name, value] : transfer.headers)
          if (err.announced_size == 0 && text::ascii_iequals(name, "content-length"))
            err.announced_size = std::strtoull(value.c_str(), nullptr, 10);
        err.message = "response body exceeds " + std::to_string(request.max_body_bytes) + " bytes";
      } else {
        err.message = curl_easy_strerror(rc);
        if (errbuf[0] != '\0') err.message += std::string(": ") + errbuf;
      }
      err.message = redact_url_queries(err.message);
      return std::unexpected(std::move(err));
    }

    const bool redirect = status >= 300 && status < 400 && !location.empty();
    if (!redirect || !config_.redirect_policy) {
      return HttpResponse{status, std::move(transfer.body), url, std::move(transfer.headers)};
    }

    const RedirectDecision decision = config_.redirect_policy(location, visited);
    if (!decision.follow) return std::unexpected(HttpError{decision.error, 0, false});
    visited.push_back(location);
    url = location;
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.clear();
    }
  }
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

asio::awaitable<HttpResult> HttpClient::send(HttpRequest request) const {
  // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
  auto transfer = asio::co_spawn(transfer_pool().get_executor(), perform_on_pool(this, std::move(request)),
                                 asio::use_awaitable);
  co_return co_await std::move(transfer);
}

std::shared_ptr<HttpClient> http_client_build() {
  HttpClientConfig config;
  config.user_agent = std::string(names::kProductId) + "/" + std::string(build::version);
  config.connect_timeout = std::chrono::seconds(4);
  config.total_timeout = std::chrono::seconds(120);
  config.max_idle_per_host = 8;
  config.redirect_policy = &http_redirect_policy;
  if (auto client = HttpClient::build(std::move(config))) return *client;
  if (auto plain = HttpClient::build(HttpClientConfig{})) return *plain;
  return nullptr;
}

std::shared_ptr<HttpClient> shared_http_client() {
  static const std::shared_ptr<HttpClient> client = http_client_build();
  return client;
}

#ifdef KESTROM_TEST_SEAMS
void set_system_proxy_lookup_for_test(std::function<std::optional<std::string>(std::string_view url)> lookup) {
  proxy_cache().set_lookup(std::move(lookup));
}

void set_test_connect_to_for_test(std::vector<std::string> mappings) {
  std::lock_guard lock(g_ca_mutex);
  g_test_connect_to = std::move(mappings);
}

void set_test_ca_bundle_for_test(std::filesystem::path pem_file) {
  std::lock_guard lock(g_ca_mutex);
  g_test_ca = std::move(pem_file);
}
#endif

}  // namespace kestrom::net
