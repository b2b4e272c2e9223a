/*
 * Drives error reporting end to end against a local HTTP server: consent, rate limits, direct
 * posting, resending a stored crash and the machine-derived id. A report passes the consent check
 * and the limiter, then goes out in the background, so the tests wait for its arrival before
 * looking at requests. Snapshot, limiter, clock and snapshot loader belong to the whole process,
 * which is why they are set up and put back around the tests.
 */
#include "runtime/runtime.h"
#include "telemetry/sender.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <set>
#include <thread>

#include "http_standin.h"
#include "support/temp_dir.h"
#include "telemetry/machine_id.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {
namespace {

namespace fs = std::filesystem;
using test::HttpStandIn;
using test::StandInReply;
using test::StandInRequest;

// Blocks until the coroutine has finished and hands back its result, so a plain test body can
// check it.
template <class T>
T run(asio::awaitable<T> task) {
  return runtime::block_on(std::move(task));
}

// Reports are sent on threads of their own: wait until `count` have arrived (or give up).
std::set<std::string> arrived_messages(const HttpStandIn& server, std::size_t count) {
  // The deadline uses real time, because the manual clock moves only when a test advances it. On a
  // timeout the function returns what has come in, and the caller's comparison fails instead of
  // the test hanging.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (server.requests().size() < count && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A set ignores arrival order, but it also merges equal messages; tests that must rule out
  // duplicates compare the request count as well.
  std::set<std::string> out;
  for (const auto& r : server.requests()) {
    auto p = parse_error_report_payload(r.body);
    EXPECT_TRUE(p) << r.body;
    if (p) out.insert(p->message);
  }
  return out;
}

// Starts each test with an empty limiter, a clock moved by hand and full consent, so spacing rules
// can be checked without real waiting.
class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    telemetry_reset_limiter_for_test();
    telemetry_set_clock_for_test(clock_);
    consent(true, true);
  }
  void TearDown() override {
    telemetry_set_clock_for_test(nullptr);
    telemetry_reset_limiter_for_test();
    telemetry_set_snapshot_loader(nullptr);
  }
  void consent(bool asked, bool enabled) {
    telemetry_publish_settings_snapshot({"Nick", server_.url("/api/crashlog"), asked, enabled});
  }
  void advance(int seconds) { clock_->advance(std::chrono::seconds(seconds)); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  HttpStandIn server_{[](const StandInRequest&) { return StandInReply::json(200, "{}"); }};
};

TEST_F(SenderTest, OnlyWithConsentAndNothingRecordedWithout) {
  // Both flags are needed: enabled without having been asked is refused too.
  const struct {
    bool asked, enabled;
  } refused[] = {{false, false}, {false, true}, {true, false}};
  for (const auto& c : refused) {
    consent(c.asked, c.enabled);
    telemetry_report_error("error", "same", "d");
  }
  consent(true, true);
  // The refused reports left no trace: the same message goes out at once.
  telemetry_report_error("error", "same", "d");
  // Had a refused call been remembered, this one would be dropped as a repeat or as too early,
  // since the clock has not moved.
  EXPECT_EQ(arrived_messages(server_, 1), std::set<std::string>{"same"});
  const auto req = server_.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/crashlog");
  EXPECT_EQ(req.headers.at("content-type"), "application/json");
  EXPECT_EQ(req.headers.at("user-agent"), "KestromOverlay/v1.4.5");
  auto p = parse_error_report_payload(req.body);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->action, "report_error");
  EXPECT_EQ(p->report_type, "error");
  EXPECT_EQ(p->version, "v1.4.5");
  EXPECT_EQ(p->nickname, "Nick");
  EXPECT_EQ(p->hwid, telemetry_hwid());
  EXPECT_FALSE(p->os_info.empty());
  EXPECT_GT(p->timestamp, 1'600'000'000u);
  EXPECT_EQ(req.body, payload_to_json_compact(*p));
}

