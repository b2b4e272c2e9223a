#pragma once
// The settings window's native shell: one frameless window with an OpenGL 3 context and the
// toolkit's platform and painter back ends (GLFW on Linux, Win32 on Windows). The window draws
// its own frame, so the shell offers what a system frame would: move, resize, minimise, close.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/result.h"

struct ImGuiIO;
#include "gui/toolkit/fonts.h"
#include "kestrom/program_names.h"

struct ImGuiContext;

namespace kestrom::gui {

enum class ResizeDirection : std::uint8_t { north_west, north, north_east, west, east, south_west, south, south_east };

struct ShellOptions {
  std::string title{names::kProductName};
  int width = 1020;  // inner size in points
  int height = 700;
  int min_width = 780;
  int min_height = 560;
  std::optional<int> x;  // screen position in pixels; the system's choice when empty
  std::optional<int> y;
  bool visible = true;
  std::string ini_path;  // the toolkit's persisted widget memory; empty: none
  // Frames never see the pointer (screenshots: no hover effect wherever the pointer rests).
  bool ignore_pointer = false;
  // The window's own icon, straight 8-bit RGBA, width x height; empty: the system's.
  int icon_width = 0;
  int icon_height = 0;
  std::vector<std::uint8_t> icon_rgba;
};

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Straight RGBA bytes, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The frame's time step, and the back end's pixel sizes and pointer turned into the points
// layout works in (`scale` pixels per point); with `ignore_pointer` the pointer is away and
// no button is down. The caller sets the framebuffer scale.
void frame_io_in_points(ImGuiIO& io, float delta_seconds, float scale, bool ignore_pointer);

// Turns the rows upside down in place (read-backs of the painter come bottom row first).
void flip_rows(Image& image);

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Opens the window, makes its GL context current, creates the toolkit context and builds the
  // fonts into it at the monitor's scale. The registry must outlive the shell: the fonts are
  // built again when the window reaches a monitor of another scale. Fails when no window or no
  // OpenGL 3 context can be had.
  static Result<std::unique_ptr<WindowShell>> open(const ShellOptions& options, FontRegistry& fonts);

  virtual ImGuiContext* context() const = 0;

  // Commands of the window.
  virtual void set_title(std::string_view utf8) = 0;
  virtual void minimise() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Brings the window to the front and gives it the keyboard focus.
  virtual void raise() = 0;
  virtual bool visible() const = 0;
  virtual bool minimised() const = 0;
  // Asks the window to close (any thread); the application then decides (close_requested /
  // cancel_close).
  virtual void request_close() = 0;
  virtual bool close_requested() const = 0;
  virtual void cancel_close() = 0;
  // Hand the pointer to the system for an interactive move or resize, which follows it until
  // the button is released. Done once the current frame has been painted.
  virtual void begin_move() = 0;
  virtual void begin_resize(ResizeDirection direction) = 0;

  // HWND on Windows, the X11 window id on Linux.
  virtual std::uintptr_t native_handle() const = 0;
  // Pixels per point of the window's monitor.
  virtual float dpi_scale() const = 0;
  // Outer position and size on the screen, in pixels (no system frame: also the inner one).
  virtual ScreenRect screen_rect() = 0;
  // "3.3 (Core Profile) Mesa ..." — the context's version string.
  virtual std::string gl_version() const = 0;

  // Event loop side. Waits for input, a wake-up, or the timeout (none: no timeout).
  virtual void wait_events(std::optional<std::chrono::nanoseconds> timeout) = 0;
  virtual void poll_events() = 0;
  // Input (pointer, keys, size, focus, exposure) arrived since the last call.
  virtual bool take_input() = 0;
  // Any thread: wakes wait_events.
  virtual void wake() = 0;
  // The paths of files dropped onto the window since the last call (UTF-8).
  virtual std::vector<std::string> take_dropped_files() { return {}; }

  // One frame: begin_frame opens the toolkit frame; end_frame paints it with the clear colour
  // (straight RGBA 0..1) and shows it, then runs a pending move or resize.
  virtual void begin_frame(float delta_seconds) = 0;
  virtual void end_frame(const std::array<float, 4>& clear_rgba) = 0;
  // Same as end_frame, but reads the painted pixels before they are shown.
  virtual Image end_frame_and_capture(const std::array<float, 4>& clear_rgba) = 0;
};

}  // namespace kestrom::gui
