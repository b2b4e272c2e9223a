/*
 * Draws rectangles, images, lines and small icons into a caller's surface of premultiplied B, G,
 * R, A bytes. Solid shapes overwrite pixels through store and store_run, while images, translucent
 * rectangles and antialiased strokes are blended over what is there. Strokes get their soft edge
 * from the distance between a pixel's centre and a line segment. Every shape is clipped to the
 * surface, so callers may pass coordinates outside it. The voice state icon combines these layers:
 * colours from a table, then a bordered box, then a glyph on top. Nothing is kept between calls
 * apart from constant tables.
 */
#include "overlay/render/pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/text/color_text.h"
#include "overlay/render/numeric.h"

namespace kestrom::overlay {
namespace {

// Byte offset of (x, y), or -1 when the four bytes are not inside the array.
inline std::int64_t pixel_offset(const PixelSurface& s, std::int32_t x, std::int32_t y) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return -1;
  // The stride counts pixels, not bytes: with stride 100, (3, 2) lies at (200 + 3) * 4 = 812. The
  // 64-bit product cannot overflow for large surfaces.
  const std::int64_t off = (static_cast<std::int64_t>(y) * s.stride + x) * 4;
  // Width and height may promise more than the array holds, so the end of the pixel is checked
  // too.
  if (off < 0 || off + 4 > static_cast<std::int64_t>(s.pixels.size())) return -1;
  return off;
}

// Scales the colour channels by alpha, the form that store and source_over expect.
inline std::uint32_t premultiplied(OverlayColor c) {
  const std::uint32_t a = color_a(c);
  const std::uint32_t b = div255(color_b(c) * a);
  const std::uint32_t g = div255(color_g(c) * a);
  const std::uint32_t r = div255(color_r(c) * a);
  return b | g << 8 | r << 16 | a << 24;  // bytes B, G, R, A in memory order
}

inline void store(std::uint8_t* p, std::uint32_t bgra) {
  p[0] = static_cast<std::uint8_t>(bgra);
  p[1] = static_cast<std::uint8_t>(bgra >> 8);
  p[2] = static_cast<std::uint8_t>(bgra >> 16);
  p[3] = static_cast<std::uint8_t>(bgra >> 24);
}

// The source channels must already be premultiplied. A source of 50 at alpha 64 over 200 gives 50
// plus about 150. The cap at 255 matters because rounding, or a channel larger than its alpha,
// would otherwise wrap the byte.
inline void source_over(std::uint8_t* p, std::uint32_t sb, std::uint32_t sg, std::uint32_t sr, std::uint32_t a) {
  const std::uint32_t inv = 255 - a;
  p[0] = static_cast<std::uint8_t>(std::min(255u, sb + div255(p[0] * inv)));
  p[1] = static_cast<std::uint8_t>(std::min(255u, sg + div255(p[1] * inv)));
  p[2] = static_cast<std::uint8_t>(std::min(255u, sr + div255(p[2] * inv)));
  p[3] = static_cast<std::uint8_t>(std::min(255u, a + div255(p[3] * inv)));
}

// Goes through sat_i32 because casting a NaN or a huge float directly to an integer is undefined.
inline std::int32_t floor_to_i32(float v) { return sat_i32(std::floor(static_cast<double>(v))); }
inline std::int32_t ceil_to_i32(float v) { return sat_i32(std::ceil(static_cast<double>(v))); }

struct Vec {
  float x, y;
};

// Projects p onto the line and clamps t, so beyond an end the distance is measured to that end and
// strokes get round caps. For a (0, 0), b (10, 0) and p (13, 4), t is cut from 1.3 to 1 and the
// distance is 5.
inline float segment_distance(Vec p, Vec a, Vec b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  float t = 0.0f;
  // A segment of almost no length keeps t at 0 and is treated as a point, which avoids dividing by
  // zero.
  if (len2 > 0.000001f) t = clamp_lo(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
  const float nx = a.x + t * dx - p.x, ny = a.y + t * dy - p.y;
  return std::sqrt(nx * nx + ny * ny);
}

inline std::uint32_t coverage_byte(float coverage) {
  return static_cast<std::uint32_t>(std::round(coverage * 255.0f));
}

constexpr OverlayColor kSlashRed = 0x007171f8;

// Overwrites pixels [x0, x1) of row y (already clipped to the surface) with one value, whole
// pixels at a time when the run lies inside the array, pixel by pixel otherwise.
inline void store_run(const PixelSurface& s, std::int32_t x0, std::int32_t x1, std::int32_t y, std::uint32_t bgra) {
  // The caller has to clip x1 to the width, as this path checks only the array and would run on
  // into the next row.
  if (x0 >= x1) return;
  const std::int64_t begin = (static_cast<std::int64_t>(y) * s.stride + x0) * 4;
  const std::int64_t end = (static_cast<std::int64_t>(y) * s.stride + x1) * 4;
  // One check covers the whole run. The slower loop below is for a row the array holds only in
  // part.
  if (begin >= 0 && end <= static_cast<std::int64_t>(s.pixels.size())) {
    std::uint8_t bytes[4];
    store(bytes, bgra);
    std::uint8_t* p = s.pixels.data() + begin;
    for (std::int32_t x = x0; x < x1; ++x, p += 4) std::memcpy(p, bytes, 4);
    return;
  }
  for (std::int32_t x = x0; x < x1; ++x) {
    const std::int64_t off = pixel_offset(s, x, y);
    if (off >= 0) store(s.pixels.data() + off, bgra);
  }
}

}  // namespace

// Negative sizes become 0, giving an empty buffer. The zero fill means fully transparent pixels.
PixelBuffer::PixelBuffer(std::int32_t w, std::int32_t h)
    : bytes(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)) * 4, 0),
      width(std::max(w, 0)),
      height(std::max(h, 0)) {}

