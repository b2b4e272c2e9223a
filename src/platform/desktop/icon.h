#pragma once
// System icons made from the program's own pixels (the tray icon and the settings window's
// icon on Windows; X11 windows take pixels directly).
#include <cstdint>
#include <span>

namespace kestrom::platform {

using IconHandle = std::uintptr_t;  // HICON on Windows; 0: none

// An icon from straight 8-bit RGBA pixels, top row first (at most width x height pixels are
// read): a top-down 32-bit colour bitmap with red and blue swapped and a one-bit mask, the
// hot spot at 0, 0. 0 when it cannot be made, and always on Linux. Never destroyed by callers
// that keep it for the process.
IconHandle icon_from_rgba(int width, int height, std::span<const std::uint8_t> rgba);

}  // namespace kestrom::platform
