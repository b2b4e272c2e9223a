/*
 * Replaces the window system and the composition device for overlay tests. FakeBackend keeps its
 * own map of windows and mirrors creation, movement, visibility and stacking into the shared
 * FakeDesktop under the same id, so a method that changes one side must change the other.
 * Composition devices write to one shared log, and posted messages pass through one FakeQueue to
 * wait_event. Only the queue is locked; the window map, script switches and log are plain data, so
 * a test that runs the overlay on a second thread must order its own access to them.
 */
#pragma once
// A recording overlay backend: windows are entries of the shared FakeDesktop (so the z-order
// walks see them), bitmaps are kept as copies, and wait_event runs on the ManualClock: with
// nothing queued it moves the clock to the deadline (or blocks for a real post when there is
// no deadline).
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "fake_desktop.h"
#include "overlay/windows/overlay_backend.h"

namespace kestrom::overlay::test {

class FakeQueue final : public OverlayWaker {
 public:
  bool post(std::uint32_t message) override {
    {
      std::lock_guard lock(mutex);
      // Counted before the failure check, so posts is the number of attempts, including refused
      // ones.
      ++posts;
      if (fail_posts) return false;
      items.push_back(message);
    }
    // Notified after the lock is released, so the woken thread does not run straight into a mutex
    // still held here.
    cv.notify_all();
    return true;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::uint32_t> items;
  bool fail_posts = false;
  int posts = 0;
  // Changed only under the mutex, so a test that reads it under the same lock can tell that a loop
  // has really gone to sleep before it posts.
  int waiting = 0;  // threads blocked in wait_event
};

// Scripted composition device: every call is logged; `fail_commit_from` makes commits fail.
class FakeComposition final : public CompositionDevice {
 public:
  struct Surface {
    std::int32_t w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
  };
  // Lives outside the device, so counts, ids and surfaces carry on when recovery replaces one
  // device with another.
  struct Log {
    int commits = 0;
    // The passing commits are used up before the failing ones. With 2 passing and 1 failing,
    // commits 1 and 2 succeed, 3 fails, and 4 succeeds again.
    int passing_commits = 0;  // commits that succeed before the failing ones
    int failing_commits = 0;  // commits still to fail
    std::vector<std::string> calls;
    std::map<VisualId, std::vector<VisualId>> children;
    std::map<SurfaceId, Surface> surfaces;
    VisualId root = 0;
    // Visuals and surfaces draw from the same counter, so their ids never coincide, and starting
    // at 1 leaves 0 free for "no root yet".
    std::uint64_t next = 1;
  };
  explicit FakeComposition(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::pair<HResult, VisualId> create_visual() override { return {0, log_->next++}; }
  void release_visual(VisualId) override {}
  HResult set_root(VisualId v) override {
    log_->root = v;
    return 0;
  }
  HResult add_visual(VisualId p, VisualId c) override {
    log_->children[p].push_back(c);
    return 0;
  }
  HResult remove_all_visuals(VisualId p) override {
    log_->children[p].clear();
    log_->calls.push_back("remove_all");
    return 0;
  }
  // Only the name of the call is logged, not the visual or the value. That is enough to check
  // whether a frame touched the property at all.
  HResult set_offset_x(VisualId, float) override {
    log_->calls.push_back("offset_x");
    return 0;
  }
  HResult set_offset_y(VisualId, float) override {
    log_->calls.push_back("offset_y");
    return 0;
  }
  HResult set_clip(VisualId, ClipRect) override {
    log_->calls.push_back("clip");
    return 0;
  }
  HResult set_content(VisualId, SurfaceId) override { return 0; }
  std::pair<HResult, SurfaceId> create_surface(std::int32_t w, std::int32_t h) override {
    const SurfaceId id = log_->next++;
    log_->surfaces[id] = {w, h, {}};
    return {0, id};
  }
  // Erasing the entry ends the life of its pixels, so a reference a test took from surfaces must
  // not be used after this.
  void release_surface(SurfaceId s) override { log_->surfaces.erase(s); }
  HResult upload(SurfaceId s, std::int32_t, std::int32_t, std::span<const std::uint8_t> px) override {
    // Copied because the span is only a view of the caller's buffer, which may change after the
    // call. The size arguments are ignored; the stored length is that of the span.
    log_->surfaces[s].pixels.assign(px.begin(), px.end());
    log_->calls.push_back("upload");
    return 0;
  }
  HResult commit() override {
    // Failed commits count too, so commits is the number of attempts.
    ++log_->commits;
    if (log_->passing_commits > 0) {
      --log_->passing_commits;
      return 0;
    }
    if (log_->failing_commits > 0) {
      --log_->failing_commits;
      return static_cast<HResult>(0x887A0005u);  // device removed
    }
    return 0;
  }

 private:
  std::shared_ptr<Log> log_;
};

class FakeBackend : public OverlayBackend {
 public:
  struct Win {
    Win() = default;
    Win(OverlayWindowKind k, std::int32_t s, std::string t) : kind(k), slot(s), title(std::move(t)) {}
    OverlayWindowKind kind{};
    std::int32_t slot = 0;
    std::string title;
    bool shown = false;
    // No backend method changes this flag, not even show_topmost, so is_topmost answers with
    // whatever a test last wrote here.
    bool topmost = true;
    ScreenRect bounds{};
    std::uint8_t alpha = 0;
    std::int32_t src_x = 0, src_y = 0;
    std::int32_t bw = 0, bh = 0;
    std::vector<std::uint8_t> bitmap;
    // updates counts calls of update_layered and bitmap_copies those of set_bitmap, so a test can
    // tell a mere move or fade from a new copy of the pixels.
    int updates = 0;
    int bitmap_copies = 0;
    bool excluded = false;
  };

