#pragma once
// Pictures from outside (pack covers) and from the program (embedded PNGs) into RGBA.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.h"
#include "gui/toolkit/shell.h"

namespace kestrom::gui {

// The largest side a decoded picture may have.
inline constexpr int kMaxImageSide = 2048;

// PNG or JPEG (detected from the bytes) as straight 8-bit RGBA. The header's dimensions are
// checked before anything is decoded: a picture wider or taller than `max_side` is refused
// without allocating its pixels.
Result<Image> decode_image(std::span<const std::uint8_t> bytes, int max_side = kMaxImageSide);

}  // namespace kestrom::gui
