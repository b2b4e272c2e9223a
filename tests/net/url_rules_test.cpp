/*
 * Runs the URL helpers on literal inputs and compares their results with exact expectations. The
 * cases follow a request's address through its life: the allow-list, the redirect rule that
 * applies it to each hop, the parameters added to a query, and the cutting of queries from text.
 * The helpers are free functions that get their input as arguments, so the tests share no state
 * and can run in any order.
 */
#include "net/url_rules.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrom::net {
namespace {

TEST(UrlIsAllowed, Table) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.kestrom.invalid:443/update/v.json", true},
      {"https://kestrom.invalid/api/crashlog", true},
      {"https://www.kestrom.invalid:8443/update/v.json", false},
      {"http://kestrom.invalid/api/crashlog", false},
      {"https://user@kestrom.invalid/x", false},
      {"https://user:pw@kestrom.invalid/x", false},
      {"https://KESTROM.Invalid/x", true},
      {"  https://kestrom.invalid/x \t", true},
      {"\u3000https://kestrom.invalid/x\u3000", true},  // ideographic space is Unicode white space
      {"not a url", false},
      {"", false},
      {"https://kestrom.invalid.evil.example/x", false},
      {"https://evil.example/?h=kestrom.invalid", false},
      {"https:///x", false},
      {"ftp://kestrom.invalid/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_is_allowed(c.url), c.allowed) << c.url;
}

TEST(UrlIsAllowed, TheBuildsOwnAddressesPass) {
  // The allow-list comes from the same build settings as the addresses (the build refuses
  // addresses off the maker's domain), so a build never refuses its own downloads.
  EXPECT_TRUE(url_is_allowed(KESTROM_TEST_UPDATE_URL));
  EXPECT_TRUE(url_is_allowed(KESTROM_TEST_REPORT_URL));
  // Adjacent literals join at compile time. The bare domain and its www host pass, while another
  // subdomain such as cdn does not.
  EXPECT_TRUE(url_is_allowed("https://" KESTROM_TEST_WEB_DOMAIN "/x"));
  EXPECT_TRUE(url_is_allowed("https://www." KESTROM_TEST_WEB_DOMAIN "/x"));
  EXPECT_FALSE(url_is_allowed("https://cdn." KESTROM_TEST_WEB_DOMAIN "/x"));
}

TEST(RedirectPolicy, TwoHopsAtMostAndOnlyAllowedHosts) {
  const std::string start = "https://kestrom.invalid/a";
  std::vector<std::string> visited{start};
  // The list holds the start address plus each hop already followed. With one or two entries the
  // next hop is allowed; with three, two redirects have been used up and the next is refused even
  // though its host is fine.
  EXPECT_TRUE(http_redirect_policy("https://www.kestrom.invalid/b", visited).follow);
  visited.push_back("https://www.kestrom.invalid/b");
  EXPECT_TRUE(http_redirect_policy("https://kestrom.invalid/c", visited).follow);
  visited.push_back("https://kestrom.invalid/c");
  const auto third = http_redirect_policy("https://kestrom.invalid/d", visited);
  EXPECT_FALSE(third.follow);
  EXPECT_EQ(third.error, "too many redirects");

  // Only the start address has been visited here, so the refusal comes from the target and not
  // from the hop count.
  const auto foreign = http_redirect_policy("https://evil.example/", std::vector<std::string>{start});
  EXPECT_FALSE(foreign.follow);
  EXPECT_EQ(foreign.error, "disallowed redirect target");
  EXPECT_EQ(http_redirect_policy("http://kestrom.invalid/", std::vector<std::string>{start}).error,
            "disallowed redirect target");
}

TEST(CacheBuster, AppendsTimeParameter) {
  // Read before the call, so the stamp can't be smaller; the five seconds allowed above it cover a
  // slow run.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string plain = url_add_cache_buster("https://kestrom.invalid/v.json");
  ASSERT_TRUE(plain.starts_with("https://kestrom.invalid/v.json?_cb="));
  // The address itself has no "=", so the first one found is the parameter's and the rest is the
  // number.
  const long long stamp = std::stoll(plain.substr(plain.find('=') + 1));
  EXPECT_GE(stamp, now);
  EXPECT_LE(stamp, now + 5);
  EXPECT_TRUE(url_add_cache_buster("https://kestrom.invalid/v.json?a=1").starts_with(
      "https://kestrom.invalid/v.json?a=1&_cb="));
  // Not parsed: a "?" anywhere counts.
  EXPECT_TRUE(url_add_cache_buster("https://k#frag?x").starts_with("https://k#frag?x&_cb="));
}

TEST(FormEncode, WhatwgForm) {
  EXPECT_EQ(form_encode({{"application_id", "abc"}, {"search", "a b&c=d"}, {"fields", "x,y.z"}}),
            "application_id=abc&search=a+b%26c%3Dd&fields=x%2Cy.z");
  // The letter is two bytes in UTF-8, D0 B6, and each is escaped on its own. Of the marks after it
  // only "~" is escaped.
  EXPECT_EQ(form_encode({{"q", "ж*-._~"}}), "q=%D0%B6*-._%7E");
  EXPECT_EQ(url_with_query("http://h/p", {}), "http://h/p");
  EXPECT_EQ(url_with_query("http://h/p?x=1", {{"a", "b"}}), "http://h/p?x=1&a=b");
}

// A query is cut from its "?" to the end of the address, a fragment included, so "/d?e#f" becomes
// "/d". The closing bracket or quote ends the address and stays, and a "?" outside an address is
// left alone.
TEST(RedactUrlQueries, CutsEveryQuotedQuery) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Timeout was reached: https://api.example/wotb/account/info/?application_id=SECRET&account_id=1",
       "Timeout was reached: https://api.example/wotb/account/info/"},
      {"error (http://a/b?x=1) and 'https://c/d?e#f' end", "error (http://a/b) and 'https://c/d' end"},
      {"no urls here? none", "no urls here? none"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url_queries(c.in), c.out);
}

}  // namespace
}  // namespace kestrom::net
