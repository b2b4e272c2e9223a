// The overlay's X11 windows and the overlay thread's wait: the X connection and an eventfd
// for messages posted from other threads, polled together with a deadline.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "overlay/windows/linux/x11_overlay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace kestrom::overlay::x11 {
namespace {

using steady = std::chrono::steady_clock;

// Client-side record of one overlay window. The pixmap has the size of the whole surface, while
// src_x, src_y, width and height name the part last presented, which is what an exposure copies
// again.
struct OwnWindow {
  Pixmap pixmap = 0;
  GC gc = nullptr;
  std::int32_t pixmap_w = 0, pixmap_h = 0;
  std::int32_t src_x = 0, src_y = 0, width = 0, height = 0;
  // Set by present() and not by set_content(), because until a part has been chosen there is no
  // rectangle to copy.
  bool has_content = false;
  // The record show() and hide() keep of their own calls; is_mapped() asks the server instead.
  bool mapped = false;
  std::uint8_t alpha = 255;
  // Tells the default alpha of 255 from one already sent, so the first set_alpha() call always
  // reaches the server.
  bool alpha_set = false;
};

}  // namespace

// All X resources hang on this one connection, and the map is the register of windows made here:
// most methods look an id up first and refuse or ignore one that is not in it.
struct X11OverlayWindows::Impl {
  Display* display = nullptr;
  // Its address is handed to the connection-loss handler. As a member it is destroyed after the
  // destructor body has closed the display, so it outlives the connection.
  std::atomic<bool> lost{false};
  Window root = 0;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Atom opacity = 0, net_name = 0, utf8 = 0, window_type = 0, type_notification = 0;
  std::shared_ptr<PostBox> box;
  std::map<Window, OwnWindow> windows;

  // Server objects go before the connection that names them. This also runs when open() gives up
  // halfway: with a null display there are no windows and no colormap yet, so nothing touches it.
  ~Impl() {
    for (auto& [w, own] : windows) {
      if (own.gc) XFreeGC(display, own.gc);
      if (own.pixmap) XFreePixmap(display, own.pixmap);
      XDestroyWindow(display, w);
    }
    if (colormap) XFreeColormap(display, colormap);
    if (display) XCloseDisplay(display);
  }

  // Draws at the window's origin and does not flush; callers do that. An unmapped window keeps no
  // pixels, so a copy made while hidden has no lasting effect and show() has to copy again.
  void copy_to_window(Window w, const OwnWindow& own) {
    if (!own.has_content || !own.gc) return;
    XCopyArea(display, own.pixmap, w, own.gc, own.src_x, own.src_y, static_cast<unsigned>(own.width),
              static_cast<unsigned>(own.height), 0, 0);
  }

  void set_alpha(Window w, OwnWindow& own, std::uint8_t alpha) {
    if (own.alpha_set && own.alpha == alpha) return;
    // The compositing manager applies the constant alpha, as UpdateLayeredWindow does on Windows.
    if (alpha == 255) {
      // Fully opaque is expressed by having no property at all.
      XDeleteProperty(display, w, opacity);
    } else {
      // Repeats the byte four times to spread 0..255 over 32 bits: 128 (0x80) becomes 0x80808080.
      // The variable is an unsigned long because Xlib reads format-32 data as longs, whatever
      // their size.
      const unsigned long value = static_cast<unsigned long>(alpha) * 0x01010101ul;
      XChangeProperty(display, w, opacity, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
    }
    own.alpha = alpha;
    own.alpha_set = true;
  }

  void handle_x_events() {
    // XPending also reads what has arrived on the socket, so this empties both Xlib's queue and
    // the connection without blocking. Events other than the handled exposures are dropped.
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      // The server may split one exposure into several events, with count falling to 0 at the
      // last. The whole presented part is redrawn, so once per series is enough.
      if (e.type == Expose && e.xexpose.count == 0) {
        auto it = windows.find(e.xexpose.window);
        if (it != windows.end()) copy_to_window(it->first, it->second);
      }
    }
  }
};

// Non-blocking matters at both ends: drain() may run on a zero counter and post() on a full one,
// and neither may stall its thread. The constructor is private, hence new and not make_shared.
std::shared_ptr<PostBox> PostBox::create() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  std::shared_ptr<PostBox> box(new PostBox(fd));
  return box;
}

