/*
 * Pins the text helpers of the overlay: number formatting, shortening to a character count or
 * pixel width, font sizes with their rebuild keys, and drawing into a PixelBuffer. The width tests
 * measure with FixedTextRasterizer, which gives every character the same width, so expected
 * results are plain multiplication. The tests of the system rasteriser cannot know which face they
 * get, and therefore check ranges and relations instead of exact pixels.
 */
#include "overlay/text/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fake_text.h"
#include "overlay/text/box_text.h"

namespace kestrom::overlay {
namespace {

TEST(OverlayText, FormatCount) {
  // The ties follow the rounding of a double to one decimal: 1.25 is exact and goes to the even
  // digit, 1.2k, while the doubles nearest 1.05 and 1.35 lie just above the tie and go up.
  const std::vector<std::pair<std::uint32_t, std::string>> cases{
      {0, "0"},        {7, "7"},         {42, "42"},      {999, "999"},          {1000, "1.0k"},
      {1050, "1.1k"},  {1250, "1.2k"},   {1350, "1.4k"},  {12345, "12.3k"},      {4294967295u, "4294967.3k"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(format_count(n), want) << n;
}

TEST(OverlayText, FormatCountK) {
  // Whole thousands, rounded rather than cut: 1499 stays at 1k and 1500 becomes 2k. Below 1000 the
  // number is printed as it is.
  const std::vector<std::pair<std::uint32_t, std::string>> cases{
      {999, "999"}, {1000, "1k"}, {1499, "1k"}, {1500, "2k"}, {25500, "26k"}, {4294967295u, "4294967k"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(format_count_k(n), want) << n;
}

TEST(OverlayText, TruncateChars) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string want;
  };
  // The two dots count towards the limit, so 10 leaves 8 letters. Limits 0 and 1 still give both
  // dots, which makes the result longer than the limit. Cyrillic letters take two bytes each but
  // count as one.
  const std::vector<Case> cases{{"Panzerkampfwagen", 10, "Panzerka.."}, {"Tiger", 5, "Tiger"}, {"Tiger", 1, ".."},
                                {"Tiger", 0, ".."},                     {"Тигр II", 5, "Тиг.."}, {"", 0, ""}};
  for (const Case& c : cases) EXPECT_EQ(truncate_chars(c.text, c.limit), c.want) << c.text << " " << c.limit;
}

TEST(OverlayText, EllipsizeToWidthMeasuresAndEndsInAnEllipsis) {
  test::FixedTextRasterizer fake(5, 10);  // "…" is one character: 5 px
  const OverlayFont f{9, false};
  struct Case {
    std::string text;
    std::int32_t max_width;
    std::string want;
  };
  // In the bracketed case the text is 9 characters, 45 px. Seven characters and "…" would fill the
  // 40 px exactly, but the seventh is a blank and is dropped, leaving 35 px.
  const std::vector<Case> cases{
      {"abc", 15, "abc"},                                    // fits unchanged
      {"abcdefgh", 30, "abcde\xE2\x80\xA6"},                // 5 chars + "…" = 30
      {"abcdefgh", 29, "abcd\xE2\x80\xA6"},
      {"[\xD0\x87\xD0\x96\xD0\x90\xD0\x9A] \xD0\xA1\xD0\xBE", 40, "[\xD0\x87\xD0\x96\xD0\x90\xD0\x9A]\xE2\x80\xA6"},  // blanks before "…" go
      {"ab", 4, ""},                                         // not even "…"
      {"", 100, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ellipsize_to_width(fake, f, c.text, c.max_width), c.want) << c.text;
  // Holds for each case, including the empty results: unlike truncate_chars, this never exceeds
  // its limit.
  for (const Case& c : cases) EXPECT_LE(fake.measure(f, ellipsize_to_width(fake, f, c.text, c.max_width)).width, c.max_width);
}

TEST(OverlayText, FitTextToWidth) {
  test::FixedTextRasterizer fake(5, 10);
  const OverlayFont f{9, false};
  struct Case {
    std::string text;
    std::int32_t max_width;
    std::string want;
  };
  // The dots take 10 px here, so a width of 15 leaves room for one letter, and 29 leaves 19 px,
  // which is three.
  const std::vector<Case> cases{
      {"ab", 14, ""},                 // below 15: empty even though it would fit
      {"abc", 15, "abc"},             // fits unchanged
      {"abcdefgh", 30, "abcd.."},     // 4 chars + ".." = 30
      {"abcdefgh", 29, "abc.."},
      {"abcdefgh", 15, "a.."},
      {"", 100, ""},
      {"жжжжжж", 20, "жж.."},       // whole characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(fit_text_to_width(fake, f, c.text, c.max_width), c.want) << c.text;
  test::FixedTextRasterizer wide(20, 10);
  EXPECT_EQ(fit_text_to_width(wide, f, "abc", 30), "") << "even '..' does not fit";
}

TEST(OverlayText, ClipBadgeWidth) {
  test::FixedTextRasterizer three(3, 10);
  // The width is that of the digits plus 11, held between 16 and 30: one digit of 3 px gives 14
  // and is raised to 16, two digits of 7 px give 25.
  EXPECT_EQ(clip_badge_width(three, {}, 5), 16);
  test::FixedTextRasterizer eleven(11, 10);
  EXPECT_EQ(clip_badge_width(eleven, {}, 12), 30);  // 22 + 11 capped at 30
  test::FixedTextRasterizer seven(7, 10);
  EXPECT_EQ(clip_badge_width(seven, {}, 12), 25);
}

TEST(OverlayText, FontHeightsAndListFonts) {
  // Points become pixels at 96 dpi, a factor of 4/3: 16 points are 21.33, rounded to 21.
  EXPECT_EQ(font_pixel_height(16), 21);
  test::FixedTextRasterizer fake;
  ListFonts set;
  EXPECT_TRUE(ensure_list_fonts(set, fake, 14, 1080));
  EXPECT_EQ(set.key, 14);
  const std::vector<OverlayFont> want{{16, true}, {14, true}, {14, false}, {13, false}, {12, false}};
  const std::vector<std::int32_t> heights{21, 19, 19, 17, 16};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(set.fonts[i], want[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(font_pixel_height(set.fonts[i].points), heights[static_cast<std::size_t>(i)]) << i;
  }
  // Each rebuild releases the rasteriser's fonts once; a call that finds its key unchanged must
  // not.
  EXPECT_EQ(fake.releases, 1);
  // Same key (1100 / 1080 * 14 rounds to 14): fonts and caches are kept.
  EXPECT_FALSE(ensure_list_fonts(set, fake, 14, 1100));
  EXPECT_EQ(fake.releases, 1);
  EXPECT_TRUE(ensure_list_fonts(set, fake, 20, 2160));
  // 20 points at twice the base height would be 40, but the key stops at 36. The first font is 2
  // points above the key at 14 and 6 above it at 36, so it is no fixed offset.
  EXPECT_EQ(set.key, 36);
  EXPECT_EQ(set.fonts[0].points, 42);
  EXPECT_EQ(fake.releases, 2);
}

TEST(OverlayText, PanelMarkerAndCardFonts) {
  PanelFonts panel;
  EXPECT_TRUE(ensure_panel_fonts(panel, 720, 100));
  EXPECT_EQ(panel.fonts[0], (OverlayFont{7, true}));
  EXPECT_EQ(panel.fonts[1], (OverlayFont{7, false}));
  EXPECT_EQ(panel.fonts[2], (OverlayFont{7, true}));
  EXPECT_EQ(panel.fonts[3], (OverlayFont{6, false}));
  EXPECT_FALSE(ensure_panel_fonts(panel, 720, 100));
  EXPECT_TRUE(ensure_panel_fonts(panel, 721, 100)) << "the panel key is the raw pair";
  SingleFont marker;
  EXPECT_TRUE(ensure_marker_font(marker, 100, 1080));
  EXPECT_EQ(marker.font, (OverlayFont{8, true}));
  SingleFont card;
  EXPECT_TRUE(ensure_card_font(card, 9, 100, 1080));
  EXPECT_EQ(card.font, (OverlayFont{11, true}));
  EXPECT_FALSE(ensure_card_font(card, 9, 100, 1080));
}

TEST(OverlayText, DrawTextCoverageOverTransparentPixels) {
  test::FixedTextRasterizer fake(4, 6, 200);
  PixelBuffer b(20, 10);
  const TextExtent e = draw_text(b.surface(), fake, {}, "ab", 2, 1, 0xff0080ff);
  EXPECT_EQ(e, (TextExtent{8, 6}));
  // Row 1, column 2 is where the text starts; a row is 20 pixels of 4 bytes, stored blue, green,
  // red, alpha.
  const std::uint8_t* p = b.bytes.data() + (1 * 20 + 2) * 4;
  EXPECT_EQ(p[3], 200);
  // The colour argument has red in its lowest byte, and the stored channels are multiplied by the
  // coverage. Its top byte is not used as opacity: other tests here pass 00 there and still get
  // ink.
  EXPECT_EQ(p[2], 255 * 200 / 255);  // red
  EXPECT_EQ(p[1], 128 * 200 / 255);  // green
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(b.bytes[0], 0);
  EXPECT_EQ(draw_text(b.surface(), fake, {}, "", 0, 0, 0xffffffff), (TextExtent{}));
  EXPECT_EQ(measure_text(fake, {}, ""), (TextExtent{}));
  EXPECT_EQ(fake.renders, 1) << "empty text never reaches the rasteriser";
}

TEST(OverlayText, LongTextIsCutAtTheScratchButReportsItsExtent) {
  test::FixedTextRasterizer fake(10, 8, 255);
  PixelBuffer b(3100, 10);
  // 300 characters of 10 px make 3000. The buffer is wider than that, so the cut after column 2047
  // comes from the scratch and not from the surface.
  const TextExtent e = draw_text(b.surface(), fake, {}, std::string(300, 'x'), 0, 0, 0x00ffffff);
  EXPECT_EQ(e.width, 3000);
  EXPECT_EQ(b.bytes[(2047) * 4 + 3], 255);
  EXPECT_EQ(b.bytes[(2048) * 4 + 3], 0);
}

TEST(OverlayText, BoxRasteriserIsDeterministic) {
  BoxTextRasterizer box;
  const OverlayFont f{12, true};
  const TextExtent e = measure_text(box, f, "12.5%");
  EXPECT_EQ(e.width, 5 * BoxTextRasterizer::advance(f));
  EXPECT_EQ(e.height, BoxTextRasterizer::line_height(f));
  PixelBuffer a(100, 30), b(100, 30);
  draw_text(a.surface(), box, f, "12.5%", 3, 2, 0x00ffffff);
  draw_text(b.surface(), box, f, "12.5%", 3, 2, 0x00ffffff);
  EXPECT_EQ(a.bytes, b.bytes);
  // Two blank buffers would also be equal, so this makes sure that something was drawn.
  EXPECT_NE(a.bytes, std::vector<std::uint8_t>(a.bytes.size(), 0));
}

TEST(OverlayText, SystemRasteriserMeasuresAndDraws) {
  auto sys = make_system_text_rasterizer();
  ASSERT_NE(sys, nullptr);
  const OverlayFont regular{9, false}, bold{9, true};
  const TextExtent e = measure_text(*sys, regular, "Avg: 52.30%");
  EXPECT_GT(e.width, 30);
  EXPECT_GT(e.height, 8);
  EXPECT_LT(e.height, 40);
  EXPECT_GT(measure_text(*sys, regular, "WWWW").width, measure_text(*sys, regular, "iiii").width);
  EXPECT_GE(measure_text(*sys, bold, "Avg").width, measure_text(*sys, regular, "Avg").width);
  PixelBuffer b(200, 40);
  draw_text(b.surface(), *sys, regular, "Avg: 52.30%", 0, 0, 0x00ffffff);
  int inked = 0;
  // Starts at byte 3 and steps by 4 to visit the alpha bytes alone, counting pixels with any
  // coverage.
  for (std::size_t i = 3; i < b.bytes.size(); i += 4) inked += b.bytes[i] != 0;
  EXPECT_GT(inked, 20);
  sys->release_fonts();
  EXPECT_EQ(measure_text(*sys, regular, "Avg: 52.30%"), e) << "fonts come back after a release";
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

// The network warning starts with "⚠", which the main face may lack: it is measured and
// drawn with a face that has it, so the text after it keeps its place and is not clipped.
TEST(OverlayText, TheWarningSignIsMeasuredWithTheFaceThatDrawsIt) {
  auto sys = make_system_text_rasterizer();
  ASSERT_NE(sys, nullptr);
  const OverlayFont f{9, false};
  const std::string sign = "\xE2\x9A\xA0", rest = " Network issues";
  const TextExtent whole = measure_text(*sys, f, sign + rest);
  const std::int32_t parts = measure_text(*sys, f, sign).width + measure_text(*sys, f, rest).width;
  EXPECT_GT(measure_text(*sys, f, sign).width, 0);
  // One pixel of slack allows for rounding when the two pieces are measured apart.
  EXPECT_LE(std::abs(whole.width - parts), 1);
  // Every column the measure promises is inside the drawn block, and the last letter is inked
  // near the measured end.
  PixelBuffer b(400, 40);
  const TextExtent drawn = draw_text(b.surface(), *sys, f, sign + rest, 0, 0, 0x00ffffff);
  EXPECT_EQ(drawn, whole);
  // Columns are scanned left to right, so this ends as the rightmost column with ink, or stays -1
  // when nothing was drawn, which fails the first check below.
  std::int32_t last_inked = -1;
  for (std::int32_t x = 0; x < b.width; ++x)
    for (std::int32_t y = 0; y < b.height; ++y)
      if (b.bytes[(static_cast<std::size_t>(y) * b.width + x) * 4 + 3] != 0) last_inked = x;
  EXPECT_GE(last_inked, whole.width - 4);
  EXPECT_LE(last_inked, whole.width + 1);
}

}  // namespace
}  // namespace kestrom::overlay
