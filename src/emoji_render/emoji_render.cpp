#include "emoji_render/emoji_render.h"

#include <algorithm>
#include <cmath>

#include "common/text/text.h"

namespace kestrom::emoji_render {

namespace {

struct ThreadRenderer {
  bool tried = false;
  std::unique_ptr<detail::Renderer> renderer;
};

ThreadRenderer& thread_renderer() {
  thread_local ThreadRenderer state;
  if (!state.tried) {
    state.tried = true;
    state.renderer = detail::make_renderer();
  }
  return state;
}

}  // namespace

bool emoji_renderer_available() { return thread_renderer().renderer != nullptr; }

std::optional<EmojiBitmap> emoji_cache_get_or_render(std::string_view emoji, std::int32_t size) {
  const std::string_view text = text::trim(emoji);
  if (text.empty() || size <= 0 || size > 1024) return std::nullopt;
  ThreadRenderer& state = thread_renderer();
  if (!state.renderer) return std::nullopt;
  return state.renderer->render(text, size);
}

EmojiBitmap fit_into_square(const std::vector<std::uint8_t>& bgra, std::int32_t w, std::int32_t h,
                            std::int32_t size) {
  EmojiBitmap out;
  out.size = size;
  out.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0);
  if (w <= 0 || h <= 0 || size <= 0) return out;
  const double scale = std::min(static_cast<double>(size) / w, static_cast<double>(size) / h);
  const double dw = w * scale, dh = h * scale;
  const double ox = (size - dw) / 2.0, oy = (size - dh) / 2.0;
  // Each target pixel averages the source area it covers (premultiplied, so colours and
  // coverage average together).
  for (std::int32_t y = 0; y < size; ++y) {
    const double sy0 = std::max(0.0, (y - oy) / scale), sy1 = std::min<double>(h, (y + 1 - oy) / scale);
    if (sy1 <= sy0) continue;
    for (std::int32_t x = 0; x < size; ++x) {
      const double sx0 = std::max(0.0, (x - ox) / scale), sx1 = std::min<double>(w, (x + 1 - ox) / scale);
      if (sx1 <= sx0) continue;
      double acc[4] = {0, 0, 0, 0};
      for (auto sy = static_cast<std::int32_t>(sy0); sy < h && sy < sy1; ++sy) {
        const double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
        for (auto sx = static_cast<std::int32_t>(sx0); sx < w && sx < sx1; ++sx) {
          const double wx = std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0);
          const std::uint8_t* p = &bgra[(static_cast<std::size_t>(sy) * w + sx) * 4];
          for (int c = 0; c < 4; ++c) acc[c] += p[c] * wx * wy;
        }
      }
      // The whole pixel's area is 1 / scale^2 source pixels.
      const double area = 1.0 / (scale * scale);
      std::uint8_t* q = &out.pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      const auto a = static_cast<std::uint8_t>(std::clamp(std::lround(acc[3] / area), 0L, 255L));
      q[3] = a;
      for (int c = 0; c < 3; ++c)
        q[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c] / area), 0L, static_cast<long>(a)));
    }
  }
  return out;
}

}  // namespace kestrom::emoji_render
