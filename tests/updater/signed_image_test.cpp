#include "updater/signed_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/update_images.h"
#include "updater/version.h"

namespace kestrom::updater {
namespace {

using test::image_body;

std::string signed_image(const std::string& body, const SecretKey& sk) { return body + make_signed_trailer(body, sk); }

TEST(SignedImage, TrailerLayout) {
  const auto [pk, sk] = make_signing_key_pair();
  const std::string body = image_body("v1.4.6", 1);
  const std::string trailer = make_signed_trailer(body, sk);
  ASSERT_EQ(trailer.size(), kSignedTrailerSize);
  EXPECT_EQ(trailer.substr(0, 12), "\nDRAVEL_SIG:");
  EXPECT_EQ(trailer.substr(140), ":END_DRAVEL_SIG");
  EXPECT_TRUE(hex_decode_64(trailer.substr(12, 128)));
  EXPECT_TRUE(verify_signed_trailer(body + trailer, pk));
}

TEST(SignedImage, CheckOfADownloadedImage) {
  const auto [pk, sk] = make_signing_key_pair();
  const auto [other_pk, other_sk] = make_signing_key_pair();
  const std::uint64_t ts = 1796833868;
  const std::string good = signed_image(image_body("v1.4.6", 5), sk);

  auto flipped = [](std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  std::string upper = good;
  for (std::size_t i = upper.size() - 143; i < upper.size() - 15; ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'f') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  std::string no_line_feed = good;
  no_line_feed[good.size() - kSignedTrailerSize] = ' ';
  std::string bad_hex = good;
  bad_hex[good.size() - 20] = 'g';

  struct Case {
    const char* name;
    std::string image;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"newer version", good, true},
      {"same version and build time", signed_image(image_body("v1.4.5", ts), sk), true},
      {"same version, later build", signed_image(image_body("1.4.5.0", ts + 1), sk), true},
      {"same version, older build", signed_image(image_body("v1.4.5", ts - 1), sk), false},
      {"older version", signed_image(image_body("v1.4.4", ts + 100), sk), false},
      {"no version block", signed_image(std::string(5000, 'x'), sk), false},
      {"block with an empty version", signed_image(image_body("", ts + 100), sk), false},
      {"a tampered byte in the body", flipped(good, 100), false},
      {"a tampered byte in the block", flipped(good, good.find("1.4.6") + 4), false},
      {"a tampered signature digit", flipped(good, good.size() - 30), false},
      {"signed with another key", signed_image(image_body("v1.4.6", 5), other_sk), false},
      {"no trailer", image_body("v1.4.6", 5), false},
      {"trailer cut by one byte", good.substr(0, good.size() - 1), false},
      {"no line feed before the trailer", no_line_feed, false},
      {"non-hexadecimal signature", bad_hex, false},
      {"upper-case signature digits", upper, true},
      {"shorter than a trailer", good.substr(good.size() - 154), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    const Status r = check_downloaded_image(c.image, pk, "v1.4.5", ts);
    EXPECT_EQ(r.has_value(), c.accepted) << c.name << (r ? "" : ": " + r.error().message);
  }
}

TEST(SignedImage, VersionBlockIsLookedForBeforeTheTrailerOnly) {
  const auto [pk, sk] = make_signing_key_pair();
  // An old block first, in the signed part; the search takes the first valid block.
  const std::string body = image_body("v1.4.4", 1) + image_body("v9.0", 1);
  EXPECT_FALSE(check_downloaded_image(signed_image(body, sk), pk, "v1.4.5", 0));
}

TEST(SignedImage, KeysFromText) {
  const auto [pk, sk] = make_signing_key_pair();
  const std::string seed_hex = hex_lower(std::string_view(reinterpret_cast<const char*>(sk.data()), 32));
  const std::string full_hex = hex_lower(std::string_view(reinterpret_cast<const char*>(sk.data()), 64));
  EXPECT_EQ(secret_key_from_hex(seed_hex + "\n"), sk);
  EXPECT_EQ(secret_key_from_hex(full_hex), sk);
  std::string mixed = full_hex;
  mixed[127] = mixed[127] == '0' ? '1' : '0';  // public half does not belong to the seed
  EXPECT_FALSE(secret_key_from_hex(mixed));
  EXPECT_FALSE(secret_key_from_hex(seed_hex.substr(2)));
  EXPECT_EQ(public_key_of(sk), pk);
  const std::string pk_hex = hex_lower(std::string_view(reinterpret_cast<const char*>(pk.data()), 32));
  EXPECT_EQ(parse_public_key_hex(" " + pk_hex + " "), pk);
  EXPECT_FALSE(parse_public_key_hex(pk_hex + "0"));
  EXPECT_FALSE(parse_public_key_hex(std::string(64, 'z')));
}

TEST(SignedImage, TestKeyReplacesTheBuiltInOne) {
  const auto [pk, sk] = make_signing_key_pair();
  set_update_public_key_for_test(std::nullopt);
  EXPECT_FALSE(check_downloaded_image(signed_image(image_body("v1.4.6", 5), sk), update_public_key(), "v1.4.5", 0));
  set_update_public_key_for_test(pk);
  EXPECT_EQ(update_public_key(), pk);
  set_update_public_key_for_test(std::nullopt);
}

}  // namespace
}  // namespace kestrom::updater
