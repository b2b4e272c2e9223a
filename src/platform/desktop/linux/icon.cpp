#include "platform/desktop/icon.h"

namespace kestrom::platform {

// X11 windows and the XEmbed tray icon are given pixels, not icon objects.
IconHandle icon_from_rgba(int, int, std::span<const std::uint8_t>) { return 0; }

}  // namespace kestrom::platform
