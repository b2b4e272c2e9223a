// A report whose sending thread cannot be started is dropped and logged; the caller goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http_standin.h"
#include "telemetry/report.h"
#include "telemetry/sender.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {
namespace {

using test::HttpStandIn;
using test::StandInReply;
using test::StandInRequest;

TEST(SenderThreadStartTest, FailedThreadStartDropsTheReportAndLogsIt) {
  HttpStandIn server{[](const StandInRequest&) { return StandInReply::json(200, "{}"); }};
  auto clock = std::make_shared<ManualClock>();
  telemetry_reset_limiter_for_test();
  telemetry_set_clock_for_test(clock);
  telemetry_publish_settings_snapshot({"Nick", server.url("/api/crashlog"), true, true});

  telemetry_fail_thread_start_for_test(true);
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(telemetry_report_error("error", "lost one", "d"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  telemetry_fail_thread_start_for_test(false);
  EXPECT_NE(log.find("failed to spawn thread for an error report"), std::string::npos) << log;

  // The program carries on reporting: the next report goes out, and it is the only one.
  clock->advance(std::chrono::seconds(20));
  telemetry_report_error("error", "next one", "d");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (server.requests().empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  auto payload = parse_error_report_payload(requests[0].body);
  ASSERT_TRUE(payload) << requests[0].body;
  EXPECT_EQ(payload->message, "next one");

  telemetry_set_clock_for_test(nullptr);
  telemetry_reset_limiter_for_test();
  telemetry_set_snapshot_loader(nullptr);
}

}  // namespace
}  // namespace kestrom::telemetry
