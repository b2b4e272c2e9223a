/*
 * Turns lists of candidate font files into a filled toolkit atlas and answers lookups for a family
 * and size. Texts and extra sizes must be added first, because build() takes its glyph ranges and
 * sizes from what has been gathered by then. It loads the faces, adds one font per size with the
 * symbol and emoji faces merged in, and records the fonts under a rounded size key. A map shared
 * by all registries and guarded by a mutex links each atlas to its registry, which is how the free
 * function font() finds the right one from widget code.
 */
#include "gui/toolkit/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "common/log.h"
#include "common/text/text.h"

// Only to ask a face which characters it has; private to this file.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wcast-qual"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kestrom::gui {

namespace {

// Joiners and variation selectors have no glyph in any face; they are drawn as nothing
// instead of the toolkit's "?" fallback.
constexpr char32_t kInvisible[] = {0x200D, 0xFE0E, 0xFE0F};

// Tests the signature only, so a renamed text file is refused before the parser sees it. The
// length check also covers the four-byte tag read below; 12 bytes is the size of the header that
// opens such a file.
bool looks_like_font(const std::vector<char>& bytes) {
  if (bytes.size() < 12) return false;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const bool truetype = b(0) == 0x00 && b(1) == 0x01 && b(2) == 0x00 && b(3) == 0x00;
  const std::string_view tag(bytes.data(), 4);
  return truetype || tag == "true" || tag == "OTTO" || tag == "ttcf";
}

// The letters every interface text face must have: the window speaks Ukrainian and Russian.
constexpr char32_t kCyrillicProbe[] = {U'\u0416', U'\u0454', U'\u0457', U'\u044B'};  // Ж є ї ы

// Looks at the first face of a collection only. Glyph index 0 is the "missing glyph" of every
// face, so one probe letter that maps to 0 is enough to reject the file.
bool covers_cyrillic(const std::vector<char>& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int offset = stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0) return false;
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, data, offset)) return false;
  for (char32_t c : kCyrillicProbe)
    if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) == 0) return false;
  return true;
}

// Hundredths of a point as an integer, so sizes compare exactly and can be map keys: 13.5 gives
// 1350, and 13.504 gives 1350 as well.
int size_key(float points) { return static_cast<int>(std::lround(points * 100.0f)); }

// Which registry built which atlas, for font() in widget code.
std::mutex registry_mutex;
// A local static is built at first use, so no order of static initialisation matters. Callers hold
// registry_mutex while they touch the map.
std::map<const ImFontAtlas*, const FontRegistry*>& registries() {
  static std::map<const ImFontAtlas*, const FontRegistry*> map;
  return map;
}

}  // namespace

std::string_view family_name(FontFamily family) {
  switch (family) {
    case FontFamily::proportional: return "proportional";
    case FontFamily::monospace: return "monospace";
    case FontFamily::semibold: return "semibold";
  }
  return "proportional";
}

std::vector<FontSize> default_font_sizes() {
  // Body first: the atlas's first font is the toolkit's default.
  return {
      {FontFamily::proportional, 13.5f}, {FontFamily::proportional, 11.5f}, {FontFamily::proportional, 18.5f},
      {FontFamily::monospace, 12.5f},    {FontFamily::semibold, 11.5f},     {FontFamily::semibold, 13.5f},
      {FontFamily::semibold, 15.0f},     {FontFamily::semibold, 18.5f},
  };
}

GlyphSet::GlyphSet() {
  add_range(0x0020, 0x007E);  // Basic Latin
  add_range(0x00A0, 0x017F);  // Latin-1 and Latin Extended-A
  add_range(0x0400, 0x052F);  // Cyrillic with its supplement (Ukrainian Ґ ґ Є є І і Ї ї)
  add_range(0x2010, 0x205E);  // dashes, quotes, bullets, ellipsis
  add_range(0x20AC, 0x20AC);  // euro sign
  add_range(0x2116, 0x2116);  // numero sign
  add_range(0xFFFD, 0xFFFD);  // replacement character
}

// Bounds may come in either order. A zero start is raised to 1 because ranges() ends its list with
// a zero, and a zero inside the list would cut it short there.
void GlyphSet::add_range(char32_t first, char32_t last) {
  if (first > last) std::swap(first, last);
  if (first == 0) first = 1;
  ranges_.insert({first, last});
}

void GlyphSet::add_text(std::string_view utf8) {
  for (char32_t c : text::decode_utf8(utf8)) {
    // Control characters such as line breaks are dropped, and what a range already covers is not
    // stored again.
    if (c >= 0x20 && !contains(c)) singles_.insert(c);
  }
}

