#pragma once
// The reader's process-wide health values, read by the session loop's watchdog and the
// diagnostics report. Fields are read one by one: a snapshot, not a consistent cut.
#include <cstdint>

namespace kestrom::memreader {

struct ReaderDiagnostics {
  std::uint32_t last_open_error = 0;             // Windows error of the last failed open; 0 after success
  std::uint32_t access_denied_streak = 0;        // ERROR_ACCESS_DENIED opens since the last success
  std::uint32_t failed_tank_panel_searches = 0;  // tank-panel lookups without result since the last hit
  std::uint32_t skipped_large_regions = 0;       // private read-write regions above 512 MiB passed over
  bool elevated = false;
  bool panels_found = false;
};

ReaderDiagnostics read_diagnostics();

// Writers, used by the places that open the game and by the scans.
void note_open_success();
void note_open_failure(std::uint32_t error);
void note_tank_panel_search(bool found);
void note_skipped_large_region();

}  // namespace kestrom::memreader
