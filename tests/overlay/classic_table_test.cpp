#include "overlay/classic_table.h"

#include <gtest/gtest.h>

#include "overlay/box_text.h"
#include "emoji_render/emoji_render.h"
#include "overlay/pixel_probe.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

const Instant kNow = Instant{} + 900s;

RenderSnapshot teams(std::size_t allies, std::size_t enemies) {
  RenderSnapshot snap;
  for (std::size_t i = 0; i < std::max(allies, enemies); ++i) {
    RosterRow r;
    r.vehicle_id = static_cast<std::int32_t>(i);
    r.name = r.nickname = "a" + std::to_string(i);
    if (i < allies) snap.allies.push_back(r);
    r.name = r.nickname = "e" + std::to_string(i);
    if (i < enemies) snap.enemies.push_back(r);
  }
  return snap;
}

ClassicStyle style(std::int32_t sw, std::int32_t sh) {
  ClassicStyle st;
  st.fonts[0] = {11, true};
  st.fonts[1] = {9, true};
  st.fonts[2] = {9, false};
  st.fonts[3] = {8, false};
  st.fonts[4] = {7, false};
  st.font_size = 9;
  st.screen_w = sw;
  st.screen_h = sh;
  return st;
}

TEST(ClassicTable, SizeAndPosition) {
  struct Case {
    std::string what;
    std::size_t allies, enemies;
    std::uint32_t scale;
    bool tank_name;
    std::int32_t sw, sh;
    float xo, yo;
    std::int32_t x, y, w, h;
  };
  const std::vector<Case> cases = {
      {"7 a side", 7, 5, 100, true, 1920, 1080, 0, 0, 570, 0, 780, 226},
      {"9 players", 3, 9, 100, true, 1920, 1080, 0, 0, 570, 0, 780, 52 + 174 * 9 / 7},
      {"12 players: 10 rows", 12, 12, 100, true, 1920, 1080, 0, 0, 570, 0, 780, 52 + 174 * 10 / 7},
      {"no vehicle column", 7, 7, 100, false, 1920, 1080, 0, 0, 660, 0, 600, 226},
      {"scale 50 is 65", 7, 7, 50, true, 1920, 1080, 0, 0, 706, 0, 507, 146},
      {"scale 250 is 180", 7, 7, 250, true, 1920, 1080, 0, 0, 258, 0, 1404, 406},
      {"narrow screen", 7, 7, 100, true, 600, 400, 0, 0, 4, 0, 592, 226},
      {"tiny screen", 7, 7, 100, true, 200, 100, 0, 0, 0, 0, 240, 160},
      {"offsets clamped", 7, 7, 100, true, 1920, 1080, -5000, 5000, 0, 1080 - 226, 780, 226},
      {"offsets", 7, 7, 100, true, 1920, 1080, 30.7f, 12.9f, 600, 12, 780, 226},
  };
  BoxTextRasterizer box;
  EmojiImageCache emoji;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClassicTableSettings s;
    s.overlay_scale = c.scale;
    s.lists.show_tank_name = c.tank_name;
    s.overlay_x_offset = c.xo;
    s.overlay_y_offset = c.yo;
    const auto t = draw_classic_table(teams(c.allies, c.enemies), s, style(c.sw, c.sh), kNow, box, emoji);
    EXPECT_EQ(t.x, c.x);
    EXPECT_EQ(t.y, c.y);
    EXPECT_EQ(t.width(), c.w);
    EXPECT_EQ(t.height(), c.h);
    EXPECT_EQ(test::px(t.pixels, 0, 0), test::premul(0x18FFFFFF));
  }
}

TEST(ClassicTable, VoiceBadgeRegions) {
  RenderSnapshot snap = teams(6, 6);
  snap.allies[0].account_id = 11;
  snap.voice_speaking_ids[11] = {501, 1};      // speaking
  snap.voice_speaking_names["a1"] = {502, 3};  // a voice user
  snap.voice_speaking_names["a2"] = {0, 4};    // no user id: no region
  snap.voice_speaking_names["a3"] = {503, 7};  // a state without a user
  snap.voice_speaking_names["e0"] = {504, 1};  // enemies have no badges
  BoxTextRasterizer box;
  EmojiImageCache emoji;
  const auto t = draw_classic_table(snap, {}, style(1920, 1080), kNow, box, emoji);
  const std::int32_t rh = (226 - 52) / 7;
  ASSERT_EQ(t.regions.size(), 3u);
  EXPECT_EQ(t.regions[0], (HitRegion{6, 501, 0, 0, 14, 44 + 0 * rh - 1, 34, 44 + 20 - 1}));
  EXPECT_EQ(t.regions[1].kind, 7);
  EXPECT_EQ(t.regions[1].user_id, 502u);
  EXPECT_EQ(t.regions[1].y0, 44 + rh - 1);
  EXPECT_EQ(t.regions[2].kind, 0);
  EXPECT_EQ(t.regions[2].y0, 44 + 3 * rh - 1);
  // Without any voice state no badge column is reserved and nothing is clickable.
  EXPECT_TRUE(draw_classic_table(teams(6, 6), {}, style(1920, 1080), kNow, box, emoji).regions.empty());
}

