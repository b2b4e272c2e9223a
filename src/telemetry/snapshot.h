#pragma once
// The small copy of the settings that the error reporter reads, so that it never locks the
// shared settings and still works inside the fault hook.
#include <functional>
#include <string>

namespace kestrom::telemetry {

struct TelemetrySnapshot {
  std::string player_nickname;
  std::string report_endpoint;
  bool telemetry_consent_asked = false;
  bool telemetry_enabled = false;
};

// Replaces the process-wide snapshot; also sets the "reports declined" flag.
void telemetry_publish_settings_snapshot(const TelemetrySnapshot& snapshot);

// A copy of the snapshot; before the first publish it asks the settings loader (installed
// once at start) for the values, publishes and returns them.
TelemetrySnapshot telemetry_current_snapshot();

// True exactly when consent was asked and reports are off. Read without the lock.
bool telemetry_reports_declined();

// How the snapshot is loaded when nothing was published yet (the settings file loader).
void telemetry_set_snapshot_loader(std::function<TelemetrySnapshot()> loader);

// Loads the settings through the loader (even when a snapshot exists), publishes and
// returns them; without a loader, the current snapshot.
TelemetrySnapshot telemetry_load_and_publish_snapshot();

// When no snapshot was published yet, loads and publishes one.
void telemetry_reload_settings_snapshot();

#ifdef KESTROM_TEST_SEAMS
// Tests: back to "nothing published yet".
void telemetry_forget_snapshot_for_test();
#endif

}  // namespace kestrom::telemetry