// Runs when the last shared owner lets go, so the descriptor stays open while a posting thread
// still holds the box.
PostBox::~PostBox() {
  if (fd_ >= 0) close(fd_);
}

// The code is queued before the eventfd is written, so a loop woken by the write finds it. The
// lock is released before the system call.
bool PostBox::post(std::uint32_t code) {
  {
    std::lock_guard lock(mutex_);
    // Senders coalesce their messages, so a long queue means the loop is gone.
    if (codes_.size() >= 1024) return false;
    codes_.push_back(code);
  }
  const std::uint64_t one = 1;
  for (;;) {
    if (::write(fd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return true;
    if (errno == EINTR) continue;
    return errno == EAGAIN;  // a full counter still wakes the loop
  }
}

// Oldest first, one code per call; an empty box gives nullopt and does not wait.
std::optional<std::uint32_t> PostBox::take() {
  std::lock_guard lock(mutex_);
  if (codes_.empty()) return std::nullopt;
  const std::uint32_t code = codes_.front();
  codes_.pop_front();
  return code;
}

// One read returns the whole counter and zeroes it: after three posts a single call clears all
// three wakeups, while the three codes stay queued for take(). On a zero counter the read fails at
// once and changes nothing.
void PostBox::drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = ::read(fd_, &count, sizeof count);
}

X11OverlayWindows::X11OverlayWindows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
X11OverlayWindows::~X11OverlayWindows() = default;

// Each early return after the connection is made drops impl, whose destructor closes the display,
// so a failed open leaves nothing behind.
std::unique_ptr<X11OverlayWindows> X11OverlayWindows::open(const std::string& display_name) {
  install_quiet_error_handler();
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!impl->display) return nullptr;
  Display* d = impl->display;
  // Comes right after the connection is made, so that the round trips below are already covered.
  survive_connection_loss(d, impl->lost);
  impl->root = DefaultRootWindow(d);
  XVisualInfo info;
  // The windows need a visual with an alpha channel; a screen without a 32-bit TrueColor one gets
  // no overlay.
  if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info)) return nullptr;
  int shape_event = 0, shape_error = 0, fixes_event = 0, fixes_error = 0;
  const bool have_shape = XShapeQueryExtension(d, &shape_event, &shape_error);
  const bool have_fixes = XFixesQueryExtension(d, &fixes_event, &fixes_error);
  // Without an input shape the windows would take the game's clicks.
  if (!have_shape && !have_fixes) return nullptr;
  impl->visual = info.visual;
  // A window's colormap must belong to its visual, and the root's default one usually belongs to
  // another.
  impl->colormap = XCreateColormap(d, impl->root, info.visual, AllocNone);
  impl->opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  impl->net_name = XInternAtom(d, "_NET_WM_NAME", False);
  impl->utf8 = XInternAtom(d, "UTF8_STRING", False);
  impl->window_type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  impl->type_notification = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
  impl->box = PostBox::create();
  if (!impl->box) return nullptr;
  return std::unique_ptr<X11OverlayWindows>(new X11OverlayWindows(std::move(impl)));
}

