#pragma once
// The reporter's copy of the settings record's values, kept current with the record.
#include "settings/app_config.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {

TelemetrySnapshot report_snapshot_of(const settings::AppConfig& config);

// Every record the settings store makes current is published from now on. Once at start.
void follow_settings();

}  // namespace kestrom::telemetry