// On the manual clock the calls fall at 0, 5, 20, 21 and 51 seconds. Exactly 20 seconds after the
// last sent report is enough, and a dropped one neither restarts the spacing nor uses up its
// message. The last call is 31 seconds after the previous send, so only the repeat rule can stop
// it.
TEST_F(SenderTest, OncePerMessageAndTwentySecondsApart) {
  telemetry_report_error("error", "first", "a");  // not held back by the spacing
  advance(5);
  telemetry_report_error("error", "early", "b");  // 5 s later: dropped, not remembered
  advance(15);
  telemetry_report_error("error", "early", "c");  // 20 s after the first: sent
  advance(1);
  telemetry_report_error("warn", "late", "d");  // only 1 s after "early": dropped
  advance(30);
  telemetry_report_error("error", "first", "other details");  // a repeat all the same
  EXPECT_EQ(arrived_messages(server_, 2), (std::set<std::string>{"first", "early"}));
  EXPECT_EQ(server_.requests().size(), 2u);
}

// With a key given, the key decides what counts as a repeat, not the message. The second call is
// dropped despite its new text, and the third goes out with that same text under another key.
// Steps of 25 seconds keep the spacing rule out of the result.
TEST_F(SenderTest, RepeatsOfOneFindingAreToldApartByTheirKeyNotTheirCounts) {
  // The watchdog's reports carry counters that grow while the finding lasts.
  telemetry_report_error("diag", "dcomp_hr=0x00000000, recreates=1", "d", "composition");
  advance(25);
  telemetry_report_error("diag", "dcomp_hr=0x00000000, recreates=2", "d", "composition");
  advance(25);
  telemetry_report_error("diag", "dcomp_hr=0x00000000, recreates=2", "d", "invisible");  // another finding
  advance(25);
  telemetry_report_error("diag", "composition", "d");  // a message equal to a key is not that key
  EXPECT_EQ(arrived_messages(server_, 3),
            (std::set<std::string>{"dcomp_hr=0x00000000, recreates=1", "dcomp_hr=0x00000000, recreates=2",
                                   "composition"}));
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(SenderTest, AtMostFifteenPerProcess) {
  std::set<std::string> expected;
  // All 16 messages differ and are 25 seconds apart, so only the cap can hold back the last one,
  // "m15".
  for (int i = 0; i < 16; ++i) {
    const std::string message = "m" + std::to_string(i);
    if (i < 15) expected.insert(message);
    telemetry_report_error("error", message, "");
    advance(25);
  }
  EXPECT_EQ(arrived_messages(server_, 15), expected);
  EXPECT_EQ(server_.requests().size(), 15u);
}

TEST_F(SenderTest, ReportFromARuntimeWorkerIsATaskOfIt) {
  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  telemetry_set_runtime((*rt)->handle());
  std::promise<void> done;
  (*rt)->handle().spawn([&]() -> asio::awaitable<void> {
    telemetry_report_error("error", "from worker", "");
    done.set_value();
    co_return;
  });
  // This shows only that the reporting call has returned on the worker; delivery is awaited
  // separately below, before the runtime is shut down.
  done.get_future().wait();
  EXPECT_EQ(arrived_messages(server_, 1), std::set<std::string>{"from worker"});
  (*rt)->shutdown();
  // Clears the handle so that later tests don't report through a runtime that has been shut down.
  telemetry_set_runtime({});
}

TEST(PostReport, ResultTexts) {
  HttpStandIn server([](const StandInRequest& r) {
    if (r.path == "/204") return StandInReply::json(204, "");
    if (r.path == "/500") return StandInReply::json(500, "oops");
    return StandInReply::json(200, "");
  });
  ErrorReportPayload p;
  p.message = "m";
  EXPECT_TRUE(run(telemetry_post_report(server.url("/204"), p)));
  EXPECT_EQ(run(telemetry_post_report(server.url("/500"), p)).error(), "HTTP 500");
  // Takes a port from a server that is gone by the end of the block, so the post below finds
  // nobody listening there.
  int dead = 0;
  {
    HttpStandIn gone(nullptr);
    dead = gone.port();
  }
  EXPECT_EQ(run(telemetry_post_report("http://127.0.0.1:" + std::to_string(dead) + "/", p)).error(), "net_err");
  // An address that can't be used gives the same error text as a failed connection.
  EXPECT_EQ(run(telemetry_post_report("not a url", p)).error(), "net_err");
}

TEST(ResendPendingCrash, DecidesByConsentAndReply) {
  // The handler reads this by reference, so each case can choose the reply before its resend runs.
  int status = 200;
  HttpStandIn server([&](const StandInRequest&) { return StandInReply::json(status, ""); });
  ErrorReportPayload stored;
  stored.report_type = "crash";
  stored.message = "boom";
  stored.details = "at a.cpp:1";
  stored.timestamp = 1700000000;
  // Cut in half for the "truncated" case, this no longer parses: such a file is removed without a
  // request.
  const std::string good = payload_to_json_pretty(stored);

  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    bool asked, enabled;
    int status;
    bool kept;
    std::size_t sends;
  } cases[] = {
      {"no file", std::nullopt, true, true, 200, false, 0},
      {"consent not asked", good, false, false, 200, true, 0},
      {"declined", good, true, false, 200, false, 0},
      {"truncated", good.substr(0, good.size() / 2), true, true, 200, false, 0},
      {"sent", good, true, true, 200, false, 1},
      {"server error", good, true, true, 500, true, 1},
  };
  // One server serves all the cases, so its request count is compared with a running total, which
  // ends at 2.
  std::size_t total = 0;
  for (const Case& c : cases) {
    test::TempDir dir;
    const fs::path file = dir / "pending_crash.json";
    if (c.file) test::write_text(file, *c.file);
    status = c.status;
    const TelemetrySnapshot loaded{"Loaded", server.url("/api/crashlog"), c.asked, c.enabled};
    telemetry_set_snapshot_loader([loaded] { return loaded; });
    // The loader must win over this snapshot. Going by these values, the "declined" and "consent
    // not asked" cases would count as agreed.
    telemetry_publish_settings_snapshot({"stale", "", true, true});
    run(telemetry_resend_pending_crash_at(file));
    EXPECT_EQ(fs::exists(file), c.kept) << c.name;
    total += c.sends;
    EXPECT_EQ(server.requests().size(), total) << c.name;
    if (c.file) {
      EXPECT_EQ(telemetry_current_snapshot().player_nickname, "Loaded") << c.name;
    }
  }
  telemetry_set_snapshot_loader(nullptr);
  // The cases before "sent" make no request, so the first one is its own. Nickname and machine id
  // are filled in when resending, while the time stays that of the crash.
  auto sent = parse_error_report_payload(server.requests().at(0).body);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->message, "boom");
  EXPECT_EQ(sent->report_type, "crash");
  EXPECT_EQ(sent->nickname, "Loaded");
  EXPECT_EQ(sent->hwid, telemetry_hwid());
  EXPECT_EQ(sent->timestamp, 1700000000u);
}

