#pragma once
// A rasteriser whose measures the test chooses: every character is `advance` pixels wide and
// the text `height` pixels tall, drawn as a solid block of coverage `ink`.
#include <algorithm>
#include <vector>

#include "common/text/text.h"
#include "overlay/text/text.h"

namespace kestrom::overlay::test {

class FixedTextRasterizer final : public TextRasterizer {
 public:
  explicit FixedTextRasterizer(std::int32_t advance = 5, std::int32_t height = 10, std::uint8_t ink = 200)
      : advance_(advance), height_(height), ink_(ink), scratch_(kTextScratchWidth * kTextScratchHeight, 0) {}
  TextExtent measure(const OverlayFont&, std::string_view utf8) override {
    ++measures;
    return {static_cast<std::int32_t>(text::decode_utf8(utf8).size()) * advance_, height_};
  }
  TextExtent render(const OverlayFont& f, std::string_view utf8, TextMask& mask) override {
    const TextExtent e = measure(f, utf8);
    ++renders;
    const std::int32_t cols = std::min(kTextScratchWidth, e.width + 2), rows = std::min(kTextScratchHeight, e.height + 2);
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < cols; ++c)
        scratch_[r * kTextScratchWidth + c] = (r < e.height && c < e.width) ? ink_ : 0;
    mask = {scratch_, kTextScratchWidth, cols, rows};
    return e;
  }
  void release_fonts() override { ++releases; }

  int measures = 0;
  int renders = 0;
  int releases = 0;

 private:
  std::int32_t advance_, height_;
  std::uint8_t ink_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kestrom::overlay::test
