/*
 * Runs tables of byte strings and code points through the text functions: UTF-8 validation,
 * conversion between UTF-8, UTF-16 and UTF-32, lower-casing, trimming, prefixes and ASCII helpers.
 * The conversions and to_lower put U+FFFD in place of malformed input, the strict UTF-16
 * conversion returns no value instead, and trim and utf8_prefix leave bad bytes as they are. A
 * failing row usually prints its input through hex or hex16, because the raw bytes may be
 * invisible or not printable. The tests share only the constant and those two helpers, so they can
 * run in any order.
 */
#include "common/text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrom::text {
namespace {

// U+FFFD, the replacement character, in its three-byte UTF-8 form; expected results are assembled
// from it by concatenation.
const std::string kFffd = "\xEF\xBF\xBD";

// Writes two lower-case digits and a space for each byte, so "\xC3\xA9" becomes "c3 a9 " with the
// trailing space kept.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // The element type must be unsigned: where plain char is signed, 0xC3 would be negative and c >>
  // 4 would index in front of the digits array.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xf]);
    out.push_back(' ');
  }
  return out;
}

// Prints each unit in decimal, not hexadecimal: the surrogate 0xD83D shows up in a failure message
// as "55357 ".
std::string hex16(std::u16string_view units) {
  std::string out;
  for (char16_t u : units) out += std::to_string(static_cast<unsigned>(u)) + " ";
  return out;
}

// The accepted rows sit at the first and last code points of the encoded lengths and on both sides
// of the surrogate gap; many refused rows lie one step outside. U+07FF, for instance, is valid as
// DF BF, but the same value spread over three bytes as E0 9F BF is overlong. The one-byte NUL row
// passes its length explicitly, since a string built from a bare literal would stop at the zero
// and be empty.
TEST(Utf8, Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("\0", 1), true},
      {"\x7F", true},
      {"\xC2\x80", true},          // U+0080
      {"\xC3\xA9", true},          // U+00E9
      {"\xDF\xBF", true},          // U+07FF
      {"\xE0\xA0\x80", true},      // U+0800
      {"\xE2\x82\xAC", true},      // U+20AC
      {"\xED\x9F\xBF", true},      // U+D7FF
      {"\xEE\x80\x80", true},      // U+E000
      {"\xEF\xBF\xBF", true},      // U+FFFF
      {"\xF0\x90\x80\x80", true},  // U+10000
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xC0\x80", false},         // overlong NUL
      {"\xC1\xBF", false},         // overlong
      {"\xE0\x80\x80", false},     // overlong
      {"\xE0\x9F\xBF", false},     // overlong U+07FF
      {"\xF0\x80\x80\x80", false}, // overlong
      {"\xF0\x8F\xBF\xBF", false}, // overlong U+FFFF
      {"\xED\xA0\x80", false},     // U+D800
      {"\xED\xBF\xBF", false},     // U+DFFF
      {"\xED\xA0\xBD\xED\xB8\x80", false},  // surrogate pair spelled in UTF-8 (CESU-8)
      {"\xF4\x90\x80\x80", false},          // U+110000
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xFE", false},
      {"\x80", false},          // lone continuation byte
      {"a\xBF", false},
      {"\xC3", false},          // truncated
      {"\xE2\x82", false},
      {"\xF0\x9F\x98", false},
      {"\xC3\x28", false},      // continuation missing
      {"\xE2\x28\xA1", false},
      {"ok \xC3\xA9 then \xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << hex(c.bytes);
}

