#pragma once
// Reading drawn pixels back in the tests: a pixel of a buffer, and the premultiplied BGRA bytes
// a colour lands as.
#include <array>
#include <cstdint>

#include "overlay/render/pixels.h"

namespace kestrom::overlay::test {

inline std::array<std::uint8_t, 4> px(const PixelBuffer& b, int x, int y) {
  const auto* p = b.bytes.data() + (y * b.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline std::array<std::uint8_t, 4> premul(OverlayColor c) {
  const std::uint32_t a = color_a(c);
  return {static_cast<std::uint8_t>(color_b(c) * a / 255), static_cast<std::uint8_t>(color_g(c) * a / 255),
          static_cast<std::uint8_t>(color_r(c) * a / 255), static_cast<std::uint8_t>(a)};
}

}  // namespace kestrom::overlay::test
