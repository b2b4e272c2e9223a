#pragma once
// Premultiplied B, G, R, A pixel surfaces and the shape primitives every overlay view draws with.
// Nothing here allocates or fails: pixels outside the surface or its byte array are skipped.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kestrom::overlay {

// 0xAABBGGRR, straight alpha; premultiplied only when written.
using OverlayColor = std::uint32_t;

constexpr std::uint8_t color_r(OverlayColor c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t color_g(OverlayColor c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t color_b(OverlayColor c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t color_a(OverlayColor c) { return static_cast<std::uint8_t>(c >> 24); }
constexpr OverlayColor rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return (r & 0xff) | (g & 0xff) << 8 | (b & 0xff) << 16 | (a & 0xff) << 24;
}
constexpr OverlayColor with_alpha(OverlayColor c, std::uint32_t a) { return (c & 0x00ffffffu) | (a & 0xff) << 24; }

// x / 255 truncated, exact for every x up to 255 * 255.
constexpr std::uint32_t div255(std::uint32_t x) { return (x * 32897u) >> 23; }

struct PixelSurface {
  std::span<std::uint8_t> pixels;
  std::int32_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// An owned, zero-filled surface (stride = width).
struct PixelBuffer {
  std::vector<std::uint8_t> bytes;
  std::int32_t width = 0;
  std::int32_t height = 0;

  PixelBuffer() = default;
  PixelBuffer(std::int32_t w, std::int32_t h);
  PixelSurface surface() { return {bytes, width, width, height}; }
};

// A read-only premultiplied image (stride = width).
struct ImageView {
  std::span<const std::uint8_t> pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

void fill_rect(PixelSurface s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, OverlayColor c);
// Right edge as a coordinate, vertical extent as a row count.
void blend_rect(PixelSurface s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t h, OverlayColor c);
void draw_aa_line(PixelSurface s, float x0, float y0, float x1, float y1, float r, OverlayColor c);
void draw_bordered_rect(PixelSurface s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        OverlayColor fill, OverlayColor border);
void blit_image(PixelSurface s, ImageView image, std::int32_t x, std::int32_t y, std::uint32_t num, std::uint32_t den);
void draw_tick_glyph(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, OverlayColor c);
void draw_cross_glyph(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, OverlayColor c);
void draw_mic_glyph(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, OverlayColor c, bool slashed,
                    bool with_plus);
void draw_speaker_glyph(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, OverlayColor c,
                        bool second_wave, bool slashed);
void draw_voice_state_icon(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::uint8_t state);

// Coverage blend of an opaque colour at one pixel (k = 0..255); outside pixels are skipped.
void coverage_blend(PixelSurface s, std::int32_t x, std::int32_t y, OverlayColor c, std::uint32_t k);

// The same blend on the four bytes at p (k = 1..255), for loops that clipped already.
inline void coverage_blend_at(std::uint8_t* p, OverlayColor c, std::uint32_t k) {
  const std::uint32_t inv = 255 - k;
  auto mix = [&](std::uint32_t ink, std::uint32_t was) {
    const std::uint32_t v = div255(ink * k) + div255(was * inv);
    return static_cast<std::uint8_t>(v < 255 ? v : 255);
  };
  p[0] = mix(color_b(c), p[0]);
  p[1] = mix(color_g(c), p[1]);
  p[2] = mix(color_r(c), p[2]);
  const std::uint32_t a = k + div255(p[3] * inv);
  p[3] = static_cast<std::uint8_t>(a < 255 ? a : 255);
}

// Colours of the voice states 1..8 (0 for any other state).
struct VoiceStateColors {
  OverlayColor border;
  OverlayColor fill;
  OverlayColor glyph;
  OverlayColor accent;
};
VoiceStateColors voice_state_colors(std::uint8_t state);

// A colour setting's text ("#RRGGBB") -> 0x00BBGGRR, read by the settings tab's rule
// (common/text/color_text.h); a text that is no colour gives the setting's default.
OverlayColor parse_hex_color(std::string_view text, std::string_view default_text);

}  // namespace kestrom::overlay
