/*
 * Table tests for reading a colour from text. parse_color_text gives a colour or nothing, and
 * color_setting builds on the same kinds of text but takes a fallback for when the first one holds
 * no colour.
 */
#include "common/text/color_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrom {
namespace {

TEST(ColorText, ReadsSixHexDigitsBehindAnyHashesAndBlanks) {
  struct Row {
    std::string text;
    std::optional<ColorRgb> want;
  };
  const ColorRgb cyan{0x00, 0xe5, 0xff};
  // A UTF-8 no-break space (C2 A0) counts as a blank in front. "#+1+2+3" has six characters behind
  // the hash, so it fails for its signs and not for its length.
  for (const Row& r : {Row{"#00e5ff", cyan}, Row{"00e5ff", cyan}, Row{"##00E5FF", cyan}, Row{"  #00e5ff\t", cyan},
                       Row{"\xC2\xA0#00e5ff", cyan}, Row{"#000000", ColorRgb{}},
                       // Half typed, empty, too long, not hex: no colour.
                       Row{"#08", std::nullopt}, Row{"", std::nullopt}, Row{"#", std::nullopt},
                       Row{"#abc", std::nullopt}, Row{"#00e5ff80", std::nullopt}, Row{"#00g5ff", std::nullopt},
                       Row{"#+1+2+3", std::nullopt}, Row{"#-10000", std::nullopt}, Row{"# 0e5ff", std::nullopt},
                       Row{"#\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt}}) {
    EXPECT_EQ(parse_color_text(r.text), r.want) << r.text;
  }
}

TEST(ColorText, NoColourMeansTheSettingsDefaultNeverWhite) {
  for (const char* bad : {"#08", "", "#abc", "zzzzzz", "#1E0F0G"}) {
    EXPECT_EQ(color_setting(bad, "#ffd54f"), (ColorRgb{0xff, 0xd5, 0x4f})) << bad;
    EXPECT_EQ(color_setting(bad, "#080c12"), (ColorRgb{0x08, 0x0c, 0x12})) << bad;
  }
  EXPECT_EQ(color_setting("#102030", "#ffd54f"), (ColorRgb{0x10, 0x20, 0x30}));
  // With no colour in either text the result equals "#000000".
  EXPECT_EQ(color_setting("bad", "also bad"), ColorRgb{});
}

}  // namespace
}  // namespace kestrom
