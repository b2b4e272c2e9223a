#pragma once
// Address rules for everything the program accepts from the network, and small URL helpers.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrom::net {

// True when the text is an https address on the maker's web server (port 443, no user info).
bool url_is_allowed(std::string_view url);

// Appends "_cb=<unix seconds>" as a query parameter, without parsing the URL.
std::string url_add_cache_buster(std::string_view url);

struct RedirectDecision {
  bool follow = false;
  std::string error;  // "too many redirects" or "disallowed redirect target" when refused
};

// Decides one redirect; `visited` holds the URLs of this request so far, the start first.
RedirectDecision http_redirect_policy(std::string_view target, std::span<const std::string> visited);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded form of the pairs ("a=1&b=x+y").
std::string form_encode(const QueryPairs& pairs);
// The URL with the encoded pairs appended as its query ("?" or "&").
std::string url_with_query(std::string_view url, const QueryPairs& pairs);

// Cuts the query of every URL quoted in a text, so ids and keys never reach logs or reports.
std::string redact_url_queries(std::string_view text);

// Which addresses pass url_is_allowed. Only tests replace them.
struct UrlRules {
  std::vector<std::string> hosts;  // lower-case
  std::string scheme = "https";
  int port = 443;
};
UrlRules default_url_rules();
#ifdef KESTROM_TEST_SEAMS
void set_url_rules_for_test(UrlRules rules);
#endif

}  // namespace kestrom::net
