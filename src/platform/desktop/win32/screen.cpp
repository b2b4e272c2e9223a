#include "platform/desktop/screen.h"

#include <windows.h>

namespace kestrom::platform {

std::optional<ScreenSize> primary_screen_size() {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (w <= 0 || h <= 0) return std::nullopt;
  return ScreenSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace kestrom::platform