// k is the coverage from 0 to 255, with larger values capped. Pixels off the surface are ignored,
// so the line and glyph loops need no check of their own.
void coverage_blend(PixelSurface s, std::int32_t x, std::int32_t y, OverlayColor c, std::uint32_t k) {
  if (k == 0) return;
  const std::int64_t off = pixel_offset(s, x, y);
  if (off < 0) return;
  coverage_blend_at(s.pixels.data() + off, c, std::min(k, 255u));
}

// Overwrites instead of blending: a translucent colour replaces what was there. Alpha 0 draws
// nothing, so this cannot be used to erase. The right and bottom bounds are exclusive; x from -5
// to 10 on a surface 8 wide fills columns 0 to 7.
void fill_rect(PixelSurface s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, OverlayColor c) {
  if (color_a(c) == 0) return;
  const std::int32_t cx0 = std::max(x0, 0), cx1 = std::min(x1, s.width);
  const std::int32_t cy0 = std::max(y0, 0), cy1 = std::min(y1, s.height);
  if (cx0 >= cx1 || cy0 >= cy1) return;
  const std::uint32_t px = premultiplied(c);
  for (std::int32_t y = cy0; y < cy1; ++y) store_run(s, cx0, cx1, y, px);
}

// Unlike fill_rect, the fifth number is a height and not a bottom edge.
void blend_rect(PixelSurface s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t h, OverlayColor c) {
  const std::uint32_t a = color_a(c);
  if (a == 0) return;
  const std::int32_t cx0 = std::max(x0, 0), cx1 = std::min(x1, s.width);
  // Summed in 64 bits so that a large y0 plus h cannot overflow. With y0 -10 and h 30 the bottom
  // is 20, and rows 0 to 19 are drawn.
  const std::int64_t bottom = std::min<std::int64_t>(static_cast<std::int64_t>(y0) + h, s.height);
  const std::int32_t cy0 = std::max(y0, 0);
  if (cx0 >= cx1 || cy0 >= bottom) return;
  const std::uint32_t pm = premultiplied(c);
  const std::uint32_t sb = pm & 0xff, sg = (pm >> 8) & 0xff, sr = (pm >> 16) & 0xff;
  for (std::int32_t y = cy0; y < bottom; ++y) {
    for (std::int32_t x = cx0; x < cx1; ++x) {
      const std::int64_t off = pixel_offset(s, x, y);
      if (off >= 0) source_over(s.pixels.data() + off, sb, sg, sr, a);
    }
  }
}

