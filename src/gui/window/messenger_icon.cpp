/*
 * Draws the icon by supersampling: sixteen points per pixel are tested against a circle, coloured
 * by the shape they fall in and averaged, and the share inside the circle becomes the alpha.
 * Shapes use unit coordinates, with y pointing down.
 */
#include "gui/window/messenger_icon.h"

namespace kestrom::i18n {

namespace {

struct P {
  double x, y;
};

// Twice the signed area of a, b, c: the sign tells the side c lies on, and zero means one line.
double cross(P a, P b, P c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// Inside or on an edge, whatever the winding.
bool in_triangle(P p, P a, P b, P c) {
  const double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

struct Rgb {
  int r, g, b;
};

Rgb sample_colour(P p) {
  const P tip{0.76, 0.26};
  // The first matching triangle wins, so white takes the edges it shares with the two shades
  // below.
  if (in_triangle(p, tip, {0.17, 0.48}, {0.38, 0.55}) || in_triangle(p, tip, {0.65, 0.76}, {0.46, 0.61}))
    return {255, 255, 255};
  if (in_triangle(p, tip, {0.38, 0.55}, {0.46, 0.61}) || in_triangle(p, {0.38, 0.55}, {0.41, 0.73}, {0.46, 0.61}))
    return {202, 220, 236};
  if (in_triangle(p, {0.38, 0.55}, {0.53, 0.64}, {0.41, 0.73})) return {169, 201, 221};
  // A vertical gradient for what no triangle covers: y = 0.5 gives 42, 163, 216.
  const double y = p.y;
  return {static_cast<int>((1 - y) * 55 + y * 30), static_cast<int>((1 - y) * 178 + y * 148),
          static_cast<int>((1 - y) * 232 + y * 200)};
}

std::uint8_t premultiply(int c, int a) {
  // Rounds c * a / 255 without dividing: 200 at alpha 127 gives 100.
  const int t = c * a + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

RoundIcon render_round_icon() {
  RoundIcon icon;
  constexpr double offsets[4] = {0.125, 0.375, 0.625, 0.875};
  for (int row = 0; row < RoundIcon::size; ++row) {
    for (int col = 0; col < RoundIcon::size; ++col) {
      int count = 0, r = 0, g = 0, b = 0;
      for (double oy : offsets) {
        for (double ox : offsets) {
          const P p{(col + ox) / 32.0, (row + oy) / 32.0};
          // 0.2209 is 0.47 squared, a radius of about 15 pixels.
          if ((p.x - 0.5) * (p.x - 0.5) + (p.y - 0.5) * (p.y - 0.5) > 0.2209) continue;
          const Rgb c = sample_colour(p);
          ++count;
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      const std::size_t at = (static_cast<std::size_t>(row) * RoundIcon::size + static_cast<std::size_t>(col)) * 4;
      if (count == 0) continue;
      // Eight points of sixteen give alpha 127.
      const int a = count * 255 / 16;
      int cr = r / count, cg = g / count, cb = b / count;
      if (a != 255) {
        cr = premultiply(cr, a);
        cg = premultiply(cg, a);
        cb = premultiply(cb, a);
      }
      icon.rgba[at] = static_cast<std::uint8_t>(cr);
      icon.rgba[at + 1] = static_cast<std::uint8_t>(cg);
      icon.rgba[at + 2] = static_cast<std::uint8_t>(cb);
      icon.rgba[at + 3] = static_cast<std::uint8_t>(a);
    }
  }
  return icon;
}

}  // namespace kestrom::i18n
