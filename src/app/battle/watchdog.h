#pragma once
// The overlay and reader watchdog of the battle-session loop: every 2 s it looks at the
// health counters and names the first fault it sees. It never changes what is shown.
#include <optional>
#include <string>

#include "app/battle/battle_ports.h"
#include "common/clock.h"
#include "settings/app_config.h"
#include "telemetry/diagnostics.h"

namespace kestrom::app {

struct WatchdogInputs {
  bool battle_active = false;
  bool game_running = false;
  bool backgrounded = false;
  OverlayHealth overlay;
  memreader::ReaderDiagnostics reader;
  // The battle loop's view of the reader: its panels met but not read for a while.
  bool reader_drift = false;
  std::uint32_t drift_scans = 0;
  ears::PanelTally drift_tally;
};

struct WatchdogFinding {
  std::string trigger;
  std::string detail;
};

// What a finding is, without its changing counters and codes: the trigger with the detail's
// flags. Repeats of one finding share it whatever their counts say.
std::string watchdog_finding_key(const WatchdogFinding& finding);

struct WatchdogState {
  std::optional<Clock::steady_time> invisible_since;
};

// One watchdog run at `now`: updates the invisible timer and gives the first condition
// that holds.
std::optional<WatchdogFinding> watchdog_check(WatchdogState& state, Clock::steady_time now,
                                              const WatchdogInputs& in);

// The overlay's health as the reports print it, with the settings values beside it.
telemetry::OverlayHealthValues overlay_health_values(const OverlayHealth& overlay, const settings::AppConfig& config,
                                                    bool battle_active);

// The overlay health text of a diagnostics report, with the battle line of the watchdog.
// The reader's record as the health text prints it.
telemetry::ReaderHealthValues reader_health_values(const memreader::ReaderDiagnostics& reader);

std::string diagnostics_health_text(const OverlayHealth& overlay, const memreader::ReaderDiagnostics& reader,
                                    const settings::AppConfig& config, bool battle_active);

// The report as the error reporter gets it: kind "diag", message "Arena: … | Trigger: …".
struct DiagnosticsReport {
  std::string message;
  std::string details;
  std::string key;  // the finding's key: repeats of one finding are sent once
};
DiagnosticsReport build_watchdog_report(const std::string& arena, const WatchdogFinding& finding,
                                        const settings::AppConfig& config, bool battle_active,
                                        const OverlayHealth& overlay, const memreader::ReaderDiagnostics& reader);

}  // namespace kestrom::app
