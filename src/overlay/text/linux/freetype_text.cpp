// Linux text: FreeType faces found through fontconfig (DejaVu Sans first, any sans face the
// system substitutes for it), rendered into the same 2048 x 128 coverage scratch. A character
// the face lacks is drawn and measured with a face that has it. Rendered glyphs are kept per
// face and size, so a redraw rasterises nothing it has drawn before.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/text/text.h"
#include "overlay/text/text.h"

namespace kestrom::overlay {
namespace {

// One font file can hold several faces, so the index is part of the identity. The ordering lets
// this serve as a map key.
struct FaceFile {
  std::string path;
  int index = 0;
  friend auto operator<=>(const FaceFile&, const FaceFile&) = default;
};

// The file of the best match for a pattern, or none.
std::optional<FaceFile> match_file(FcConfig* config, FcPattern* pattern) {
  // Takes over the pattern and destroys it before returning, so a caller must not use it
  // afterwards.
  std::optional<FaceFile> out;
  if (pattern == nullptr) return out;
  // FcFontMatch expects both substitutions first; without them the configured aliases and defaults
  // would play no part in the match.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  if (match != nullptr) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      // The file name belongs to the match, so it is copied into a string before the match is
      // destroyed.
      out = FaceFile{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return out;
}

// The result is owned by the caller, which passes it on to match_file. Families count in the order
// added.
FcPattern* sans_pattern(bool bold) {
  FcPattern* p = FcPatternCreate();
  if (p == nullptr) return nullptr;
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  return p;
}

// A face of the same weight that has `c`.
std::optional<FaceFile> match_file_for(FcConfig* config, char32_t c, bool bold) {
  FcPattern* p = sans_pattern(bold);
  if (p == nullptr) return std::nullopt;
  FcCharSet* set = FcCharSetCreate();
  // If no set can be made, the match runs on family and weight alone; face_with checks the result
  // for the character anyway.
  if (set != nullptr) {
    FcCharSetAddChar(set, static_cast<FcChar32>(c));
    FcPatternAddCharSet(p, FC_CHARSET, set);
    // The pattern keeps its own reference to the set, so this one can go.
    FcCharSetDestroy(set);
  }
  return match_file(config, p);
}

// A copy of what FreeType leaves in the face's glyph slot, which the next load overwrites. The top
// value counts upwards from the baseline to the first row.
struct Glyph {
  std::int64_t advance = 0;  // 26.6
  std::int32_t left = 0, top = 0, width = 0, rows = 0;
  std::vector<std::uint8_t> coverage;  // width x rows
};

// One face at one pixel size with the glyphs rendered so far.
struct SizedFace {
  FT_Face face = nullptr;
  std::map<char32_t, Glyph> glyphs;
};

// Measuring and rendering both get their glyphs from glyph(), which picks the face and fills its
// cache, so widths match what is drawn. The object owns the fontconfig configuration and the
// FreeType library passed to it.
class FreeTypeRasterizer final : public TextRasterizer {
 public:
  FreeTypeRasterizer(FcConfig* config, FT_Library lib, FaceFile regular, FaceFile bold)
      : config_(config), lib_(lib), scratch_(static_cast<std::size_t>(kTextScratchWidth) * kTextScratchHeight, 0) {
    primary_[0] = std::move(regular);
    primary_[1] = std::move(bold);
  }
  ~FreeTypeRasterizer() override {
    // Faces must go before the library: FT_Done_FreeType destroys the faces it still has, and
    // closing them afterwards would touch freed memory.
    release_fonts();
    FT_Done_FreeType(lib_);
    FcConfigDestroy(config_);
  }
  FreeTypeRasterizer(const FreeTypeRasterizer&) = delete;
  FreeTypeRasterizer& operator=(const FreeTypeRasterizer&) = delete;

  TextExtent measure(const OverlayFont& font, std::string_view utf8) override {
    SizedFace* main = face_for(primary_[font.bold ? 1 : 0], font);
    if (main == nullptr) return {};
    std::int64_t width = 0;
    for (char32_t c : text::decode_utf8(utf8)) {
      if (const Glyph* g = glyph(font, *main, c)) width += g->advance;
    }
    // Rounds up to whole pixels: 640 units give 10, 641 give 11.
    return {static_cast<std::int32_t>((width + 63) >> 6), line_height(main->face)};
  }

  TextExtent render(const OverlayFont& font, std::string_view utf8, TextMask& mask) override {
    SizedFace* main = face_for(primary_[font.bold ? 1 : 0], font);
    if (main == nullptr) return {};
    // This may add fallback faces to the map, but std::map insertion leaves existing elements in
    // place, so the main pointer stays valid.
    const TextExtent e = measure(font, utf8);
    if (e.width <= 0 || e.height <= 0) return {};
    const TextMask block = clear_text_block(scratch_, e);
    const std::int32_t cols = block.cols, rows = block.rows;
    // The main face sets the baseline for fallback glyphs too, so mixed text sits on one line.
    const std::int32_t baseline = static_cast<std::int32_t>(main->face->size->metrics.ascender >> 6);
    std::int64_t pen = 0;  // 26.6 fixed point
    for (char32_t c : text::decode_utf8(utf8)) {
      const Glyph* g = glyph(font, *main, c);
      if (g == nullptr) continue;
      // The pen keeps its fraction and only the drawing position is cut to whole pixels, so errors
      // do not add up: after two advances of 10.5 the third glyph starts from 21.
      const std::int32_t gx = static_cast<std::int32_t>(pen >> 6) + g->left;
      // Rows count downwards: a baseline of 15 and a top of 12 put the first row at 3.
      const std::int32_t gy = baseline - g->top;
      for (std::int32_t r = 0; r < g->rows; ++r) {
        const std::int32_t y = gy + r;
        if (y < 0 || y >= rows) continue;
        const std::uint8_t* src = g->coverage.data() + static_cast<std::ptrdiff_t>(r) * g->width;
        std::uint8_t* dst_row = scratch_.data() + static_cast<std::size_t>(y) * kTextScratchWidth;
        const std::int32_t x0 = std::max(gx, 0), x1 = std::min(gx + g->width, cols);
        // Glyph boxes can overlap; keeping the larger value stops the empty pixels of one glyph
        // from erasing its neighbour.
        for (std::int32_t x = x0; x < x1; ++x) dst_row[x] = std::max(dst_row[x], src[x - gx]);
      }
      pen += g->advance;
    }
    mask = block;
    return e;
  }

  // Drops the cached glyphs along with the faces. The fallback file choices stay, so later drawing
  // reopens files without asking fontconfig again.
  void release_fonts() override {
    for (auto& [key, sized] : faces_) {
      if (sized.face != nullptr) FT_Done_Face(sized.face);
    }
    faces_.clear();
  }

 private:
  static std::int32_t line_height(FT_Face face) {
    // The descender is negative below the baseline, so subtracting adds it: 960 and -256 give 19
    // pixels.
    return static_cast<std::int32_t>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
  }

  // The returned pointer holds until release_fonts. Null means no usable size, no file, or a face
  // that failed to open.
  SizedFace* face_for(const FaceFile& file, const OverlayFont& font) {
    if (font.points <= 0 || file.path.empty()) return nullptr;
    const std::int32_t px = font_pixel_height(font.points);
    const auto key = std::make_pair(file, px);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second.face != nullptr ? &it->second : nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(lib_, file.path.c_str(), file.index, &face) != 0) {
      face = nullptr;
    } else if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) {
      FT_Done_Face(face);
      face = nullptr;
    }
    // A failure is stored as a null face, so a bad file is not tried again at this size until
    // release_fonts.
    SizedFace& sized = faces_[key];
    sized.face = face;
    return face != nullptr ? &sized : nullptr;
  }

