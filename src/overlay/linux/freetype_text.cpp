// Linux text: FreeType with DejaVu Sans, rendered into the same 2048 x 128 coverage scratch.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "common/text.h"
#include "overlay/text.h"

namespace kestrom::overlay {
namespace {

// Tries the directories in order and returns the first match, or an empty path when none has the
// file.
std::filesystem::path font_file(bool bold) {
  const char* name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
  for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/TTF", "/usr/share/fonts/dejavu"}) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    std::error_code ec;
    // The error_code form does not throw: a directory that cannot be examined counts as a miss and
    // the next one is tried.
    if (std::filesystem::exists(p, ec)) return p;
  }
  return {};
}

// Owns the FreeType library, a cache of faces by size and weight, and one scratch buffer that
// renders share.
class FreeTypeRasterizer final : public TextRasterizer {
 public:
  explicit FreeTypeRasterizer(FT_Library lib)
      : lib_(lib), scratch_(static_cast<std::size_t>(kTextScratchWidth) * kTextScratchHeight, 0) {}
  ~FreeTypeRasterizer() override {
    // Faces belong to the library, so they are closed before it is.
    release_fonts();
    FT_Done_FreeType(lib_);
  }
  FreeTypeRasterizer(const FreeTypeRasterizer&) = delete;
  FreeTypeRasterizer& operator=(const FreeTypeRasterizer&) = delete;

  TextExtent measure(const OverlayFont& font, std::string_view utf8) override {
    FT_Face face = face_for(font);
    if (face == nullptr) return {};
    std::int64_t width = 0;
    for (char32_t c : text::decode_utf8(utf8)) {
      // A glyph that fails to load adds no width; render skips it in the same way, so both agree
      // on the pen position.
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x;
    }
    // Advances are in 1/64 pixel and the sum is rounded up: 640 gives 10 pixels, 641 gives 11.
    return {static_cast<std::int32_t>((width + 63) >> 6), line_height(face)};
  }

  // Draws into scratch_ and hands out a mask over it, so the coverage lasts only until the next
  // render. With no face or an empty extent the mask is left untouched.
  TextExtent render(const OverlayFont& font, std::string_view utf8, TextMask& mask) override {
    FT_Face face = face_for(font);
    if (face == nullptr) return {};
    const TextExtent e = measure(font, utf8);
    if (e.width <= 0 || e.height <= 0) return {};
    const TextMask block = clear_text_block(scratch_, e);
    const std::int32_t cols = block.cols, rows = block.rows;
    const std::int32_t baseline = static_cast<std::int32_t>(face->size->metrics.ascender >> 6);
    std::int64_t pen = 0;  // 26.6 fixed point
    for (char32_t c : text::decode_utf8(utf8)) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      const std::int32_t gx = static_cast<std::int32_t>(pen >> 6) + g->bitmap_left;
      // bitmap_top counts upwards from the baseline while rows count downwards: baseline 15 and
      // bitmap_top 11 start the glyph at row 4.
      const std::int32_t gy = baseline - g->bitmap_top;
      for (unsigned r = 0; r < g->bitmap.rows; ++r) {
        const std::int32_t y = gy + static_cast<std::int32_t>(r);
        // Clips to the block, since a glyph can reach left of the pen or beyond the measured size.
        if (y < 0 || y >= rows) continue;
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          const std::int32_t x = gx + static_cast<std::int32_t>(col);
          if (x < 0 || x >= cols) continue;
          // Source rows are pitch bytes apart, which can be more than the glyph's width.
          const std::uint8_t v = g->bitmap.buffer[static_cast<std::ptrdiff_t>(r) * g->bitmap.pitch + col];
          std::uint8_t& dst = scratch_[static_cast<std::size_t>(y) * kTextScratchWidth + static_cast<std::size_t>(x)];
          // Neighbouring glyph boxes can overlap; the stronger coverage stays, where plain writing
          // would let an empty margin erase the previous letter.
          dst = std::max(dst, v);
        }
      }
      pen += g->advance.x;
    }
    mask = block;
    return e;
  }

  void release_fonts() override {
    for (auto& [key, face] : faces_) {
      if (face != nullptr) FT_Done_Face(face);
    }
    // Also forgets failed lookups, so the next use of a font searches for its file again.
    faces_.clear();
  }

 private:
  static std::int32_t line_height(FT_Face face) {
    // The descender is negative, so subtracting adds it: 960 and -256 give 1216, or 19 pixels.
    return static_cast<std::int32_t>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
  }

  // Returns a face owned by the cache, or null when the size is not positive or the font cannot be
  // opened or sized.
  FT_Face face_for(const OverlayFont& font) {
    if (font.points <= 0) return nullptr;
    const auto key = std::make_pair(font.points, font.bold);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    const std::filesystem::path path = font_file(font.bold);
    if (path.empty() || FT_New_Face(lib_, path.string().c_str(), 0, &face) != 0) {
      face = nullptr;
    } else if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font_pixel_height(font.points))) != 0) {
      FT_Done_Face(face);
      face = nullptr;
    }
    // Failures are cached as null too, so a missing font does not cost a file search for every
    // text.
    faces_[key] = face;
    return face;
  }

  FT_Library lib_;
  std::map<std::pair<std::int32_t, bool>, FT_Face> faces_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace

// Returns null when FreeType does not start or the regular font is not found. On success the
// rasteriser takes over the library.
std::unique_ptr<TextRasterizer> make_system_text_rasterizer() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return nullptr;
  if (font_file(false).empty()) {
    FT_Done_FreeType(lib);
    return nullptr;
  }
  return std::make_unique<FreeTypeRasterizer>(lib);
}

}  // namespace kestrom::overlay
