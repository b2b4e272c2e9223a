// Game-window queries on X11: the window manager's client list, the EWMH properties and the
// root's stacking order.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "common/text/text.h"
#include "overlay/windows/linux/x11_overlay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrom::overlay::x11 {
namespace {

// Replaces Xlib's default, which prints the error and exits. The failed call still reports through
// its own return value, which the queries below check.
int quiet_handler(Display*, XErrorEvent*) { return 0; }
// Returning hands over to the display's exit handler: connections of ours survive, those
// without one of ours still end the process as Xlib's default does.
int io_handler(Display*) { return 0; }

// A window property as a byte vector plus its format and type.
struct Property {
  std::vector<unsigned char> bytes;
  int format = 0;
  Atom type = 0;
  unsigned long items = 0;
};

// Reads at most 65536 units of 4 bytes, 256 KiB. nullopt means the query failed or the property is
// absent. A property of another type than asked for comes back with its real type and no items, so
// callers look at format and items before using the data.
std::optional<Property> read_property(Display* d, Window w, Atom name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actual, &format, &items, &after, &data) != Success)
    return std::nullopt;
  if (actual == 0L) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property p;
  p.format = format;
  p.type = actual;
  p.items = items;
  // Xlib hands 32-bit items as longs.
  const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  if (data) {
    // Copied out so that Xlib's buffer can be released here and callers own plain memory.
    p.bytes.assign(data, data + items * unit);
    XFree(data);
  }
  return p;
}

// Any format but 32 gives an empty vector. Items are read at the size of a long, matching the way
// read_property() stored them.
std::vector<unsigned long> longs_of(const Property& p) {
  std::vector<unsigned long> out;
  if (p.format != 32) return out;
  out.resize(p.items);
  std::memcpy(out.data(), p.bytes.data(), p.items * sizeof(long));
  return out;
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  // Latin-1 byte values are the code points themselves: E9 becomes U+00E9, the two bytes C3 A9.
  // The loop variable is unsigned so that bytes from 80 up do not turn negative.
  for (unsigned char c : s) text::append_utf8(out, c);
  return out;
}

}  // namespace

void install_quiet_error_handler() {
  // The handlers belong to the whole process and both kinds of connection install them, possibly
  // from different threads; once is enough.
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(quiet_handler);
    XSetIOErrorHandler(io_handler);
  });
}

namespace {
// Xlib ends the process when the server goes away unless this handler returns; the display is
// then dead (every later call does nothing) and `lost` tells its owner.
void keep_running(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }
}  // namespace

// Set per display, so it has to follow XOpenDisplay for each connection.
void survive_connection_loss(void* display, std::atomic<bool>& lost) {
  XSetIOErrorExitHandler(static_cast<Display*>(display), keep_running, &lost);
}

// The helpers here take no lock and expect the caller to hold `mutex`. They call one another, and
// the mutex is not recursive, so locking inside them would deadlock.
struct X11Windows::Impl {
  std::mutex mutex;
  Display* display = nullptr;
  std::atomic<bool> lost{false};
  Window root = 0;
  Atom client_list = 0, client_list_stacking = 0, active = 0, pid = 0, net_name = 0, utf8 = 0, wm_state = 0, net_state = 0, hidden = 0,
       frame_extents = 0;

  ~Impl() {
    if (display) XCloseDisplay(display);
  }

  bool alive(Window w) {
    XWindowAttributes a;
    return w != 0 && XGetWindowAttributes(display, w, &a) != 0;
  }

  // On failure the list is empty and parent_out is left untouched. Callers set it to 0 beforehand,
  // so 0 means the root or a window that is gone.
  std::vector<Window> children(Window w, Window* parent_out = nullptr) {
    Window root_ret = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(display, w, &root_ret, &parent, &kids, &n) == 0) return out;
    out.assign(kids, kids + n);
    if (kids) XFree(kids);
    if (parent_out) *parent_out = parent;
    return out;
  }

  // Bottom to top where the window manager publishes its stacking order.
  std::vector<Window> clients() {
    std::vector<Window> out;
    if (auto p = read_property(display, root, client_list_stacking, XA_WINDOW)) {
      for (unsigned long v : longs_of(*p)) out.push_back(static_cast<Window>(v));
      // A published list is taken as it is, even when empty; the fallbacks are for a property that
      // is missing.
      return out;
    }
    if (auto p = read_property(display, root, client_list, XA_WINDOW)) {
      for (unsigned long v : longs_of(*p)) out.push_back(static_cast<Window>(v));
      return out;
    }
    // No window manager: the mapped, non-override-redirect children of the root.
    for (Window w : children(root)) {
      XWindowAttributes a;
      // A window may vanish between the tree query and this one; its attributes then fail and it
      // is left out.
      if (XGetWindowAttributes(display, w, &a) && !a.override_redirect && a.map_state == IsViewable)
        out.push_back(w);
    }
    return out;
  }

  // The root child that is w or holds it (its frame under a reparenting window manager).
  Window root_child_of(Window w) {
    for (int depth = 0; depth < 64 && w != 0; ++depth) {
      Window parent = 0;
      children(w, &parent);
      // Reached for the root itself and for a window that is gone; neither has a root child to
      // name.
      if (parent == 0) return 0;
      if (parent == root) return w;
      w = parent;
    }
    return 0;
  }

  // The managed client a root child stands for: itself, or the client inside its frame.
  Window client_in(Window top, const std::vector<Window>& managed) {
    if (std::find(managed.begin(), managed.end(), top) != managed.end()) return top;
    std::vector<Window> level = children(top);
    // Looks three levels down, at children, grandchildren and their children, level by level so
    // the client nearest the frame wins.
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
      std::vector<Window> next;
      for (Window c : level) {
        if (std::find(managed.begin(), managed.end(), c) != managed.end()) return c;
        for (Window k : children(c)) next.push_back(k);
      }
      level = std::move(next);
    }
    // No managed client inside: the root child stands for itself, as menus and overlay windows do.
    return top;
  }

  int wm_state_of(Window w) {
    // The atom is passed twice because this property's type has the same name as the property. A
    // result of -1 means no state was published.
    if (auto p = read_property(display, w, wm_state, wm_state); p && p->format == 32 && p->items >= 1)
      return static_cast<int>(longs_of(*p)[0]);
    return -1;
  }

  bool net_hidden(Window w) {
    if (auto p = read_property(display, w, net_state, XA_ATOM))
      for (unsigned long a : longs_of(*p))
        if (a == hidden) return true;
    return false;
  }
};

