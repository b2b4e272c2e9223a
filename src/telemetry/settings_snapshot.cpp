#include "telemetry/settings_snapshot.h"

#include "settings/config_store.h"

namespace kestrom::telemetry {

TelemetrySnapshot report_snapshot_of(const settings::AppConfig& config) {
  TelemetrySnapshot snapshot;
  snapshot.player_nickname = config.player_nickname;
  snapshot.report_endpoint = config.report_url;
  snapshot.telemetry_consent_asked = config.telemetry_consent_asked;
  snapshot.telemetry_enabled = config.telemetry_enabled;
  return snapshot;
}

void follow_settings() {
  settings::set_report_snapshot_hook(
      [](const settings::AppConfig& config) { telemetry_publish_settings_snapshot(report_snapshot_of(config)); });
}

}  // namespace kestrom::telemetry
