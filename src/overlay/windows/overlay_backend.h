#pragma once
// What the overlay thread needs of the platform: its click-through topmost windows, their
// content, the thread's event queue and the pointer, and optionally a composition device.
// The X11 and Win32 backends live in the <os>/ folders; tests use a recording fake.
//
// Everything except OverlayWaker is called on the overlay thread only. Timers are kept by the
// overlay core itself: it hands the earliest due time to wait_event as the deadline.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "overlay/windows/window_system.h"

namespace kestrom::overlay {

// Application messages of the overlay thread (the numbers are those of WM_APP + n).
enum OverlayMessage : std::uint32_t {
  kMsgReposition = 0x8001,  // fast re-placement of the side lists
  kMsgRedraw = 0x8002,      // full render pass
  kMsgQuit = 0x8003,        // stop the overlay thread
  kMsgZOrder = 0x8004,      // z-order check and repair
  kMsgRelayout = 0x8005,    // re-placement of the marker visuals
};

// Posts to the overlay thread's own queue (PostThreadMessageW; Linux: an eventfd and a
// queue). Safe from any thread, also after the overlay thread has ended (the post then
// fails or is dropped). Never blocks.
class OverlayWaker {
 public:
  virtual ~OverlayWaker() = default;
  // False when the message could not be queued.
  virtual bool post(std::uint32_t message) = 0;
};

struct OverlayEvent {
  enum class Kind : std::uint8_t {
    message,  // a posted message: `message` holds its number
    timeout,  // the deadline passed
    closed,   // the event source ended (WM_QUIT, display connection lost): leave the loop
    other,    // something the backend handled itself (paint, expose, ...)
  };
  Kind kind = Kind::other;
  std::uint32_t message = 0;
};

// The two kinds of overlay window.
enum class OverlayWindowKind : std::uint8_t {
  composition,  // one window for every panel, content through CompositionDevice
  layered,      // one per panel (slot 0..7), content through set_bitmap / update_layered
};

struct WindowMove {
  WindowId window = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PointerState {
  std::int32_t x = 0;  // screen pixels
  std::int32_t y = 0;
  bool cursor_showing = true;
};

enum class AffinityResult : std::uint8_t { applied, failed, unsupported };

// HRESULT-like result codes of the composition device: negative = failure.
using HResult = std::int32_t;
using VisualId = std::uint64_t;   // 0 = none
using SurfaceId = std::uint64_t;  // 0 = none

struct ClipRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const ClipRect&, const ClipRect&) = default;
};

// A composition device bound to one window (D3D11 + DirectComposition): the visual tree
// operations the renderer uses. Destroying it releases the target, the devices and the
// libraries; the window itself stays (the renderer destroys it through the backend).
class CompositionDevice {
 public:
  virtual ~CompositionDevice() = default;
  virtual std::pair<HResult, VisualId> create_visual() = 0;
  virtual void release_visual(VisualId v) = 0;
  virtual HResult set_root(VisualId v) = 0;  // 0 detaches the root
  // Adds `child` above every child `parent` already has.
  virtual HResult add_visual(VisualId parent, VisualId child) = 0;
  virtual HResult remove_all_visuals(VisualId parent) = 0;
  virtual HResult set_offset_x(VisualId v, float x) = 0;
  virtual HResult set_offset_y(VisualId v, float y) = 0;
  virtual HResult set_clip(VisualId v, ClipRect clip) = 0;
  virtual HResult set_content(VisualId v, SurfaceId s) = 0;  // 0 = no content
  // A premultiplied B8G8R8A8 surface.
  virtual std::pair<HResult, SurfaceId> create_surface(std::int32_t width, std::int32_t height) = 0;
  virtual void release_surface(SurfaceId s) = 0;
  // BeginDraw, one UpdateSubresource of the whole surface (row pitch width * 4), EndDraw.
  virtual HResult upload(SurfaceId s, std::int32_t width, std::int32_t height,
                         std::span<const std::uint8_t> pixels) = 0;
  virtual HResult commit() = 0;
};