X11Windows::X11Windows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Windows::~X11Windows() = default;

std::unique_ptr<X11Windows> X11Windows::open(const std::string& display_name) {
  install_quiet_error_handler();
  Display* d = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!d) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->display = d;
  // `lost` lives in the heap-allocated Impl, so its address stays valid when the unique_ptr is
  // moved into the result.
  survive_connection_loss(d, impl->lost);
  impl->root = DefaultRootWindow(d);
  // False creates an atom that does not exist yet. The ids are therefore usable even if the window
  // manager that sets these properties starts later.
  impl->client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  impl->client_list_stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  impl->active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  impl->pid = XInternAtom(d, "_NET_WM_PID", False);
  impl->net_name = XInternAtom(d, "_NET_WM_NAME", False);
  impl->utf8 = XInternAtom(d, "UTF8_STRING", False);
  impl->wm_state = XInternAtom(d, "WM_STATE", False);
  impl->net_state = XInternAtom(d, "_NET_WM_STATE", False);
  impl->hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  impl->frame_extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  return std::unique_ptr<X11Windows>(new X11Windows(std::move(impl)));
}

std::vector<WindowId> X11Windows::top_level_windows() {
  std::lock_guard lock(impl_->mutex);
  std::vector<WindowId> out;
  const std::vector<Window> all = impl_->clients();
  // clients() lists bottom to top where the stacking order is published, hence the reverse walk.
  for (auto it = all.rbegin(); it != all.rend(); ++it) out.push_back(*it);  // top first
  return out;
}

WindowId X11Windows::parent_of(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  Window parent = 0;
  impl_->children(static_cast<Window>(w), &parent);
  return parent;
}

std::vector<WindowId> X11Windows::children_of(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  std::vector<WindowId> out;
  for (Window c : impl_->children(static_cast<Window>(w))) out.push_back(c);
  return out;
}

bool X11Windows::exists(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  return impl_->alive(static_cast<Window>(w));
}

bool X11Windows::is_visible(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  XWindowAttributes a;
  if (w == 0 || !XGetWindowAttributes(impl_->display, w, &a)) return false;
  if (a.map_state == IsViewable) return true;
  // An unmapped window still counts when it is iconified; one that was withdrawn or never shown
  // does not.
  return impl_->wm_state_of(w) == IconicState;
}

bool X11Windows::is_minimized(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  if (w == 0) return false;
  // Window managers differ in which of the two they set for a minimised window, so either one
  // suffices.
  return impl_->wm_state_of(w) == IconicState || impl_->net_hidden(w);
}

std::optional<std::string> X11Windows::title(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  if (w == 0) return std::nullopt;
  if (auto p = read_property(impl_->display, w, impl_->net_name, impl_->utf8); p && p->format == 8) {
    std::string s(p->bytes.begin(), p->bytes.end());
    if (text::is_valid_utf8(s)) return s;
    // Broken UTF-8 is decoded and encoded again, so that callers get well-formed text and the
    // title is not lost.
    return text::encode_utf8(text::decode_utf8(s));
  }
  // Any type is accepted because clients store this name in several encodings. Text marked as
  // UTF-8 is kept when valid; the rest is read byte by byte as Latin-1.
  if (auto p = read_property(impl_->display, w, XA_WM_NAME, AnyPropertyType); p && p->format == 8) {
    std::string s(p->bytes.begin(), p->bytes.end());
    if (p->type == impl_->utf8 && text::is_valid_utf8(s)) return s;
    return latin1_to_utf8(s);
  }
  return std::nullopt;
}