// Bytes that begin a valid sequence but break off early share one replacement, while a byte that
// can't begin or continue one gets its own. F0 9F 98 is a good start, so it gives one mark; after
// E0 the next byte must be at least A0, so E0 80 80 gives three. In the last row F1 80 80, E1 80
// and C2 are three broken starts and give three marks before the b.
TEST(Utf8, ToUtf16ReplacesEachMaximalInvalidSubpart) {
  // Literals are split, as in "\xFF" "b", where a hex digit follows an escape; unsplit, the escape
  // would swallow the b as a further digit.
  struct Case {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"", u""},
      {"a\xC3\xA9\xE2\x82\xAC", u"a\u00e9\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},
      {"\xF0\x9F\x98", u"\uFFFD"},            // one truncated sequence, one replacement
      {"\xF0\x9F\x98" "A", u"\uFFFDA"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"}, // overlong: no byte starts a valid prefix
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\x80\x80", u"\uFFFD\uFFFD"},
      {"\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20ac"},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.want) << hex(c.in);
}

// Only unpaired surrogates count as malformed; U+FFFF is a noncharacter and still converts
// normally. For the units D83D D83D DE00 the first high surrogate has no partner and becomes
// U+FFFD, while the second must still pair with DE00 and give U+1F600.
TEST(Utf16, ToUtf8) {
  struct Case {
    std::u16string in;
    std::string lenient;
    bool well_formed;
  } cases[] = {
      {u"", "", true},
      {u"abc", "abc", true},
      {u"\u00e9\u20ac\uFFFF", "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF", true},
      {u"\U0001F600", "\xF0\x9F\x98\x80", true},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", true},
      {std::u16string(1, u'\xD800'), kFffd, false},
      {std::u16string(1, u'\xDFFF'), kFffd, false},
      {u"a" + std::u16string(1, u'\xD83D') + u"b", "a" + kFffd + "b", false},
      {std::u16string{u'\xDE00', u'\xD83D'}, kFffd + kFffd, false},                   // reversed pair
      {std::u16string{u'\xD83D', u'\xD83D', u'\xDE00'}, kFffd + "\xF0\x9F\x98\x80", false},  // high, then a pair
      {u"x" + std::u16string(1, u'\xD83D'), "x" + kFffd, false},                      // high at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_to_utf8(c.in), c.lenient) << hex16(c.in);
    const auto strict = utf16_to_utf8_strict(c.in);
    EXPECT_EQ(strict.has_value(), c.well_formed) << hex16(c.in);
    // An ill-formed row has no strict result to dereference. Where there is one, it must equal the
    // lenient text, so the two conversions can differ only on malformed input.
    if (strict) {
      EXPECT_EQ(*strict, c.lenient);
    }
  }
}

TEST(Utf16, RoundTripsEveryEncodingLength) {
  // Values on either side of each change in encoded length, with the surrogate range left out
  // because it can't round-trip. U+FFFD is listed as a genuine character: the strict conversion
  // must not mistake it for the trace of an earlier error.
  const std::u32string points = {0x0, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000,
                                 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0xFFFFF, 0x10FFFF};
  for (char32_t cp : points) {
    const std::string utf8 = encode_utf8(std::u32string(1, cp));
    ASSERT_TRUE(is_valid_utf8(utf8)) << static_cast<unsigned>(cp);
    const std::u16string utf16 = utf8_to_utf16(utf8);
    // From U+10000 upwards UTF-16 needs a surrogate pair, so U+FFFF takes one unit and U+10000
    // takes two.
    EXPECT_EQ(utf16.size(), cp >= 0x10000 ? 2u : 1u);
    EXPECT_EQ(utf16_to_utf8_strict(utf16), utf8) << static_cast<unsigned>(cp);
    EXPECT_EQ(decode_utf8(utf8), std::u32string(1, cp));
  }
  // All the points in one string, starting with NUL: neighbours of different lengths must not
  // disturb each other, and a zero must not end the text.
  const std::string mixed = encode_utf8(points);
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(mixed)), mixed);
  EXPECT_EQ(decode_utf8(mixed), points);
}

