// FreeType with the colour emoji font's bitmaps (CBDT, FT_LOAD_COLOR) or colour layers, and
// HarfBuzz to turn a cluster (joined people, flags, keycaps) into the font's one picture.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>

#include "emoji_render/emoji_render.h"

namespace kestrom::emoji_render::detail {

namespace {

constexpr std::array<const char*, 4> kFontFiles = {
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", "/usr/share/fonts/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/truetype/noto-color-emoji/NotoColorEmoji.ttf", "/usr/local/share/fonts/NotoColorEmoji.ttf"};

struct Piece {
  std::int32_t left = 0, top = 0, w = 0, h = 0;
  std::vector<std::uint8_t> bgra;
};

class FreeTypeRenderer final : public Renderer {
 public:
  ~FreeTypeRenderer() override {
    if (font_) hb_font_destroy(font_);
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  bool open() {
    if (FT_Init_FreeType(&library_) != 0) return false;
    for (const char* path : kFontFiles) {
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) continue;
      if (FT_New_Face(library_, path, 0, &face_) == 0) break;
      face_ = nullptr;
    }
    if (!face_ || !FT_HAS_COLOR(face_)) return false;
    if (face_->num_fixed_sizes > 0) {
      // The largest strike; it is scaled down to the size asked for.
      int best = 0;
      for (int i = 1; i < face_->num_fixed_sizes; ++i)
        if (face_->available_sizes[i].height > face_->available_sizes[best].height) best = i;
      if (FT_Select_Size(face_, best) != 0) return false;
    } else if (FT_Set_Pixel_Sizes(face_, 0, 128) != 0) {
      return false;
    }
    font_ = hb_ft_font_create_referenced(face_);
    return font_ != nullptr;
  }

  std::optional<EmojiBitmap> render(std::string_view emoji, std::int32_t size) override {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, emoji.data(), static_cast<int>(emoji.size()), 0, static_cast<int>(emoji.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font_, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<Piece> pieces;
    bool ok = count > 0;
    std::int64_t pen = 0;
    for (unsigned i = 0; ok && i < count; ++i) {
      const unsigned glyph = infos[i].codepoint;
      if (glyph == 0) {
        ok = false;  // the font has no picture for a part of it
        break;
      }
      if (FT_Load_Glyph(face_, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) {
        ok = false;
        break;
      }
      const FT_Bitmap& bm = face_->glyph->bitmap;
      Piece p;
      p.left = static_cast<std::int32_t>((pen + positions[i].x_offset) / 64) + face_->glyph->bitmap_left;
      p.top = face_->glyph->bitmap_top + positions[i].y_offset / 64;
      p.w = static_cast<std::int32_t>(bm.width);
      p.h = static_cast<std::int32_t>(bm.rows);
      p.bgra.assign(static_cast<std::size_t>(p.w) * p.h * 4, 0);
      for (std::int32_t y = 0; y < p.h; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        for (std::int32_t x = 0; x < p.w; ++x) {
          std::uint8_t* q = &p.bgra[(static_cast<std::size_t>(y) * p.w + x) * 4];
          if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
            std::copy_n(row + x * 4, 4, q);
          } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            q[0] = q[1] = q[2] = q[3] = row[x];  // a plain glyph: white
          }
        }
      }
      if (bm.pixel_mode != FT_PIXEL_MODE_BGRA && bm.pixel_mode != FT_PIXEL_MODE_GRAY) ok = false;
      pen += positions[i].x_advance;
      if (p.w > 0 && p.h > 0) pieces.push_back(std::move(p));
    }
    hb_buffer_destroy(buffer);
    if (!ok || pieces.empty()) return std::nullopt;
    // Compose the pieces (source over, premultiplied) into their bounding box.
    std::int32_t x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const Piece& p : pieces) {
      x0 = std::min(x0, p.left);
      x1 = std::max(x1, p.left + p.w);
      y0 = std::min(y0, -p.top);
      y1 = std::max(y1, -p.top + p.h);
    }
    const std::int32_t w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return std::nullopt;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(w) * h * 4, 0);
    for (const Piece& p : pieces) {
      for (std::int32_t y = 0; y < p.h; ++y) {
        for (std::int32_t x = 0; x < p.w; ++x) {
          const std::uint8_t* s = &p.bgra[(static_cast<std::size_t>(y) * p.w + x) * 4];
          std::uint8_t* d =
              &canvas[(static_cast<std::size_t>(y - p.top - y0) * w + static_cast<std::size_t>(x + p.left - x0)) * 4];
          const int inv = 255 - s[3];
          for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(s[c] + (d[c] * inv + 127) / 255);
        }
      }
    }
    return fit_into_square(canvas, w, h, size);
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  hb_font_t* font_ = nullptr;
};

}  // namespace

std::unique_ptr<Renderer> make_renderer() {
  auto r = std::make_unique<FreeTypeRenderer>();
  if (!r->open()) return nullptr;
  return r;
}

}  // namespace kestrom::emoji_render::detail
