/*
 * Turns an image of four bytes per pixel upside down in place, swapping rows from both ends
 * towards the middle.
 */
#include "gui/shell.h"

#include <algorithm>
#include <cstddef>

namespace kestrom::gui {

void flip_rows(Image& image) {
  if (image.width <= 0 || image.height <= 0) return;
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  // A buffer too short for the stated size is left unchanged.
  if (image.rgba.size() < row * static_cast<std::size_t>(image.height)) return;
  for (int y = 0; y < image.height / 2; ++y) {
    auto* a = image.rgba.data() + static_cast<std::size_t>(y) * row;
    auto* b = image.rgba.data() + static_cast<std::size_t>(image.height - 1 - y) * row;
    std::swap_ranges(a, a + row, b);
  }
}

}  // namespace kestrom::gui