  // The face that draws `c`: the main face when it has the character, else the system's
  // match for it (looked up once per character and weight).
  SizedFace* face_with(const OverlayFont& font, SizedFace& main, char32_t c) {
    // ASCII stays with the main face without a lookup. Index 0 is FreeType's answer for a
    // character the face lacks.
    if (c < 0x80 || FT_Get_Char_Index(main.face, c) != 0) return &main;
    const auto key = std::make_pair(c, font.bold);
    auto it = fallback_files_.find(key);
    // An empty result is stored too, so a character without a match costs one search.
    if (it == fallback_files_.end()) it = fallback_files_.emplace(key, match_file_for(config_, c, font.bold)).first;
    if (!it->second) return &main;
    SizedFace* other = face_for(*it->second, font);
    // Fontconfig returns the closest face, which may still lack the character; the main face then
    // draws its missing-glyph shape.
    if (other == nullptr || FT_Get_Char_Index(other->face, c) == 0) return &main;
    return other;
  }

  // Glyphs are cached in the face that draws them, and the pointer survives later insertions. On
  // null both callers skip the character without moving on, which keeps measured and drawn widths
  // equal.
  const Glyph* glyph(const OverlayFont& font, SizedFace& main, char32_t c) {
    SizedFace* sized = face_with(font, main, c);
    if (auto it = sized->glyphs.find(c); it != sized->glyphs.end()) return &it->second;
    if (FT_Load_Char(sized->face, c, FT_LOAD_RENDER) != 0) return nullptr;
    const FT_GlyphSlot slot = sized->face->glyph;
    Glyph g;
    g.advance = slot->advance.x;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<std::int32_t>(slot->bitmap.width);
    g.rows = static_cast<std::int32_t>(slot->bitmap.rows);
    g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
    // Bitmap rows lie pitch bytes apart, which can exceed the width, so each row is copied
    // separately into a tightly packed array.
    for (std::int32_t r = 0; r < g.rows; ++r)
      std::copy_n(slot->bitmap.buffer + static_cast<std::ptrdiff_t>(r) * slot->bitmap.pitch, g.width,
                  g.coverage.begin() + static_cast<std::ptrdiff_t>(r) * g.width);
    return &sized->glyphs.emplace(c, std::move(g)).first->second;
  }

