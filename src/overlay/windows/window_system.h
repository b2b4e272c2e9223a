#pragma once
// What the game-window tracking needs of the desktop's window system. The X11 and Win32
// implementations live in the <os>/ folders; tests use a scripted desktop.
//
// Window ids are opaque 64-bit values (HWND or X Window); 0 is "no window". Every call is
// safe from any thread and never throws: a failed system call gives the empty answer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::overlay {

using WindowId = std::uint64_t;

// Screen pixels, right and bottom exclusive.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The game's client area in screen pixels.
struct GameClientRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const GameClientRect&, const GameClientRect&) = default;
};

struct ScreenSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Top-level windows, topmost first (EnumWindows order; X11: the client list in
  // stacking order, top first).
  virtual std::vector<WindowId> top_level_windows() = 0;

  virtual bool is_window(WindowId w) = 0;
  virtual bool is_visible(WindowId w) = 0;    // mapped / IsWindowVisible
  virtual bool is_minimized(WindowId w) = 0;  // iconic / _NET_WM_STATE_HIDDEN

  // The outer window rectangle on screen.
  virtual std::optional<ScreenRect> window_rect(WindowId w) = 0;
  // The client area's size (GetClientRect; X11: the window's own geometry).
  virtual std::optional<ScreenSize> client_size(WindowId w) = 0;
  // Screen position of the client area's top-left corner (ClientToScreen).
  virtual std::optional<ScreenPoint> client_origin(WindowId w) = 0;

  // The owning process id; 0 when unknown (X11: _NET_WM_PID).
  virtual std::uint32_t process_id(WindowId w) = 0;
  // The title as UTF-8 (at most 256 UTF-16 units read); none when the window has no title
  // or it cannot be read. `title_length` is the full length in UTF-16 units (0 = none).
  virtual std::optional<std::string> title(WindowId w) = 0;
  virtual std::uint32_t title_length(WindowId w) = 0;
  // The window class name as UTF-8 (X11: the class part of WM_CLASS); none when unreadable.
  virtual std::optional<std::string> class_name(WindowId w) = 0;

  virtual WindowId foreground() = 0;  // GetForegroundWindow / _NET_ACTIVE_WINDOW
  virtual WindowId parent(WindowId w) = 0;  // GetParent; 0 when none
  virtual bool is_child(WindowId parent, WindowId w) = 0;  // IsChild
  // First child of `parent` whose class name equals `class_name` (FindWindowExW); 0 when none.
  virtual WindowId find_child_by_class(WindowId parent, std::string_view class_name) = 0;
  // A top-level window with exactly this title (FindWindowW); 0 when none.
  virtual WindowId find_by_title(std::string_view title) = 0;

  // The window just above `w` in the z-order (GetWindow GW_HWNDPREV); 0 at the top.
  virtual WindowId window_above(WindowId w) = 0;
  // Size of the monitor nearest to the window (MonitorFromWindow + GetMonitorInfoW).
  virtual std::optional<ScreenSize> monitor_size(WindowId w) = 0;

  // This program's process id.
  virtual std::uint32_t own_process_id() = 0;
};

// The desktop of this system (X11 needs DISPLAY); null when it cannot be reached.
std::shared_ptr<WindowSystem> make_system_window_system();

}  // namespace kestrom::overlay