// r is half the stroke's thickness.
void draw_aa_line(PixelSurface s, float x0, float y0, float x1, float y1, float r, OverlayColor c) {
  // Coverage reaches zero at r + 0.55, so this margin leaves no partly covered pixel outside the
  // scanned box.
  const float margin = r + 1.5f;
  const std::int32_t c0 = std::max(floor_to_i32(std::min(x0, x1) - margin), 0);
  const std::int32_t c1 = std::min(ceil_to_i32(std::max(x0, x1) + margin), s.width);
  const std::int32_t r0 = std::max(floor_to_i32(std::min(y0, y1) - margin), 0);
  const std::int32_t r1 = std::min(ceil_to_i32(std::max(y0, y1) + margin), s.height);
  if (c0 >= c1 || r0 >= r1) return;
  const Vec a{x0, y0}, b{x1, y1};
  for (std::int32_t py = r0; py < r1; ++py) {
    for (std::int32_t px = c0; px < c1; ++px) {
      const float dist = segment_distance({static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f}, a, b);
      // Full up to r - 0.5, then falling to zero at r + 0.55. For r 2 and a distance of 2 it is
      // 0.55 / 1.05, about 0.52, which becomes a coverage byte of 134.
      const float coverage = clamp_lo((r + 0.55f - dist) / 1.05f, 0.0f, 1.0f);
      if (coverage > 0.0f) coverage_blend(s, px, py, c, coverage_byte(coverage));
    }
  }
}

void draw_bordered_rect(PixelSurface s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        OverlayColor fill, OverlayColor border) {
  const std::int32_t cx0 = std::max(x0, 0), cx1 = std::min(x1, s.width);
  const std::int32_t cy0 = std::max(y0, 0), cy1 = std::min(y1, s.height);
  if (cx0 >= cx1 || cy0 >= cy1) return;
  const bool has_fill = color_a(fill) != 0, has_border = color_a(border) != 0;
  const std::uint32_t f = premultiplied(fill), e = premultiplied(border);
  // Without a border colour the edge pixels take the fill, so the box keeps its full size. Without
  // a fill the inside is left untouched.
  const std::uint32_t edge = has_border ? e : f;
  auto put = [&](std::int32_t x, std::int32_t y, std::uint32_t v) {
    const std::int64_t off = pixel_offset(s, x, y);
    if (off >= 0) store(s.pixels.data() + off, v);
  };
  for (std::int32_t y = cy0; y < cy1; ++y) {
    // Compares with the unclipped bounds, so a box cut off by the surface gets no false border
    // there: with y0 at -3, row 0 is an inner row.
    if (y == y0 || y == y1 - 1) {
      if (!has_fill && !has_border) continue;
      store_run(s, cx0, cx1, y, edge);
      continue;
    }
    if (x0 >= 0 && (has_border || has_fill)) put(x0, y, has_border ? e : f);
    if (has_fill) {
      // The inner run leaves out the border columns that are on the surface. When the left edge
      // lies outside, the fill starts at 0; a box one pixel wide gives an empty run, which
      // store_run ignores.
      const std::int32_t run0 = x0 < 0 ? 0 : x0 + 1;
      const std::int32_t run1 = x1 > s.width ? s.width : x1 - 1;
      store_run(s, run0, run1, y, f);
    }
    if (x1 <= s.width && (has_border || has_fill)) put(x1 - 1, y, has_border ? e : f);
  }
}