bool GlyphSet::contains(char32_t c) const {
  for (const auto& [a, b] : ranges_)
    if (c >= a && c <= b) return true;
  return singles_.contains(c);
}

// Sorts ranges and single characters together, then joins those that overlap or touch. With the
// base range 0x2010–0x205E, a single 0x205F satisfies first <= 0x205E + 1 and widens the pair to
// 0x2010–0x205F, while 0x2190 starts a new pair.
std::vector<std::uint32_t> GlyphSet::ranges() const {
  std::vector<std::pair<char32_t, char32_t>> all(ranges_.begin(), ranges_.end());
  for (char32_t c : singles_) all.emplace_back(c, c);
  std::sort(all.begin(), all.end());
  std::vector<std::pair<char32_t, char32_t>> merged;
  for (const auto& r : all) {
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      // The larger end is kept because a range may lie wholly inside the one before it.
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  std::vector<std::uint32_t> out;
  for (const auto& [a, b] : merged) {
    out.push_back(a);
    out.push_back(b);
  }
  out.push_back(0);
  return out;
}

// One font file held in memory. The atlas is given a pointer to `bytes` rather than a copy, so
// these must stay in place while the atlas uses them; the registry holds each record by
// unique_ptr, so growth of its list does not move them.
struct FontRegistry::FileData {
  std::filesystem::path path;
  std::vector<char> bytes;
  bool cyrillic = false;
};

FontRegistry::FontRegistry(FontFaces faces, float dpi_scale)
    : faces_(std::move(faces)), dpi_scale_(dpi_scale > 0.0f ? dpi_scale : 1.0f), sizes_(default_font_sizes()) {}

// The entry is removed only if it still names this registry, since another one may have built the
// same atlas later and taken the entry over.
FontRegistry::~FontRegistry() {
  std::lock_guard lock(registry_mutex);
  if (atlas_ && registries()[atlas_] == this) registries().erase(atlas_);
}

void FontRegistry::add_text(std::string_view utf8) { glyphs_.add_text(utf8); }

// Sizes that round to the same key count as one. New ones go to the end, so the body size stays
// first.
void FontRegistry::add_size(FontFamily family, float points) {
  for (const auto& s : sizes_)
    if (s.family == family && size_key(s.points) == size_key(points)) return;
  sizes_.push_back({family, points});
}

// Walks the candidates in order and returns the first usable one, or null when none is left. The
// pointer belongs to files_ and stays valid for the life of the registry.
const FontRegistry::FileData* FontRegistry::load(const std::vector<std::filesystem::path>& candidates,
                                                 bool text_face) {
  for (const auto& path : candidates) {
    bool known = false;
    for (const auto& f : files_) {
      if (f->path != path) continue;
      // A file already read is not read again. If it lacks Cyrillic it is passed over for a text
      // role, but a symbol or emoji role may still take it.
      known = true;
      if (!text_face || f->cyrillic) return f.get();
    }
    if (known) continue;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream in a failed state and is skipped without a
    // message.
    if (!in.good() && !in.eof()) continue;
    if (!looks_like_font(bytes)) {
      log::warn("font file is not a TrueType/OpenType face: " + path.string());
      continue;
    }
    const bool cyrillic = covers_cyrillic(bytes);
    // Stored before the Cyrillic check, so that a rejected face is remembered and a later build
    // neither reads it nor warns about it again.
    files_.push_back(std::make_unique<FileData>(FileData{path, std::move(bytes), cyrillic}));
    if (text_face && !cyrillic) {
      log::warn("font face without Cyrillic letters skipped: " + path.string());
      continue;
    }
    return files_.back().get();
  }
  return nullptr;
}

Status FontRegistry::build(ImFontAtlas& atlas) {
  {
    std::lock_guard lock(registry_mutex);
    // When the registry moves to another atlas, its old entry goes first; otherwise font() would
    // answer for the old atlas with fonts of the new one.
    if (atlas_ && registries()[atlas_] == this) registries().erase(atlas_);
    atlas_ = &atlas;
    registries()[atlas_] = this;
  }
  // Clearing destroys the atlas's fonts, so every ImFont pointer handed out earlier is dead from
  // here on and the lookup tables are emptied with it.
  atlas.Clear();
  fonts_.clear();
  used_.clear();
  first_ = nullptr;
  // Kept in a member because the atlas stores only the pointer to the ranges and reads them in
  // Build().
  ranges_ = glyphs_.ranges();
  static_assert(sizeof(ImWchar) == sizeof(std::uint32_t), "the toolkit must use 32-bit characters");
  const auto* glyph_ranges = reinterpret_cast<const ImWchar*>(ranges_.data());

  // Text faces must carry Cyrillic; a face without it is passed over for the next one.
  const FileData* proportional = load(faces_.proportional, true);
  const FileData* monospace = load(faces_.monospace, true);
  const FileData* semibold = load(faces_.semibold, true);
  // Symbols and emoji merge by coverage: every usable face of the two lists, in order, so each
  // code point comes from the first face that has it.
  std::vector<const FileData*> marks;
  const FileData* symbol = nullptr;
  const FileData* emoji = nullptr;
  for (const auto* list : {&faces_.symbol, &faces_.emoji}) {
    for (const auto& path : *list) {
      const FileData* file = load({path}, false);
      // A file named twice, even once in each list, is merged once. If the emoji list holds only
      // files already taken as symbols, the emoji role stays absent from used_.
      if (!file || std::find(marks.begin(), marks.end(), file) != marks.end()) continue;
      marks.push_back(file);
      const FileData*& first = list == &faces_.symbol ? symbol : emoji;
      if (!first) first = file;
    }
  }
  if (proportional) used_["proportional"] = proportional->path;
  if (monospace) used_["monospace"] = monospace->path;
  if (semibold) used_["semibold"] = semibold->path;
  if (symbol) used_["symbol"] = symbol->path;
  if (emoji) used_["emoji"] = emoji->path;
  if (!proportional) log::warn("no proportional font face found; using the toolkit's built-in font");

  auto add_face = [&](const FileData* file, float pixels, bool merge) -> ImFont* {
    ImFontConfig cfg;
    // The bytes belong to files_; the atlas must not free them.
    cfg.FontDataOwnedByAtlas = false;
    cfg.MergeMode = merge;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = false;
    const std::string name = file->path.filename().string();
    std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %.1fpx", name.c_str(), static_cast<double>(pixels));
    return atlas.AddFontFromMemoryTTF(const_cast<char*>(file->bytes.data()), static_cast<int>(file->bytes.size()),
                                      pixels, &cfg, glyph_ranges);
  };

  for (const auto& size : sizes_) {
    const FileData* main = size.family == FontFamily::monospace  ? monospace
                           : size.family == FontFamily::semibold ? semibold
                                                                 : proportional;
    // A missing monospace or semibold face is replaced by the proportional one, yet the font is
    // still filed under the family asked for.
    if (!main) main = proportional;
    const float pixels = size.points * dpi_scale_;
    ImFont* font = nullptr;
    if (main) {
      font = add_face(main, pixels, false);
      // Merge mode adds glyphs to the font added last, so the marks must follow their main face
      // directly. Glyphs already present win, which makes the order of `marks` the order of
      // preference.
      for (const FileData* mark : marks) {
        if (font) add_face(mark, pixels, true);
      }
    } else {
      ImFontConfig cfg;
      cfg.SizePixels = pixels;
      font = atlas.AddFontDefault(&cfg);
    }
    if (!font) continue;
    // Filed by points, not pixels: 13.5 points at scale 2 is rasterised at 27 pixels but still
    // found under 1350.
    fonts_[{size.family, size_key(size.points)}] = font;
    if (!first_) first_ = font;
  }
  if (!first_) first_ = atlas.AddFontDefault();

  std::vector<int> custom;
  for (const auto& [key, font] : fonts_) {
    // One pixel with an advance of 0, so these characters take no width in a line. The rectangles
    // have to be reserved before Build() packs the texture.
    for (char32_t c : kInvisible) custom.push_back(atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(c), 1, 1, 0.0f));
  }
  if (!atlas.Build()) return fail("the font atlas could not be built");
  // The custom glyphs' pixels start cleared; they stay transparent.
  (void)custom;
  return {};
}

ImFont* FontRegistry::find(FontFamily family, float points) const {
  const int want = size_key(points);
  ImFont* best = nullptr;
  int best_gap = 0;
  for (const auto& [key, font] : fonts_) {
    if (key.first != family) continue;
    const int gap = std::abs(key.second - want);
    if (!best || gap < best_gap) {
      best = font;
      best_gap = gap;
    }
  }
  if (!best && family != FontFamily::proportional) return find(FontFamily::proportional, points);
  return best ? best : first_;
}

// Returns null only without a current context or when the toolkit itself has no current font. The
// atlas of the current context is the key to the registry.
ImFont* font(FontFamily family, float points) {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const FontRegistry* registry = nullptr;
  {
    std::lock_guard lock(registry_mutex);
    if (auto it = registries().find(atlas); it != registries().end()) registry = it->second;
  }
  ImFont* found = registry ? registry->find(family, points) : nullptr;
  return found ? found : ImGui::GetFont();
}

}  // namespace kestrom::gui
