// Colour emoji pictures from the system's colour emoji font: size, premultiplication,
// colour, whole clusters as one picture, and no picture where the font has none.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "emoji_render/emoji_render.h"

namespace kestrom::emoji_render {
namespace {

struct Look {
  int opaque = 0, coloured = 0;
  bool premultiplied = true;
};

Look look(const EmojiBitmap& b) {
  Look l;
  for (std::size_t i = 0; i + 3 < b.pixels.size(); i += 4) {
    const std::uint8_t bl = b.pixels[i], g = b.pixels[i + 1], r = b.pixels[i + 2], a = b.pixels[i + 3];
    if (bl > a || g > a || r > a) l.premultiplied = false;
    if (a > 200) ++l.opaque;
    if (a > 200 && (std::abs(r - g) > 40 || std::abs(r - bl) > 40)) ++l.coloured;
  }
  return l;
}

// The Linux build's machines have the colour emoji font (scripts/setup); a Windows without
// Segoe UI Emoji (a bare Wine prefix) has no renderer.
#define SKIP_WITHOUT_COLOUR_FONT() \
  if (!emoji_renderer_available()) GTEST_SKIP() << "no colour emoji font on this system"

TEST(EmojiRender, DrawsColourPicturesAtTheAskedSize) {
  SKIP_WITHOUT_COLOUR_FONT();
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  // The skull and the family are drawn in greys by the font; the others in colour.
  const std::vector<std::pair<std::string, bool>> cases = {{"\U0001F525", true},
                                                           {"\u2620\uFE0F", false},
                                                           {family, false},
                                                           {"\U0001F1FA\U0001F1E6", true},
                                                           {"\U0001F44D\U0001F3FD", true}};
  for (const auto& [e, colourful] : cases) {
    for (const std::int32_t size : {20, 26, 33}) {
      SCOPED_TRACE(e + " at " + std::to_string(size));
      const auto b = emoji_cache_get_or_render(e, size);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->size, size);
      ASSERT_EQ(b->pixels.size(), static_cast<std::size_t>(size * size * 4));
      const Look l = look(*b);
      EXPECT_TRUE(l.premultiplied);
      EXPECT_GT(l.opaque, size * size / 5) << "a picture that fills its square";
      if (colourful) {
        EXPECT_GT(l.coloured, size) << "colour, not a monochrome glyph";
      }
    }
  }
  // The fire is mostly orange and red: more red than blue.
  const auto fire = emoji_cache_get_or_render(" \U0001F525 ", 33);
  ASSERT_TRUE(fire);
  long red = 0, blue = 0;
  for (std::size_t i = 0; i + 3 < fire->pixels.size(); i += 4) {
    blue += fire->pixels[i];
    red += fire->pixels[i + 2];
  }
  EXPECT_GT(red, blue * 2);
}

TEST(EmojiRender, NoPictureForBlankTextsSizesOrTextsWithoutEmoji) {
  EXPECT_FALSE(emoji_cache_get_or_render("", 33));
  EXPECT_FALSE(emoji_cache_get_or_render("  ", 33));
  EXPECT_FALSE(emoji_cache_get_or_render("\U0001F525", 0));
  EXPECT_FALSE(emoji_cache_get_or_render("\U0001F525", -4));
  EXPECT_FALSE(emoji_cache_get_or_render("abc", 33));
}

TEST(EmojiRender, EachThreadHasItsOwnRenderer) {
  SKIP_WITHOUT_COLOUR_FONT();
  std::vector<std::optional<EmojiBitmap>> out(4);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < out.size(); ++i)
      threads.emplace_back([&out, i] { out[i] = emoji_cache_get_or_render("\U0001F480", 30); });
  }
  for (const auto& b : out) {
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pixels, out[0]->pixels);
  }
}

TEST(EmojiRender, FittingIntoASquareKeepsTheAspectAndCentres) {
  // A 4 x 2 opaque white picture into 8 x 8: rows 2..5 covered, the rest clear.
  const std::vector<std::uint8_t> white(4 * 2 * 4, 255);
  const EmojiBitmap b = fit_into_square(white, 4, 2, 8);
  for (int y = 0; y < 8; ++y) {
    const std::uint8_t a = b.pixels[(static_cast<std::size_t>(y) * 8 + 3) * 4 + 3];
    EXPECT_EQ(a, (y >= 2 && y < 6) ? 255 : 0) << y;
  }
}

}  // namespace
}  // namespace kestrom::emoji_render
