#pragma once
// Font registry of the settings window: the three families (proportional, monospace and the one
// named "semibold") at each size the window uses, rasterised at size × DPI scale, each with the
// symbol and emoji faces merged in for the glyphs the main face lacks. The glyph set is the
// base Latin and Cyrillic blocks plus every code point of the texts handed in.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct ImFont;
struct ImFontAtlas;

namespace kestrom::gui {

enum class FontFamily : std::uint8_t { proportional, monospace, semibold };

std::string_view family_name(FontFamily family);  // "proportional", "monospace", "semibold"

// Candidate files per role; for the text faces the first file that exists and looks like a
// font is used. Every usable symbol face, then every usable emoji face, is merged into each
// font: a code point comes from the first of them that has it.
struct FontFaces {
  std::vector<std::filesystem::path> proportional;
  std::vector<std::filesystem::path> monospace;
  std::vector<std::filesystem::path> semibold;
  std::vector<std::filesystem::path> symbol;  // merged after the main face
  std::vector<std::filesystem::path> emoji;   // merged after the symbol face
};

// The faces of this system: Debian's font packages on Linux (DejaVu, Symbola), the fonts folder
// under SystemRoot on Windows (Segoe UI and its semibold, symbol and emoji faces, Consolas).
FontFaces system_font_faces();

// The sizes (points) the theme and the window's widgets use.
struct FontSize {
  FontFamily family;
  float points;
};
std::vector<FontSize> default_font_sizes();

// Code points to rasterise: ranges plus single code points taken from texts.
class GlyphSet {
 public:
  GlyphSet();  // the base set: Basic Latin, Latin-1, Latin Extended-A, Cyrillic, punctuation
  void add_range(char32_t first, char32_t last);
  void add_text(std::string_view utf8);
  bool contains(char32_t c) const;
  // Zero-terminated pairs of inclusive ranges, merged and sorted (the toolkit's format).
  std::vector<std::uint32_t> ranges() const;

 private:
  std::set<std::pair<char32_t, char32_t>> ranges_;
  std::set<char32_t> singles_;
};

class FontRegistry {
 public:
  explicit FontRegistry(FontFaces faces = system_font_faces(), float dpi_scale = 1.0f);
  ~FontRegistry();
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // Before build(): widen the glyph set and the list of sizes.
  void add_text(std::string_view utf8);
  void add_size(FontFamily family, float points);
  GlyphSet& glyphs() { return glyphs_; }

  // Clears the atlas and fills it with every registered (family, size). A missing main face
  // falls back to the proportional one, and that to the toolkit's built-in font (a text face
  // without Cyrillic letters counts as missing); a missing
  // symbol or emoji face is skipped. Fails only when the atlas cannot be built at all.
  Status build(ImFontAtlas& atlas);

  // The font of that family at that size; the nearest registered size of the family when the
  // exact one is not there; the atlas's first font when the family has none. Null before build().
  ImFont* find(FontFamily family, float points) const;

  // The body font (proportional 13.5), also the atlas's first font and so the default.
  ImFont* body() const { return find(FontFamily::proportional, 13.5f); }
  float dpi_scale() const { return dpi_scale_; }
  // The shell sets the scale of its monitor before it builds (and again when the window moves
  // to a monitor of another scale, then builds anew).
  void set_dpi_scale(float scale) { dpi_scale_ = scale > 0.0f ? scale : 1.0f; }
  // Paths used after build(), per role ("proportional", "monospace", "semibold", "symbol",
  // "emoji": the first merged face of the list); a role without a usable file is absent.
  const std::map<std::string, std::filesystem::path>& used_files() const { return used_; }

 private:
  struct FileData;
  // The first usable candidate; a text face must also cover Cyrillic.
  const FileData* load(const std::vector<std::filesystem::path>& candidates, bool text_face);

  FontFaces faces_;
  float dpi_scale_;
  GlyphSet glyphs_;
  std::vector<FontSize> sizes_;
  std::vector<std::unique_ptr<FileData>> files_;
  std::vector<std::uint32_t> ranges_;
  std::map<std::pair<FontFamily, int>, ImFont*> fonts_;  // size key: centi-points
  ImFont* first_ = nullptr;
  ImFontAtlas* atlas_ = nullptr;
  std::map<std::string, std::filesystem::path> used_;
};

// The font of the current toolkit context: `family` at `points` from the registry that built
// the context's atlas (nearest size as in FontRegistry::find); the context's current font when
// no registry built it. For widgets that pick a family themselves ("semibold" titles).
ImFont* font(FontFamily family, float points);

}  // namespace kestrom::gui
