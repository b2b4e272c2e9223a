// The game-window tracking's view of an X11 desktop.
#include <unistd.h>

#include <algorithm>

#include "common/text/text.h"
#include "overlay/windows/linux/x11_overlay.h"
#include "overlay/windows/window_system.h"

namespace kestrom::overlay {
namespace {

// Adapts the X11 queries to the interface the tracking code uses. It keeps no state beyond the
// connection, so answers are fetched anew and two successive calls may see different desktops.
class X11WindowSystem final : public WindowSystem {
 public:
  explicit X11WindowSystem(std::unique_ptr<x11::X11Windows> x) : x_(std::move(x)) {}

  std::vector<WindowId> top_level_windows() override { return x_->top_level_windows(); }
  bool is_window(WindowId w) override { return x_->exists(w); }
  bool is_visible(WindowId w) override { return x_->is_visible(w); }
  bool is_minimized(WindowId w) override { return x_->is_minimized(w); }

  std::optional<ScreenRect> window_rect(WindowId w) override {
    const auto r = x_->window_rect(w);
    if (!r) return std::nullopt;
    // The X11 side gives width and height, this rectangle its right and bottom edges: x 100 with
    // width 800 becomes 100 and 900.
    return ScreenRect{r->x, r->y, r->x + r->width, r->y + r->height};
  }
  std::optional<ScreenSize> client_size(WindowId w) override {
    const auto r = x_->client_rect(w);
    if (!r) return std::nullopt;
    return ScreenSize{r->width, r->height};
  }
  std::optional<ScreenPoint> client_origin(WindowId w) override {
    const auto r = x_->client_rect(w);
    if (!r) return std::nullopt;
    return ScreenPoint{r->x, r->y};
  }

  std::uint32_t process_id(WindowId w) override { return x_->process_id(w); }

  std::optional<std::string> title(WindowId w) override {
    auto t = x_->title(w);
    // An empty title counts as none, so callers need to test only one case.
    if (!t || t->empty()) return std::nullopt;
    // As much as 256 UTF-16 units hold, like the Win32 read.
    const std::u16string units = text::utf8_to_utf16(*t);
    if (units.size() > 256) return text::utf16_to_utf8(std::u16string_view(units).substr(0, 256));
    return t;
  }
  // Counts the UTF-16 units of the whole title, without the cut at 256 that title() makes; a
  // missing title gives 0.
  std::uint32_t title_length(WindowId w) override {
    const auto t = x_->title(w);
    return t ? static_cast<std::uint32_t>(text::utf8_to_utf16(*t).size()) : 0;
  }
  std::optional<std::string> class_name(WindowId w) override { return x_->class_name(w); }

  WindowId foreground() override { return x_->foreground(); }

  // Top-level windows have no parent in the Win32 sense: a frame or the root does not count.
  WindowId parent(WindowId w) override {
    if (w == 0) return 0;
    const auto tops = x_->top_level_windows();
    // A managed client has the frame or the root above it in X, neither of which is a parent to
    // the callers.
    if (std::find(tops.begin(), tops.end(), w) != tops.end()) return 0;
    const WindowId p = x_->parent_of(w);
    // Having no parent of its own marks p as the root. A window that vanished meanwhile also
    // yields 0.
    if (p == 0 || x_->parent_of(p) == 0) return 0;  // the root has no parent
    // A window inside a window manager's frame is itself top-level.
    return x_->class_name(p) || x_->title(p) ? p : 0;
  }

  // Climbs from w towards the root, so any depth of nesting counts, up to 64 steps. A window is
  // not its own child.
  bool is_child(WindowId parent_window, WindowId w) override {
    if (parent_window == 0 || w == 0 || parent_window == w) return false;
    for (int depth = 0; depth < 64; ++depth) {
      w = x_->parent_of(w);
      if (w == 0) return false;
      if (w == parent_window) return true;
    }
    return false;
  }

  WindowId find_child_by_class(WindowId parent_window, std::string_view name) override {
    if (parent_window == 0) return 0;
    // Breadth first through the descendants, bounded.
    std::vector<WindowId> queue = x_->children_of(parent_window);
    // Children are appended behind their elders, so a match nearer to the parent wins over a
    // deeper one. The bound also ends the walk if the tree keeps changing between queries.
    for (std::size_t i = 0; i < queue.size() && i < 4096; ++i) {
      if (auto c = x_->class_name(queue[i]); c && *c == name) return queue[i];
      for (WindowId k : x_->children_of(queue[i])) {
        if (queue.size() >= 4096) break;
        queue.push_back(k);
      }
    }
    return 0;
  }

  // Compares the full title exactly, not the shortened one title() returns. Among equal titles the
  // first in top_level_windows() order wins.
  WindowId find_by_title(std::string_view wanted) override {
    for (WindowId w : x_->top_level_windows())
      if (auto t = x_->title(w); t && *t == wanted) return w;
    return 0;
  }

  WindowId window_above(WindowId w) override { return x_->window_above(w); }

  std::optional<ScreenSize> monitor_size(WindowId) override {
    // One screen: Xvfb and the single-monitor case; the root is the monitor.
    const auto r = x_->screen_rect();
    if (!r) return std::nullopt;
    return ScreenSize{r->width, r->height};
  }

  std::uint32_t own_process_id() override { return static_cast<std::uint32_t>(::getpid()); }

 private:
  std::unique_ptr<x11::X11Windows> x_;
};

}  // namespace

// Null when no display can be opened, so the caller must test the result before using it.
std::shared_ptr<WindowSystem> make_system_window_system() {
  auto x = x11::X11Windows::open();
  if (!x) return nullptr;
  return std::make_shared<X11WindowSystem>(std::move(x));
}

}  // namespace kestrom::overlay
