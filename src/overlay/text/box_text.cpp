/*
 * Draws text as boxes whose proportions come from the font's pixel height alone. Measuring and
 * rendering share one advance and one line height, so layout and picture agree. Rendering clears a
 * block of the scratch buffer, fills it and hands it out through the mask.
 */
#include "overlay/text/box_text.h"

#include <algorithm>

#include "common/text/text.h"

namespace kestrom::overlay {

BoxTextRasterizer::BoxTextRasterizer()
    : scratch_(static_cast<std::size_t>(kTextScratchWidth) * kTextScratchHeight, 0) {}

std::int32_t BoxTextRasterizer::advance(const OverlayFont& font) {
  const std::int32_t px = font_pixel_height(std::max(font.points, 1));
  // Integer arithmetic: 20 px gives 11, or 12 in bold.
  return std::max(2, px * 55 / 100 + (font.bold ? 1 : 0));
}

std::int32_t BoxTextRasterizer::line_height(const OverlayFont& font) {
  const std::int32_t px = font_pixel_height(std::max(font.points, 1));
  return px + px / 5;
}

TextExtent BoxTextRasterizer::measure(const OverlayFont& font, std::string_view utf8) {
  const auto chars = text::decode_utf8(utf8);
  if (chars.empty()) return {};
  return {static_cast<std::int32_t>(chars.size()) * advance(font), line_height(font)};
}

TextExtent BoxTextRasterizer::render(const OverlayFont& font, std::string_view utf8, TextMask& mask) {
  const auto chars = text::decode_utf8(utf8);
  const TextExtent e = measure(font, utf8);
  if (e.width <= 0 || e.height <= 0) return {};
  const TextMask block = clear_text_block(scratch_, e);
  const std::int32_t cols = block.cols, rows = block.rows;
  const std::int32_t adv = advance(font), lh = line_height(font);
  // With a line height of 24, letters fill rows 4 to 19, digits start at row 5 and punctuation at
  // row 12.
  const std::int32_t top = lh / 5, bottom = lh - lh / 6;  // roughly cap height to baseline
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == U' ') continue;
    // One blank column stays on either side: at an advance of 11 the second character covers
    // columns 12 to 20.
    const std::int32_t x0 = static_cast<std::int32_t>(i) * adv + 1, x1 = x0 + adv - 2;
    // Digits and punctuation get a lower box so numbers and letters differ in the pictures.
    const std::int32_t y0 = (chars[i] >= U'0' && chars[i] <= U'9') ? top + 1 : (chars[i] < U'A' ? lh / 2 : top);
    for (std::int32_t y = y0; y < bottom && y < rows; ++y) {
      for (std::int32_t x = x0; x < x1 && x < cols; ++x) {
        // The dimmer outline keeps the box's border distinct from its solid inside.
        const bool edge = y == y0 || y == bottom - 1 || x == x0 || x == x1 - 1;
        scratch_[static_cast<std::size_t>(y) * kTextScratchWidth + static_cast<std::size_t>(x)] = edge ? 150 : 255;
      }
    }
  }
  mask = block;
  return e;
}

}  // namespace kestrom::overlay
