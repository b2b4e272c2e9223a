/*
 * Checks the quest panel: which entries it lists, how large it is, where it goes on the screen and
 * how far the progress bars are filled. A state with made-up entries, the settings and a style for
 * one screen size go into draw_quests_panel, which returns a placed surface or nothing. At full
 * scale the height is 30 + 39 per row, and the expected numbers build on that.
 */
#include "overlay/views/quest_panel.h"

#include <gtest/gtest.h>

#include "overlay/text/box_text.h"
#include "overlay/pixel_probe.h"

namespace kestrom::overlay {
namespace {

QuestStyle style(std::int32_t w, std::int32_t h) {
  QuestStyle st;
  st.fonts[0] = {11, true};
  st.fonts[1] = {10, false};
  st.fonts[2] = {10, true};
  st.fonts[3] = {8, false};
  st.screen_w = w;
  st.screen_h = h;
  st.bg_alpha = 140;
  return st;
}

// The entries are live and their progress grows by 100 each, from 0 of 1000; tests then change
// single fields for their case.
QuestPanelState entries(std::size_t n) {
  QuestPanelState q;
  for (std::size_t i = 0; i < n; ++i) {
    QuestEntry e;
    e.detail = "Deal damage " + std::to_string(i);
    e.target = 1000;
    e.progress = static_cast<std::uint32_t>(i * 100);
    e.live = 1;
    q.entries.push_back(e);
  }
  return q;
}

TEST(QuestPanel, DecimalText) {
  // Numbers below 100000 are written in full. From there on the thousands are cut, not rounded:
  // 4294967295 becomes 4294967k.
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "0"}, {99999, "99999"}, {100000, "100k"}, {123456, "123k"}, {4294967295u, "4294967k"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(decimal_text(n), want);
}

TEST(QuestPanel, SizeAndPlacement) {
  // hud holds two optional reserves, then the quest area's left, top, right and bottom as
  // fractions of the screen. max_rows is limited to 2..8.
  struct Case {
    std::string what;
    std::int32_t sw, sh;
    std::size_t count;
    std::uint32_t max_rows, scale;
    std::optional<QuestHud> hud;
    std::int32_t x, y, w, h;
  };
  const std::vector<Case> cases = {
      // No quest area: left edge, 6 + 252 pixels above the bottom.
      {"default", 1920, 1080, 3, 5, 100, std::nullopt, 2, 675, 246, 147},
      {"max rows 12 gives 8", 1920, 1080, 10, 12, 100, std::nullopt, 2, 480, 246, 342},
      {"max rows 1 gives 2", 1920, 1080, 10, 1, 100, std::nullopt, 2, 714, 246, 108},
      // A low screen at 75 %: the upper width bound (189) lies below 220, and 220 wins;
      // one row is lower than the panel's least height of 40.
      {"low screen", 1000, 700, 1, 5, 75, std::nullopt, 2, 497, 220, 40},
      {"area right, lower half", 1920, 1080, 3, 5, 100, QuestHud{{}, {}, 0.8f, 0.75f, 0.95f, 0.95f}, 1536, 657, 288,
       147},
      {"area left, upper half", 1920, 1080, 3, 5, 100, QuestHud{{}, {}, 0.01f, 0.05f, 0.2f, 0.3f}, 19, 330, 360, 147},
      {"no room above: beside, left of it", 1920, 1080, 3, 5, 100, QuestHud{{}, {}, 0.75f, 0.12f, 0.9f, 0.98f}, 1142,
       923, 288, 147},
      {"no room above or beside", 1920, 1080, 3, 5, 100, QuestHud{{}, {}, 0.1f, 0.12f, 0.95f, 0.98f}, 1464, 16, 360,
       108},
      // The first reserve counts while the area is on the left: no room above, so beside it.
      {"left reserve", 1920, 1080, 3, 5, 100, QuestHud{0.6f, {}, 0.01f, 0.7f, 0.2f, 0.95f}, 394, 923, 360, 147},
      {"left reserve ignored on the right", 1920, 1080, 3, 5, 100, QuestHud{0.6f, {}, 0.8f, 0.75f, 0.95f, 0.95f}, 1536,
       657, 288, 147},
      {"second reserve: fewer rows", 1920, 1080, 3, 5, 100, QuestHud{{}, 0.62f, 0.8f, 0.75f, 0.95f, 0.95f}, 1536, 696,
       288, 108},
  };
  BoxTextRasterizer box;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuestPanelState q = entries(c.count);
    q.hud = c.hud;
    QuestSettings settings;
    settings.quests_max_rows = c.max_rows;
    settings.quests_scale = c.scale;
    // With an area in the lower half, the panel sits 6 pixels above it: 0.75 * 1080 - 6 - 147 =
    // 657. With the second reserve at 0.62 * 1080 = 669.6, just 134 pixels remain above the area,
    // so 147 does not fit and two rows (108) are shown. The place beside the area is 10 pixels
    // away, as in 0.2 * 1920 + 10 = 394, with its bottom at 1080 - 10.
    const auto panel = draw_quests_panel(q, settings, style(c.sw, c.sh), box);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->x, c.x);
    EXPECT_EQ(panel->y, c.y);
    EXPECT_EQ(panel->width(), c.w);
    EXPECT_EQ(panel->height(), c.h);
    EXPECT_EQ(test::px(panel->pixels, 0, 0), test::premul(0x52F8BD38));
  }
}