class OverlayBackend {
 public:
  virtual ~OverlayBackend() = default;

  // The overlay thread runs above normal priority; failure is ignored.
  virtual void raise_thread_priority() = 0;

  // --- windows: created hidden at (0, 0) with size 1 x 1, click-through, never activated,
  // topmost, excluded from the task bar. 0 on failure.
  virtual WindowId create_window(OverlayWindowKind kind, std::int32_t slot, std::string_view title) = 0;
  virtual void destroy_window(WindowId w) = 0;  // also releases its bitmap
  virtual bool is_window(WindowId w) = 0;
  virtual bool is_visible(WindowId w) = 0;
  virtual bool is_topmost(WindowId w) = 0;  // WS_EX_TOPMOST / stacked above the game
  virtual void hide_window(WindowId w) = 0;
  // Shows the window at the top of the topmost band without moving it or activating it.
  virtual bool show_topmost(WindowId w) = 0;
  // Puts a shown window back at the top of the topmost band.
  virtual bool raise_topmost(WindowId w) = 0;
  // The same for several windows at once, the first ending up lowest (DeferWindowPos);
  // false when the batch failed (the caller then raises one by one).
  virtual bool raise_batch(std::span<const WindowId> windows) = 0;
  // Moves without resizing or restacking; the batch form is all or nothing.
  virtual bool move_batch(std::span<const WindowMove> moves) = 0;
  virtual bool move_window(WindowId w, std::int32_t x, std::int32_t y) = 0;
  // Sets position and size (composition window); raise puts it at the top of the topmost
  // band, show shows it. Returns false when the call failed.
  virtual bool set_window_bounds(WindowId w, const ScreenRect& bounds, bool raise, bool show) = 0;

  // --- layered content. begin_update/end_update bracket the updates of one presentation
  // (GetDC of the screen); begin_update false skips them.
  virtual bool begin_update() = 0;
  virtual void end_update() = 0;
  // Brings the window's bitmap to width x height and copies premultiplied B, G, R, A pixels
  // (stride = width) into it. False when the bitmap cannot be made; the window then has none.
  virtual bool set_bitmap(WindowId w, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> pixels) = 0;
  virtual void release_bitmap(WindowId w) = 0;
  // Shows the part (src_x, src_y, size of `bounds`) of the window's bitmap at `bounds` with a
  // constant alpha (UpdateLayeredWindow). Without a bitmap nothing happens.
  virtual void update_layered(WindowId w, const ScreenRect& bounds, std::int32_t src_x, std::int32_t src_y,
                              std::uint8_t alpha) = 0;

  // Exclusion from screen capture (SetWindowDisplayAffinity).
  virtual AffinityResult set_capture_exclusion(WindowId w, bool excluded) = 0;

  // --- events. Waits for the next posted message, the deadline (none = no deadline), or
  // the end of the event source. Window-system events are handled inside.
  virtual OverlayEvent wait_event(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
  // The thread's poster, shared with every other thread.
  virtual std::shared_ptr<OverlayWaker> waker() = 0;

  // --- input, polled by the drag timer.
  virtual bool left_button_down() = 0;
  // Cursor position and visibility; none when it cannot be read.
  virtual std::optional<PointerState> pointer() = 0;

  // --- composition: a device for a composition window, or null when the system has none
  // (X11 always answers null; Win32 when d3d11.dll / dcomp.dll or a device is missing).
  virtual std::unique_ptr<CompositionDevice> create_composition(WindowId window) = 0;
};

// The overlay thread's backend of this system; null (with a reason) when it cannot be made.
// Called on the overlay thread.
struct BackendResult {
  std::unique_ptr<OverlayBackend> backend;
  std::string error;
};
BackendResult make_system_overlay_backend();

}  // namespace kestrom::overlay
