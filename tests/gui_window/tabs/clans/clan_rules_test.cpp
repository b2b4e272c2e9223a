// The Clans tab's text rules as tables: tags, the first emoji cluster, the field's one-emoji
// rule, the presets, pixel sizes, the texture conversion and the texture cache's bound.
#include <gtest/gtest.h>

#include "gui/tabs/clans/clan_rules.h"
#include "gui/tabs/clans/clans_tab.h"

namespace kestrom::gui {
namespace {

TEST(ClanTags, NormaliseAndCompare) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : std::vector<Case>{{"  [ANM] ", "ANM"}, {"[[A]]", "A"}, {"[ A ]", "A"}, {"A[B]C", "A[B]C"},
                                         {"[]", ""}, {" \u3000[ \t]", ""}, {"anm", "anm"}}) {
    EXPECT_EQ(normalize_clan_tag(c.in), c.out) << c.in;
  }
  EXPECT_TRUE(same_clan_tag("[anm]", " ANM "));
  EXPECT_FALSE(same_clan_tag("\u00C4NM", "\u00E4NM"));  // only ASCII letters fold
  EXPECT_EQ(clan_text_chars("[A]"), 1u);
  EXPECT_EQ(clan_text_chars(" \u0416\u0416 "), 2u);
}

TEST(ClanEmoji, FirstCluster) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 25 bytes
  const std::string subdivision = "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F";
  struct Case {
    const char* name;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"tag and blank skipped", " [ANM] \U0001F525", "\U0001F525"},
      {"letters", "abc", ""},
      {"trade mark sign", "\u2122", ""},
      {"blank", "   ", ""},
      {"second emoji ends", "\u2620\uFE0F\U0001F480", "\u2620\uFE0F"},
      {"skin tone then letter", "\U0001F44D\U0001F3FDx", "\U0001F44D\U0001F3FD"},
      {"two flags", "\U0001F1FA\U0001F1E6\U0001F1EC\U0001F1E7", "\U0001F1FA\U0001F1E6"},
      {"keycap with selector", "#\uFE0F\u20E3", "#\uFE0F\u20E3"},
      {"keycap", "1\u20E3", "1\u20E3"},
      {"lone number sign skipped", "#", ""},
      {"family of four", family, family},
      {"fourth joiner ends", family + "\u200D\U0001F476", family},
      {"joiner without an emoji ends", "\U0001F525\u200Dx", "\U0001F525"},
      {"subdivision flag cut at 28 bytes", subdivision, subdivision.substr(0, 28)},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_emoji(c.in), c.out) << c.name;
}

TEST(ClanEmoji, TheFieldKeepsOneEmoji) {
  struct Case {
    const char* name;
    std::string old_value, edited, value;
  };
  const std::vector<Case> cases = {
      {"cleared", "\u2620\uFE0F", "", "\u2620\uFE0F"},
      {"cleared from fire", "\U0001F525", " ", "\u2620\uFE0F"},
      {"letters typed", "\U0001F525", "\U0001F525ab", "\U0001F525"},
      {"letters replace", "\U0001F525", "ab", "\U0001F525"},
      {"fire after skull", "\u2620\uFE0F", "\u2620\uFE0F\U0001F525", "\U0001F525"},
      {"skin tone joins", "\U0001F44D", "\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD"},
      {"replaced whole", "\U0001F525", "\U0001F4A9", "\U0001F4A9"},
      {"first typed", "", "\U0001F40D", "\U0001F40D"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_emoji_edit(c.old_value, c.edited), c.value) << c.name;
}

TEST(ClanEmoji, PresetsSizesAndPixels) {
  ASSERT_EQ(kClanEmojiPresets.size(), 24u);
  EXPECT_EQ(kClanEmojiPresets.front(), "\u2620\uFE0F");
  EXPECT_EQ(kClanEmojiPresets[2], "\U0001F525");
  EXPECT_EQ(kClanEmojiPresets[18], "\U0001F441\uFE0F");
  EXPECT_EQ(kClanEmojiPresets.back(), "\U0001F9E8");
  for (std::string_view p : kClanEmojiPresets) EXPECT_EQ(extract_emoji(p), p);
  EXPECT_EQ(kDefaultClanEmoji.size(), 6u);
  EXPECT_EQ(emoji_pixel_size(22), 33u);
  EXPECT_EQ(emoji_pixel_size(20), 30u);
  EXPECT_EQ(emoji_pixel_size(17), 26u);
  EXPECT_EQ(emoji_pixel_size(5), 20u);
  // B, G, R, A premultiplied -> R, G, B, A straight.
  const std::vector<std::uint8_t> in = {10, 20, 30, 255, 0, 0, 0, 0, 50, 60, 64, 128, 9, 9, 9, 0};
  const std::vector<std::uint8_t> out = {30, 20, 10, 255, 0, 0, 0, 0, 127, 119, 99, 128, 0, 0, 0, 0};
  EXPECT_EQ(bgra_premultiplied_to_rgba(in), out);
}

class CountingTextures final : public TextureMaker {
 public:
  std::optional<ImTextureID> create(int, int, std::span<const std::uint8_t>, bool) override {
    ++made;
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(made));
  }
  void destroy(ImTextureID) override { ++destroyed; }
  int made = 0, destroyed = 0;
};

TEST(ClanEmoji, TheTextureCacheEmptiesAtThe129thKeyAndRemembersMisses) {
  CountingTextures textures;
  EmojiTextureCache cache;
  int renders = 0;
  const EmojiTextureCache::Render render = [&](std::string_view, std::uint32_t size) {
    ++renders;
    return size == 1000 ? std::nullopt : std::optional(std::vector<std::uint8_t>(size * size * 4, 1));
  };
  for (std::uint32_t size = 20; size < 20 + 128; ++size) EXPECT_TRUE(cache.get(&textures, "\U0001F525", size, render));
  EXPECT_EQ(cache.size(), 128u);
  EXPECT_FALSE(cache.get(&textures, "no emoji", 33, render));  // nothing cached for it
  EXPECT_EQ(cache.size(), 128u);
  (void)cache.get(&textures, "\U0001F480", 33, render);
  EXPECT_EQ(cache.size(), 1u);
  cache.release_retired(&textures);
  EXPECT_EQ(textures.destroyed, 128);
  const int before = renders;
  EXPECT_FALSE(cache.get(&textures, "x \U0001F40D", 1000, render));
  EXPECT_FALSE(cache.get(&textures, "\U0001F40D", 1000, render));  // the miss is remembered
  EXPECT_EQ(renders, before + 1);
}

}  // namespace
}  // namespace kestrom::gui