WindowId X11OverlayWindows::create_window(std::string_view title) {
  Display* d = impl_->display;
  XSetWindowAttributes attrs{};
  // Keeps the window manager out: it neither frames nor places these windows, so moves, raises and
  // maps take effect as requested.
  attrs.override_redirect = True;
  attrs.colormap = impl_->colormap;
  attrs.background_pixel = 0;  // transparent until the first content
  // Must be set, though the border is 0 wide: by default the border is copied from the parent, and
  // the server refuses that when the depths differ.
  attrs.border_pixel = 0;
  attrs.event_mask = ExposureMask;
  const Window w = XCreateWindow(d, impl_->root, 0, 0, 1, 1, 0, 32, InputOutput, impl_->visual,
                                 CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
  if (w == 0) return 0;
  // Click-through: an empty input region.
  int ev = 0, er = 0;
  if (XFixesQueryExtension(d, &ev, &er)) {
    XserverRegion region = XFixesCreateRegion(d, nullptr, 0);
    XFixesSetWindowShapeRegion(d, w, ShapeInput, 0, 0, region);
    XFixesDestroyRegion(d, region);
  } else {
    XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  }
  const std::string name(title);
  // The title is stored twice, as the older WM_NAME and as UTF-8 in _NET_WM_NAME, for readers of
  // either property.
  XStoreName(d, w, name.c_str());
  XChangeProperty(d, w, impl_->net_name, impl_->utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
  XChangeProperty(d, w, impl_->window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&impl_->type_notification), 1);
  OwnWindow own;
  // A GC works with drawables of the depth it was made for, so this one also serves the depth-32
  // pixmaps of set_content().
  own.gc = XCreateGC(d, w, 0, nullptr);
  impl_->windows[w] = own;
  XFlush(d);
  return w;
}

// An unknown or already destroyed id is ignored. The map entry goes last because the calls before
// it still read from it.
void X11OverlayWindows::destroy_window(WindowId id) {
  auto it = impl_->windows.find(static_cast<Window>(id));
  if (it == impl_->windows.end()) return;
  if (it->second.gc) XFreeGC(impl_->display, it->second.gc);
  if (it->second.pixmap) XFreePixmap(impl_->display, it->second.pixmap);
  XDestroyWindow(impl_->display, it->first);
  impl_->windows.erase(it);
  XFlush(impl_->display);
}

// Only fills the pixmap; the screen changes with the next present() or exposure. Nothing is
// flushed here, so the upload travels with a later request.
bool X11OverlayWindows::set_content(WindowId id, std::int32_t width, std::int32_t height,
                                    std::span<const std::uint8_t> pixels) {
  auto it = impl_->windows.find(static_cast<Window>(id));
  if (it == impl_->windows.end() || width < 1 || height < 1) return false;
  // Divides where multiplying width, height and 4 could overflow. For 10 x 10, 400 bytes give 400
  // / 4 / 10 = 10 rows and pass, while 399 give 9 and are refused.
  if (pixels.size() / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) return false;
  Display* d = impl_->display;
  OwnWindow& own = it->second;
  // A pixmap cannot be resized, so only a change of size costs a new one; equal-sized frames reuse
  // it.
  if (!own.pixmap || own.pixmap_w != width || own.pixmap_h != height) {
    if (own.pixmap) XFreePixmap(d, own.pixmap);
    own.pixmap = XCreatePixmap(d, it->first, static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
    own.pixmap_w = width;
    own.pixmap_h = height;
    // The remembered source part may lie outside the new size, so exposures copy nothing until
    // present() sets another.
    own.has_content = false;
  }
  // B, G, R, A bytes are a little-endian ARGB32 pixel, premultiplied as the compositor expects.
  XImage* image = XCreateImage(d, impl_->visual, 32, ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<std::uint8_t*>(pixels.data())),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
  if (!image) return false;
  // States the order of the caller's bytes whatever the server's own is; Xlib swaps on upload if
  // they differ. Bytes 10 20 30 FF (hex) make the pixel FF302010.
  image->byte_order = LSBFirst;
  XPutImage(d, own.pixmap, own.gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  image->data = nullptr;  // not ours to free
  XDestroyImage(image);
  return true;
}

// Frees the pixmap but keeps the window, its mapping and its GC. present() then fails until
// set_content() has made a new pixmap.
void X11OverlayWindows::release_content(WindowId id) {
  auto it = impl_->windows.find(static_cast<Window>(id));
  if (it == impl_->windows.end() || !it->second.pixmap) return;
  XFreePixmap(impl_->display, it->second.pixmap);
  it->second.pixmap = 0;
  it->second.pixmap_w = it->second.pixmap_h = 0;
  // Stops a later exposure from copying out of the freed pixmap.
  it->second.has_content = false;
}

// Needs a pixmap from set_content(). It works on a hidden window too: position, part and alpha are
// kept, and show() draws them.
bool X11OverlayWindows::present(WindowId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                std::int32_t src_x, std::int32_t src_y, std::uint8_t alpha) {
  auto it = impl_->windows.find(static_cast<Window>(id));
  if (it == impl_->windows.end()) return false;
  OwnWindow& own = it->second;
  if (!own.pixmap || width < 1 || height < 1) return false;
  // The part must lie wholly inside the pixmap: with a 300 wide one and src_x 100, a width of 200
  // passes and 201 is refused.
  if (src_x < 0 || src_y < 0 || src_x + width > own.pixmap_w || src_y + height > own.pixmap_h) return false;
  own.src_x = src_x;
  own.src_y = src_y;
  own.width = width;
  own.height = height;
  own.has_content = true;
  impl_->set_alpha(it->first, own, alpha);
  // The resize precedes the copy because drawing is clipped to the window's current size; a fresh
  // 1 x 1 window would otherwise receive a single pixel.
  XMoveResizeWindow(impl_->display, it->first, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  impl_->copy_to_window(it->first, own);
  XFlush(impl_->display);
  return true;
}

// Upload, present, then map, so the window has its content, place and alpha before it first
// appears. A false show_window leaves the mapping as it is and does not hide. When present()
// refuses the part, the pixmap already holds the new pixels.
bool X11OverlayWindows::update(WindowId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                               std::int32_t src_x, std::int32_t src_y, std::span<const std::uint8_t> pixels,
                               std::int32_t surface_width, std::int32_t surface_height, std::uint8_t alpha,
                               bool show_window) {
  if (!set_content(id, surface_width, surface_height, pixels)) return false;
  if (!present(id, x, y, width, height, src_x, src_y, alpha)) return false;
  if (show_window) show(id);
  return true;
}

// Changes the window only. The presented part stays as it was, so an exposure after growing still
// copies the old width and height.
bool X11OverlayWindows::move_resize(WindowId id, std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height) {
  auto it = impl_->windows.find(static_cast<Window>(id));
  if (it == impl_->windows.end() || width < 1 || height < 1) return false;
  XMoveResizeWindow(impl_->display, it->first, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(impl_->display);
  return true;
}

bool X11OverlayWindows::owns(WindowId id) const { return impl_->windows.count(static_cast<Window>(id)) != 0; }

bool X11OverlayWindows::move(WindowId id, std::int32_t x, std::int32_t y) {
  auto it = impl_->windows.find(static_cast<Window>(id));
  if (it == impl_->windows.end()) return false;
  XMoveWindow(impl_->display, it->first, x, y);
  XFlush(impl_->display);
  return true;
}

// Does nothing for a window already shown, so it does not raise one either; raise() is there for
// that.
void X11OverlayWindows::show(WindowId id) {
  auto it = impl_->windows.find(static_cast<Window>(id));
  if (it == impl_->windows.end() || it->second.mapped) return;
  XMapRaised(impl_->display, it->first);
  it->second.mapped = true;
  // After the map request, since the server handles requests in order and drawing into an unmapped
  // window is lost.
  impl_->copy_to_window(it->first, it->second);
  XFlush(impl_->display);
}

// The pixmap and the presented part stay, so show() can bring the same picture back without a new
// upload.
void X11OverlayWindows::hide(WindowId id) {
  auto it = impl_->windows.find(static_cast<Window>(id));
  if (it == impl_->windows.end() || !it->second.mapped) return;
  XUnmapWindow(impl_->display, it->first);
  it->second.mapped = false;
  XFlush(impl_->display);
}

// A round trip to the server, and not limited to windows made here. An id that no longer exists
// counts as not mapped.
bool X11OverlayWindows::is_mapped(WindowId id) {
  XWindowAttributes a;
  if (id == 0 || !XGetWindowAttributes(impl_->display, static_cast<Window>(id), &a)) return false;
  return a.map_state == IsViewable;
}

// Each raise puts a window above all its siblings, so A, B, C end up stacked in that order with C
// on top. Zero ids are skipped, and one flush sends the batch.
void X11OverlayWindows::raise(std::span<const WindowId> windows) {
  for (WindowId w : windows)
    if (w != 0) XRaiseWindow(impl_->display, static_cast<Window>(w));
  XFlush(impl_->display);
}

WindowId X11OverlayWindows::window_above(WindowId id) {
  Window root_ret = 0, parent = 0;
  Window* kids = nullptr;
  unsigned int n = 0;
  // A failed query also gives 0, the same answer as for the topmost window.
  if (XQueryTree(impl_->display, impl_->root, &root_ret, &parent, &kids, &n) == 0) return 0;
  WindowId above = 0;
  for (unsigned int i = 0; i < n; ++i)
    if (kids[i] == id) {
      // The children come bottom to top, so the next index is the window above: in {5, 9, 12} the
      // answer for 9 is 12 and for 12 it is 0.
      above = i + 1 < n ? kids[i + 1] : 0;
      break;
    }
  if (kids) XFree(kids);
  return above;
}

// Only children of the root can be compared in one stacking list, so `other` is first traced up to
// the root child that holds it. `own` is looked up as it is, being a root child itself.
bool X11OverlayWindows::is_above(WindowId other, WindowId own) {
  Display* d = impl_->display;
  // The root child holding `other` (its frame under a reparenting window manager).
  Window top = static_cast<Window>(other);
  for (int depth = 0; depth < 64 && top != 0; ++depth) {
    Window root_ret = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, top, &root_ret, &parent, &kids, &n) == 0) return false;
    if (kids) XFree(kids);
    if (parent == impl_->root) break;
    // Passing the root itself as `other` ends here with 0, as the root has no parent, and the
    // answer is then false.
    top = parent;
  }
  Window root_ret = 0, parent = 0;
  Window* kids = nullptr;
  unsigned int n = 0;
  if (top == 0 || XQueryTree(d, impl_->root, &root_ret, &parent, &kids, &n) == 0) return false;
  bool seen_own = false, above = false;
  // Children come bottom to top; the walk is bounded like the Win32 one.
  for (unsigned int i = 0; i < n && i < 2048 && !above; ++i) {
    // `top` counts as above only if `own` came earlier in the list: {own, top} gives true, {top,
    // own} false. When both are the same window this branch takes it and the answer is false.
    if (kids[i] == own) seen_own = true;
    else if (kids[i] == top) above = seen_own;
  }
  if (kids) XFree(kids);
  return above;
}

std::shared_ptr<PostBox> X11OverlayWindows::post_box() const { return impl_->box; }

// Returns one event per call. Codes left in the box are found by the next call before it polls, so
// clearing the eventfd for several posts at once loses none.
LoopEvent X11OverlayWindows::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  Display* d = impl_->display;
  for (;;) {
    // Checked first, so queued codes are still delivered when the deadline has passed or the
    // connection is gone.
    if (auto code = impl_->box->take()) return {LoopEvent::Kind::Posted, *code};
    if (impl_->lost) return {LoopEvent::Kind::Disconnected, 0};
    // Events Xlib has already read no longer make the socket readable, so they must be handled
    // before poll.
    impl_->handle_x_events();
    if (impl_->lost) return {LoopEvent::Kind::Disconnected, 0};
    const auto now = steady::now();
    if (deadline && *deadline <= now) return {LoopEvent::Kind::Timeout, 0};
    int timeout_ms = -1;
    if (deadline) {
      // Rounded up: with 0.3 ms left, rounding down would give a timeout of 0 and spin until the
      // deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      // The cap keeps the value within int, at about 12 days; a later deadline just takes another
      // turn of the loop.
      timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }
    // Sends what the exposure copies above left in Xlib's buffer, which would otherwise sit there
    // while the thread sleeps.
    XFlush(d);
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {impl_->box->fd(), POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout_ms);
    // An interrupted poll leaves both revents at 0, falls through the checks below and starts the
    // loop again with a fresh timeout.
    if (r < 0 && errno != EINTR) return {LoopEvent::Kind::Disconnected, 0};
    // Drained before the box is read again at the top. A post landing in between is either found
    // there or leaves the eventfd readable for the next poll.
    if (fds[1].revents & POLLIN) impl_->box->drain();
    if (fds[0].revents & (POLLERR | POLLHUP)) return {LoopEvent::Kind::Disconnected, 0};
    if (fds[0].revents & POLLIN) {
      // Readable with nothing queued by Xlib: the server hung up (XPending reads the end).
      impl_->handle_x_events();
      if (impl_->lost) return {LoopEvent::Kind::Disconnected, 0};
    }
  }
}

std::optional<PointerState> X11OverlayWindows::pointer() {
  Window r = 0, c = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // False when the pointer is on another screen than this root; the coordinates would then mean
  // nothing here.
  if (!XQueryPointer(impl_->display, impl_->root, &r, &c, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return PointerState{rx, ry, (mask & Button1Mask) != 0};
}

void X11OverlayWindows::flush() { XFlush(impl_->display); }

}  // namespace kestrom::overlay::x11
