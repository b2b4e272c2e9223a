// The overlay thread's backend on X11: override-redirect ARGB windows, a post box polled with
// the X connection, and the pointer. There is no composition device and no capture exclusion.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "common/log.h"
#include "overlay/windows/linux/x11_overlay.h"
#include "overlay/windows/overlay_backend.h"

namespace kestrom::overlay {
namespace {

// Shares ownership of the post box, so a waker still held elsewhere keeps a valid box after the
// backend is destroyed.
class X11Waker final : public OverlayWaker {
 public:
  explicit X11Waker(std::shared_ptr<x11::PostBox> box) : box_(std::move(box)) {}
  bool post(std::uint32_t message) override { return box_->post(message); }

 private:
  std::shared_ptr<x11::PostBox> box_;
};

// Adapts the overlay interface to X11OverlayWindows, which does the X work. Operations that report
// success mostly check owns first, so a window id that isn't the overlay's own yields false
// instead of being acted on.
class X11Backend final : public OverlayBackend {
 public:
  explicit X11Backend(std::unique_ptr<x11::X11OverlayWindows> x)
      : x_(std::move(x)), waker_(std::make_shared<X11Waker>(x_->post_box())) {}

  // On Linux a thread id passed to setpriority affects that thread alone, not the whole process.
  // Failure is ignored because the overlay also works at default priority.
  void raise_thread_priority() override {
    // Only root may lower a nice value; an ordinary user keeps the default.
    [[maybe_unused]] const int r = setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -1);
  }

  // Window kind and the number after it make no difference here; only the title is passed on.
  WindowId create_window(OverlayWindowKind, std::int32_t, std::string_view title) override {
    return x_->create_window(title);
  }
  void destroy_window(WindowId w) override { x_->destroy_window(w); }
  bool is_window(WindowId w) override { return x_->owns(w); }
  bool is_visible(WindowId w) override { return x_->owns(w) && x_->is_mapped(w); }
  // Override-redirect windows have no topmost band; staying above the game is the z-order
  // check's task (window_above walks).
  bool is_topmost(WindowId w) override { return x_->owns(w); }
  void hide_window(WindowId w) override { x_->hide(w); }
  bool show_topmost(WindowId w) override {
    if (!x_->owns(w)) return false;
    x_->show(w);
    const WindowId one[] = {w};
    x_->raise(one);
    return true;
  }
  bool raise_topmost(WindowId w) override {
    if (!x_->owns(w)) return false;
    const WindowId one[] = {w};
    x_->raise(one);
    return true;
  }
  // All ids are checked before anything is raised, so one unknown window means that none moves in
  // the stack. An empty batch succeeds.
  bool raise_batch(std::span<const WindowId> windows) override {
    for (WindowId w : windows)
      if (!x_->owns(w)) return false;
    x_->raise(windows);
    return true;
  }
  // Checks the whole batch first, as raise_batch does. Results of the single moves are not
  // reported: true means that all windows were known.
  bool move_batch(std::span<const WindowMove> moves) override {
    for (const WindowMove& m : moves)
      if (!x_->owns(m.window)) return false;
    for (const WindowMove& m : moves) x_->move(m.window, m.x, m.y);
    return true;
  }
  bool move_window(WindowId w, std::int32_t x, std::int32_t y) override { return x_->move(w, x, y); }
  // Geometry comes first, so a window that can't be resized is neither shown nor raised, and one
  // being shown appears at its new place. The result of the raise does not change the return
  // value.
  bool set_window_bounds(WindowId w, const ScreenRect& b, bool raise, bool show) override {
    if (!x_->move_resize(w, b.left, b.top, b.width(), b.height())) return false;
    if (show) x_->show(w);
    if (raise) raise_topmost(w);
    return true;
  }

  // There is no transaction to open, so this always succeeds; end_update flushes what was
  // requested in between.
  bool begin_update() override { return true; }
  void end_update() override { x_->flush(); }
  // A failed upload also releases the window's content, so the caller must set a bitmap again
  // before relying on it.
  bool set_bitmap(WindowId w, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> pixels) override {
    if (x_->set_content(w, width, height, pixels)) return true;
    x_->release_content(w);
    return false;
  }
  void release_bitmap(WindowId w) override { x_->release_content(w); }
  void update_layered(WindowId w, const ScreenRect& b, std::int32_t src_x, std::int32_t src_y,
                      std::uint8_t alpha) override {
    x_->present(w, b.left, b.top, b.width(), b.height(), src_x, src_y, alpha);
  }

  AffinityResult set_capture_exclusion(WindowId, bool excluded) override {
    // X11 has no per-window exclusion from capture: say so once, when it is first asked for.
    static std::atomic<bool> reported{false};
    // The order of the tests matters: a call with excluded false does not use up the single
    // warning. The atomic exchange lets just one thread log it, even if several ask at once.
    if (excluded && !reported.exchange(true))
      log::warn("overlay: hiding the overlay from screen capture is not supported on X11");
    return AffinityResult::unsupported;
  }

  // Translates the X loop's events into the interface's own. A lost connection becomes closed, and
  // the posted code is handed on unchanged as the message.
  OverlayEvent wait_event(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    const x11::LoopEvent e = x_->wait(deadline);
    switch (e.kind) {
      case x11::LoopEvent::Kind::Posted:
        return {OverlayEvent::Kind::message, e.code};
      case x11::LoopEvent::Kind::Timeout:
        return {OverlayEvent::Kind::timeout, 0};
      case x11::LoopEvent::Kind::Disconnected:
        return {OverlayEvent::Kind::closed, 0};
    }
    return {};
  }
  std::shared_ptr<OverlayWaker> waker() override { return waker_; }

  // An unreadable pointer counts as button up.
  bool left_button_down() override {
    const auto p = x_->pointer();
    return p && p->left_down;
  }
  std::optional<PointerState> pointer() override {
    const auto p = x_->pointer();
    if (!p) return std::nullopt;
    return PointerState{p->x, p->y, true};
  }

  std::unique_ptr<CompositionDevice> create_composition(WindowId) override { return nullptr; }

 private:
  // Must stay declared before waker_: members are initialised in declaration order, and waker_
  // takes its post box from x_.
  std::unique_ptr<x11::X11OverlayWindows> x_;
  std::shared_ptr<X11Waker> waker_;
};

}  // namespace

// On failure the backend is null and the text gives the reason; on success the text is empty.
BackendResult make_system_overlay_backend() {
  auto x = x11::X11OverlayWindows::open();
  if (!x) return {nullptr, "no X display with 32-bit visuals and input shapes"};
  return {std::make_unique<X11Backend>(std::move(x)), {}};
}

}  // namespace kestrom::overlay
