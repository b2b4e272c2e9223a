#include "telemetry/snapshot.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace kestrom::telemetry {

namespace {

struct State {
  std::mutex mutex;
  std::optional<TelemetrySnapshot> snapshot;
  std::function<TelemetrySnapshot()> loader;
};

State& state() {
  static State s;
  return s;
}

std::atomic<bool> g_declined{false};

}  // namespace

void telemetry_publish_settings_snapshot(const TelemetrySnapshot& snapshot) {
  g_declined.store(snapshot.telemetry_consent_asked && !snapshot.telemetry_enabled);
  std::lock_guard lock(state().mutex);
  state().snapshot = snapshot;
}

bool telemetry_reports_declined() { return g_declined.load(); }

void telemetry_set_snapshot_loader(std::function<TelemetrySnapshot()> loader) {
  std::lock_guard lock(state().mutex);
  state().loader = std::move(loader);
}

TelemetrySnapshot telemetry_current_snapshot() {
  std::function<TelemetrySnapshot()> loader;
  {
    std::lock_guard lock(state().mutex);
    if (state().snapshot) return *state().snapshot;
    loader = state().loader;
  }
  // Loading reads the settings file: never under the lock.
  TelemetrySnapshot loaded = loader ? loader() : TelemetrySnapshot{};
  telemetry_publish_settings_snapshot(loaded);
  return loaded;
}

TelemetrySnapshot telemetry_load_and_publish_snapshot() {
  std::function<TelemetrySnapshot()> loader;
  {
    std::lock_guard lock(state().mutex);
    loader = state().loader;
  }
  if (!loader) return telemetry_current_snapshot();
  TelemetrySnapshot loaded = loader();
  telemetry_publish_settings_snapshot(loaded);
  return loaded;
}

void telemetry_reload_settings_snapshot() {
  {
    std::lock_guard lock(state().mutex);
    if (state().snapshot) return;
  }
  (void)telemetry_current_snapshot();
}

#ifdef KESTROM_TEST_SEAMS
void telemetry_forget_snapshot_for_test() {
  g_declined.store(false);
  std::lock_guard lock(state().mutex);
  state().snapshot.reset();
}
#endif

}  // namespace kestrom::telemetry