TEST(Utf8, DecodeAndEncodeReplaceWhatIsNotACharacter) {
  // C3 waits for a continuation byte and "(" is not one, so C3 alone is replaced and the bracket
  // survives. The extra parentheses around the expected value keep the commas of its brace list
  // from splitting the macro's arguments.
  EXPECT_EQ(decode_utf8("\xC3(\xF0\x9F\x98\x80"), (std::u32string{0xFFFD, U'(', 0x1F600}));
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so each of the three bad values
  // yields its own U+FFFD around the "a".
  EXPECT_EQ(encode_utf8(std::u32string{0xD800, U'a', 0x110000, 0xFFFFFFFF}), kFffd + "a" + kFffd + kFffd);
  // The string starts non-empty to show that append_utf8 adds to its end rather than replacing
  // what is there.
  std::string out = "x";
  append_utf8(out, 0x20AC);
  append_utf8(out, 0xDFFF);
  EXPECT_EQ(out, "x\xE2\x82\xAC" + kFffd);
}

// Lower-casing may change the byte length in both directions, so the result can't be assumed to
// fit the input's size: U+0130 grows from two bytes to three (i plus U+0307), while the Kelvin
// sign shrinks from three bytes to a one-byte k.
TEST(Text, ToLower) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"Hello, World 123", "hello, world 123"},
      // Cyrillic
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 \xD0\x81\xD0\x96", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD1\x91\xD0\xB6"},
      // Ukrainian Є І Ї Ґ
      {"\xD0\x84\xD0\x86\xD0\x87\xD2\x90", "\xD1\x94\xD1\x96\xD1\x97\xD2\x91"},
      // Greek ΑΒΓ ΣΟΦΙΑΣ: the final-sigma rule is conditional and not applied
      {"\xCE\x91\xCE\x92\xCE\x93 \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\xCE\xA3",
       "\xCE\xB1\xCE\xB2\xCE\xB3 \xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1\xCF\x83"},
      // Ά (U+0386) -> ά (U+03AC)
      {"\xCE\x86", "\xCE\xAC"},
      // U+0130 İ -> i + U+0307 (SpecialCasing, unconditional)
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      // Plain I stays i: the Turkish rules are language-dependent.
      {"I", "i"},
      // U+1F88 ᾈ -> U+1F80 ᾀ; U+1FBC ᾼ -> U+1FB3 ᾳ
      {"\xE1\xBE\x88\xE1\xBE\xBC", "\xE1\xBE\x80\xE1\xBE\xB3"},
      // ß has no lower-case change; U+1E9E ẞ -> ß
      {"\xC3\x9F\xE1\xBA\x9E", "\xC3\x9F\xC3\x9F"},
      // U+01C5 ǅ (title case) -> U+01C6 ǆ
      {"\xC7\x85", "\xC7\x86"},
      // U+212A KELVIN SIGN -> k; U+2126 OHM SIGN -> ω
      {"\xE2\x84\xAA\xE2\x84\xA6", "k\xCF\x89"},
      // U+216B Ⅻ -> U+217B ⅻ; U+FF21 Ａ -> U+FF41 ａ
      {"\xE2\x85\xAB\xEF\xBC\xA1", "\xE2\x85\xBB\xEF\xBD\x81"},
      // U+10400 DESERET CAPITAL LONG I -> U+10428 (four-byte form)
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      // Already lower case, and characters without case
      {"\xD0\xB0\xE6\x97\xA5\xF0\x9F\x98\x80", "\xD0\xB0\xE6\x97\xA5\xF0\x9F\x98\x80"},
      // Invalid bytes become U+FFFD first
      {"A\xFF" "B\xC3", "a" + kFffd + "b" + kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.want) << hex(c.in);
}

