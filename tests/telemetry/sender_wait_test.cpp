// A process about to end waits, with a limit, for the reports on their way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http_standin.h"
#include "telemetry/sender.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {
namespace {

using namespace std::chrono_literals;
using test::HttpStandIn;
using test::StandInReply;
using test::StandInRequest;

// Gives the wait tests a fresh limiter and a manual clock. Each test publishes its own snapshot,
// because the server address is known only inside the test.
class SenderWait : public ::testing::Test {
 protected:
  void SetUp() override {
    telemetry_reset_limiter_for_test();
    telemetry_set_clock_for_test(clock_);
  }
  void TearDown() override {
    // Nothing of this test may still be on its way when the next one starts.
    EXPECT_TRUE(telemetry_wait_for_sends(30s));
    telemetry_set_clock_for_test(nullptr);
    telemetry_reset_limiter_for_test();
    telemetry_forget_snapshot_for_test();
  }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(SenderWait, WaitsUntilTheServerHasAnsweredTheReport) {
  // Declared before the server so that it outlives the handler that writes to it.
  std::atomic<bool> answered{false};
  HttpStandIn server{[&](const StandInRequest&) {
    std::this_thread::sleep_for(700ms);  // a slow server: the wait must outlast it
    answered = true;
    return StandInReply::json(200, "{}");
  }};
  telemetry_publish_settings_snapshot({"Nick", server.url("/api/crashlog"), true, true});
  // With nothing being sent, even a zero limit reports success.
  EXPECT_TRUE(telemetry_wait_for_sends(0ms)) << "nothing on its way yet";

  telemetry_report_error("crash", "overlay window missing", "details");
  EXPECT_TRUE(telemetry_wait_for_sends(20s));
  EXPECT_TRUE(answered.load()) << "the wait ended before the report was sent";
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SenderWait, TheWaitEndsAtItsLimitWhenTheServerDoesNotAnswer) {
  std::atomic<bool> release{false};
  HttpStandIn server{[&](const StandInRequest&) {
    // The handler has a limit of its own, so a test that stops early can't block the server for
    // good.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return StandInReply::json(200, "{}");
  }};
  telemetry_publish_settings_snapshot({"Nick", server.url("/api/crashlog"), true, true});
  telemetry_report_error("crash", "held up", "details");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(telemetry_wait_for_sends(300ms));
  // The bound is loose to allow for a slow machine, yet below the handler's 20 seconds, so the
  // wait can't have ended just because a reply came.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);
  // Lets the handler answer at its next 10 ms check, so the wait in TearDown can succeed.
  release = true;
}

TEST_F(SenderWait, ADroppedReportLeavesNothingToWaitFor) {
  HttpStandIn server{[](const StandInRequest&) { return StandInReply::json(200, "{}"); }};
  telemetry_publish_settings_snapshot({"Nick", server.url("/api/crashlog"), true, false});  // declined
  telemetry_report_error("crash", "not sent", "details");
  // A refused report is never counted as being on its way, so a zero limit is enough here.
  EXPECT_TRUE(telemetry_wait_for_sends(0ms));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace kestrom::telemetry