  FcConfig* config_;
  FT_Library lib_;
  FaceFile primary_[2];  // regular, bold
  std::map<std::pair<FaceFile, std::int32_t>, SizedFace> faces_;
  // Keyed by character and whether the font is bold; an empty value means the search found
  // nothing.
  std::map<std::pair<char32_t, bool>, std::optional<FaceFile>> fallback_files_;
  std::vector<std::uint8_t> scratch_;
};

std::atomic<bool> g_told_no_font{false};

void tell_no_font(std::string_view why) {
  // The exchange lets just the first call through, whatever its reason, so repeated overlay starts
  // do not fill the log.
  if (!g_told_no_font.exchange(true)) log::warn(std::string("Overlay: ") + std::string(why));
}

}  // namespace

// The configuration is loaded anew for each rasteriser (the overlay thread makes one), so a
// font installed while the program runs is found at the next start of the overlay.
std::unique_ptr<TextRasterizer> make_system_text_rasterizer() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) {
    tell_no_font("fontconfig could not load its configuration; the overlay draws no text");
    return nullptr;
  }
  std::optional<FaceFile> regular = match_file(config, sans_pattern(false));
  std::optional<FaceFile> bold = match_file(config, sans_pattern(true));
  if (!regular) {
    // No rasteriser exists yet to own the configuration, so failures from here on must free it
    // themselves.
    FcConfigDestroy(config);
    tell_no_font("fontconfig found no font for the overlay's text (DejaVu Sans or another sans face); the overlay draws no text");
    return nullptr;
  }
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    FcConfigDestroy(config);
    return nullptr;
  }
  // The rasteriser now owns both handles. Without a bold match the regular file serves for bold
  // text as well.
  return std::make_unique<FreeTypeRasterizer>(config, lib, *regular, bold.value_or(*regular));
}

}  // namespace kestrom::overlay
