#pragma once
// Overlay text: every string is rendered white on black by a text rasteriser into a coverage
// mask, and the text colour is blended into the target surface with that coverage.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "overlay/render/pixels.h"

namespace kestrom::overlay {

// One overlay font: a point size (0 = no font) and a weight.
struct OverlayFont {
  std::int32_t points = 0;
  bool bold = false;
  friend bool operator==(const OverlayFont&, const OverlayFont&) = default;
};

// Character height in pixels for a point size at 96 dpi, rounded half up.
constexpr std::int32_t font_pixel_height(std::int32_t points) { return (96 * points + 36) / 72; }

struct TextExtent {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const TextExtent&, const TextExtent&) = default;
};

// The scratch block a rasteriser rendered: coverage bytes, `cols` by `rows`, `stride` per row.
struct TextMask {
  std::span<const std::uint8_t> coverage;
  std::int32_t stride = 0;
  std::int32_t cols = 0;
  std::int32_t rows = 0;
};

// Scratch size shared by every rasteriser: text beyond it is cut.
constexpr std::int32_t kTextScratchWidth = 2048;
constexpr std::int32_t kTextScratchHeight = 128;

// For rasterisers drawing coverage into a scratch of kTextScratchWidth bytes a row: clears the
// block a render of extent `e` covers (min(2048, cx + 2) by min(128, cy + 2)) and returns it
// as the mask to draw into and hand back.
TextMask clear_text_block(std::span<std::uint8_t> scratch, TextExtent e);

// One text that draw_text put on a surface: the surface (by its first pixel), the place and
// the extent. A recording rasteriser collects these to tell what a frame shows.
struct DrawnText {
  const std::uint8_t* target = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  TextExtent extent;
  OverlayFont font;
  std::string_view text;
  OverlayColor color = 0;
};

class TextRasterizer {
 public:
  virtual ~TextRasterizer() = default;
  // Extent of non-empty text; (0, 0) when the font cannot measure it.
  virtual TextExtent measure(const OverlayFont& font, std::string_view utf8) = 0;
  // Renders non-empty text at (0, 0) of the scratch. The mask covers min(2048, cx + 2) by
  // min(128, cy + 2) pixels; the result is the full extent, (0, 0) when nothing was drawn.
  virtual TextExtent render(const OverlayFont& font, std::string_view utf8, TextMask& mask) = 0;
  // Drops every native font object; the next use creates them again.
  virtual void release_fonts() {}
  // Told of every text draw_text drew with this rasteriser (after it drew it).
  virtual void drawn(const DrawnText&) {}
};

// The system's rasteriser (GDI "Segoe UI" on Windows, FreeType DejaVu Sans on Linux), or null
// when it cannot be set up.
std::unique_ptr<TextRasterizer> make_system_text_rasterizer();

TextExtent measure_text(TextRasterizer& ctx, const OverlayFont& font, std::string_view text);
TextExtent draw_text(PixelSurface s, TextRasterizer& ctx, const OverlayFont& font, std::string_view text, std::int32_t x,
                     std::int32_t y, OverlayColor color);

std::string format_count(std::uint32_t n);
std::string format_count_k(std::uint32_t n);
std::string fit_text_to_width(TextRasterizer& ctx, const OverlayFont& font, std::string_view text, std::int32_t max_width);
// The text when it measures at most max_width, else its longest prefix (blanks at its end
// dropped) followed by "…" that does; empty when not even "…" fits.
std::string ellipsize_to_width(TextRasterizer& ctx, const OverlayFont& font, std::string_view text,
                               std::int32_t max_width);
std::string truncate_chars(std::string_view text, std::size_t max_chars);
std::int32_t clip_badge_width(TextRasterizer& ctx, const OverlayFont& font, std::uint8_t n);

// Point size from a float: rounded half away from zero, clamped, truncated.
std::int32_t font_points(double value, double lo, double hi);

// Font sets, each cached by its key (0 / {0, 0} = none yet).
struct ListFonts {
  std::int32_t key = 0;
  OverlayFont fonts[5];  // bold large, bold base, regular base, regular -1, regular -2
};
struct PanelFonts {
  std::int32_t key_height = 0;
  std::int32_t key_percent = 0;
  OverlayFont fonts[4];
};
struct SingleFont {
  std::int32_t key = 0;
  OverlayFont font;
};

// Each returns true when the set was created anew. A new list-font key releases every font of
// the rasteriser: the caller must then empty the caches that depend on text measures.
bool ensure_list_fonts(ListFonts& set, TextRasterizer& ctx, std::int32_t base_points, std::int32_t ref_height);
bool ensure_panel_fonts(PanelFonts& set, std::int32_t ref_height, std::int32_t percent);
bool ensure_marker_font(SingleFont& set, std::int32_t percent, std::int32_t ref_height);
bool ensure_card_font(SingleFont& set, std::int32_t base_points, std::int32_t percent, std::int32_t ref_height);

}  // namespace kestrom::overlay
