/*
 * Brings up the overlay thread, waits for its start result and hands back an owner whose stop ends
 * that thread. The result travels over a channel: a string is a failure, nullopt means the windows
 * exist, and a close without a value means the thread ended first. A separate done flag reports
 * the thread's end, so that stop can repeat its quit message while it waits. Two worker loops poll
 * the reader, write what they find into the shared handle and sleep for as long as each pass tells
 * them.
 */
#include "overlay/overlay_start.h"

#include <condition_variable>
#include <system_error>

#include "common/channel.h"
#include "common/log.h"
#include "overlay/overlay_runtime.h"
#include "platform/process/process.h"
#include "platform/process/threads.h"

namespace kestrom::overlay {

// Kept apart from the thread object because a plain join has no timeout and would give no chance
// to resend a quit message.
struct OverlayOwner::ThreadDone {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void mark() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
  }
};

namespace {

using StartChannel = Channel<std::optional<std::string>>;

void overlay_thread_main(OverlayHandle handle, OverlayPlatform platform, std::shared_ptr<StartChannel> start,
                         std::shared_ptr<OverlayOwner::ThreadDone> done) {
  OverlaySignals& sg = *handle.signals();
  // Clears hwnd before marking done, so whoever sees done also sees the window id gone. Each
  // return path calls it; after an exception the catch in overlay_start does the same two steps.
  auto finish = [&] {
    sg.hwnd.store(0);
    done->mark();
  };
  // Without a factory the result is empty and takes the same failure path as a backend that could
  // not be made.
  BackendResult made = platform.make_backend ? platform.make_backend() : BackendResult{};
  if (!made.backend) {
    start->try_send(made.error.empty() ? std::string(kErrMainWindow) : made.error);
    start->close();
    finish();
    return;
  }
  std::unique_ptr<TextRasterizer> text = platform.make_text ? platform.make_text() : make_system_text_rasterizer();

  OverlayRuntime rt;
  // rt borrows these objects through raw pointers; the locals here own them and must outlive its
  // use.
  rt.backend = made.backend.get();
  rt.handle = &handle;
  rt.text = text.get();
  rt.clock = handle.context().clock.get();
  rt.started_at = rt.clock->now();
  if (auto failure = overlay_create_windows(rt)) {
    start->try_send(std::move(*failure));
    start->close();
    finish();
    return;
  }
  // Releases overlay_start before the capture setting is applied and the loop runs, so success
  // means that the windows exist, not that anything has been drawn.
  start->try_send(std::nullopt);
  start->close();

  const bool hide_capture = handle.settings()->with([](const AppConfig& c) { return c.hide_overlay_from_capture; });
  overlay_set_capture_exclusion(rt, hide_capture);
  overlay_run_loop(rt);
  overlay_teardown(rt);
  // Teardown still calls the rasteriser to release its fonts, so it is dropped after that, on the
  // thread that made it.
  rt.text = nullptr;
  text.reset();
  finish();
}

}  // namespace

OverlayOwner::OverlayOwner(OverlayHandle handle, std::jthread thread, std::shared_ptr<ThreadDone> done)
    : handle_(std::move(handle)), overlay_thread_(std::move(thread)), done_(std::move(done)) {}

OverlayOwner::~OverlayOwner() { stop(); }

// Must not run on the overlay thread, which would then wait for a flag it has yet to set itself. A
// second caller waits on thread_mutex_, then finds no thread and returns.
void OverlayOwner::stop() {
  OverlaySignals& sg = *handle_.signals();
  handle_.request_quit();
  std::lock_guard lock(thread_mutex_);
  if (!overlay_thread_) return;
  for (bool first = true;; first = false) {
    // request_quit has already asked once, so the first round just waits; later rounds, about 100
    // ms apart, post again.
    if (!first)
      if (const auto waker = sg.waker()) waker->post(kMsgQuit);
    std::unique_lock done_lock(done_->mutex);
    // A lost post is sent again: the join below must not wait for ever.
    if (done_->cv.wait_for(done_lock, std::chrono::milliseconds(100), [&] { return done_->done; })) break;
  }
  if (overlay_thread_->joinable()) overlay_thread_->join();
  overlay_thread_.reset();
}