// Rows marked false include the direct neighbours of white space: 0x08 and 0x0E enclose the run
// from tab to carriage return, 0x84 precedes 0x85, and U+200B follows U+200A.
TEST(Text, WhiteSpaceProperty) {
  struct Case {
    char32_t c;
    bool ws;
  } cases[] = {
      {U' ', true},    {U'\t', true},   {U'\n', true},   {0x0B, true},    {0x0C, true},   {U'\r', true},
      {0x85, true},    {0xA0, true},    {0x1680, true},  {0x2000, true},  {0x200A, true}, {0x2028, true},
      {0x2029, true},  {0x202F, true},  {0x205F, true},  {0x3000, true},
      {0x08, false},   {0x0E, false},   {0x1F, false},   {U'a', false},   {0x84, false},  {0x9F, false},
      {0x180E, false}, {0x200B, false}, {0x2060, false}, {0xFEFF, false}, {0x3001, false}, {0x10FFFF, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_white_space(c.c), c.ws) << static_cast<unsigned>(c.c);
}

// White space is recognised as whole characters, not as bytes. U+00A0 is C2 A0, yet in "\xC2 " the
// stray C2 must stay while the ordinary space after it goes. White space between other characters
// is kept.
TEST(Text, Trim) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b"},
      {"\t\r\nx\n", "x"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},                 // U+00A0, U+3000
      {"\xE2\x80\xA8\tx \xC2\xA0 y\xE2\x80\xA9", "x \xC2\xA0 y"},  // U+2028/U+2029 outside, inner kept
      {"\xC2\x85" "a", "a"},                                  // U+0085
      {"\xE2\x80\x8B x", "\xE2\x80\x8B x"},                   // U+200B is not white space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                     // nor is U+FEFF
      {" \xFF ", "\xFF"},                                     // invalid bytes are kept as text
      {"\xC2 ", "\xC2"},
      {"\xE3\x80\x80\xE3\x80\x80", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.want) << hex(c.in);
}

// The limit n counts characters, not bytes: two characters of "h\xC3\xA9llo" are three bytes. A
// broken piece such as E2 82 uses up one count, so with n = 2 the text E2 82 "abc" yields the
// piece and the "a".
TEST(Text, Utf8PrefixNeverSplitsACharacter) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 10, "abc"},
      {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 2, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xFF\xFE" "ab", 2, "\xFF\xFE"},     // each bad byte counts as one
      {"a\xE2\x82", 2, "a\xE2\x82"},        // a truncated sequence counts as one
      {"\xE2\x82" "abc", 2, "\xE2\x82" "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.in, c.n), c.want) << hex(c.in) << " n=" << c.n;

  // Five characters of 1, 2, 3, 4 and 1 bytes. The loop goes on to n = 6 to cover a limit beyond
  // the end, where the whole text is expected; n = 3 should give the first 1 + 2 + 3 = 6 bytes.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  for (std::size_t n = 0; n <= 6; ++n) {
    const auto prefix = utf8_prefix(text, n);
    EXPECT_TRUE(is_valid_utf8(prefix)) << n;
    EXPECT_EQ(decode_utf8(prefix).size(), std::min<std::size_t>(n, 5)) << n;
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  }
}

TEST(Text, AsciiHelpers) {
  // "@" and "[" stand directly before A and after Z in ASCII, and "`" directly before a, so an
  // off-by-one in the letter range would show here.
  EXPECT_EQ(ascii_lower("MiXeD 09-Z@[`"), "mixed 09-z@[`");
  EXPECT_EQ(ascii_lower("\xC3\x84" "BC"), "\xC3\x84" "bc");  // non-ASCII bytes untouched
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_lower('\xC3'), '\xC3');

  // "@" and "`" differ only in bit 0x20, just as A and a do, so a comparison that ignored that bit
  // for every byte would wrongly call them equal. The same holds for the second bytes A4 and 84 in
  // the non-ASCII row.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-TYPE", true}, {"", "", true},       {"abc", "abcd", false},
      {"\xC3\xA4", "\xC3\x84", false},        {"a", "b", false},     {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;

  EXPECT_TRUE(starts_with("overlay.json", "overlay"));
  // Here the text is shorter than the prefix sought, and in the last check shorter than the
  // suffix; both must answer false without reading outside the text.
  EXPECT_FALSE(starts_with("over", "overlay"));
  EXPECT_TRUE(ends_with("overlay.json", ".json"));
  EXPECT_FALSE(ends_with("json", ".json"));
}

}  // namespace
}  // namespace kestrom::text
