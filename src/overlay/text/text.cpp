/*
 * Draws overlay text and decides how large and how long it may be. draw_text has the rasteriser
 * fill a coverage mask, clips that mask against the surface row by row, blends the colour in and
 * then reports the text back to the rasteriser. The fitting functions measure candidate strings
 * through measure_text until one is narrow enough. The ensure functions turn a display height and
 * a user setting into point sizes and rebuild a font set only when its key changes, so they can be
 * called before every drawing.
 */
#include "overlay/text/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/text/text.h"
#include "overlay/render/numeric.h"

namespace kestrom::overlay {

// Only the block is zeroed; bytes of the scratch outside it keep older coverage, so readers must
// stay within cols and rows. An extent of 100 x 20 clears 102 x 22. The span must reach the end of
// the last cleared row, as nothing here checks its size.
TextMask clear_text_block(std::span<std::uint8_t> scratch, TextExtent e) {
  const std::int32_t cols = std::min(kTextScratchWidth, e.width + 2);
  const std::int32_t rows = std::min(kTextScratchHeight, e.height + 2);
  for (std::int32_t r = 0; r < rows; ++r)
    std::fill_n(scratch.begin() + static_cast<std::ptrdiff_t>(r) * kTextScratchWidth, cols, std::uint8_t{0});
  return {scratch, kTextScratchWidth, cols, rows};
}

// An extent with either side at zero or below becomes (0, 0), so callers can test the width alone.
TextExtent measure_text(TextRasterizer& ctx, const OverlayFont& font, std::string_view text) {
  if (text.empty()) return {};
  const TextExtent e = ctx.measure(font, text);
  if (e.width <= 0 || e.height <= 0) return {};
  return e;
}

TextExtent draw_text(PixelSurface s, TextRasterizer& ctx, const OverlayFont& font, std::string_view text, std::int32_t x,
                     std::int32_t y, OverlayColor color) {
  if (text.empty()) return {};
  TextMask mask;
  const TextExtent e = ctx.render(font, text, mask);
  if (e.width <= 0 || e.height <= 0) return {};
  // Clipped once per row; empty coverage is skipped (blending it changes nothing).
  const std::int64_t j0 = std::max<std::int64_t>(0, -static_cast<std::int64_t>(x));
  // j counts mask columns, not surface columns. At x = -5 drawing starts at column 5; at x = 90 on
  // a surface 100 wide it stops before column 10. The 64-bit sums keep extreme positions from
  // overflowing.
  const std::int64_t j_end = std::min<std::int64_t>(mask.cols, static_cast<std::int64_t>(s.width) - x);
  for (std::int32_t i = 0; i < mask.rows && j0 < j_end; ++i) {
    const std::int64_t ty = static_cast<std::int64_t>(y) + i;
    if (ty < 0 || ty >= s.height) continue;
    const std::int64_t src = static_cast<std::int64_t>(i) * mask.stride;
    // Negative while x lies left of the surface on its first row; adding j0 * 4 below brings it
    // back. With ty = 0 and x = -5, dst is -20 and the first pixel lands at byte 0.
    const std::int64_t dst = (ty * s.stride + x) * 4;
    // Also bounds the row by what the two spans really hold, since a stride times a row count may
    // promise more bytes than are there.
    const std::int64_t j1 = std::min<std::int64_t>({j_end, static_cast<std::int64_t>(mask.coverage.size()) - src,
                                                    (static_cast<std::int64_t>(s.pixels.size()) - dst) / 4});
    if (j1 <= j0) continue;
    const std::uint8_t* m = mask.coverage.data() + src;
    std::uint8_t* p = s.pixels.data() + (dst + j0 * 4);
    for (std::int64_t j = j0; j < j1; ++j, p += 4) {
      // Written directly, without a blend, and the pixel becomes opaque.
      if (m[j] == 255) {  // full coverage: the ink itself
        p[0] = color_b(color), p[1] = color_g(color), p[2] = color_r(color), p[3] = 255;
      } else if (m[j] != 0) {
        coverage_blend_at(p, color, m[j]);
      }
    }
  }
  // Sent even when clipping left no pixel visible. The text is only a view of the caller's string,
  // so a receiver that keeps it must copy it.
  ctx.drawn(DrawnText{s.pixels.data(), x, y, e, font, text, color});
  return e;
}

std::string format_count(std::uint32_t n) {
  if (n < 1000) return std::to_string(n);
  char buf[32];
  // printf rounds the exact binary value, ties to even: 1250 -> 1.2k, 1350 -> 1.4k.
  const int len = std::snprintf(buf, sizeof buf, "%.1fk", static_cast<double>(n) / 1000.0);
  return std::string(buf, static_cast<std::size_t>(std::max(len, 0)));
}

std::string format_count_k(std::uint32_t n) {
  if (n < 1000) return std::to_string(n);
  // Adding 500 before the division rounds half up: 1499 gives 1k, 1500 gives 2k. The sum is 64-bit
  // because it could wrap near the top of the 32-bit range.
  return std::to_string((static_cast<std::uint64_t>(n) + 500) / 1000) + "k";
}

namespace {

// The longest prefix of whole characters that, followed by `suffix`, measures at most
// max_width (binary search on the character count); empty when even the suffix does not fit.
std::string fit_prefix(TextRasterizer& ctx, const OverlayFont& font, std::string_view text, std::int32_t max_width,
                       std::string_view suffix, bool trim_end) {
  // Cutting decoded characters keeps a multi-byte UTF-8 sequence from being split.
  const std::u32string chars = text::decode_utf8(text);
  std::string best;
  std::int64_t lo = 0, hi = static_cast<std::int64_t>(chars.size());
  // Relies on longer prefixes not measuring narrower. `best` holds the longest fit so far: if 6 of
  // 10 characters fit, mid goes 5 (fits), 8 (too wide), 6 (fits), 7 (too wide), and 6 remains.
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    std::string head = text::encode_utf8(std::u32string_view(chars).substr(0, static_cast<std::size_t>(mid)));
    if (trim_end) head = std::string(text::trim(head));
    std::string candidate = head + std::string(suffix);
    if (measure_text(ctx, font, candidate).width > max_width) {
      // Here the suffix alone was too wide, so `best` is still empty.
      if (mid == 0) break;
      hi = mid - 1;
    } else {
      best = std::move(candidate);
      lo = mid + 1;
    }
  }
  return best;
}

}  // namespace

