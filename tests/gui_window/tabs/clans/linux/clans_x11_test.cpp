// The Clans tab in the real window under Xvfb: the clans' emoji in the list and the presets
// are the colour font's pictures, and the page matches its golden.
#include <gtest/gtest.h>

#include "gui/support/screenshot.h"
#include "gui/support/x_server.h"
#include "gui_window/support/window_shot.h"

namespace kestrom::test {
namespace {

// Pixels of the fire's orange and the snake's green, left and right of `split`.
struct ColourCount {
  int orange_left = 0, orange_right = 0, green_right = 0;
};

ColourCount count_colours(const gui::Image& image, int split, int top) {
  ColourCount c;
  for (int y = top; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      const int r = p[0], g = p[1], b = p[2];
      const bool orange = r > 200 && g > 60 && g < 200 && b < 90;
      const bool green = g > 150 && g > r + 8 && g > b + 80;  // the snake's yellow green
      if (orange) (x < split ? c.orange_left : c.orange_right)++;
      if (green && x >= split) ++c.green_right;
    }
  }
  return c;
}

TEST(ClansTabX11, TheListAndThePresetsShowColourEmoji) {
  auto x = XServer::start({80, 81, 82, 83}, true);
  ASSERT_TRUE(x) << x.error().message;
  auto image = window_screenshot("en", [](gui::SettingsWindowApp& app) {
    app.active_tab = gui::kTabClans;
    app.shared_settings()->with([](settings::AppConfig& c) {
      c.enemy_clans = {{"ANM", "Anime Legion", 5, "\U0001F525"}, {"[blu]", "", 0, "\U0001F40D"}};
    });
  });
  ASSERT_TRUE(image) << image.error().message;
  // Two columns from 660 points of content: the list card is the right one.
  const ColourCount c = count_colours(*image, 204 + 16 + 392, 100);
  EXPECT_GT(c.orange_right, 40) << "the fire of ANM's row";
  EXPECT_GT(c.green_right, 40) << "the snake of BLU's row";
  EXPECT_GT(c.orange_left, 40) << "the fire among the presets";
  EXPECT_TRUE(matches_golden(*image, std::filesystem::path(KESTROM_GUI_WINDOW_GOLDEN_DIR) / "clans_colour_emoji_en.png", 1));
}

}  // namespace
}  // namespace kestrom::test
