#include "common/build_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrom {
namespace {

// Masked forms written by tools/gen/build_settings.py for these texts and seeds; the
// largest seed checks that 32-bit wrapping gives the generator's 31-bit stream.
TEST(BuildTextTest, UnmasksWhatTheGeneratorMasked) {
  const struct Case {
    std::string plain;
    std::uint32_t seed;
    std::vector<unsigned char> masked;
  } cases[] = {
      {"", 23319, {}},
      {"0123456789abcdef0123456789abcdef", 30982, {135, 150, 26,  168, 163, 232, 28,  240, 108, 10, 74,
                                                   197, 203, 9,   50,  57,  228, 247, 10,  149, 14, 102,
                                                   153, 39,  143, 14,  209, 123, 165, 232, 165, 150}},
      {"https://kestrom.invalid/api/crashlog", 54739, {219, 46,  221, 8,   192, 215, 156, 140, 145, 129, 251, 130,
                                                       94,  57,  173, 84,  19,  202, 116, 70,  190, 91,  104, 212,
                                                       169, 146, 234, 241, 33,  39,  29,  70,  142, 140, 169, 47}},
      {"\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87-1", 4294967295U, {233, 163, 86, 229, 216, 204, 169, 184, 77, 143}},
  };
  for (const Case& c : cases) {
    const build::MaskedText masked{c.masked.data(), c.masked.size(), c.seed};
    EXPECT_EQ(unmask_build_text(masked), c.plain) << "seed " << c.seed;
  }
}

}  // namespace
}  // namespace kestrom