std::optional<std::string> X11Windows::class_name(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  if (w == 0) return std::nullopt;
  auto p = read_property(impl_->display, w, XA_WM_CLASS, XA_STRING);
  if (!p || p->format != 8) return std::nullopt;
  // "instance\0class\0"
  const std::string all(p->bytes.begin(), p->bytes.end());
  const std::size_t nul = all.find('\0');
  if (nul == std::string::npos) return latin1_to_utf8(all);
  // For "game\0Game\0" the first NUL is at 4, the rest is "Game\0", and cutting at its NUL leaves
  // "Game".
  std::string cls = all.substr(nul + 1);
  if (const std::size_t end = cls.find('\0'); end != std::string::npos) cls.resize(end);
  if (cls.empty()) return std::nullopt;
  return latin1_to_utf8(cls);
}

std::uint32_t X11Windows::process_id(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  if (w == 0) return 0;
  auto p = read_property(impl_->display, w, impl_->pid, XA_CARDINAL);
  if (!p || p->format != 32 || p->items < 1) return 0;
  // The value is whatever the client wrote about itself; the server does not check it.
  return static_cast<std::uint32_t>(longs_of(*p)[0]);
}

std::optional<ScreenRect> X11Windows::client_rect(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  XWindowAttributes a;
  if (w == 0 || !XGetWindowAttributes(impl_->display, w, &a)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be a frame, so the window's
  // own corner (0, 0) is translated to the root instead.
  if (!XTranslateCoordinates(impl_->display, w, impl_->root, 0, 0, &x, &y, &child)) return std::nullopt;
  return ScreenRect{x, y, a.width, a.height};
}

std::optional<ScreenRect> X11Windows::window_rect(WindowId w) {
  // client_rect() takes the lock itself, so it must return before the lock is taken below; holding
  // it across the call would deadlock.
  auto r = client_rect(w);
  if (!r) return r;
  std::lock_guard lock(impl_->mutex);
  if (auto p = read_property(impl_->display, w, impl_->frame_extents, XA_CARDINAL); p && p->items == 4) {
    const auto e = longs_of(*p);  // left, right, top, bottom
    r->x -= static_cast<std::int32_t>(e[0]);
    r->y -= static_cast<std::int32_t>(e[2]);
    // The origin moves out by left and top, and the size grows by both sides. A client at (104,
    // 130) of 800 x 600 with extents 4, 4, 30, 4 becomes (100, 100) of 808 x 634.
    r->width += static_cast<std::int32_t>(e[0] + e[1]);
    r->height += static_cast<std::int32_t>(e[2] + e[3]);
  }
  return r;
}

WindowId X11Windows::foreground() {
  std::lock_guard lock(impl_->mutex);
  if (auto p = read_property(impl_->display, impl_->root, impl_->active, XA_WINDOW); p && p->items >= 1) {
    const unsigned long w = longs_of(*p)[0];
    // A published 0 says that no window is active; the input focus is then asked as well.
    if (w != 0) return w;
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(impl_->display, &focus, &revert);
  // Focus that follows the pointer or rests on the root belongs to no particular window, so it is
  // reported as none.
  if (focus == PointerRoot || focus == impl_->root) return 0;
  return focus;
}

// One entry per root child, unmapped ones included. The managed list is read once up front and
// reused for all of them.
std::vector<WindowId> X11Windows::stacking_order() {
  std::lock_guard lock(impl_->mutex);
  const std::vector<Window> managed = impl_->clients();
  std::vector<WindowId> out;
  for (Window top : impl_->children(impl_->root)) out.push_back(impl_->client_in(top, managed));
  return out;
}

// w may sit deep inside a frame: it is first traced to its root child, and the neighbour above
// that is turned back into its client. Unmanaged neighbours are returned as they are, and 0 also
// covers a window that is gone.
WindowId X11Windows::window_above(WindowId w) {
  std::lock_guard lock(impl_->mutex);
  const Window top = impl_->root_child_of(static_cast<Window>(w));
  if (top == 0) return 0;
  const std::vector<Window> order = impl_->children(impl_->root);
  const auto it = std::find(order.begin(), order.end(), top);
  if (it == order.end() || it + 1 == order.end()) return 0;
  return impl_->client_in(*(it + 1), impl_->clients());
}

std::optional<ScreenRect> X11Windows::screen_rect() {
  std::lock_guard lock(impl_->mutex);
  XWindowAttributes a;
  if (!XGetWindowAttributes(impl_->display, impl_->root, &a)) return std::nullopt;
  // The root window has the size of the whole X screen and its corner is the origin of the
  // coordinates used here.
  return ScreenRect{0, 0, a.width, a.height};
}

std::optional<PointerState> X11Windows::pointer() {
  std::lock_guard lock(impl_->mutex);
  Window r = 0, c = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(impl_->display, impl_->root, &r, &c, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  // rx and ry are root coordinates, the same system client_rect() uses, so the two can be compared
  // directly.
  return PointerState{rx, ry, (mask & Button1Mask) != 0};
}

}  // namespace kestrom::overlay::x11
