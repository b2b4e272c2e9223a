/*
 * Decides which addresses the program may contact and builds or trims URLs as plain text.
 * url_is_allowed has libcurl split the address and compares each part with a copy of the current
 * rules, and http_redirect_policy puts every redirect target through that same check after
 * counting the hops. The rules come from the build settings unless a test has stored its own. The
 * encoding, query and redaction helpers only work on the characters and check nothing.
 */
#include "net/url_rules.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "common/build_text.h"
#include "common/text/text.h"
#include "kestrom/build_settings.h"

namespace kestrom::net {

namespace {

// Guards g_test_rules; readers copy the rules out under it, so a check keeps one consistent set to
// its end.
std::mutex g_rules_mutex;
std::optional<UrlRules> g_test_rules;

UrlRules current_rules() {
  std::lock_guard lock(g_rules_mutex);
  return g_test_rules ? *g_test_rules : default_url_rules();
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl allocates the part, so it is copied and released with curl_free. An absent part gives
// nullopt, which url_is_allowed relies on to tell "no port" from a written one.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  std::string value(out);
  curl_free(out);
  return value;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

// Works on bytes as unsigned char, so those above 0x7F still give hex digits within range: byte
// 0xC3 has the halves 12 and 3 and becomes "%C3".
void form_encode_into(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

UrlRules default_url_rules() {
  // The build settings' domain, which the build checked the update and report addresses against.
  const std::string domain = text::ascii_lower(unmask_build_text(build::web_domain));
  UrlRules rules;
  // Must be lower-case: url_is_allowed lowers only the host it parsed, then compares for equality.
  rules.hosts = {domain, "www." + domain};
  return rules;
}

#ifdef KESTROM_TEST_SEAMS
void set_url_rules_for_test(UrlRules rules) {
  std::lock_guard lock(g_rules_mutex);
  g_test_rules = std::move(rules);
}
#endif

bool url_is_allowed(std::string_view url) {
  const UrlRules rules = current_rules();
  const std::string trimmed(text::trim(url));
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  if (!u) return false;
  // The flag lets unknown schemes through the parser; the comparison below is what refuses them.
  if (curl_url_set(u.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
  const auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  if (!scheme || text::ascii_lower(*scheme) != rules.scheme) return false;
  if (url_part(u.get(), CURLUPART_USER) || url_part(u.get(), CURLUPART_PASSWORD)) return false;
  if (const auto port = url_part(u.get(), CURLUPART_PORT)) {
    if (*port != std::to_string(rules.port)) return false;
  } else if (!((rules.scheme == "https" && rules.port == 443) || (rules.scheme == "http" && rules.port == 80))) {
    return false;
  }
  const auto host = url_part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return false;
  const std::string lower = text::ascii_lower(*host);
  // The whole host must match, so a subdomain passes only if it is listed itself.
  for (const std::string& allowed : rules.hosts) {
    if (lower == allowed) return true;
  }
  return false;
}

std::string url_add_cache_buster(std::string_view url) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  std::string out(url);
  out += url.find('?') != std::string_view::npos ? "&_cb=" : "?_cb=";
  out += std::to_string(secs > 0 ? secs : 0);
  return out;
}

RedirectDecision http_redirect_policy(std::string_view target, std::span<const std::string> visited) {
  // The start URL counts, so sizes 1 and 2 are the first and second redirect and the third is
  // refused.
  if (visited.size() > 2) return {false, "too many redirects"};
  if (!url_is_allowed(target)) return {false, "disallowed redirect target"};
  return {true, {}};
}

std::string form_encode(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    form_encode_into(out, key);
    out += '=';
    form_encode_into(out, value);
  }
  return out;
}

std::string url_with_query(std::string_view url, const QueryPairs& pairs) {
  std::string out(url);
  if (pairs.empty()) return out;
  out += url.find('?') != std::string_view::npos ? '&' : '?';
  out += form_encode(pairs);
  return out;
}

std::string redact_url_queries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t scheme = text.find("://", i);
    if (scheme == std::string_view::npos) break;
    // The URL runs to the next blank or quoting character.
    std::size_t end = scheme + 3;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r' &&
           text[end] != '"' && text[end] != '\'' && text[end] != ')' && text[end] != '>' && text[end] != ']') {
      ++end;
    }
    std::string_view url = text.substr(scheme, end - scheme);
    const std::size_t cut = url.find_first_of("?#");
    out.append(text.substr(i, scheme - i));
    out.append(url.substr(0, cut));
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace kestrom::net
