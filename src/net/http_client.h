#pragma once
// The HTTP client every web request of the program goes through (libcurl underneath).
// TLS is always verified against the system's trust; connections are pooled per client.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "net/url_rules.h"

namespace kestrom::net {

using RedirectPolicy = std::function<RedirectDecision(std::string_view target, std::span<const std::string> visited)>;

struct HttpClientConfig {
  std::string user_agent;                       // empty: none of our own
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
  std::chrono::milliseconds total_timeout{0};    // 0: none
  long max_idle_per_host = 0;                    // 0: the library's default
  RedirectPolicy redirect_policy;                // empty: redirects are not followed
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  QueryPairs query;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::optional<std::chrono::milliseconds> timeout;  // replaces the client's total time-out
  std::size_t max_body_bytes = 32u << 20;
  bool read_body = true;
  // Set: a 2xx body is handed over chunk by chunk instead of kept (max_body_bytes does not
  // apply), with the announced length (0: none); false ends the transfer as a read error.
  std::function<bool(std::string_view chunk, std::uint64_t announced)> on_body_chunk;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string url;  // the last URL (after redirects)
  // The final answer's header fields in order, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // The first field of that name (ASCII case ignored), its value without surrounding blanks.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
  std::string message;  // never holds a URL query
  long status = 0;      // set when the response head had arrived before the failure
  bool timed_out = false;
  bool body_too_large = false;  // the body (announced or received) exceeded max_body_bytes
  std::uint64_t announced_size = 0;  // the body length the response announced (0: none)
  bool stopped_by_reader = false;  // on_body_chunk said stop
};

using HttpResult = std::expected<HttpResponse, HttpError>;

class HttpClient {
 public:
  static std::expected<std::shared_ptr<HttpClient>, std::string> build(HttpClientConfig config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Blocks the calling thread until the request ends.
  HttpResult perform(const HttpRequest& request) const;
  // Runs the request on the network threads; the caller resumes on its own executor.
  asio::awaitable<HttpResult> send(HttpRequest request) const;

  const HttpClientConfig& config() const { return config_; }

 private:
  struct Pool;
  explicit HttpClient(HttpClientConfig config);
  HttpClientConfig config_;
  std::unique_ptr<Pool> pool_;
};

// The process-wide client for the maker's web server, built on first use.
std::shared_ptr<HttpClient> shared_http_client();
// The configured client ("KestromOverlay/<version>", 4 s connect, 120 s total, 8 idle per
// host, the redirect policy), or a plain one when that cannot be built.
std::shared_ptr<HttpClient> http_client_build();

#ifdef KESTROM_TEST_SEAMS
// Test builds only: trust this CA bundle (a PEM file) instead of the system's.
void set_test_ca_bundle_for_test(std::filesystem::path pem_file);
// Test builds only: "HOST:PORT:CONNECT-HOST:CONNECT-PORT" mappings (the maker's host to a
// stand-in on 127.0.0.1); empty: none.
void set_test_connect_to_for_test(std::vector<std::string> mappings);
// Replaces the system's proxy look-up (and forgets the cached answers); empty: the system's.
void set_system_proxy_lookup_for_test(std::function<std::optional<std::string>(std::string_view url)> lookup);
#endif

}  // namespace kestrom::net