Result<std::shared_ptr<OverlayOwner>> overlay_start(SharedSettings settings, OverlayPlatform platform) {
  // Reads platform.context, so it has to come before platform is moved into body.
  OverlayHandle handle = make_overlay_handle(settings, platform.context);
  auto start = std::make_shared<StartChannel>(1);
  auto done = std::make_shared<OverlayOwner::ThreadDone>();
  auto body = std::make_shared<OverlayPlatform>(std::move(platform));
  auto started = kestrom::platform::start_thread("overlay-win32", [handle, body, start, done]() mutable {
    try {
      overlay_thread_main(handle, std::move(*body), start, done);
    } catch (const std::exception& e) {
      // overlay_start must not wait for a result that never comes.
      log::error(std::string("overlay thread failed: ") + e.what());
      start->close();
      handle.signals()->hwnd.store(0);
      done->mark();
    }
  });
  if (!started) return fail("Не удалось запустить поток оверлея: " + started.error().message);
  std::jthread thread = std::move(*started);
  // Blocks until the thread sends or closes. Both failure branches join before returning, so an
  // error leaves no overlay thread behind.
  auto result = start->recv();
  if (!result) {
    thread.join();
    return fail("Поток оверлея завершился до инициализации окон");
  }
  if (*result) {
    thread.join();
    return fail(std::move(**result));
  }
  return std::make_shared<OverlayOwner>(std::move(handle), std::move(thread), std::move(done));
}

// --- worker loops

std::chrono::milliseconds targeting_pass(TargetingLoopState& st, const OverlayHandle& handle,
                                         const SharedSettings& settings, OverlayReader& reader) {
  using std::chrono::milliseconds;
  OverlayHandle h = handle;
  const bool prev_reload = st.reload_wanted;
  const bool prev_sixth = st.sixth_sense_wanted;
  // Never wait behind the settings window's edit: a busy lock keeps last pass's switches.
  settings->try_with([&](const AppConfig& c) {
    st.crosshair_wanted = c.highlight_target || c.show_crosshair_card;
    st.reload_wanted = feature_flags(c).enemy_reload != 0;
    st.sixth_sense_wanted = c.show_ally_sixth_sense;
  });
  // Clears on the change from on to off, so a switch that stays off does not clear again on each
  // pass.
  if (prev_reload && !st.reload_wanted) h.clear_reload_timers();
  if (prev_sixth && !st.sixth_sense_wanted) h.clear_sixth_sense();

  const OverlaySignals& sg = *h.signals();
  // The crosshair target needs the roster wanted and the game visible. Reload timers and sixth
  // sense go on without these while the reader has an active game process.
  if (sg.want_roster.load() && sg.game_visible.load()) {
    if (st.crosshair_wanted) {
      h.set_crosshair_target(reader.snapshot_fast());
    } else if (!st.reload_wanted && !st.sixth_sense_wanted) {
      return milliseconds(80);
    }
  } else if (reader.active_game_pid() == 0 || (!st.reload_wanted && !st.sixth_sense_wanted)) {
    return milliseconds(80);
  }
  if (st.reload_wanted) {
    for (TargetingRow& row : reader.snapshot()) {
      if (row.name.empty()) break;
      h.update_reload_timer(row.name, std::move(row.vehicle), row.flag);
    }
  }
  if (st.sixth_sense_wanted) {
    // Polls on every second active pass: with passes at 0 or 2 it skips, at 1 or 3 it reads, so
    // reads are at least about 50 ms apart.
    const bool odd = (st.passes % 2) == 1;
    st.passes += 1;
    if (odd) {
      if (const auto seen = reader.tick_worker()) h.merge_sixth_sense(seen->names, seen->own_lamp);
    }
  }
  return milliseconds(25);
}