TEST(QuestPanel, WhichRowsAreListed) {
  BoxTextRasterizer box;
  QuestPanelState q = entries(4);
  q.entries[1].live = 0;
  q.entries[3].live = 0;
  QuestSettings settings;
  EXPECT_EQ(draw_quests_panel(q, settings, style(1920, 1080), box)->height(), 30 + 4 * 39);
  settings.quests_only_live = true;
  EXPECT_EQ(draw_quests_panel(q, settings, style(1920, 1080), box)->height(), 30 + 2 * 39);
  q.entries[0].live = 0;
  q.entries[2].live = 0;
  // With no row left after the filter there is no panel at all, not an empty frame of 30 pixels.
  EXPECT_FALSE(draw_quests_panel(q, settings, style(1920, 1080), box));
  settings.quests_only_live = false;
  // The live filter is switched off first, so four rows would be listed and the missing panel is
  // due to this switch alone.
  settings.show_quests_widget = false;
  EXPECT_FALSE(draw_quests_panel(q, settings, style(1920, 1080), box));
  settings.show_quests_widget = true;
  EXPECT_FALSE(draw_quests_panel(std::nullopt, settings, style(1920, 1080), box));
  EXPECT_FALSE(draw_quests_panel(QuestPanelState{}, settings, style(1920, 1080), box));
}

TEST(QuestPanel, ProgressBarFill) {
  BoxTextRasterizer box;
  // Target 0 counts as 1; progress beyond the target fills the whole bar.
  struct Case {
    std::uint32_t progress, target;
    bool full;
  };
  // 1 of 0 is full because the target is raised to 1, which also avoids a division by zero; 0 of 0
  // stays empty.
  for (const Case& c : std::vector<Case>{{1, 0, true}, {2000, 1000, true}, {0, 0, false}, {0, 1000, false}}) {
    QuestPanelState q = entries(1);
    q.entries[0].progress = c.progress;
    q.entries[0].target = c.target;
    q.entries[0].kind = 2;
    const auto panel = *draw_quests_panel(q, {}, style(1920, 1080), box);
    // First bar pixel: row top 26, second line at 26 + 22 - 2 = 46, a step down from there.
    bool found = false;
    // Looks for one row where the fill colour shows both at x = 9 and 36 pixels further right.
    // Scanning down makes the check independent of the bar's exact row.
    for (std::int32_t y = 46; y < 60 && !found; ++y)
      found = test::px(panel.pixels, 9, y) == test::premul(0xEBFA8BA7) &&
              test::px(panel.pixels, 9 + 36, y) == test::premul(0xEBFA8BA7);
    EXPECT_EQ(found, c.full) << c.progress << "/" << c.target;
  }
}

}  // namespace
}  // namespace kestrom::overlay
