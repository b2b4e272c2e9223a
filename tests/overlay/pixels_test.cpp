/*
 * Checks the pixel primitives that the overlay's views draw with: integer helpers, rectangles,
 * blending, lines, image copies, glyphs and colour parsing. The tests draw into small zeroed
 * buffers and read bytes back in blue, green, red, alpha order, while colours are packed as
 * 0xAABBGGRR. Expected values follow truncating premultiplication. Many cases reach past the
 * surface on purpose, because clipping is the job of the primitives and not of their callers.
 */
#include "overlay/render/pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "overlay/render/numeric.h"

namespace kestrom::overlay {
namespace {

std::array<std::uint8_t, 4> px(const PixelBuffer& b, int x, int y) {
  const auto* p = b.bytes.data() + (y * b.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Writes raw premultiplied bytes past the drawing functions, to give a test a known background. It
// does no bounds check, so x and y must lie inside the buffer.
void set_px(PixelBuffer& b, int x, int y, std::array<std::uint8_t, 4> v) {
  std::copy(v.begin(), v.end(), b.bytes.begin() + (y * b.width + x) * 4);
}

TEST(OverlayPixels, Div255MatchesTruncatingDivision) {
  // 255 * 255 is the largest product of two bytes, so the loop covers the full range
  // premultiplication needs. ASSERT stops at the first mismatch instead of reporting thousands.
  for (std::uint32_t x = 0; x <= 255u * 255u; ++x) ASSERT_EQ(div255(x), x / 255) << x;
}

TEST(OverlayPixels, ClampLowerBoundWinsWhenBoundsCross) {
  EXPECT_EQ(clamp_lo(5, 0, 10), 5);
  EXPECT_EQ(clamp_lo(-3, 0, 10), 0);
  EXPECT_EQ(clamp_lo(50, 0, 10), 10);
  // With the bounds crossed (220 above 180) the lower one is returned for every input tried,
  // whereas std::clamp has undefined behaviour there. Panels with a least width on a small screen
  // depend on this.
  EXPECT_EQ(clamp_lo(50, 220, 180), 220);
  EXPECT_EQ(clamp_lo(100, 220, 180), 220);
  // NaN compares false with everything, so it needs a defined result: the lower bound here and 0
  // in sat_i32. A plain cast of NaN or 3e9 to a 32-bit integer would be undefined.
  EXPECT_EQ(clamp_lo(std::nan(""), 1.0, 2.0), 1.0);
  EXPECT_EQ(sat_i32(std::nan("")), 0);
  EXPECT_EQ(sat_i32(3e9), 2147483647);
  EXPECT_EQ(sat_i32(-3e9), -2147483647 - 1);
  // Halves round away from zero on both sides.
  EXPECT_EQ(round_i32(2.5), 3);
  EXPECT_EQ(round_i32(-2.5), -3);
}

TEST(OverlayPixels, FillRectPremultipliesAndClips) {
  struct Case {
    OverlayColor color;
    std::array<std::uint8_t, 4> want;
  };
  // Channels are scaled by alpha and cut, not rounded: in 0x80010203 blue gives 1 * 128 / 255 = 0,
  // green 2 * 128 / 255 = 1 and red 3 * 128 / 255 = 1.
  const std::vector<Case> cases{
      {0x80ffffff, {128, 128, 128, 128}},
      {0x80010203, {0, 1, 1, 128}},
      {0xff102030, {0x10, 0x20, 0x30, 0xff}},
  };
  for (const Case& c : cases) {
    PixelBuffer b(4, 3);
    // The arguments are two corners with the second one exclusive: columns -5..1 are clipped to
    // 0..1, and rows 1..99 to 1..2.
    fill_rect(b.surface(), -5, 1, 2, 100, c.color);
    EXPECT_EQ(px(b, 0, 1), c.want);
    EXPECT_EQ(px(b, 1, 2), c.want);
    EXPECT_EQ(px(b, 2, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(px(b, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  }
}

TEST(OverlayPixels, AlphaZeroDrawsNothing) {
  PixelBuffer b(3, 3);
  // A non-zero pixel is planted first, so a function that wrote transparent black instead of
  // skipping would be noticed.
  set_px(b, 1, 1, {9, 8, 7, 6});
  const auto before = b.bytes;
  fill_rect(b.surface(), 0, 0, 3, 3, 0x00ffffff);
  blend_rect(b.surface(), 0, 0, 3, 3, 0x00ffffff);
  draw_bordered_rect(b.surface(), 0, 0, 3, 3, 0x00ff0000, 0x0000ff00);
  EXPECT_EQ(b.bytes, before);
}

TEST(OverlayPixels, BlendRectSourceOver) {
  struct Case {
    std::array<std::uint8_t, 4> dst;
    OverlayColor color;
    std::array<std::uint8_t, 4> want;
  };
  // Result = source + destination * (255 - alpha) / 255. Half white over opaque red: red 128 + 127
  // = 255, blue and green 128, alpha 128 + 127 = 255.
  const std::vector<Case> cases{
      {{10, 200, 30, 40}, 0xff000000, {0, 0, 0, 255}},
      {{0, 0, 255, 255}, 0x80ffffff, {128, 128, 255, 255}},
      {{0, 0, 0, 0}, 0x80ffffff, {128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    PixelBuffer b(2, 2);
    set_px(b, 0, 0, c.dst);
    blend_rect(b.surface(), 0, 0, 1, 1, c.color);
    EXPECT_EQ(px(b, 0, 0), c.want);
    EXPECT_EQ(px(b, 0, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "h = 1 covers one row";
  }
}

TEST(OverlayPixels, AaLineIgnoresAlphaAndDrawsDots) {
  PixelBuffer b(21, 21);
  // Pixel 10 has its centre at 10.5, so pixel 12 is at distance 2. Coverage is (3.55 - distance) /
  // 1.05, limited to 0..1: full up to 2.5 and gone at 3.55.
  draw_aa_line(b.surface(), 10.5f, 10.5f, 10.5f, 10.5f, 3.0f, 0x00ffffff);  // A = B: a dot
  EXPECT_EQ(px(b, 10, 10), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(b, 12, 10)[3], 255);  // distance 2: full
  EXPECT_EQ(px(b, 13, 10)[3], 134);  // distance 3: round((3.55 - 3) / 1.05 * 255)
  EXPECT_EQ(px(b, 14, 10)[3], 0);    // distance 4: outside
  EXPECT_EQ(px(b, 0, 0)[3], 0);
  // Symmetric round dot.
  EXPECT_EQ(px(b, 7, 10), px(b, 13, 10));
  EXPECT_EQ(px(b, 10, 7), px(b, 10, 13));
  // Far away and NaN coordinates draw nothing and do not crash.
  PixelBuffer c(4, 4);
  draw_aa_line(c.surface(), 1000, 1000, 2000, 2000, 2, 0x00ffffff);
  draw_aa_line(c.surface(), std::nanf(""), 1, 2, 2, 1, 0x00ffffff);
  EXPECT_EQ(c.bytes[0], 0);
}

TEST(OverlayPixels, BorderedRectEdgesAndClipping) {
  const OverlayColor fill = 0xff0000ff, border = 0xff00ff00;  // red fill, green border
  // F is an interior pixel, E an edge pixel and Z an untouched one.
  const std::array<std::uint8_t, 4> F{0, 0, 255, 255}, E{0, 255, 0, 255}, Z{0, 0, 0, 0};
  {
    PixelBuffer b(6, 6);
    draw_bordered_rect(b.surface(), 1, 1, 5, 5, fill, border);
    EXPECT_EQ(px(b, 1, 1), E);
    EXPECT_EQ(px(b, 4, 4), E);
    EXPECT_EQ(px(b, 1, 2), E);
    EXPECT_EQ(px(b, 2, 2), F);
    EXPECT_EQ(px(b, 4, 2), E);
    EXPECT_EQ(px(b, 5, 2), Z);
  }
  {  // x0 < 0: no left border, fill from column 0; x1 > width: no right border; y0 < 0: first row is interior.
    PixelBuffer b(4, 4);
    draw_bordered_rect(b.surface(), -2, -1, 10, 3, fill, border);
    EXPECT_EQ(px(b, 0, 0), F);
    EXPECT_EQ(px(b, 3, 0), F);
    EXPECT_EQ(px(b, 0, 1), F);
    EXPECT_EQ(px(b, 0, 2), E);  // bottom edge row y1 - 1
    EXPECT_EQ(px(b, 0, 3), Z);
  }
  {  // transparent border: whole box in the fill colour
    PixelBuffer b(4, 4);
    draw_bordered_rect(b.surface(), 0, 0, 4, 4, fill, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(px(b, x, y), F);
  }
  {  // overwrites instead of blending
    PixelBuffer b(3, 3);
    fill_rect(b.surface(), 0, 0, 3, 3, 0xffffffff);
    draw_bordered_rect(b.surface(), 0, 0, 3, 3, 0x80000000, 0x80000000);
    // Blending half-transparent black over white would have left {127, 127, 127, 255}.
    EXPECT_EQ(px(b, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 128}));
  }
}

TEST(OverlayPixels, BlitImageOpacityAndClipping) {
  // 3 x 1 image: alpha 1, alpha 2, opaque white.
  const std::vector<std::uint8_t> img{1, 1, 1, 1, 2, 2, 2, 2, 255, 255, 255, 255};
  PixelBuffer b(3, 2);
  // The last two arguments are the opacity as a fraction, 55 / 100. Alpha 2 gives 110 / 100 = 1
  // and 255 gives 14025 / 100 = 140, both cut.
  blit_image(b.surface(), {img, 3, 1}, 0, 0, 55, 100);
  EXPECT_EQ(px(b, 0, 0)[3], 0) << "55 * 1 < 100 is skipped";
  EXPECT_EQ(px(b, 1, 0), (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(px(b, 2, 0), (std::array<std::uint8_t, 4>{140, 140, 140, 140}));
  PixelBuffer c(2, 2);
  // Shifted by -2, the image has just its third pixel left, which lands in column 0 of row 1.
  blit_image(c.surface(), {img, 3, 1}, -2, 1, 1, 1);
  EXPECT_EQ(px(c, 0, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(c, 1, 1)[3], 0);
  // A short pixel array is never read past its end.
  const std::vector<std::uint8_t> short_img{255, 255, 255, 255};
  PixelBuffer d(4, 4);
  blit_image(d.surface(), {short_img, 4, 4}, 0, 0, 1, 1);
  EXPECT_EQ(px(d, 0, 0)[3], 255);
  EXPECT_EQ(px(d, 1, 0)[3], 0);
}

TEST(OverlayPixels, VoiceIconGlyphSizesAndInvalidStates) {
  for (const std::uint8_t state : {0, 9, 200}) {
    PixelBuffer b(20, 20);
    draw_voice_state_icon(b.surface(), 0, 0, 20, 20, state);
    EXPECT_EQ(b.bytes, std::vector<std::uint8_t>(b.bytes.size(), 0)) << int(state);
  }
  // The glyph of a 14 x 14 box is 10 pixels: the speaker body of state 2 starts at 0.14 * 10.
  PixelBuffer small(14, 14);
  draw_voice_state_icon(small.surface(), 0, 0, 14, 14, 2);
  EXPECT_EQ(px(small, 0, 0), (std::array<std::uint8_t, 4>{0x99 * 0xc8 / 255, 0xd3 * 0xc8 / 255, 0x34 * 0xc8 / 255, 0xc8}));
  // Body pixel of the magnet: centre x = 2 + 0.14 * 10 ... 2 + 0.34 * 10, y about the middle.
  EXPECT_EQ(px(small, 3, 6), (std::array<std::uint8_t, 4>{183, 231, 110, 255}));
  // 40 x 30 box: glyph 18 at (11, 6); the magnet spans 11 + 2.52 .. 11 + 6.12.
  PixelBuffer big(40, 30);
  draw_voice_state_icon(big.surface(), 0, 0, 40, 30, 4);
  // The magnet starts at 13.52: the centre of pixel 14 (14.5) is inside, that of pixel 13 (13.5)
  // just outside.
  EXPECT_EQ(px(big, 14, 15), (std::array<std::uint8_t, 4>{184, 163, 148, 255}));
  EXPECT_NE(px(big, 13, 15), (std::array<std::uint8_t, 4>{184, 163, 148, 255}));
}

TEST(OverlayPixels, ParseHexColorFallsBackToTheSettingsDefault) {
  // The default: #ffd54f -> 0x004fd5ff. Malformed texts take it, never white.
  constexpr OverlayColor kDefault = 0x004fd5ff;
  // Blanks and leading # signs are dropped, then exactly six hex digits must remain. The texts
  // with signs have six characters too, and so would pass a length check; é takes two bytes in
  // UTF-8, which also makes six. "#000000" yields 0 as a real colour, not as a failure.
  const std::vector<std::pair<std::string, OverlayColor>> cases{
      {"#1E0F05", 0x00050f1e}, {"  ##1e0f05 \t", 0x00050f1e}, {"1e0f05", 0x00050f1e}, {"#1E0F0", kDefault},
      {"#1E0F0G", kDefault},   {"", kDefault},                  {"#08", kDefault},     {"#abc", kDefault},
      {"#+1+2+3", kDefault},   {"#00000", kDefault},            {"#000000", 0},        {"#é0000", kDefault},
      {"#-10000", kDefault},   {"#++1234", kDefault},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_hex_color(text, "#ffd54f"), want) << text;
}

TEST(OverlayPixels, TickAndCrossStayInsideTheirBox) {
  PixelBuffer b(30, 30);
  draw_tick_glyph(b.surface(), 8, 8, 14, 0x00ffffff);
  draw_cross_glyph(b.surface(), 8, 8, 14, 0x00ffffff);
  int drawn = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      if (px(b, x, y)[3] == 0) continue;
      ++drawn;
      // The glyph box is 8..22; the limits leave a little room around it for the thickness of the
      // strokes.
      EXPECT_GE(x, 6);
      EXPECT_LE(x, 23);
      EXPECT_GE(y, 6);
      EXPECT_LE(y, 23);
    }
  }
  EXPECT_GT(drawn, 40);
  // Drawn at the surface corner, nothing escapes.
  PixelBuffer c(5, 5);
  // A box from -7 to 7 reaches past all four edges of the 5 x 5 surface, and one from 3 to 17 past
  // the right and bottom ones.
  draw_tick_glyph(c.surface(), -7, -7, 14, 0x00ffffff);
  draw_mic_glyph(c.surface(), -7, -7, 14, 0x00ffffff, true, true);
  draw_speaker_glyph(c.surface(), 3, 3, 14, 0x00ffffff, true, false);
  EXPECT_EQ(c.bytes.size(), 100u);
}

}  // namespace
}  // namespace kestrom::overlay
