/*
 * Runs the HTTP client against small local servers whose scripts choose a reply from the request's
 * path or method, then checks both the client's result and the requests the server recorded. Most
 * tests use the blocking perform call, and one awaits send from a coroutine. A failed result
 * carries a message, a timeout mark and the status, which is 0 when no response head arrived. URL
 * rules and the proxy look-up are replaced through process-wide test hooks, which the tests set
 * before their requests and put back at the end.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "http_standin.h"

namespace kestrom::net {
namespace {

using test::HttpStandIn;
using test::StandInReply;
using test::StandInRequest;

// Builds a client from the given settings, by default without a redirect policy. It uses EXPECT
// because the ASSERT macros return without a value and so do not compile here; a failed build is
// reported and gives a null pointer.
std::shared_ptr<HttpClient> plain_client(HttpClientConfig config = {}) {
  auto client = HttpClient::build(std::move(config));
  EXPECT_TRUE(client);
  return client ? *client : nullptr;
}

TEST(HttpClient, ConfiguredClientSendsUserAgentAndPostBody) {
  // POST gets 204 and other methods 200, so the status shows which method reached the server.
  HttpStandIn server([](const StandInRequest& r) { return StandInReply::json(r.method == "POST" ? 204 : 200, "{}"); });
  auto client = http_client_build();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->config().user_agent, "KestromOverlay/v1.4.5");
  EXPECT_EQ(client->config().connect_timeout, std::chrono::seconds(4));
  EXPECT_EQ(client->config().total_timeout, std::chrono::seconds(120));

  HttpRequest post;
  post.method = "POST";
  post.url = server.url("/report");
  post.headers = {"Content-Type: application/json"};
  post.body = R"({"a":1})";
  auto posted = client->perform(post);
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->status, 204);

  HttpRequest get;
  get.url = server.url("/x");
  // The blank in the value must be encoded: the server sees "k=a+b" in the request target.
  get.query = {{"k", "a b"}};
  auto got = client->perform(get);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->body, "{}");

  const auto seen = server.requests();
  // perform blocks until its reply is in, so the two records stand in call order. The size is
  // asserted first because the lines below index into the list.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].headers.at("user-agent"), "KestromOverlay/v1.4.5");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[1].target, "/x?k=a+b");
  // Repeated calls must hand out one and the same client.
  EXPECT_EQ(shared_http_client(), shared_http_client());
}

// The status in the error tells how far a request got: 0 if it failed before the response head,
// 200 if the head was read and the body then broke off.
TEST(HttpClient, FailuresBeforeAndAfterTheHead) {
  HttpStandIn server([](const StandInRequest& r) {
    StandInReply reply = StandInReply::json(200, std::string(2000, 'x'));
    if (r.path == "/hang") reply.action = StandInReply::Action::hang;
    if (r.path == "/close") reply.action = StandInReply::Action::close;
    if (r.path == "/truncate") reply.action = StandInReply::Action::truncate;
    return reply;
  });
  auto client = plain_client();
  HttpRequest req;
  // Bounds the wait on /hang. The request object is reused, so the limit holds for the later calls
  // too.
  req.timeout = std::chrono::milliseconds(700);

  // The query carries a marker that must not turn up in the error text, which may end up in a log.
  req.url = server.url("/hang?application_id=SECRET");
  auto hung = client->perform(req);
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().timed_out);
  EXPECT_EQ(hung.error().status, 0);
  EXPECT_EQ(hung.error().message.find("SECRET"), std::string::npos);

  req.url = server.url("/close");
  auto closed = client->perform(req);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().status, 0);

  req.url = server.url("/truncate");
  auto cut = client->perform(req);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().status, 200);  // the head had arrived

  req.url = server.url("/big");
  // The script sends 2000 bytes to this path, twice what is allowed here, so the body must be
  // refused and not cut short.
  req.max_body_bytes = 1000;
  auto big = client->perform(req);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "response body exceeds 1000 bytes");

  // Nothing listens on the port of a closed server.
  int dead_port = 0;
  {
    // The server lives only in this block. Its port is kept, and by the time of the request below
    // the server has been destroyed.
    HttpStandIn gone(nullptr);
    dead_port = gone.port();
  }
  req.url = "http://127.0.0.1:" + std::to_string(dead_port) + "/";
  auto refused = client->perform(req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 0);
}

// From /r1 it takes two hops to reach /done, which is allowed; starting at /r0 adds a third, which
// is refused.
TEST(HttpClient, RedirectPolicyFollowsTwoAllowedHopsOnly) {
  HttpStandIn server(nullptr);
  const std::string base = server.url();
  // The script is set after construction because its redirects need the server's own address,
  // known only once it has a port.
  server.set_script([base](const StandInRequest& r) {
    if (r.path == "/r1") return StandInReply::redirect(302, base + "/r2");
    if (r.path == "/r2") return StandInReply::redirect(301, base + "/done");
    if (r.path == "/r0") return StandInReply::redirect(307, base + "/r1");
    if (r.path == "/away") return StandInReply::redirect(302, "http://localhost:1/elsewhere");
    // Echoes the method in quotes, so a test can see which method arrived after a redirect.
    return StandInReply::json(200, "\"" + r.method + "\"");
  });
  // Narrows the permitted targets to this very server: host, scheme and port. The rules are shared
  // by the whole process, so the defaults are put back at the end of the test.
  set_url_rules_for_test({{"127.0.0.1"}, "http", server.port()});
  HttpClientConfig config;
  config.redirect_policy = &http_redirect_policy;
  auto client = plain_client(config);

  HttpRequest req;
  req.url = server.url("/r1");
  auto two = client->perform(req);
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(two->status, 200);
  // The result reports the address that finally answered, not the one asked for.
  EXPECT_EQ(two->url, base + "/done");

  req.url = server.url("/r0");
  auto three = client->perform(req);
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().message, "too many redirects");

  req.url = server.url("/away");
  auto away = client->perform(req);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().message, "disallowed redirect target");
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/elsewhere");

  // POST answered with 302 goes on as GET.
  HttpRequest post;
  post.method = "POST";
  // This path answers 301 and leads to /done in one hop; the body "GET" returned there shows that
  // the method was changed on the way.
  post.url = server.url("/r2");
  post.body = "x";
  auto moved = client->perform(post);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->body, "\"GET\"");
  set_url_rules_for_test(default_url_rules());
}

TEST(HttpClient, TheCallersHeadersStayWithTheAddressItAskedFor) {
  HttpStandIn other([](const StandInRequest&) { return StandInReply::json(200, "\"other\""); });
  HttpStandIn server(nullptr);
  const std::string base = server.url();
  const std::string elsewhere = other.url("/landed");
  server.set_script([base, elsewhere](const StandInRequest& r) {
    if (r.path == "/same") return StandInReply::redirect(302, base + "/landed");
    if (r.path == "/away") return StandInReply::redirect(302, elsewhere);
    return StandInReply::json(200, "\"here\"");
  });
  HttpClientConfig config;
  // Allows every hop, so dropping the header has to be the client's own doing and not the
  // policy's.
  config.redirect_policy = [](std::string_view, std::span<const std::string>) { return RedirectDecision{true, {}}; };
  auto client = plain_client(config);
  HttpRequest req;
  req.headers = {"X-Kestrom-Key: secret-of-this-host"};
  req.url = server.url("/same");
  ASSERT_TRUE(client->perform(req));
  req.url = server.url("/away");
  auto away = client->perform(req);
  ASSERT_TRUE(away) << away.error().message;
  EXPECT_EQ(away->body, "\"other\"");

  for (const auto& r : server.requests()) EXPECT_EQ(r.headers.count("x-kestrom-key"), 1u) << r.path;
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].headers.count("x-kestrom-key"), 0u) << "the header went to another host";
}

TEST(HttpClient, TheProxyLookUpIsCachedPerHostAndCountsInTheRequestsTime) {
  // The stand-in serves as the proxy of a host that is not loopback (nothing leaves 127.0.0.1).
  HttpStandIn proxy([](const StandInRequest& r) {
    // A proxy receives the full URL as the request target, hence the search within the text
    // instead of a comparison with the path.
    if (r.target.find("/slow") != std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return StandInReply::json(200, "\"via proxy\"");
  });
  int lookups = 0;
  // The callback refers to local variables of this test, so it must be removed before they go out
  // of scope.
  set_system_proxy_lookup_for_test([&](std::string_view) -> std::optional<std::string> {
    ++lookups;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a slow proxy script
    return "127.0.0.1:" + std::to_string(proxy.port());
  });
  auto client = plain_client();
  HttpRequest req;
  req.url = "http://proxied.kestrom.invalid/slow";
  req.timeout = std::chrono::milliseconds(600);
  // 400 ms of look-up and 400 ms of reply do not fit in 600 ms.
  auto slow = client->perform(req);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().timed_out) << slow.error().message;
  // The same host again: the answer is remembered (no second 400 ms look-up).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stand-in is done with the first
  req.url = "http://proxied.kestrom.invalid/fast";
  auto again = client->perform(req);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->body, "\"via proxy\"");
  // This count is the real proof of caching: a second look-up of 400 ms would still fit into the
  // 600 ms limit, and the request would succeed all the same.
  EXPECT_EQ(lookups, 1);
  set_system_proxy_lookup_for_test(nullptr);
}

// With no policy set, a redirect counts as a successful result with status 302, and the client
// makes no attempt to reach its target.
TEST(HttpClient, WithoutPolicyRedirectsAreReturned) {
  HttpStandIn server([](const StandInRequest&) { return StandInReply::redirect(302, "http://127.0.0.1:1/x"); });
  auto client = plain_client();
  HttpRequest req;
  req.url = server.url("/");
  auto r = client->perform(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
}

TEST(HttpClient, SendResumesOnCallersExecutor) {
  HttpStandIn server([](const StandInRequest&) { return StandInReply::json(200, "ok"); });
  auto client = plain_client();
  asio::io_context io;
  std::thread::id resumed_on;
  // The coroutine holds references to locals, which is sound because io.run below finishes it
  // before this function goes on.
  auto fut = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<HttpResult> {
        HttpRequest req;
        req.url = server.url("/");
        auto r = co_await client->send(req);
        resumed_on = std::this_thread::get_id();
        co_return r;
      },
      asio::use_future);
  // Only this thread runs the context, so a coroutine resumed on its own executor must see this
  // thread's id. A resumption on a thread of the client would record another one.
  io.run();
  auto r = fut.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  EXPECT_TRUE(resumed_on == std::this_thread::get_id());
}

}  // namespace
}  // namespace kestrom::net

namespace kestrom::net {
namespace {

// The placeholders of the build settings (".invalid" hosts) never reach a resolver, also when
// a server redirects there.
TEST(HttpClient, ReservedInvalidNamesAreRefusedWithoutALookup) {
  HttpStandIn server([](const StandInRequest&) { return StandInReply::redirect(302, "https://cdn.kestrom.invalid/f"); });
  HttpClientConfig follow_all;
  // Lets every redirect through, so the refusal of the third address comes from the client's own
  // host check.
  follow_all.redirect_policy = [](std::string_view, std::span<const std::string>) { return RedirectDecision{true, {}}; };
  auto client = plain_client(follow_all);
  // Three ways to such a name: directly, in mixed case with a trailing dot, and through a redirect
  // from a reachable server.
  const std::vector<std::string> urls = {"https://kestrom.invalid/update/v.json", "https://WWW.Kestrom.Invalid./x",
                                         server.url("/r")};
  for (const std::string& url : urls) {
    HttpRequest req;
    req.url = url;
    const auto started = std::chrono::steady_clock::now();
    auto r = client->perform(req);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().message, "could not resolve host (a reserved .invalid name)") << url;
    // The time limit guards against a refusal that comes only after waiting for a resolver.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << url;
  }
  // Names that only look alike still go out.
  HttpStandIn plain([](const StandInRequest&) { return StandInReply::json(200, "{}"); });
  HttpRequest ok;
  // Here "invalid" stands in the path and not at the end of the host name, so the request must
  // succeed.
  ok.url = plain.url("/invalid.json");
  EXPECT_TRUE(client->perform(ok));
}

}  // namespace
}  // namespace kestrom::net