void overlay_targeting_loop(std::shared_ptr<OverlayOwner> owner, SharedSettings settings,
                            std::shared_ptr<OverlayReader> reader, std::shared_ptr<const kestrom::Clock> clock,
                            std::stop_token stop) {
  if (!clock) clock = kestrom::Clock::real();
  TargetingLoopState st;
  // One waiting read at the start, so a busy lock on the first pass keeps real switches.
  settings->with([&](const AppConfig& c) {
    st.crosshair_wanted = c.highlight_target || c.show_crosshair_card;
    st.reload_wanted = feature_flags(c).enemy_reload != 0;
    st.sixth_sense_wanted = c.show_ally_sixth_sense;
  });
  while (!stop.stop_requested()) clock->sleep_for(targeting_pass(st, owner->handle(), settings, *reader));
}

std::chrono::nanoseconds anchor_pass(AnchorLoopState& st, const OverlayHandle& handle, const SharedSettings& settings,
                                     OverlayReader& reader, TimerResolution* resolution, const kestrom::Clock& clock) {
  using namespace std::chrono;
  OverlayHandle h = handle;
  // A busy lock leaves the last known switch, which starts as false, so markers stay off until a
  // first read succeeds.
  settings->try_with([&](const AppConfig& c) { st.show_tank_markers = c.show_tank_markers; });
  auto lower = [&] {
    if (st.resolution_raised && resolution) resolution->lower();
    st.resolution_raised = false;
  };
  const OverlaySignals& sg = *h.signals();
  if (!sg.want_roster.load() || !sg.game_visible.load() || !st.show_tank_markers) {
    lower();
    if (st.anchors_stored) h.clear_game_ui_anchors();
    st.misses = 0;
    st.anchors_stored = false;
    return milliseconds(100);
  }
  const auto start = clock.now();
  auto anchors = reader.tick();
  if (anchors && !anchors->empty()) {
    // Raised on a hit, so the finer timer is held while there are markers to follow. If raise
    // answers false, the next hit tries again.
    if (!st.resolution_raised && resolution) st.resolution_raised = resolution->raise();
    h.set_game_ui_anchors(std::move(*anchors));
    st.misses = 0;
    st.anchors_stored = true;
  } else {
    // Stops at the maximum, since wrapping to 0 would bring back the fast pace.
    if (st.misses < std::numeric_limits<std::uint32_t>::max()) st.misses += 1;
    if (st.anchors_stored) h.set_game_ui_anchors({});
    st.anchors_stored = false;
    // Nine misses in a row keep the fast pace, so markers are picked up quickly after a short gap;
    // the tenth lowers the timer and slows to 30 ms.
    if (st.misses > 9) {
      lower();
      return milliseconds(30);
    }
  }
  const auto spent = clock.now() - start;
  // Reading time counts towards the 8 ms: a pass of 3 ms sleeps 5 ms, and one of 10 ms does not
  // sleep.
  if (spent < milliseconds(8)) return duration_cast<nanoseconds>(milliseconds(8) - spent);
  return nanoseconds(0);
}

void overlay_anchor_refresh_loop(std::shared_ptr<OverlayOwner> owner, SharedSettings settings,
                                 std::shared_ptr<OverlayReader> reader, std::shared_ptr<TimerResolution> resolution,
                                 std::shared_ptr<const kestrom::Clock> clock, std::stop_token stop) {
  if (!clock) clock = kestrom::Clock::real();
  AnchorLoopState st;
  while (!stop.stop_requested()) {
    const auto pause = anchor_pass(st, owner->handle(), settings, *reader, resolution.get(), *clock);
    if (pause.count() > 0) clock->sleep_for(pause);
  }
  // Balances a raise that is still in force when the stop request ends the loop.
  if (st.resolution_raised && resolution) resolution->lower();
}

}  // namespace kestrom::overlay
