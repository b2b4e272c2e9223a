#include <gtest/gtest.h>

#include "wg_test_support.h"

namespace kestrom::wg_api {
namespace {

using namespace testing;
using test::StandInReply;
using std::chrono::milliseconds;

TEST(WgRegion, HostTable) {
  set_game_profile_for_test(GameProfile::defaults());
  struct Case {
    const char* region;
    const char* host;
  } cases[] = {
      {"ASIA", "api.wotblitz.asia"}, {"Asia", "api.wotblitz.asia"}, {"NA", "api.wotblitz.com"},
      {"com", "api.wotblitz.com"},   {"eu", "api.wotblitz.eu"},     {"ru", "api.wotblitz.eu"},
      {"", "api.wotblitz.eu"},       {" asia", "api.wotblitz.asia"}, {"\tNa \n", "api.wotblitz.com"},
      {"asia\xC2\xA0", "api.wotblitz.asia"}, {"ASİA", "api.wotblitz.eu"},
  };
  for (const auto& c : cases) EXPECT_EQ(wg_region_host(c.region), c.host) << c.region;
  const WgApiClient client(kOther, "asia", kBuiltin);
  EXPECT_EQ(client.base_url, "https://api.wotblitz.asia/wotb");
  EXPECT_EQ(client.request_url("/clans/list/"), "https://api.wotblitz.asia/wotb/clans/list/");
  EXPECT_EQ(client.request_url("clans/list/"), "https://api.wotblitz.asia/wotb/clans/list/");
}

TEST(WgClient, IdsAndFlags) {
  ApiFixture api;
  const WgApiClient with_primary(kPrimary, "eu", kBuiltin);
  EXPECT_EQ(with_primary.fallback_id, kFallback);
  EXPECT_EQ(with_primary.fallback_active, wg_shared_fallback_flag());
  const WgApiClient with_fallback(kFallback, "eu", kBuiltin);
  EXPECT_FALSE(with_fallback.fallback_id);
  const WgApiClient other(kOther, "eu", kBuiltin);
  EXPECT_NE(other.fallback_active, wg_shared_fallback_flag());
  EXPECT_EQ(other.http, wg_http_client());
  // Equal only as 32 identical bytes: shorter ids never match.
  const WgApiClient short_id("", "eu", WgBuiltinIds{"", ""});
  EXPECT_NE(short_id.fallback_active, wg_shared_fallback_flag());
  EXPECT_FALSE(short_id.fallback_id);
}

// One attempt (no fallback id) per reply shape: the class and both texts.
TEST(WgGetEnvelope, ResultClassesAndTexts) {
  ApiFixture api;
  const std::string url_text = api.base() + "clans/list/";
  struct Case {
    StandInReply reply;
    WgApiErrorClass cls;
    std::string message;
    std::string detail;
  };
  StandInReply truncated = StandInReply::json(200, R"({"status":"ok","data":[{"clan_id":1,)");
  truncated.action = StandInReply::Action::truncate;
  StandInReply closed;
  closed.action = StandInReply::Action::close;
  std::vector<Case> cases = {
      {StandInReply::json(500, R"({"status":"ok","data":[]})"), WgApiErrorClass::Ok, "", ""},
      {StandInReply::json(200, R"({"status":"ok","error":{"code":1,"message":"X"},"data":[]})"), WgApiErrorClass::Ok,
       "", ""},
      {html_404(), WgApiErrorClass::OtherError, "WG API HTTP 404 (JSON parse error)",
       "URL: " + url_text + ", Error: error decoding response body"},
      {StandInReply::json(200, R"({"status":"ok","data":[{"clan_id":1,)"), WgApiErrorClass::OtherError,
       "WG API HTTP 200 (JSON parse error)", "URL: " + url_text + ", Error: error decoding response body"},
      {StandInReply::json(200, R"({"status":"error"})"), WgApiErrorClass::OtherError,
       "WG API вернул статус: error [error]", "URL: " + url_text + ", HTTP: 200"},
      {key_error("INVALID_IP_ADDRESS"), WgApiErrorClass::KeyError,
       "WG API вернул статус: error [INVALID_IP_ADDRESS (407)]", "URL: " + url_text + ", HTTP: 407"},
      {key_error("APPLICATION_IS_BLOCKED"), WgApiErrorClass::KeyError,
       "WG API вернул статус: error [APPLICATION_IS_BLOCKED (407)]", "URL: " + url_text + ", HTTP: 407"},
      {key_error("invalid_ip_address"), WgApiErrorClass::OtherError,
       "WG API вернул статус: error [invalid_ip_address (407)]", "URL: " + url_text + ", HTTP: 407"},
      {StandInReply::json(200, R"({"status":"error","error":{}})"), WgApiErrorClass::OtherError,
       "WG API вернул статус: error [code 0]", "URL: " + url_text + ", HTTP: 200"},
      {StandInReply::json(200, R"({"status":"fail","error":{"code":504,"message":"SOURCE_NOT_AVAILABLE"}})"),
       WgApiErrorClass::OtherError, "WG API вернул статус: fail [SOURCE_NOT_AVAILABLE (504)]",
       "URL: " + url_text + ", HTTP: 200"},
  };
  const WgApiClient client(kFallback, "eu", kBuiltin);
  for (const Case& c : cases) {
    api.script([&](const Call&) { return c.reply; });
    auto r = run(wg_get_envelope_clans(client, client.request_url("clans/list/"), "ID", {{"search", "ab"}}));
    EXPECT_EQ(r.error_class, c.cls) << c.message;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.detail, c.detail);
  }
  // The body is cut short after the head: a body read failure, quoted without the query.
  api.script([&](const Call&) { return truncated; });
  auto cut = run(wg_get_envelope_clans(client, client.request_url("clans/list/"), "SECRETID", {}));
  EXPECT_EQ(cut.message, "WG API HTTP 200 (JSON parse error)");
  EXPECT_TRUE(cut.detail.starts_with("URL: " + url_text + ", Error: ")) << cut.detail;
  EXPECT_EQ(cut.detail.find("SECRETID"), std::string::npos);

