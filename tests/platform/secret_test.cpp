/*
 * Checks that a sealed secret opens to the same bytes, that sealing twice gives different data,
 * and that damaged data is refused with an error instead of wrong text.
 */
#include <gtest/gtest.h>

#include "platform/trust/secret.h"
#include "probe.h"

namespace kestrom::test {
namespace {

using platform::protect_secret;
using platform::unprotect_secret;

// Linux keeps its key under the XDG config folder: give each test a fresh one.
class Secret : public ::testing::Test {
 protected:
  // Must be declared before xdg_, which takes its path from here.
  TempDir config_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", platform::path_to_utf8(config_.path())};
};

TEST_F(Secret, RoundTrips) {
  // The text with NUL bytes is given its length, 4+1+3+1+5 = 14, because a string made from the
  // bare literal would end at the first NUL.
  const std::vector<std::string> secrets = {
      "",
      "x",
      "correct horse battery staple",
      std::string("with\0nul\0bytes", 14),
      "пароль",
      std::string(100000, 'k'),
  };
  for (const auto& plain : secrets) {
    auto sealed = protect_secret(plain);
    ASSERT_TRUE(sealed) << sealed.error().message;
    // Shorter texts are left out: "x" may turn up in the sealed bytes by chance, and an empty
    // string is found in any text.
    if (plain.size() >= 4) {
      EXPECT_EQ(sealed->find(plain), std::string::npos) << "the plain text must not show";
    }
    auto opened = unprotect_secret(*sealed);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(*opened, plain);
  }
}

// Equal results would show that two stored secrets are the same.
TEST_F(Secret, SameSecretSealsDifferentlyEachTime) {
  auto a = protect_secret("token");
  auto b = protect_secret("token");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST_F(Secret, DamagedDataIsRefused) {
  auto sealed = protect_secret("the account token");
  ASSERT_TRUE(sealed);
  std::vector<std::pair<std::string, std::string>> damaged;
  for (std::size_t at : {std::size_t{0}, sealed->size() / 2, sealed->size() - 1}) {
    std::string copy = *sealed;
    // Flipping the lowest bit always changes the byte, so none of the three copies can equal the
    // original.
    copy[at] = static_cast<char>(copy[at] ^ 0x01);
    damaged.emplace_back("bit flipped at " + std::to_string(at), copy);
  }
  damaged.emplace_back("last byte missing", sealed->substr(0, sealed->size() - 1));
  damaged.emplace_back("only half", sealed->substr(0, sealed->size() / 2));
  damaged.emplace_back("empty", "");
  for (const auto& [what, data] : damaged) {
    auto opened = unprotect_secret(data);
    EXPECT_FALSE(opened.has_value()) << what;
  }
  EXPECT_EQ(unprotect_secret(*sealed).value_or(""), "the account token") << "the original still opens";
}

}  // namespace
}  // namespace kestrom::test
