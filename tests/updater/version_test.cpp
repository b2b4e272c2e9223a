/*
 * Pins the rules of version parsing and ordering, of the remote update description, of the
 * metadata block embedded in the program image, and of 64-byte hex decoding. Several tests run a
 * table of inputs through one function; the ordering tests feed parsed numbers straight into the
 * comparison, so they depend on both steps. The built version and its timestamp appear as literals
 * in more than one test and have to change together with the build.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrom::updater {
namespace {

// Trailing zero parts are trimmed, so 1.4.0 gives {1, 4}, but one part is kept: 0.0.0 gives {0},
// not an empty list. A missing part or one too large to accept is skipped without leaving a zero
// in its place, so 1.99999999999.2 gives {1, 2}. Nothing after - or + is read.
TEST(VersionParse, Table) {
  struct Case {
    const char* text;
    VersionNumbers want;
  } cases[] = {
      {"v1.4.5", {1, 4, 5}},        {"1.4.5", {1, 4, 5}},      {"V1.4.5", {1, 4, 5}},
      {"1.4.5-beta.2", {1, 4, 5}},  {"1.4.5+7", {1, 4, 5}},    {"  vv1.4.5 \n", {1, 4, 5}},
      {"1.4.0", {1, 4}},            {"0", {0}},                {"0.0.0", {0}},
      {"", {}},                     {"beta", {}},              {"1..2", {1, 2}},
      {"1.99999999999.2", {1, 2}},  {"1_2 3", {1, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(updater_parse_version(c.text), c.want) << c.text;
}

TEST(VersionCompare, Ordering) {
  // Only the sign of the result matters. Parts are compared as numbers, which puts 1.10 above 1.9;
  // comparing the text would give the opposite order.
  auto cmp = [](const char* a, const char* b) { return compare_versions(updater_parse_version(a), updater_parse_version(b)); };
  EXPECT_GT(cmp("v1.10", "v1.9"), 0);
  EXPECT_GT(cmp("1.4.5.1", "1.4.5"), 0);
  EXPECT_EQ(cmp("1.4.0", "1.4"), 0);
  EXPECT_LT(cmp("1.4.4", "v1.4.5"), 0);
  EXPECT_LT(cmp("", "0"), 0);
}

TEST(VersionCurrent, MatchesBuild) {
  EXPECT_EQ(current_version(), "v1.4.5");
  RemoteVersionInfo info;
  // The suffix is lost in parsing, so a candidate with the same numbers counts as the current
  // version.
  info.version = "1.4.5-rc1";
  EXPECT_TRUE(update_info_is_current_version(info));
  info.version = "v1.4.6";
  EXPECT_FALSE(update_info_is_current_version(info));
}

TEST(RemoteVersionInfoParse, FullAndDefaults) {
  // Unknown keys such as extra are ignored. Whitespace after the closing brace, here a space and a
  // CRLF, is accepted, while the x after the brace in the Errors table is not.
  auto full = parse_remote_version_info(
      R"({"version":"v1.4.6","download_url":"https://x/y.exe","changelog":"c","changelog_uk":"у","changelog_en":"e",)"
      R"("is_mandatory":true,"checksum_sha256":"ab","signature_ed25519":"cd","build_ts":1796900000,"extra":[1,2]} )"
      "\r\n");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->version, "v1.4.6");
  EXPECT_EQ(full->download_url, "https://x/y.exe");
  EXPECT_EQ(full->changelog_uk, "у");
  EXPECT_TRUE(full->is_mandatory);
  EXPECT_EQ(full->build_ts, 1796900000u);

  // Only version and download_url are required; the other fields checked here fall back to zero,
  // false or empty.
  auto minimal = parse_remote_version_info(R"({"version":"v2","download_url":"u"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->build_ts, 0u);
  EXPECT_FALSE(minimal->is_mandatory);
  EXPECT_TRUE(minimal->changelog.empty());
}

TEST(RemoteVersionInfoParse, Errors) {
  struct Case {
    const char* json;
    const char* error_part;
  } cases[] = {
      {R"({"download_url":"u"})", "missing field `version`"},
      {R"({"version":"v"})", "missing field `download_url`"},
      {R"({"version":"v","download_url":"u","version":"w"})", "duplicate field `version`"},
      {R"({"version":"v","download_url":"u"} x)", ""},
      {R"({"version":1,"download_url":"u"})", "version"},
      {R"({"version":"v","download_url":"u","build_ts":-1})", "build_ts"},
      {R"({"version":"v","download_url":"u","is_mandatory":"yes"})", "is_mandatory"},
      {R"(["v","u"])", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_remote_version_info(c.json);
    ASSERT_FALSE(r) << c.json;
    // Only a part of the message is compared, so its wording may change as long as it still names
    // the offending field.
    EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << c.json << " -> " << r.error().message;
  }
}

std::string block(const std::string& json) { return "DRAVEL_META:" + json + ":END_DRAVEL_META"; }

TEST(EmbeddedMeta, FindsFirstValidBlock) {
  const std::string junk(100, '\x01');
  struct Case {
    std::string image;
    std::optional<std::string> want_version;
  } cases[] = {
      {junk + block(R"({"version":"v1.4.5","build_ts":1796833868})") + junk, "v1.4.5"},
      // The first block's version is empty: the second one counts.
      {block(R"({"version":"","build_ts":1})") + junk + block(R"({"version":"v9","build_ts":2})"), "v9"},
      // A broken first block does not stop the search.
      {block(R"({"version":"v1",)") + block(R"({"version":"v2","build_ts":2})"), "v2"},
      // End marker too far away.
      {"DRAVEL_META:{\"version\":\"v1\",\"build_ts\":1}" + std::string(600, ' ') + ":END_DRAVEL_META", std::nullopt},
      {junk, std::nullopt},
      // build_ts is required in the block.
      {block(R"({"version":"v1"})"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto meta = find_embedded_meta(c.image, c.image.size());
    // A mismatch in presence ends the test here, so want_version is dereferenced below only when
    // both sides hold a value. Rows that expect nothing skip that step.
    ASSERT_EQ(meta.has_value(), c.want_version.has_value()) << c.image.substr(0, 80);
    if (meta) {
      EXPECT_EQ(meta->version, *c.want_version);
    }
  }
}

TEST(EmbeddedMeta, SearchStopsAtLimit) {
  const std::string b = block(R"({"version":"v1.4.5","build_ts":7})");
  const std::string image = std::string(50, 'x') + b;
  // The block ends exactly where the image ends, so a limit one byte shorter cuts off the last
  // character of the end marker. A block counts only if it lies wholly within the limit.
  EXPECT_FALSE(find_embedded_meta(image, image.size() - 1));
  ASSERT_TRUE(find_embedded_meta(image, image.size()));
  EXPECT_EQ(find_embedded_meta(image, image.size())->build_ts, 7u);
}

TEST(EmbeddedMeta, OwnBlockIsExactlyTheBuiltOne) {
  EXPECT_EQ(embedded_meta_block(), R"(DRAVEL_META:{"version":"v1.4.5","build_ts":1796833868}:END_DRAVEL_META)");
  // The start marker takes 12 bytes, the JSON 42 and the end marker 16, which makes 70. The search
  // below uses the same number as its limit and so has to reach the very last byte.
  EXPECT_EQ(embedded_meta_block().size(), 70u);
  EXPECT_EQ(touch_embedded_meta(), 'D');
  auto meta = find_embedded_meta(embedded_meta_block(), 70);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->build_ts, current_build_ts());
}

TEST(HexDecode64, Table) {
  // 64 bytes need exactly 128 digits once the surrounding whitespace is trimmed: 126 digits would
  // be 63 bytes and 130 would be 65. The row ending in g has the right length but a character that
  // is not a hex digit.
  const std::string hex128(128, 'a');
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {hex128, true},
      {hex128 + "\n", true},
      {"  " + std::string(64, 'F') + std::string(64, '0') + "\r\n", true},
      {std::string(126, 'a'), false},
      {std::string(130, 'a'), false},
      {std::string(127, 'a') + "g", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_decode_64(c.text).has_value(), c.ok) << c.text;
  auto bytes = hex_decode_64(std::string(2, '0') + "Ff" + std::string(124, '1'));
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[0], 0x00);
  EXPECT_EQ((*bytes)[1], 0xff);
  EXPECT_EQ((*bytes)[2], 0x11);
}

}  // namespace
}  // namespace kestrom::updater