  api.script([&](const Call&) { return closed; });
  auto gone = run(wg_get_envelope_clans(client, client.request_url("clans/list/"), "SECRETID", {}));
  EXPECT_EQ(gone.error_class, WgApiErrorClass::OtherError);
  EXPECT_EQ(gone.message, "Ошибка запроса к Wargaming API");
  EXPECT_TRUE(gone.detail.starts_with("URL: " + url_text + ", Error: ")) << gone.detail;
  EXPECT_EQ(gone.detail.find("SECRETID"), std::string::npos);

  // The query: application_id first, then the caller's pairs, form-encoded.
  const auto calls = api.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().request.target, "/wotb/clans/list/?application_id=ID&search=ab");
}

// The window words a failure in its own language from what the message says: the messages
// real failed requests carry are read back by kind, with the part the window shows as is.
TEST(WgFailure, FailedRequestsMessagesReadBackByKind) {
  ApiFixture api;
  StandInReply closed;
  closed.action = StandInReply::Action::close;
  const struct {
    StandInReply reply;
    WgFailure want;
  } cases[] = {
      {closed, {WgFailureKind::request_failed, ""}},
      {html_404(), {WgFailureKind::http_error, "404"}},
      {key_error("INVALID_IP_ADDRESS"), {WgFailureKind::api_status, "error [INVALID_IP_ADDRESS (407)]"}},
      {StandInReply::json(200, R"({"status":"error"})"), {WgFailureKind::api_status, "error [error]"}},
  };
  const WgApiClient client(kFallback, "eu", kBuiltin);
  for (const auto& c : cases) {
    api.script([&](const Call&) { return c.reply; });
    const auto r = run(wg_get_envelope_clans(client, client.request_url("clans/list/"), "ID", {}));
    EXPECT_EQ(wg_failure_of(r.message), c.want) << r.message;
  }
  // Texts of no known form (another part's message, a cut-off one) are kept whole.
  for (std::string_view other : {"", "timeout", "WG API HTTP  (JSON parse error)", "WG API HTTP 500",
                                 "Ошибка запроса к Wargaming API!"}) {
    EXPECT_EQ(wg_failure_of(other), (WgFailure{WgFailureKind::other, std::string(other)})) << other;
  }
}

TEST(WgGetEnvelope, SilentServerTimesOut) {
  ApiFixture api([](const Call&) {
    StandInReply r;
    r.action = StandInReply::Action::hang;
    return r;
  });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  auto r = run(wg_get_envelope_clans(client, client.request_url("clans/list/"), "ID", {}));
  EXPECT_EQ(r.error_class, WgApiErrorClass::OtherError);
  EXPECT_EQ(r.message, "Ошибка запроса к Wargaming API");
  EXPECT_NE(r.detail.find("Timeout"), std::string::npos) << r.detail;
}