// Blends a premultiplied image with its opacity scaled by num / den; equal values draw it as it
// is.
void blit_image(PixelSurface s, ImageView image, std::int32_t x, std::int32_t y, std::uint32_t num, std::uint32_t den) {
  if (den == 0) return;
  const std::int64_t iw = image.width, ih = image.height;
  if (static_cast<std::int64_t>(s.width) - x <= 0 || static_cast<std::int64_t>(s.height) - y <= 0 || x + iw <= 0 ||
      y + ih <= 0)
    return;
  // The visible part is worked out in image coordinates: an image placed at x -4 starts with its
  // column 4. The 64-bit values keep negating x from overflowing.
  const std::int64_t col0 = std::max<std::int64_t>(-static_cast<std::int64_t>(x), 0);
  const std::int64_t col1 = std::min<std::int64_t>(static_cast<std::int64_t>(s.width) - x, iw);
  const std::int64_t row0 = std::max<std::int64_t>(-static_cast<std::int64_t>(y), 0);
  const std::int64_t row1 = std::min<std::int64_t>(static_cast<std::int64_t>(s.height) - y, ih);
  for (std::int64_t row = row0; row < row1; ++row) {
    for (std::int64_t col = col0; col < col1; ++col) {
      const std::int64_t src = (row * iw + col) * 4;
      // Skips pixels that the image's size promises but its array does not hold.
      if (src < 0 || src + 4 > static_cast<std::int64_t>(image.pixels.size())) continue;
      const std::int64_t dst = pixel_offset(s, static_cast<std::int32_t>(x + col), static_cast<std::int32_t>(y + row));
      if (dst < 0) continue;
      const std::uint8_t* sp = image.pixels.data() + src;
      const std::uint64_t sa = sp[3];
      // The scaled alpha would round down to 0, so the pixel is skipped; at 1 / 2 this applies to
      // alpha 1.
      if (num * sa < den) continue;
      // Colour and alpha take the same factor, so the pixel stays premultiplied. The cap matters
      // when num is greater than den.
      auto scale = [&](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(num * v / den, 255)); };
      source_over(s.pixels.data() + dst, scale(sp[0]), scale(sp[1]), scale(sp[2]), scale(sa));
    }
  }
}

// The corner points are fractions of size: for size 20 at the origin the stroke runs from (2.8,
// 10.8) over (8, 16) to (17.6, 4.4).
void draw_tick_glyph(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, OverlayColor c) {
  const float fs = static_cast<float>(size), fx = static_cast<float>(x), fy = static_cast<float>(y);
  const Vec p1{fx + 0.14f * fs, fy + 0.54f * fs}, p2{fx + 0.40f * fs, fy + 0.80f * fs}, p3{fx + 0.88f * fs, fy + 0.22f * fs};
  const float reach = std::max(0.115f * fs, 1.0f) + 0.65f;
  const std::int32_t c0 = std::max(x, 0), c1 = std::min<std::int64_t>(s.width, static_cast<std::int64_t>(x) + size + 1);
  const std::int32_t r0 = std::max(y, 0), r1 = std::min<std::int64_t>(s.height, static_cast<std::int64_t>(y) + size + 1);
  for (std::int32_t py = r0; py < r1; ++py) {
    for (std::int32_t px = c0; px < c1; ++px) {
      const Vec p{static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f};
      // Taking the nearer of the two strokes blends each pixel once. Two separate lines would
      // blend their shared corner twice and make it heavier.
      const float dist = std::min(segment_distance(p, p1, p2), segment_distance(p, p2, p3));
      const float coverage = clamp_lo((reach - dist) / 1.1f, 0.0f, 1.0f);
      if (coverage > 0.0f) coverage_blend(s, px, py, c, coverage_byte(coverage));
    }
  }
}

void draw_cross_glyph(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, OverlayColor c) {
  const float fs = static_cast<float>(size), fx = static_cast<float>(x), fy = static_cast<float>(y);
  // The minimum half width keeps the cross visible at small sizes.
  const float g = 0.22f * fs, hw = std::max(0.105f * fs, 0.9f);
  draw_aa_line(s, fx + g, fy + g, fx + fs - g, fy + fs - g, hw, c);
  draw_aa_line(s, fx + fs - g, fy + g, fx + g, fy + fs - g, hw, c);
}

namespace {
void draw_slash(PixelSurface s, float fx, float fy, float fs) {
  draw_aa_line(s, fx + 0.16f * fs, fy + 0.84f * fs, fx + 0.84f * fs, fy + 0.16f * fs, std::max(0.095f * fs, 0.9f),
               kSlashRed);
}
}  // namespace

