/*
 * Feeds the overlay's two fast loops from the memory reader. MemoryOverlayReader turns the
 * reader's records into the overlay's types, and OverlayWorkers runs one loop for targeting and
 * one for markers, both over the same reader object. Each loop runs until its stop token is
 * triggered.
 */
#include "app/overlay/overlay_workers.h"

#include <system_error>

#include "common/log.h"
#include "memory_reader/battle/markers.h"
#include "memory_reader/battle/quick_commands.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/battle/targeting.h"
#include "platform/process/process.h"
#include "platform/process/threads.h"

namespace kestrom::app {

std::optional<std::string> MemoryOverlayReader::snapshot_fast() { return targeting::snapshot_fast(); }

std::vector<overlay::TargetingRow> MemoryOverlayReader::snapshot() {
  std::vector<overlay::TargetingRow> rows;
  for (targeting::TargetingRow& r : targeting::snapshot().rows) {
    rows.push_back({std::move(r.player_name), std::move(r.vehicle_name), r.gun_status});
  }
  return rows;
}

std::optional<overlay::SixthSenseSnapshot> MemoryOverlayReader::tick_worker() {
  auto seen = markers::tick_worker();
  // No reading stays nullopt, which differs from a reading with no names and the lamp off.
  if (!seen) return std::nullopt;
  return overlay::SixthSenseSnapshot{std::move(seen->names), seen->lamp_lit};
}

std::optional<std::vector<overlay::GameUiAnchor>> MemoryOverlayReader::tick() {
  auto read = markers::tick();
  // Likewise, nullopt means that nothing was read, while an empty vector means that a reading held
  // no anchors.
  if (!read) return std::nullopt;
  std::vector<overlay::GameUiAnchor> anchors;
  anchors.reserve(read->anchors.size());
  for (markers::MarkerAnchor& a : read->anchors) {
    anchors.push_back({std::move(a.name), a.x, a.top, a.icon_bottom, a.bar_centre, a.half_width});
  }
  return anchors;
}

std::uint32_t MemoryOverlayReader::active_game_pid() { return ears::active_game_pid(); }

namespace {

// The body lives behind a shared pointer, so the callable given to the platform can be copied
// without copying the body. On failure the returned jthread is empty and its joinable() is false,
// which is what the running checks report.
template <class Body>
std::jthread start_named(const char* name, Body body) {
  auto shared = std::make_shared<Body>(std::move(body));
  auto thread = platform::start_thread(name, [shared](std::stop_token stop) { (*shared)(std::move(stop)); });
  if (!thread) {
    log::warn(std::string("the thread ") + name + " could not be started: " + thread.error().message);
    return {};
  }
  return std::move(*thread);
}

}  // namespace

// `owner` must not be null. Each thread captures its own shared pointers, so the overlay and the
// reader stay alive until the loops have ended.
OverlayWorkers::OverlayWorkers(std::shared_ptr<overlay::OverlayOwner> owner,
                               std::shared_ptr<overlay::OverlayReader> reader,
                               std::shared_ptr<overlay::TimerResolution> resolution) {
  const overlay::SharedSettings settings = owner->handle().settings();
  targeting_ = start_named("fast-target", [owner, settings, reader](std::stop_token stop) {
    overlay::overlay_targeting_loop(owner, settings, reader, nullptr, std::move(stop));
  });
  markers_ = start_named("fast-markers", [owner, settings, reader, resolution](std::stop_token stop) {
    overlay::overlay_anchor_refresh_loop(owner, settings, reader, resolution, nullptr, std::move(stop));
  });
}

OverlayWorkers::~OverlayWorkers() = default;  // the jthreads ask their loops to stop and join

// Asking both first lets them wind down together; the destructor alone would ask the second only
// after joining the first. On an empty jthread the request does nothing.
void OverlayWorkers::request_stop() {
  targeting_.request_stop();
  markers_.request_stop();
}

}  // namespace kestrom::app
