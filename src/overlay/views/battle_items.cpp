/*
 * Paints reload bars and the sixth-sense bulb pixel by pixel, and prepares the short names and
 * team averages shown with them. A reload timer and the current time give the remaining seconds
 * and the progress, which decide the bar's length, colour and label; the label's size query shares
 * its text and box rules with the drawing. The bulb is built from distances to simple shapes,
 * painted back to front. Nothing is kept between calls, so animation depends entirely on the time
 * passed in.
 */
#include "overlay/views/battle_items.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/text/text.h"
#include "overlay/render/numeric.h"

namespace kestrom::overlay {

std::string fixed_text(double value, int decimals) {
  // The largest double has 309 digits before the point, so with sign and point there is room for
  // 89 decimals.
  std::array<char, 400> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return std::string(buf.data(), res.ptr);
}

namespace {
std::string fixed_text_f(float value, int decimals) {
  std::array<char, 80> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return std::string(buf.data(), res.ptr);
}

float elapsed_s(const ReloadTimer& timer, Instant now) { return static_cast<float>(seconds_since(timer.shot, now)); }

TextExtent label_box(TextRasterizer& ctx, const OverlayFont& font, const std::string& text, TextExtent& text_size) {
  text_size = measure_text(ctx, font, text);
  // Text 11 high gets a 15 pixel box, 12 gets 16, and 20 or more gets 24. The 10 added to the
  // width are 5 on each side.
  const std::int32_t bh = std::min(text_size.height >= 12 ? text_size.height + 4 : 15, 24);
  return {text_size.width + 10, bh};
}
}  // namespace

float reload_remaining(const ReloadTimer& timer, Instant now) {
  return std::max(timer.duration_s - elapsed_s(timer, now), 0.0f);
}

OverlayColor reload_bar_color(const ReloadTimer& timer, float progress) {
  // Comes first, so these timers keep one colour throughout. For others the higher threshold must
  // be tested before the lower: 6 of 10 seconds gives 0.6 and amber, 9 gives green.
  if (timer.exact || timer.within_clip) return kReloadSky;
  if (progress >= 0.85f) return kReloadGreen;
  if (progress >= 0.45f) return kReloadAmber;
  return kReloadRed;
}

void draw_reload_bar(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t length, const ReloadTimer& timer,
                     Instant now, ReloadLabelRequest label, TextRasterizer& ctx, const OverlayFont& font) {
  const float elapsed = elapsed_s(timer, now);
  const float remaining = std::max(timer.duration_s - elapsed, 0.0f);
  // A finished reload draws neither bar nor label.
  if (length < 12 || remaining <= 0.0f) return;
  // A duration near zero counts as complete instead of being used as a divisor.
  const float progress = timer.duration_s <= 0.05f ? 1.0f : std::min(elapsed / timer.duration_s, 1.0f);
  fill_rect(s, x, y, x + length, y + 3, kReloadTrack);
  // At least 2 pixels show from the start. The minimum length of 12 checked above keeps the lower
  // limit under the upper one.
  const std::int32_t filled = clamp_lo(round_i32(static_cast<double>(progress) * length), 2, length);
  const OverlayColor color = reload_bar_color(timer, progress);
  fill_rect(s, x, y, x + filled, y + 3, color);
  if (label.show != 1) return;
  const std::string text = format_reload_label(remaining, timer);
  TextExtent ts;
  const TextExtent box = label_box(ctx, font, text, ts);
  const std::int32_t bh = box.height;
  // The box ends at label.right and grows leftwards: text 40 wide with right = 200 starts the box
  // at 150. One that would start off the surface is moved to column 0 instead.
  const std::int32_t bx = std::max(label.right - ts.width - 10, 0);
  // The inner max keeps the range valid when the surface is shorter than the box, which then sits
  // at the top.
  const std::int32_t by = clamp_lo(label.centre_y - bh / 2, 0, std::max(s.height - bh, 0));
  draw_bordered_rect(s, bx, by, bx + ts.width + 10, by + bh, 0xe81e1410, color);
  draw_text(s, ctx, font, text, bx + 5, by + (bh - ts.height) / 2, 0x008af0fe);
}

std::string format_reload_label(float remaining_s, const ReloadTimer& timer) {
  const std::string t = fixed_text_f(remaining_s, 1);
  // The test order decides the form: shot 2 of 4 within a clip reads "2.3s [2/4]", an exact time
  // or a clip below 2 reads "2.3s", and the rest are marked as estimates, "~2.3s".
  if (timer.within_clip && timer.clip_size >= 2)
    return t + "s [" + std::to_string(timer.shot_number) + "/" + std::to_string(timer.clip_size) + "]";
  if (timer.clip_size < 2 || timer.exact) return t + "s";
  return "~" + t + "s";
}

TextExtent reload_label_size(TextRasterizer& ctx, const OverlayFont& font, const ReloadTimer& timer, Instant now) {
  TextExtent ts;
  // The width follows the current digits, so pass the same `now` as to the drawing for the sizes
  // to agree.
  return label_box(ctx, font, format_reload_label(reload_remaining(timer, now), timer), ts);
}

namespace {

struct Rgb {
  float r, g, b;
};

OverlayColor to_color(Rgb c) {
  // Rounded and limited to 0..255 before the conversion, because converting a negative float to an
  // unsigned integer is undefined.
  auto ch = [](float v) { return static_cast<std::uint32_t>(clamp_lo(std::round(v), 0.0f, 255.0f)); };
  return rgba(ch(c.r), ch(c.g), ch(c.b), 0);
}

void blend_alpha(PixelSurface s, std::int32_t px, std::int32_t py, Rgb c, float alpha) {
  // Alpha is capped only from above, so callers must pass it non-negative. 0.5 becomes 128, and
  // anything that rounds to 0 is skipped.
  const auto k = static_cast<std::uint32_t>(std::round(std::min(alpha, 1.0f) * 255.0f));
  if (k == 0) return;
  coverage_blend(s, px, py, to_color(c), k);
}

struct BulbColors {
  Rgb centre, edge;
  float glass_alpha;
  Rgb outline;
  float outline_alpha;
  Rgb base_light, base_dark;
  float base_alpha;
};

// Only state 0 uses p, which moves its colours from dimmer at 0 to brighter at 1; for example the
// centre's green goes from 238 to 255.
BulbColors bulb_colors(std::int32_t state, float p) {
  switch (state) {
    case 0:
      return {{255, 238 + 17 * p, 125 + 107 * p}, {245 + 10 * p, 165 + 55 * p, 12 + 36 * p}, 0.97f, {72, 42, 4}, 0.95f,
              {175, 182, 194}, {100, 105, 114}, 0.95f};
    case 1:
      return {{72, 54, 18}, {130, 96, 28}, 0.84f, {210, 162, 48}, 0.92f, {115, 120, 128}, {73, 77, 84}, 0.78f};
    default:
      return {{122, 130, 142}, {92, 100, 112}, 0.58f, {40, 46, 56}, 0.66f, {76, 82, 92}, {55, 60, 68}, 0.62f};
  }
}

}  // namespace

void draw_sixth_sense_bulb(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, std::int32_t state, float t,
                           TextRasterizer& ctx, const OverlayFont& font) {
  if (size < 14) return;
  const float fs = static_cast<float>(size), fx = static_cast<float>(x), fy = static_cast<float>(y);
  // The glass circle sits above the middle to leave room for the base: size 50 at the origin puts
  // its centre at (25, 20) with radius 18.
  const float cx = fx + 0.5f * fs, cy = fy + 0.4f * fs, R = 0.36f * fs;
  // Maps the sine to 0..1, one pulse about every 0.83 units of t. Other states hold it at 0.
  const float p = state == 0 ? 0.5f + 0.5f * std::sin(7.6f * t) : 0.0f;
  if (state == 0) {
    // The glow is a ring from `inner` to G, painted before the glass, which then covers the part
    // inside the circle. For radius 18 and p = 0 it spans 11.7 to 24.48.
    const float G = R * (1.36f + 0.22f * p), inner = 0.65f * R;
    const std::int32_t c0 = std::max(sat_i32(std::floor(cx - G - 1)), 0);
    const std::int32_t c1 = std::min(sat_i32(std::ceil(cx + G + 1)), s.width - 1);
    const std::int32_t r0 = std::max(sat_i32(std::floor(cy - G - 1)), 0);
    const std::int32_t r1 = std::min(sat_i32(std::ceil(cy + G + 1)), s.height - 1);
    for (std::int32_t py = r0; py <= r1; ++py) {
      for (std::int32_t px = c0; px <= c1; ++px) {
        const float dx = static_cast<float>(px) + 0.5f - cx, dy = static_cast<float>(py) + 0.5f - cy;
        const float d = std::sqrt(dx * dx + dy * dy);
        // Written as a negation so that a NaN distance is skipped too.
        if (!(d > inner && d < G)) continue;
        const float q = 1.0f - clamp_lo((d - inner) / (G - inner), 0.0f, 1.0f);
        // q runs from 1 at the inner edge to 0 at the outer, and squaring it softens the fade. The
        // peak strength is 0.3 at p = 0 and 0.62 at p = 1.
        const float alpha = q * q * (0.3f + 0.32f * p);
        if (alpha <= 0.01f) continue;
        const float m = clamp_lo(0.4f * q + 0.6f * p, 0.0f, 1.0f);
        blend_alpha(s, px, py, {255, 185 + 60 * m, 20 + 120 * m}, alpha);
      }
    }
    // Unit vectors with y pointing down: one straight up, two rising to the sides and two dipping
    // slightly. None points down at the base.
    static constexpr std::array<std::array<float, 2>, 5> kRays{
        {{0, -1}, {0.809017f, -0.587785f}, {-0.809017f, -0.587785f}, {0.982287f, 0.187381f}, {-0.982287f, 0.187381f}}};
    // Rays start just off the glass and are at least 2 pixels long, which takes effect at small
    // sizes: at size 14 and p = 0 the scaled length is only 1.26.
    const float r_in = R + 1.4f, r_out = r_in + std::max((0.09f + 0.055f * p) * fs, 2.0f);
    const float hw = clamp_lo(0.032f * fs, 0.65f, 1.15f);
    const OverlayColor ray = to_color({255, 205 + 45 * p, 45 + 130 * p});
    for (const auto& d : kRays)
      draw_aa_line(s, cx + d[0] * r_in, cy + d[1] * r_in, cx + d[0] * r_out, cy + d[1] * r_out, hw, ray);
  }
  const BulbColors col = bulb_colors(state, p);
  const float neck_top = cy + 0.36f * R, neck_bottom = fy + 0.76f * fs;
  const float base_top = fy + 0.79f * fs, base_bottom = fy + 0.91f * fs;
  // One pixel wider on each side than the bulb, for its soft edges. These end bounds are
  // exclusive, while the glow's were inclusive.
  const std::int32_t r0 = std::max(y - 1, 0), r1 = std::min<std::int64_t>(s.height, static_cast<std::int64_t>(y) + size + 1);
  const std::int32_t c0 = std::max(x - 1, 0), c1 = std::min<std::int64_t>(s.width, static_cast<std::int64_t>(x) + size + 1);
  for (std::int32_t iy = r0; iy < r1; ++iy) {
    const float py = static_cast<float>(iy) + 0.5f;
    for (std::int32_t ix = c0; ix < c1; ++ix) {
      const float px = static_cast<float>(ix) + 0.5f;
      const float dcx = px - cx, dcy = py - cy;
      // Signed distance to the glass outline in pixels: negative inside, 0 on the edge.
      float M = std::sqrt(dcx * dcx + dcy * dcy) - R;
      if (py >= neck_top && py <= neck_bottom) {
        const float frac = (py - neck_top) / std::max(neck_bottom - neck_top, 0.0001f);
        // The neck narrows from 0.74 R at its top to 0.42 R at its bottom, the half-width the base
        // uses as well.
        const float half = 0.74f * R + (0.42f * R - 0.74f * R) * frac;
        // The smaller of two distances joins both shapes, so no outline is drawn where the neck
        // meets the circle.
        M = std::min(M, std::max(std::fabs(px - cx) - half, py - neck_bottom));
      }
      if (M < 1.3f) {
        // Glass coverage turns the distance into an antialiased edge: 1 at M = -0.5, 0.5 at 0 and
        // 0 at 0.5.
        const float f = clamp_lo(0.5f - M, 0.0f, 1.0f);
        // The outline takes what the glass leaves and fades out by M = 1.25. At M = 0 it gets 0.5,
        // at M = 0.5 it gets 0.75.
        const float o = (1.0f - f) * clamp_lo(1.25f - M, 0.0f, 1.0f);
        if (o > 0.01f) blend_alpha(s, ix, iy, col.outline, o * col.outline_alpha);
        if (f > 0.01f) {
          // The gradient's centre lies above the circle's, so the brightest glass is in the upper
          // part.
          const float gx = px - cx, gy = py - (cy - 0.14f * R);
          const float g = clamp_lo(1.0f - std::sqrt(gx * gx + gy * gy) / (1.05f * R), 0.0f, 1.0f);
          Rgb c{col.edge.r + g * (col.centre.r - col.edge.r), col.edge.g + g * (col.centre.g - col.edge.g),
                col.edge.b + g * (col.centre.b - col.edge.b)};
          // The lit bulb gets a highlight at its upper left, strongest in its middle, where
          // colours move 72 percent of the way to white.
          if (state == 0) {
            const float ex = px - (cx - 0.3f * R), ey = py - (cy - 0.3f * R);
            const float e = std::sqrt(ex * ex + ey * ey);
            if (e < 0.28f * R) {
              const float h = clamp_lo((1.0f - e / (0.28f * R)) * 0.72f, 0.0f, 1.0f);
              c = {c.r + (255 - c.r) * h, c.g + (255 - c.g) * h, c.b + (255 - c.b) * h};
            }
          }
          blend_alpha(s, ix, iy, c, f * col.glass_alpha);
        }
      }
      if (py >= base_top - 1 && py <= base_bottom + 1) {
        // The largest of the three edge distances is negative only inside the rectangle.
        const float b = std::max({std::fabs(px - cx) - 0.42f * R, py - base_bottom, base_top - py});
        const float cov = clamp_lo(0.5f - b, 0.0f, 1.0f);
        if (b < 0.8f && cov > 0.01f) {
          // u runs down the base from 0 to 1, and the stretch from 0.38 to 0.58 is the dark
          // stripe. At size 50 from y = 0 the base starts at 39.5, so the pixel row centred on
          // 42.5 has u = 0.5 and is dark, while its neighbours at 0.33 and 0.67 stay light.
          const float u = clamp_lo((py - base_top) / std::max(0.12f * fs, 1.0f), 0.0f, 1.0f);
          blend_alpha(s, ix, iy, (u >= 0.38f && u <= 0.58f) ? col.base_dark : col.base_light, cov * col.base_alpha);
        }
      }
    }
  }
  if (state == 1) {
    // Rounding up keeps a digit until its unit has fully passed: t = 2.3 shows 3. Values at or
    // below 0 show 1, and values above 7 show 7.
    const std::int32_t n = clamp_lo(sat_i32(std::ceil(t)), 1, 7);
    const std::string digit = std::to_string(n);
    const TextExtent e = measure_text(ctx, font, digit);
    const std::int32_t tx = round_i32(cx - static_cast<float>(e.width) / 2.0f);
    const std::int32_t ty = round_i32(cy - static_cast<float>(e.height) / 2.0f);
    // The offset copy is the shadow and must go first, or it would cover the digit.
    draw_text(s, ctx, font, digit, tx + 1, ty + 1, 0x00040c12);
    draw_text(s, ctx, font, digit, tx, ty, 0x00bef6ff);
  }
}

std::string vehicle_short_name(const VehicleDirectory* vehicles, std::string_view vehicle_id) {
  if (vehicles != nullptr) {
    // A name from the directory is returned as it is; the shortening below applies only to ids it
    // does not know.
    if (auto known = vehicles->short_name(vehicle_id)) return *known;
  }
  std::string_view rest = vehicle_id;
  // An underscore at the very end does not count, so removing the prefix cannot leave an empty
  // name.
  if (const auto us = vehicle_id.find('_'); us != std::string_view::npos && us + 1 < vehicle_id.size()) {
    const std::string prefix = text::ascii_lower(vehicle_id.substr(0, us));
    std::string letters, digits;
    for (const char ch : prefix) {
      if (ch >= 'a' && ch <= 'z') letters += ch;
      if (ch >= '0' && ch <= '9') digits += ch;
    }
    static constexpr std::array<std::string_view, 13> kNations{"oth", "gb", "ch", "it", "pl", "cz", "sw",
                                                               "a",   "f",  "g",  "j",  "r",  "s"};
    const bool nation = std::find(kNations.begin(), kNations.end(), letters) != kNations.end();
    // Known letters alone are not enough: the prefix also needs a digit or at most two characters.
    // "g12_Some_Tank" loses its prefix, while "oth_Tank" keeps it.
    if (nation && (!digits.empty() || prefix.size() <= 2)) rest = vehicle_id.substr(us + 1);
  }
  std::string spaced(rest);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  // Trimming follows the cut, so a blank left at the cut does not end the name.
  return std::string(text::trim(text::utf8_prefix(spaced, 10)));
}

TeamAverages team_averages(std::span<const RosterRow> rows, const StatsMap& stats) {
  double rate_sum = 0;
  std::int64_t damage_sum = 0, count = 0;
  for (const RosterRow& row : rows) {
    const PlayerStats* st = known_stats(stats, row.name);
    // Players without known stats are left out of the count as well, so they do not pull the
    // averages down.
    if (st == nullptr) continue;
    rate_sum += st->win_rate;
    damage_sum += st->avg_damage;
    ++count;
  }
  TeamAverages out;
  out.present = count > 0;
  if (count > 0) {
    out.avg_win_rate = rate_sum / static_cast<double>(count);
    // Integer division drops the fraction: 1000 and 1501 average to 1250. With nobody counted this
    // is skipped and `present` stays false.
    out.avg_damage = static_cast<std::uint32_t>(damage_sum / count);
  }
  return out;
}

}  // namespace kestrom::overlay
