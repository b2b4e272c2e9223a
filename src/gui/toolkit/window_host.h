#pragma once
// What the settings window asks of its native window: the shell's commands and the few
// system calls it makes on the window's handle (round corners and border colour, capture
// exclusion, raising it, the browser and the emoji picker). The product wraps the window
// shell; tests record the calls.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include <imgui.h>

#include "gui/toolkit/shell.h"

namespace kestrom::gui {

enum class CaptureExclusion : std::uint8_t { applied, failed, unsupported };

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void set_title(std::string_view utf8) = 0;
  virtual void minimise() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual bool minimised() const = 0;
  virtual void request_close() = 0;
  virtual bool close_requested() const = 0;
  virtual void cancel_close() = 0;
  virtual void begin_move() = 0;
  virtual void begin_resize(ResizeDirection direction) = 0;
  // The window's own handle (HWND or X11 window id); 0 while it has none.
  virtual std::uintptr_t native_handle() const = 0;

  // Round corners and the border colour (46,62,86).
  virtual void style_frame() = 0;
  virtual CaptureExclusion set_capture_excluded(bool excluded) = 0;
  // Not minimised, shown, focused, the user's attention asked for; kept above other
  // windows when `topmost`; capture exclusion re-applied when `exclude_capture`.
  virtual void raise(bool topmost, bool exclude_capture) = 0;
  // Lets other windows above it again after a raise that kept it on top (a later raise
  // without `topmost` does not undo that).
  virtual void drop_topmost() = 0;
  virtual void open_url(std::string_view url) = 0;
  // The key sequence that opens the system's emoji picker in the focused field.
  virtual void send_emoji_picker_keys() = 0;
  // The paths of files dropped onto the window since the last call (UTF-8).
  virtual std::vector<std::string> take_dropped_files() { return {}; }
};

// The shell's own commands, forwarded; each system adds its window calls on top.
class ShellHostBase : public WindowHost {
 public:
  explicit ShellHostBase(WindowShell& shell) : shell_(shell) {}

  void set_title(std::string_view utf8) override { shell_.set_title(utf8); }
  void minimise() override { shell_.minimise(); }
  void show() override { shell_.show(); }
  void hide() override { shell_.hide(); }
  bool visible() const override { return shell_.visible(); }
  bool minimised() const override { return shell_.minimised(); }
  void request_close() override { shell_.request_close(); }
  bool close_requested() const override { return shell_.close_requested(); }
  void cancel_close() override { shell_.cancel_close(); }
  void begin_move() override { shell_.begin_move(); }
  void begin_resize(ResizeDirection direction) override { shell_.begin_resize(direction); }
  std::uintptr_t native_handle() const override { return shell_.native_handle(); }
  std::vector<std::string> take_dropped_files() override { return shell_.take_dropped_files(); }

 protected:
  WindowShell& shell_;
};

// The product's host over a window shell.
std::unique_ptr<WindowHost> make_shell_window_host(WindowShell& shell);

// Textures from RGBA pictures for the toolkit's painter.
class TextureMaker {
 public:
  virtual ~TextureMaker() = default;
  // Straight RGBA rows, top first. Empty when it cannot be made.
  virtual std::optional<ImTextureID> create(int width, int height, std::span<const std::uint8_t> rgba,
                                            bool linear) = 0;
  virtual void destroy(ImTextureID texture) = 0;
};

// OpenGL textures of the current context (the shell's).
std::unique_ptr<TextureMaker> make_gl_texture_maker();

}  // namespace kestrom::gui
