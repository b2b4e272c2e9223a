#pragma once
// X11 forms of the game-window queries and of the overlay's click-through windows. Xlib stays
// inside the implementation files: its macros (Status, None, Bool...) clash with our names.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::overlay::x11 {

using WindowId = std::uint64_t;  // an X window id; 0 = none

struct ScreenRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct PointerState {
  std::int32_t x = 0, y = 0;
  bool left_down = false;
};

// Lost X errors (a window that vanished between two calls) must not end the process.
void install_quiet_error_handler();
// Nor may a lost server connection: `lost` (which must outlive the display) turns true instead.
void survive_connection_loss(void* display, std::atomic<bool>& lost);

// Queries of other clients' windows. Every call is safe from any thread (one connection, one lock).
class X11Windows {
 public:
  // Empty when the display cannot be opened (empty name = $DISPLAY).
  static std::unique_ptr<X11Windows> open(const std::string& display_name = {});
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // Managed windows, top first (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST); without a
  // window manager, the mapped plain children of the root.
  std::vector<WindowId> top_level_windows();
  // The parent and the descendants of a window (XQueryTree); the parent is 0 for the root.
  WindowId parent_of(WindowId w);
  std::vector<WindowId> children_of(WindowId w);
  bool exists(WindowId w);
  // Mapped, or iconified by the window manager (as a minimised Win32 window stays "visible").
  bool is_visible(WindowId w);
  bool is_minimized(WindowId w);
  std::optional<std::string> title(WindowId w);       // _NET_WM_NAME, else WM_NAME
  std::optional<std::string> class_name(WindowId w);  // the class part of WM_CLASS
  std::uint32_t process_id(WindowId w);               // _NET_WM_PID, 0 when absent
  std::optional<ScreenRect> window_rect(WindowId w);  // with the frame extents
  std::optional<ScreenRect> client_rect(WindowId w);  // the window's own area, in root coordinates
  WindowId foreground();                              // _NET_ACTIVE_WINDOW, else the input focus
  // The top-level window stacked right above w (frames resolved to their client); 0 at the top.
  WindowId window_above(WindowId w);
  // Root windows, bottom to top, as managed clients where a frame holds one.
  std::vector<WindowId> stacking_order();
  std::optional<ScreenRect> screen_rect();
  std::optional<PointerState> pointer();

 private:
  struct Impl;
  explicit X11Windows(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Events the overlay thread's loop waits for.
struct LoopEvent {
  enum class Kind { Posted, Timeout, Disconnected };
  Kind kind = Kind::Timeout;
  std::uint32_t code = 0;  // the posted message
};

// Messages posted to the overlay thread: a bounded queue and an eventfd that wakes its poll.
// Shared with the posting threads, so a post after the loop has gone is simply dropped.
class PostBox {
 public:
  static std::shared_ptr<PostBox> create();  // null when no eventfd can be made
  ~PostBox();
  PostBox(const PostBox&) = delete;
  PostBox& operator=(const PostBox&) = delete;
  // Any thread; false when the queue is full.
  bool post(std::uint32_t code);
  std::optional<std::uint32_t> take();
  int fd() const { return fd_; }
  void drain();  // resets the eventfd's counter

 private:
  explicit PostBox(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::mutex mutex_;
  std::deque<std::uint32_t> codes_;
};

// The overlay's own windows: 32-bit ARGB override-redirect windows with an empty input shape,
// content kept in a depth-32 pixmap. Used by the overlay thread only, except post().
class X11OverlayWindows {
 public:
  static std::unique_ptr<X11OverlayWindows> open(const std::string& display_name = {});
  ~X11OverlayWindows();
  X11OverlayWindows(const X11OverlayWindows&) = delete;
  X11OverlayWindows& operator=(const X11OverlayWindows&) = delete;

  // A hidden 1 x 1 window; 0 when it cannot be made.
  WindowId create_window(std::string_view title);
  void destroy_window(WindowId w);
  // New content: premultiplied B, G, R, A rows (stride = surface width) copied into the window's
  // pixmap; the window shows the part (src_x, src_y, width, height) at (x, y) with a constant alpha.
  bool update(WindowId w, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              std::int32_t src_x, std::int32_t src_y, std::span<const std::uint8_t> pixels,
              std::int32_t surface_width, std::int32_t surface_height, std::uint8_t alpha, bool show);
  bool move(WindowId w, std::int32_t x, std::int32_t y);
  void show(WindowId w);
  void hide(WindowId w);
  bool is_mapped(WindowId w);
  // Raises the windows in order, so the last one ends on top.
  void raise(std::span<const WindowId> windows);
  // The window directly above w among the root's children (0 at the top), for the z-order check.
  WindowId window_above(WindowId w);
  // True when `other` (any window, e.g. a managed client inside its frame) is stacked above `own`.
  bool is_above(WindowId other, WindowId own);

  // Copies premultiplied B, G, R, A pixels (stride = width) into the window's pixmap, made anew
  // when the size changes.
  bool set_content(WindowId w, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> pixels);
  void release_content(WindowId w);
  // Shows the part (src_x, src_y, width, height) of the pixmap at (x, y) with a constant alpha;
  // maps nothing.
  bool present(WindowId w, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               std::int32_t src_x, std::int32_t src_y, std::uint8_t alpha);
  bool move_resize(WindowId w, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  bool owns(WindowId w) const;

  // The thread's post box (any thread may post to it).
  std::shared_ptr<PostBox> post_box() const;
  bool post(std::uint32_t code) { return post_box()->post(code); }
  // Waits until a posted message or the deadline; handles exposures meanwhile.
  LoopEvent wait(std::optional<std::chrono::steady_clock::time_point> deadline);
  std::optional<PointerState> pointer();
  void flush();

 private:
  struct Impl;
  explicit X11OverlayWindows(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrom::overlay::x11