std::string fit_text_to_width(TextRasterizer& ctx, const OverlayFont& font, std::string_view text, std::int32_t max_width) {
  if (max_width < 15 || text.empty()) return {};
  // A font that cannot measure yields width 0, which counts as fitting, so the text comes back
  // whole.
  if (measure_text(ctx, font, text).width <= max_width) return std::string(text);
  return fit_prefix(ctx, font, text, max_width, "..", false);
}

std::string ellipsize_to_width(TextRasterizer& ctx, const OverlayFont& font, std::string_view text,
                               std::int32_t max_width) {
  if (text.empty() || max_width <= 0) return {};
  if (measure_text(ctx, font, text).width <= max_width) return std::string(text);
  return fit_prefix(ctx, font, text, max_width, "\xE2\x80\xA6", true);
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  const std::u32string chars = text::decode_utf8(text);
  if (chars.size() <= max_chars) return std::string(text);
  // The two dots count towards the limit: a limit of 8 keeps 6 characters. Below 2 nothing of the
  // text is kept and the result is just the dots.
  const std::size_t keep = max_chars < 2 ? 0 : max_chars - 2;
  return text::encode_utf8(std::u32string_view(chars).substr(0, keep)) + "..";
}

std::int32_t clip_badge_width(TextRasterizer& ctx, const OverlayFont& font, std::uint8_t n) {
  // Text 7 pixels wide gives 18; a failed measurement gives the minimum of 16.
  return clamp_lo(measure_text(ctx, font, std::to_string(n)).width + 11, 16, 30);
}

std::int32_t font_points(double value, double lo, double hi) {
  // Clamping follows rounding, so a fractional bound is what gets truncated: 5 with a lower bound
  // of 7.5 becomes 7.
  return sat_i32(clamp_lo(round_half_away(value), lo, hi));
}

bool ensure_list_fonts(ListFonts& set, TextRasterizer& ctx, std::int32_t a, std::int32_t ref_height) {
  // At height 1440 the scale is 1.33, so a = 10 gives a base size of 13 and a large size of 16.
  const double s = clamp_lo(static_cast<double>(ref_height) / 1080.0, 0.75, 2.25);
  const std::int32_t k = font_points(a * s, 8, 36);
  // The base size alone is the key: a height change that rounds to the same base keeps the whole
  // set.
  if (set.key == k && set.fonts[2].points != 0) return false;
  // Without this the rasteriser could go on holding native fonts of the old sizes next to the new
  // ones.
  ctx.release_fonts();
  set.fonts[0] = {font_points((a + 2) * s, 10, 42), true};
  set.fonts[1] = {k, true};
  set.fonts[2] = {k, false};
  set.fonts[3] = {font_points((a - 1) * s, 7, 34), false};
  set.fonts[4] = {font_points((a - 2) * s, 7, 32), false};
  set.key = k;
  return true;
}

bool ensure_panel_fonts(PanelFonts& set, std::int32_t ref_height, std::int32_t percent) {
  // Keyed by the inputs, not the resulting size, so any change of height or percentage rebuilds
  // the set even if all sizes come out equal.
  if (set.key_height == ref_height && set.key_percent == percent && set.fonts[1].points != 0) return false;
  const double s = clamp_lo(static_cast<double>(ref_height) / 1080.0, 0.7, 2.2) * clamp_lo(percent, 75, 160) / 100.0;
  const std::int32_t body = font_points(9.5 * s, 7.5, 21);
  set.fonts[0] = {font_points(8.5 * s, 7, 18), true};
  set.fonts[1] = {body, false};
  set.fonts[2] = {body, true};
  set.fonts[3] = {font_points(8 * s, 6.5, 16), false};
  set.key_height = ref_height;
  set.key_percent = percent;
  return true;
}

bool ensure_marker_font(SingleFont& set, std::int32_t percent, std::int32_t ref_height) {
  const double s = clamp_lo(static_cast<double>(ref_height) / 1080.0, 0.75, 2.25) * 8.0;
  // The key is the final size: height 2160 at 150 percent gives 24, and settings that round to the
  // same size report no change.
  const std::int32_t k = font_points(clamp_lo(percent, 70, 160) * s / 100.0, 6, 32);
  if (set.key == k && set.font.points != 0) return false;
  set = {k, {k, true}};
  return true;
}

bool ensure_card_font(SingleFont& set, std::int32_t a, std::int32_t percent, std::int32_t ref_height) {
  // The base never drops under 10 points before scaling: a = 5 counts as 10, a = 11 as 13.
  const double s = clamp_lo(static_cast<double>(ref_height) / 1080.0, 0.75, 2.25) * std::max(a + 2, 10);
  const std::int32_t k = font_points(clamp_lo(percent, 70, 200) * s / 100.0, 8, 48);
  if (set.key == k && set.font.points != 0) return false;
  set = {k, {k, true}};
  return true;
}

}  // namespace kestrom::overlay
