/*
 * Reads the PNG headers of the built-in pictures and compares size, bit depth and colour type;
 * pixel data is not decoded.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace kestrom::assets {
namespace {

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
};

// Big-endian: bytes 00 00 05 00 give 5 * 256 = 1280. The caller must ensure that at + 3 is in
// range.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The signature and the IHDR chunk that every PNG starts with.
PngHeader header_of(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_GE(png.size(), 33u);
  // EXPECT_GE does not stop the function, so this return prevents reads past the end. 33 is 8
  // signature bytes plus the 25-byte IHDR chunk.
  if (png.size() < 33) return {};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(png[i], kSignature[i]) << i;
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  // IHDR data starts at 16, after the signature, chunk length and chunk type.
  return {be32(png, 16), be32(png, 20), png[24], png[25]};
}

TEST(Assets, PicturesArePngsOfTheirSizes) {
  struct Case {
    const char* name;
    std::span<const std::uint8_t> png;
    std::uint32_t width, height;
    int colour_type;
  };
  // The logo has a transparent margin; the background picture is opaque.
  const Case cases[] = {{"logo", logo_png(), 256, 256, 6}, {"watermark", watermark_png(), 1280, 800, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PngHeader h = header_of(c.png);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.bit_depth, 8);
    EXPECT_EQ(h.colour_type, c.colour_type);
  }
}

}  // namespace
}  // namespace kestrom::assets