TEST(ClassicTable, RowHighlights) {
  BoxTextRasterizer box;
  EmojiImageCache emoji;
  ClassicStyle st = style(1920, 1080);
  st.own = {255, 213, 79};
  const std::int32_t rh = (226 - 52) / 7;
  struct Case {
    std::string what;
    std::string target;
    bool target_dead;
    std::optional<OverlayColor> ally_border;  // of row 1 (the target row), none = no box
    std::optional<OverlayColor> own_border;   // of row 0 (the own player)
  };
  const std::vector<Case> cases = {
      {"live target", "a1", false, 0xF050FF37, rgba(255, 213, 79, 0xA5)},
      {"destroyed target", "a1", true, std::nullopt, rgba(255, 213, 79, 0xA5)},
      {"own player aimed at", "a0", false, std::nullopt, 0xF050FF37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSnapshot snap = teams(3, 3);
    snap.allies[0].account_id = 9;
    snap.allies[1].dead = c.target_dead ? 1 : 0;
    snap.crosshair_target = c.target;
    ClassicTableSettings s;
    s.lists.player_account_id = 9;
    const auto t = draw_classic_table(snap, s, st, kNow, box, emoji);
    const auto at_row = [&](int i) { return test::px(t.pixels, 8, 44 + i * rh - 2); };
    if (c.ally_border)
      EXPECT_EQ(at_row(1), test::premul(*c.ally_border));
    else
      EXPECT_NE(at_row(1), test::premul(0xF050FF37));
    ASSERT_TRUE(c.own_border);
    EXPECT_EQ(at_row(0), test::premul(*c.own_border));
  }
  // The enemy side marks its target in red.
  RenderSnapshot snap = teams(3, 3);
  snap.crosshair_target = "e2";
  const auto t = draw_classic_table(snap, {}, st, kNow, box, emoji);
  EXPECT_EQ(test::px(t.pixels, 390 + 8, 44 + 2 * rh - 2), test::premul(0xF03737FF));
}

TEST(ClassicTable, LampColumnAndClipBadges) {
  BoxTextRasterizer box;
  EmojiImageCache emoji;
  const std::int32_t rh = (226 - 52) / 7, clip_y = 44 + (rh - 4 - 18) / 2;
  const OverlayColor badge_border = 0xE13C92FB;
  struct Case {
    std::string what;
    std::optional<SixthSenseEntry::Mark> mark;
    bool marked_dead;  // the entry belongs to a destroyed ally
    bool timer;
    std::uint8_t clip;
    std::optional<std::int32_t> badge_x;
  };
  const std::vector<Case> cases = {
      {"no lamps", std::nullopt, false, true, 3, 360},
      {"a spotted ally reserves the lamp column", SixthSenseEntry::Mark::spotted, false, true, 3, 360 - 23 - 4},
      {"a destroyed ally's lamp reserves nothing", SixthSenseEntry::Mark::spotted, true, true, 3, 360},
      {"no mark, timer on: grey lamp", SixthSenseEntry::Mark::other, false, true, 3, 333},
      {"no mark, timer off: nothing", SixthSenseEntry::Mark::other, false, false, 3, 360},
      {"a clip of 2", std::nullopt, false, true, 2, 360},
      {"a clip of 1 draws no badge", std::nullopt, false, true, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSnapshot snap = teams(3, 3);
    snap.allies[0].clip = c.clip;
    snap.allies[0].vehicle_name = "It08_Progetto_M40_mod65";  // a three-shell gun in the table
    snap.allies[2].dead = c.marked_dead ? 1 : 0;
    if (c.mark) snap.ally_sixth_sense[c.marked_dead ? "a2" : "a1"] = {kNow - 1s, *c.mark};
    ClassicTableSettings s;
    s.lists.show_clip_indicator = true;
    s.lists.ally_sixth_sense_timer = c.timer;
    const auto t = draw_classic_table(snap, s, style(1920, 1080), kNow, box, emoji);
    for (std::int32_t x : {333, 360}) {
      const bool want = c.badge_x && *c.badge_x == x;
      EXPECT_EQ(test::px(t.pixels, x, clip_y) == test::premul(badge_border), want) << x;
    }
  }
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

// The table's emoji column draws a listed enemy clan's emoji with the system's colour font.
TEST(ClassicTable, AListedEnemyClanShowsItsColourEmoji) {
  if (!emoji_render::emoji_renderer_available()) GTEST_SKIP() << "no colour emoji font on this system";
  BoxTextRasterizer box;
  EmojiImageCache emoji(system_emoji_renderer());
  auto orange_pixels = [&](bool listed) {
    RenderSnapshot snap = teams(7, 7);
    snap.enemies[2].clan_tag = "[blu]";
    ClassicTableSettings s;
    if (listed) s.lists.enemy_clans = {{"BLU", "Blue Legion", 7001, "\U0001F525"}};
    const auto t = draw_classic_table(snap, s, style(1920, 1080), kNow, box, emoji);
    int orange = 0;
    const auto& px = t.pixels.bytes;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
      const int b = px[i], g = px[i + 1], r = px[i + 2];
      if (r > 200 && g > 60 && g < 200 && b < 90) ++orange;
    }
    return orange;
  };
  EXPECT_GT(orange_pixels(true), 40);
  EXPECT_EQ(orange_pixels(false), 0);
}

}  // namespace
}  // namespace kestrom::overlay
