#pragma once
// What every overlay view returns: a zero-filled premultiplied surface with its clickable areas.
#include <cstdint>
#include <vector>

#include "overlay/render/pixels.h"

namespace kestrom::overlay {

struct HitRegion {
  std::int32_t kind = 0;
  std::uint32_t user_id = 0;
  std::uint64_t word_a = 0;  // e.g. the invitation id
  std::uint64_t word_b = 0;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const HitRegion&, const HitRegion&) = default;
};

struct WidgetSurface {
  PixelBuffer pixels;
  std::vector<HitRegion> regions;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width() const { return pixels.width; }
  std::int32_t height() const { return pixels.height; }
};

}  // namespace kestrom::overlay
