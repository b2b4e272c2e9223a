#include "platform/desktop/screen.h"

// Last: Xlib's macros clash with names in the project's headers.
#include <X11/Xlib.h>

namespace kestrom::platform {

std::optional<ScreenSize> primary_screen_size() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const int screen = DefaultScreen(display);
  const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
  XCloseDisplay(display);
  if (w <= 0 || h <= 0) return std::nullopt;
  return ScreenSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace kestrom::platform
