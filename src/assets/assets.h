#pragma once
// The program's own pictures, compiled in: the application logo (256×256 RGBA PNG, also the
// window and tray icon) and the settings window's background picture.
#include <cstdint>
#include <span>

namespace kestrom::assets {

std::span<const std::uint8_t> logo_png();
std::span<const std::uint8_t> watermark_png();

}  // namespace kestrom::assets
