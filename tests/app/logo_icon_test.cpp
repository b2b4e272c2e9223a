#include "app/tray/logo_icon.h"

#include <gtest/gtest.h>

#include <array>

namespace kestrom::app {
namespace {

gui::Image filled(int w, int h, auto pixel_at) {
  gui::Image image{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 4> p = pixel_at(x, y);
      image.rgba.insert(image.rgba.end(), p.begin(), p.end());
    }
  return image;
}

const std::uint8_t* at(const gui::Image& image, int x, int y) {
  return &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4];
}

TEST(LogoIcon, TheEmbeddedLogoScalesToEveryIconSize) {
  const auto logo = logo_image();
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->width, 256);
  EXPECT_EQ(logo->height, 256);
  for (int side : {16, 20, 24, 32, 48}) EXPECT_EQ(logo_rgba(side, side).size(), static_cast<std::size_t>(side * side * 4));
}

TEST(LogoIcon, LanczosKeepsFlatColoursAndTransparentPixelsLendNoColour) {
  const gui::Image flat = filled(64, 64, [](int, int) { return std::array<std::uint8_t, 4>{40, 120, 200, 255}; });
  const gui::Image small = scale_lanczos3(flat, 16, 16);
  ASSERT_EQ(small.width, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t* p = at(small, x, y);
      EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{40, 120, 200, 255}));
    }

  // Opaque red on the left, fully transparent blue on the right.
  const gui::Image split = filled(64, 64, [](int x, int) {
    return x < 32 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 0};
  });
  const gui::Image scaled = scale_lanczos3(split, 16, 16);
  for (int x = 0; x < 16; ++x) {
    const std::uint8_t* p = at(scaled, x, 8);
    if (p[3] == 0) continue;
    EXPECT_GE(p[0], 250) << x;  // still red wherever anything shows
    EXPECT_LE(p[2], 5) << x << ": the transparent blue bled in";
  }
  EXPECT_EQ(at(scaled, 2, 8)[3], 255);
  EXPECT_EQ(at(scaled, 13, 8)[3], 0);
  EXPECT_TRUE(scale_lanczos3(split, 0, 16).rgba.empty());
}

}  // namespace
}  // namespace kestrom::app
