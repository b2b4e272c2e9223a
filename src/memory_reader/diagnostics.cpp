/*
 * Keeps process-wide health counters in atomics, so that writers on one thread and
 * read_diagnostics on another need no lock. The note functions update them after opens and scans,
 * and read_diagnostics copies them one at a time and asks the platform for the elevation state on
 * each call.
 */
#include "memory_reader/diagnostics.h"

#include <atomic>

#include "platform/process/process_memory.h"

namespace kestrom::memreader {
namespace {
std::atomic<std::uint32_t> g_last_open_error{0};
std::atomic<std::uint32_t> g_access_denied_streak{0};
std::atomic<std::uint32_t> g_failed_panel_searches{0};
std::atomic<std::uint32_t> g_skipped_large_regions{0};
std::atomic<bool> g_panels_found{false};
}  // namespace

ReaderDiagnostics read_diagnostics() {
  ReaderDiagnostics d;
  d.last_open_error = g_last_open_error.load(std::memory_order_relaxed);
  d.access_denied_streak = g_access_denied_streak.load();
  d.failed_tank_panel_searches = g_failed_panel_searches.load();
  d.skipped_large_regions = g_skipped_large_regions.load();
  d.elevated = platform::current_process_elevated();
  d.panels_found = g_panels_found.load(std::memory_order_relaxed);
  return d;
}

void note_open_success() {
  g_last_open_error.store(0, std::memory_order_relaxed);
  g_access_denied_streak.store(0);
}

void note_open_failure(std::uint32_t error) {
  if (error == 0) return;  // no reason given: keep what is known
  g_last_open_error.store(error, std::memory_order_relaxed);
  // Another error code neither adds to the streak nor ends it; a successful open sets it back to
  // zero.
  if (error == platform::kErrorAccessDenied) g_access_denied_streak.fetch_add(1);
}

void note_tank_panel_search(bool found) {
  // The flag tells only how the latest search ended, while the counter builds up over misses.
  g_panels_found.store(found, std::memory_order_relaxed);
  if (found)
    g_failed_panel_searches.store(0);
  else
    g_failed_panel_searches.fetch_add(1);
}

void note_skipped_large_region() { g_skipped_large_regions.fetch_add(1); }

}  // namespace kestrom::memreader