void draw_mic_glyph(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, OverlayColor c, bool slashed,
                    bool with_plus) {
  const float fs = static_cast<float>(size), fx = static_cast<float>(x), fy = static_cast<float>(y);
  // The microphone moves left to make room for the plus at the upper right.
  const float cx = fx + (with_plus ? 0.4f : 0.5f) * fs;
  draw_aa_line(s, cx, fy + 0.22f * fs, cx, fy + 0.5f * fs, std::max(0.16f * fs, 1.5f), c);
  const float hw = std::max(0.085f * fs, 0.75f);
  const float rx = 0.26f * fs, ry = 0.22f * fs, hy = fy + 0.47f * fs;
  constexpr float kPi = 3.14159265358979f;
  // Eight steps of 22.5 degrees trace the lower half of an ellipse from left to right, as y grows
  // downwards. Its lowest point is at 0.47 + 0.22 = 0.69 of the size, exactly where the stem
  // begins.
  for (int i = 0; i < 8; ++i) {
    const float t0 = static_cast<float>(i) * 22.5f * kPi / 180.0f, t1 = static_cast<float>(i + 1) * 22.5f * kPi / 180.0f;
    draw_aa_line(s, cx - rx * std::cos(t0), hy + ry * std::sin(t0), cx - rx * std::cos(t1), hy + ry * std::sin(t1), hw, c);
  }
  draw_aa_line(s, cx, fy + 0.69f * fs, cx, fy + 0.86f * fs, hw, c);
  draw_aa_line(s, cx - 0.17f * fs, fy + 0.86f * fs, cx + 0.17f * fs, fy + 0.86f * fs, hw, c);
  if (with_plus) {
    const float px = fx + 0.78f * fs, py = fy + 0.28f * fs, arm = 0.16f * fs, phw = std::max(0.085f * fs, 0.8f);
    constexpr OverlayColor kPlus = 0x00f9e867;
    draw_aa_line(s, px - arm, py, px + arm, py, phw, kPlus);
    draw_aa_line(s, px, py - arm, px, py + arm, phw, kPlus);
  }
  // Drawn last so that the slash lies over the glyph.
  if (slashed) draw_slash(s, fx, fy, fs);
}

void draw_speaker_glyph(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, OverlayColor c,
                        bool second_wave, bool slashed) {
  const float fs = static_cast<float>(size), fx = static_cast<float>(x), fy = static_cast<float>(y);
  // The body ignores the colour's alpha and is stored fully opaque. With alpha 255 the channels
  // need no premultiplying.
  const std::uint32_t body = static_cast<std::uint32_t>(color_b(c)) | static_cast<std::uint32_t>(color_g(c)) << 8 |
                             static_cast<std::uint32_t>(color_r(c)) << 16 | 0xffu << 24;
  const std::int32_t c0 = std::max(x, 0), c1 = std::min<std::int64_t>(s.width, static_cast<std::int64_t>(x) + size + 1);
  const std::int32_t r0 = std::max(y, 0), r1 = std::min<std::int64_t>(s.height, static_cast<std::int64_t>(y) + size + 1);
  const float magnet0 = fx + 0.14f * fs, magnet1 = fx + 0.34f * fs, cone1 = fx + 0.58f * fs;
  // The lower limit prevents a division by zero when size is 0.
  const float cone_len = std::max(0.24f * fs, 0.001f);
  for (std::int32_t py = r0; py < r1; ++py) {
    for (std::int32_t px = c0; px < c1; ++px) {
      const float pcx = static_cast<float>(px) + 0.5f, pcy = static_cast<float>(py) + 0.5f;
      const float dy = std::fabs(pcy - (fy + 0.5f * fs));
      const bool magnet = pcx >= magnet0 && pcx <= magnet1 && dy <= 0.16f * fs;
      // The half height grows from 0.16 to 0.34 of the size along the cone; for size 20 that is
      // 3.2 to 6.8 pixels.
      const bool cone = pcx > magnet1 && pcx <= cone1 && dy <= 0.16f * fs + (pcx - magnet1) / cone_len * 0.18f * fs;
      if (!magnet && !cone) continue;
      const std::int64_t off = pixel_offset(s, px, py);
      if (off >= 0) store(s.pixels.data() + off, body);
    }
  }
  // A slashed speaker gets no waves, whatever second_wave says.
  if (slashed) {
    draw_slash(s, fx, fy, fs);
    return;
  }
  const float ax = fx + 0.62f * fs, ay = fy + 0.5f * fs, hw = std::max(0.075f * fs, 0.75f);
  // Joins neighbouring points by lines, so n cosines give n - 1 strokes. The sine comes from the
  // cosine, and signs chooses the upper (-1) or lower (1) half; both spans need the same length.
  auto arc = [&](float radius, std::span<const float> cosines, std::span<const float> signs) {
    for (std::size_t i = 0; i + 1 < cosines.size(); ++i) {
      auto point = [&](std::size_t j) {
        const float cs = cosines[j];
        // The floor of 0 keeps rounding from putting a negative number under the root, which would
        // give NaN.
        const float sn = signs[j] * std::sqrt(std::max(0.0f, 1.0f - cs * cs));
        return Vec{ax + radius * cs, ay + radius * sn};
      };
      const Vec p = point(i), q = point(i + 1);
      draw_aa_line(s, p.x, p.y, q.x, q.y, hw, c);
    }
  };
  static constexpr std::array<float, 5> kFirst{0.6599831f, 0.91103876f, 1.0f, 0.91103876f, 0.6599831f};
  static constexpr std::array<float, 5> kFirstSign{-1, -1, 0, 1, 1};
  arc(0.18f * fs, kFirst, kFirstSign);
  if (second_wave) {
    static constexpr std::array<float, 6> kSecond{0.62161f, 0.8577087f, 0.9838437f, 0.9838437f, 0.8577087f, 0.62161f};
    static constexpr std::array<float, 6> kSecondSign{-1, -1, -1, 1, 1, 1};
    arc(0.31f * fs, kSecond, kSecondSign);
  }
}