TEST(WgFallback, KeyErrorSwitchesOncePerFlag) {
  ApiFixture api([](const Call& c) { return c.app_id == kFallback ? ok_empty() : key_error(); });

  // Another configured id: the switch is this client's alone.
  {
    const WgApiClient client(kOther, "eu", kBuiltin);
    auto first = run(wg_request_clans(client, {{"search", "ab"}}));
    EXPECT_TRUE(first.ok());
    auto second = run(wg_request_clans(client, {{"search", "ab"}}));
    EXPECT_TRUE(second.ok());
    EXPECT_TRUE(client.fallback_active->load());
  }
  auto calls = api.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].app_id, kOther);
  EXPECT_EQ(calls[1].app_id, kFallback);
  EXPECT_EQ(calls[2].app_id, kFallback);
  ASSERT_EQ(api.reports().size(), 1u);
  EXPECT_EQ(api.reports()[0].type, "warn");
  EXPECT_EQ(api.reports()[0].message, "WG API вернул статус: error [INVALID_APPLICATION_ID (407)]");
  EXPECT_EQ(api.reports()[0].details,
            "URL: " + api.base() + "clans/list/, HTTP: 407 -> switched to fallback key");
  EXPECT_TRUE(api.waits().empty());
  {
    const WgApiClient fresh(kOther, "eu", kBuiltin);
    (void)run(wg_request_clans(fresh, {}));
  }
  EXPECT_EQ(api.calls()[3].app_id, kOther);  // a new client starts over
  EXPECT_EQ(api.reports().size(), 2u);

  // The built-in primary id: the process-wide flag carries over to new clients.
  EXPECT_FALSE(wg_shared_fallback_flag()->load());
  {
    const WgApiClient client(kPrimary, "eu", kBuiltin);
    EXPECT_TRUE(run(wg_request_clans(client, {})).ok());
  }
  EXPECT_TRUE(wg_shared_fallback_flag()->load());
  const std::size_t before = api.calls().size();
  {
    const WgApiClient later(kPrimary, "eu", kBuiltin);
    EXPECT_TRUE(run(wg_request_clans(later, {})).ok());
  }
  calls = api.calls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().app_id, kFallback);
  EXPECT_EQ(api.reports().size(), 3u);
}

TEST(WgFallback, ConfiguredFallbackIdGetsTheKeyErrorAtOnce) {
  ApiFixture api([](const Call&) { return key_error(); });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  auto r = run(wg_request_clans(client, {}));
  EXPECT_EQ(r.error_class, WgApiErrorClass::KeyError);
  EXPECT_EQ(api.calls().size(), 1u);
  EXPECT_TRUE(api.reports().empty());
  EXPECT_TRUE(api.waits().empty());
}

TEST(WgFallback, WaitsOnTheVirtualClock) {
  struct Case {
    std::string configured;
    std::vector<int> fail_attempts;  // attempts (0-based) answered with a 404 page
    std::vector<std::string> ids;
    std::vector<long> at_ms;
    std::vector<long> waits;
    bool ok;
  };
  const std::vector<Case> cases = {
      // Other error with a fallback: 200 ms, then the fallback, which works.
      {kOther, {0}, {kOther, kFallback}, {0, 200}, {200}, true},
      // The fallback fails too: 450 ms more and one last fallback attempt.
      {kOther, {0, 1, 2}, {kOther, kFallback, kFallback}, {0, 200, 650}, {200, 450}, false},
      // No fallback: 350 ms and the configured id once more.
      {kFallback, {0, 1}, {kFallback, kFallback}, {0, 350}, {350}, false},
      {kFallback, {0}, {kFallback, kFallback}, {0, 350}, {350}, true},
  };
  for (const Case& c : cases) {
    ApiFixture api;
    int attempt = 0;
    api.script([&](const Call&) {
      const bool fail = std::find(c.fail_attempts.begin(), c.fail_attempts.end(), attempt++) != c.fail_attempts.end();
      return fail ? html_404() : ok_empty();
    });
    const long start = std::chrono::duration_cast<milliseconds>(api.clock().now().time_since_epoch()).count();
    const WgApiClient client(c.configured, "eu", kBuiltin);
    auto r = run(wg_request_clans(client, {}));
    EXPECT_EQ(r.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.message, "WG API HTTP 404 (JSON parse error)");
    }
    const auto calls = api.calls();
    ASSERT_EQ(calls.size(), c.ids.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].app_id, c.ids[i]);
      EXPECT_EQ(calls[i].at.count() - start, c.at_ms[i]);
    }
    std::vector<long> waits;
    for (auto w : api.waits()) waits.push_back(static_cast<long>(w.count()));
    EXPECT_EQ(waits, c.waits);
    EXPECT_FALSE(client.fallback_active->load());
    EXPECT_TRUE(api.reports().empty());
  }
}

TEST(WgFallback, WithoutFallbackTheSecondFailureIsReturned) {
  ApiFixture api;
  int attempt = 0;
  api.script([&](const Call&) {
    if (attempt++ == 0) return html_404();
    StandInReply r;
    r.action = StandInReply::Action::close;
    return r;
  });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  auto r = run(wg_request_clans(client, {}));
  EXPECT_EQ(r.message, "Ошибка запроса к Wargaming API");
  // (libcurl itself may resend once on a fresh connection when a reused one drops.)
  ASSERT_EQ(api.waits().size(), 1u);
  EXPECT_EQ(api.waits()[0], milliseconds(350));
}

}  // namespace
}  // namespace kestrom::wg_api