TEST(ResendPendingCrash, ANewerReportWrittenWhileSendingIsKept) {
  ErrorReportPayload older;
  older.report_type = "crash";
  older.message = "older";
  test::TempDir dir;
  const fs::path file = dir / "pending_crash.json";
  ErrorReportPayload newer = older;
  newer.message = "newer";
  // The next crash lands while the older report is on its way.
  HttpStandIn server([&](const StandInRequest&) {
    // The overwrite happens before the reply, so the file has already changed when the sender
    // learns of its success. Removing it by name alone would lose the newer crash.
    test::write_text(file, payload_to_json_pretty(newer));
    return StandInReply::json(200, "");
  });
  test::write_text(file, payload_to_json_pretty(older));
  const TelemetrySnapshot loaded{"Loaded", server.url("/api/crashlog"), true, true};
  telemetry_set_snapshot_loader([loaded] { return loaded; });
  run(telemetry_resend_pending_crash_at(file));
  telemetry_set_snapshot_loader(nullptr);
  ASSERT_EQ(server.requests().size(), 1u);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(test::read_text(file), payload_to_json_pretty(newer));
}

TEST(Hwid, StableAndNotTheRawMachineId) {
  const std::string& a = telemetry_hwid();
  // Equal addresses mean that both calls return the same stored string.
  EXPECT_EQ(&a, &telemetry_hwid());
  const std::string raw = os_machine_id();
  // An empty id would be found at position 0 of any string, so the containment checks below need
  // real text.
  ASSERT_FALSE(raw.empty()) << "this machine has no machine id to derive one from";
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, raw);
  EXPECT_EQ(a.find(raw), std::string::npos);
  EXPECT_EQ(raw.find(a), std::string::npos);
}

}  // namespace
}  // namespace kestrom::telemetry