// Valid states are 1 to 8, stored from index 0; any other state gives all zeros. States 3 and 7
// share their colours, as do 5 and 8, and only the glyph tells them apart.
VoiceStateColors voice_state_colors(std::uint8_t state) {
  static constexpr std::array<VoiceStateColors, 8> kTable{{
      {0xd7eed322, 0xdc342608, rgba(103, 232, 249, 0), 0xdceed322},
      {0xc899d334, 0xdc222a0a, rgba(110, 231, 183, 0), 0xeb99d334},
      {0xfa35e6a3, 0xeb10381c, rgba(190, 242, 100, 0), 0xff35e6a3},
      {0xb98b7464, 0xd22e2018, rgba(148, 163, 184, 0), 0xb9b8a394},
      {0xeb7171f8, 0xe6161038, rgba(252, 165, 165, 0), 0xeb7171f8},
      {0xd799d334, 0xdc222a0a, rgba(110, 231, 183, 0), 0xeb99d334},
      {0xfa35e6a3, 0xeb10381c, rgba(190, 242, 100, 0), 0xff35e6a3},
      {0xeb7171f8, 0xe6161038, rgba(252, 165, 165, 0), 0xeb7171f8},
  }};
  if (state < 1 || state > 8) return {0, 0, 0, 0};
  return kTable[state - 1];
}

void draw_voice_state_icon(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::uint8_t state) {
  if (state < 1 || state > 8) return;
  const VoiceStateColors colors = voice_state_colors(state);
  draw_bordered_rect(s, x, y, x + w, y + h, colors.fill, colors.border);
  const std::int32_t m = std::min(w, h);
  // The glyph leaves a margin of 4 and stays between 10 and 18 pixels: a shorter side of 20 gives
  // 16, 30 gives 18 and 12 gives 10. In a box smaller than 10 it extends past the border.
  const std::int32_t g = std::min(m >= 15 ? m - 4 : 10, 18);
  const std::int32_t gx = x + (w - g) / 2, gy = y + (h - g) / 2;
  switch (state) {
    case 1: draw_mic_glyph(s, gx, gy, g, colors.glyph, false, true); break;
    case 2: case 4: draw_speaker_glyph(s, gx, gy, g, colors.glyph, false, false); break;
    case 3: draw_speaker_glyph(s, gx, gy, g, colors.glyph, true, false); break;
    case 5: draw_speaker_glyph(s, gx, gy, g, colors.glyph, false, true); break;
    case 6: case 7: draw_mic_glyph(s, gx, gy, g, colors.glyph, false, false); break;
    // Only state 8 arrives here, because the check at the top rejects everything outside 1 to 8.
    default: draw_mic_glyph(s, gx, gy, g, colors.glyph, true, false); break;
  }
}

// The result has alpha 0, so the caller has to add an alpha before using it with fill_rect or
// blend_rect, which draw nothing for alpha 0.
OverlayColor parse_hex_color(std::string_view text, std::string_view default_text) {
  const ColorRgb c = color_setting(text, default_text);
  return rgba(c.r, c.g, c.b, 0);
}

}  // namespace kestrom::overlay
