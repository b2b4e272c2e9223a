#include "telemetry/snapshot.h"

#include <gtest/gtest.h>

namespace kestrom::telemetry {
namespace {

// Runs first in its own process on Linux (one test per process); on Windows the whole
// program runs in one process, so it must not rely on an empty snapshot there.
TEST(Snapshot, LoadsOnceBeforeFirstPublishThenUsesPublished) {
  // Other tests of the same program may have published already.
  telemetry_forget_snapshot_for_test();
  int loads = 0;
  telemetry_set_snapshot_loader([&] {
    ++loads;
    return TelemetrySnapshot{"loaded", "https://r", true, false};
  });
  const TelemetrySnapshot first = telemetry_current_snapshot();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(first.player_nickname, "loaded");
  EXPECT_TRUE(telemetry_reports_declined());
  telemetry_current_snapshot();
  telemetry_reload_settings_snapshot();
  EXPECT_EQ(loads, 1);

  telemetry_publish_settings_snapshot({"me", "https://r2", true, true});
  EXPECT_FALSE(telemetry_reports_declined());
  EXPECT_EQ(telemetry_current_snapshot().player_nickname, "me");
  EXPECT_EQ(telemetry_current_snapshot().report_endpoint, "https://r2");
  telemetry_set_snapshot_loader(nullptr);
}

}  // namespace
}  // namespace kestrom::telemetry
