/*
 * Checks hex text in both directions: hex_lower writes two digits for each byte, and the decoders
 * accept only text that fills their fixed-size array exactly.
 */
#include "common/formats/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrom {
namespace {

TEST(Hex, LowerCaseTextOfEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  const std::string text = hex_lower(bytes);
  // 256 bytes give 512 digits, so the last four bytes, fc to ff, start at 504.
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(504), "fcfdfeff");
  EXPECT_EQ(hex_lower(std::string_view{}), "");
  std::array<std::uint8_t, 256> back{};
  ASSERT_TRUE(hex_decode_into(text, back));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(back[i], i);
}

TEST(Hex, DecodeTakesExactlyTheDigitsOfTheSize) {
  // The row with a NUL passes its length, 6, because a plain literal would end at the NUL and fail
  // for its size instead. "0xff10" also has six characters and fails at the x.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"0aFf10", true},         // either case
      {"0aff1", false},         // odd
      {"0aff", false},          // short
      {"0aff1000", false},      // long
      {"0afg10", false},        // not a digit
      {" 0aff10", false},       // white space is the caller's to trim
      {"0aff10\n", false},      //
      {"0a ff10", false},       //
      {std::string("0a\0f10", 6), false},
      {"0xff10", false},
  };
  for (const auto& c : cases) {
    const auto got = hex_decode_array<3>(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*got, (std::array<std::uint8_t, 3>{0x0a, 0xff, 0x10}));
    }
  }
}

}  // namespace
}  // namespace kestrom