  FakeBackend(std::shared_ptr<FakeDesktop> desktop, std::shared_ptr<ManualClock> clock)
      : desktop_(std::move(desktop)), clock_(std::move(clock)), queue_(std::make_shared<FakeQueue>()),
        comp_log_(std::make_shared<FakeComposition::Log>()) {}

  // Scripting.
  bool composition_available = false;
  // Calls are numbered from 0, so -1 matches none. A failed call uses up its number as well: with
  // 1 here, call 0 succeeds, call 1 returns 0 and call 2 succeeds again.
  int fail_create_at = -1;     // the n-th create_window call (0-based) fails
  int fail_creates_from = -1;  // every call from the n-th on fails
  bool fail_begin_update = false;
  AffinityResult affinity = AffinityResult::applied;
  bool button = false;
  std::optional<PointerState> cursor = PointerState{0, 0, true};
  std::map<WindowId, Win> windows;
  std::vector<WindowId> destroyed;
  int creates = 0;
  int move_batches = 0;
  int raise_batches = 0;

  std::shared_ptr<FakeQueue> queue() const { return queue_; }
  std::shared_ptr<FakeComposition::Log> composition_log() const { return comp_log_; }
  std::size_t live_windows() const { return windows.size(); }
  // The pointer leads into the map, whose nodes stay put when other windows come or go, so it is
  // valid until this window is destroyed. Null means no layered window holds the slot.
  const Win* slot_window(std::int32_t slot) const {
    for (const auto& [id, w] : windows)
      if (w.kind == OverlayWindowKind::layered && w.slot == slot) return &w;
    return nullptr;
  }

