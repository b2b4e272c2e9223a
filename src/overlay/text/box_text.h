#pragma once
// A font-free rasteriser for golden images: every character is a box of fixed proportions,
// so pictures depend on nothing installed on the machine.
#include <vector>

#include "overlay/text/text.h"

namespace kestrom::overlay {

class BoxTextRasterizer final : public TextRasterizer {
 public:
  BoxTextRasterizer();
  TextExtent measure(const OverlayFont& font, std::string_view utf8) override;
  TextExtent render(const OverlayFont& font, std::string_view utf8, TextMask& mask) override;

  // Per-character advance and line height for a font (exposed for tests).
  static std::int32_t advance(const OverlayFont& font);
  static std::int32_t line_height(const OverlayFont& font);

 private:
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kestrom::overlay