  void raise_thread_priority() override {}
  WindowId create_window(OverlayWindowKind kind, std::int32_t slot, std::string_view title) override {
    const int n = creates++;
    if (n == fail_create_at || (fail_creates_from >= 0 && n >= fail_creates_from)) return 0;
    const WindowId id = next_id_++;
    windows[id] = Win{kind, slot, std::string(title)};
    desktop_->add(FakeWindow{id, std::string(title), "DRAVEL_Overlay_Class", desktop_->own_process_id(),
                             {0, 0, 1, 1}, std::nullopt, false});
    // A new window starts at the top of the z-order, above those created before it.
    desktop_->raise(id);
    return id;
  }
  void destroy_window(WindowId w) override {
    windows.erase(w);
    desktop_->remove(w);
    // Recorded even for an id that is not in the map, so destroying a window twice shows up as two
    // entries.
    destroyed.push_back(w);
  }
  bool is_window(WindowId w) override { return windows.contains(w); }
  // The contains test has to come first, because operator[] would insert an entry for an unknown
  // id and live_windows would count it.
  bool is_visible(WindowId w) override { return windows.contains(w) && windows[w].shown; }
  bool is_topmost(WindowId w) override { return windows.contains(w) && windows[w].topmost; }
  void hide_window(WindowId w) override {
    if (windows.contains(w)) windows[w].shown = false;
    if (desktop_->is_window(w)) desktop_->at(w).visible = false;
  }
  bool show_topmost(WindowId w) override {
    if (!windows.contains(w)) return false;
    windows[w].shown = true;
    desktop_->at(w).visible = true;
    desktop_->raise(w);
    return true;
  }
  bool raise_topmost(WindowId w) override {
    if (!windows.contains(w)) return false;
    desktop_->raise(w);
    return true;
  }
  bool raise_batch(std::span<const WindowId> ws) override {
    ++raise_batches;
    // Raised from last to first, because each raise goes above the one before. For A, B, C the
    // order is C, B, A, which leaves A on top and keeps the span's order from top to bottom.
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) raise_topmost(*it);
    return true;
  }
  bool move_batch(std::span<const WindowMove> moves) override {
    ++move_batches;
    for (const WindowMove& m : moves) move_window(m.window, m.x, m.y);
    return true;
  }
  bool move_window(WindowId w, std::int32_t x, std::int32_t y) override {
    if (!windows.contains(w)) return false;
    Win& win = windows[w];
    // The size comes from the old bounds, which are read before the assignment. A 100 x 50 window
    // moved to 10, 20 becomes {10, 20, 110, 70}.
    win.bounds = {x, y, x + win.bounds.width(), y + win.bounds.height()};
    desktop_->at(w).rect = win.bounds;
    return true;
  }
  bool set_window_bounds(WindowId w, const ScreenRect& b, bool raise, bool show) override {
    if (!windows.contains(w)) return false;
    windows[w].bounds = b;
    desktop_->at(w).rect = b;
    // False leaves the visibility as it was and does not hide the window; raise likewise only ever
    // moves it up.
    if (show) {
      windows[w].shown = true;
      desktop_->at(w).visible = true;
    }
    if (raise) desktop_->raise(w);
    return true;
  }
  bool begin_update() override { return !fail_begin_update; }
  void end_update() override {}
  bool set_bitmap(WindowId w, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> px) override {
    if (!windows.contains(w)) return false;
    Win& win = windows[w];
    win.bw = width;
    win.bh = height;
    win.bitmap.assign(px.begin(), px.end());
    ++win.bitmap_copies;
    return true;
  }
  void release_bitmap(WindowId w) override {
    // Only the pixels go. bw and bh keep the last size, so an empty bitmap is the sign of a
    // release.
    if (windows.contains(w)) windows[w].bitmap.clear();
  }
  // Places the window and records source offset and alpha without touching the pixels or the shown
  // flag, so showing it remains a separate call.
  void update_layered(WindowId w, const ScreenRect& b, std::int32_t sx, std::int32_t sy, std::uint8_t a) override {
    if (!windows.contains(w)) return;
    Win& win = windows[w];
    win.bounds = b;
    win.src_x = sx;
    win.src_y = sy;
    win.alpha = a;
    ++win.updates;
    desktop_->at(w).rect = b;
  }
  AffinityResult set_capture_exclusion(WindowId w, bool excluded) override {
    // The flag changes only when the scripted result is applied. With another result, excluded
    // keeps its old value, as for a request the system did not carry out.
    if (affinity == AffinityResult::applied && windows.contains(w)) windows[w].excluded = excluded;
    return affinity;
  }
  OverlayEvent wait_event(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    std::unique_lock lock(queue_->mutex);
    // Queued messages come before the deadline: a timeout is reported only when the queue is
    // empty, and then at once, without real waiting.
    if (queue_->items.empty() && deadline) {
      // A deadline already past leaves the clock alone, so time never runs backwards. At 10 s a
      // deadline of 12 s moves the clock by 2 s, and one of 9 s not at all.
      if (*deadline > clock_->now()) clock_->advance(*deadline - clock_->now());
      ++timeouts;
      return {OverlayEvent::Kind::timeout, 0};
    }
    // Reached only without a deadline, so a loop with timed work left is driven through it before
    // it is told to close.
    if (queue_->items.empty() && close_when_idle) return {OverlayEvent::Kind::closed, 0};
    ++queue_->waiting;
    // The predicate covers a message posted before the wait began as well as spurious wake-ups, so
    // front() below always has an item.
    queue_->cv.wait(lock, [&] { return !queue_->items.empty(); });
    --queue_->waiting;
    const std::uint32_t m = queue_->items.front();
    queue_->items.pop_front();
    return {OverlayEvent::Kind::message, m};
  }
  std::shared_ptr<OverlayWaker> waker() override { return queue_; }
  bool left_button_down() override { return button; }
  std::optional<PointerState> pointer() override { return cursor; }
  std::unique_ptr<CompositionDevice> create_composition(WindowId) override {
    // Read on each call, so a test can switch composition off after start-up and make a later
    // rebuild fail.
    if (!composition_available) return nullptr;
    return std::make_unique<FakeComposition>(comp_log_);
  }

  bool close_when_idle = false;  // single-threaded tests: an empty queue without deadline ends the loop
  int timeouts = 0;

 private:
  std::shared_ptr<FakeDesktop> desktop_;
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<FakeQueue> queue_;
  std::shared_ptr<FakeComposition::Log> comp_log_;
  // Starts above 0 because create_window returns 0 for failure. Ids only count up, so a stale id
  // cannot match a newer window.
  WindowId next_id_ = 0x1000;
};

}  // namespace kestrom::overlay::test
