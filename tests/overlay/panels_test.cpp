/*
 * Checks the win chance, the balance panel, the voice banner and the network warning against exact
 * numbers. Roster rows and a name-keyed statistics map go through player_weight and win_chance,
 * and draw_balance_panel turns the same data into a bar and a coloured percentage. Drawing uses a
 * fake text rasterizer with a fixed advance, so widths can be worked out by hand and compared with
 * surface sizes, hit regions and single premultiplied pixels. The tests share no state: they build
 * their own rows, snapshots and fakes.
 */
#include "overlay/views/panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fake_text.h"
#include "pixel_probe.h"

namespace kestrom::overlay {
namespace {

using test::premul;
using test::px;

// Text drawn with full coverage lands as the opaque text colour.
std::array<std::uint8_t, 4> opaque(OverlayColor c) { return premul(c | 0xff000000u); }

RosterRow row(std::string name, std::uint8_t dead = 0) {
  RosterRow r;
  r.name = std::move(name);
  r.dead = dead;
  return r;
}

struct Teams {
  std::vector<RosterRow> allies, enemies;
  StatsMap stats;
};

// Allies get an entry in the statistics map and enemies get none, so one pair of teams covers both
// the computed weight and the fallback weight.
Teams seven_v_seven() {
  Teams t;
  for (int i = 0; i < 7; ++i) {
    t.allies.push_back(row("a" + std::to_string(i)));
    t.enemies.push_back(row("e" + std::to_string(i)));
    t.stats["a" + std::to_string(i)] = PlayerStats{60.0, 5000, 2000};
  }
  return t;
}

TEST(OverlayWinChance, WeightsAndTheWorkedExample) {
  const Teams t = seven_v_seven();
  // 1 + (60 - 50) * 0.045 + (2000 / 1500 - 1) * 0.25 = 1 + 0.45 + 0.0833. An enemy missing from
  // the map weighs 0.955, the same as a player with no battles.
  EXPECT_NEAR(player_weight(t.allies[0], t.stats), 1.5333333, 1e-6);
  EXPECT_DOUBLE_EQ(player_weight(t.enemies[0], t.stats), 0.955);
  const WinChance wc = win_chance(t.allies, t.enemies, t.stats);
  ASSERT_TRUE(wc.valid);
  // The sums are 7 * 1.5333 = 10.733 and 7 * 0.955 = 6.685. Their difference over their total is
  // 0.2324, and 100 / (1 + exp(-3.2 * 0.2324)) = 67.78.
  EXPECT_NEAR(wc.chance, 67.78, 0.005);

  struct Case {
    PlayerStats stats;
    double want;
  };
  // Damage 0 adds no damage term, so the first two rows show the win rate alone. At 50 % the win
  // rate adds nothing, which leaves the damage alone: 600 / 1500 = 0.4 and 3300 / 1500 = 2.2.
  const std::vector<Case> cases{
      {{80.0, 10, 0}, 1.0 + 25 * 0.045},                         // 80 counts as 75
      {{20.0, 10, 0}, 1.0 - 15 * 0.045},                         // 20 counts as 35
      {{50.0, 10, 300}, 1.0 + (0.4 - 1.0) * 0.25},               // 300 counts as 600
      {{50.0, 10, 5000}, 1.0 + (2.2 - 1.0) * 0.25},              // 5000 counts as 3300
      {{75.0, 10, 9000}, 1.0 + 25 * 0.045 + 1.2 * 0.25},         // 2.425 clamped below
      {{99.0, 0, 9000}, 0.955},                                  // no battles
  };
  for (const Case& c : cases) {
    StatsMap m{{"p", c.stats}};
    // want holds the raw sum and the limits 0.45..2.2 are applied here: 1 + 1.125 + 0.3 = 2.425
    // must come out as 2.2.
    EXPECT_NEAR(player_weight(row("p"), m), std::clamp(c.want, 0.45, 2.2), 1e-12) << c.stats.win_rate;
  }
}

TEST(OverlayWinChance, DestroyedSides) {
  Teams t = seven_v_seven();
  // A wholly destroyed side gives a fixed 99 or 1, outside the 3..97 of live teams. With both
  // sides destroyed, or with no rows, there is no valid chance.
  for (auto& e : t.enemies) e.dead = 1;
  EXPECT_EQ(win_chance(t.allies, t.enemies, t.stats).chance, 99.0);
  t = seven_v_seven();
  for (auto& a : t.allies) a.dead = 1;
  EXPECT_EQ(win_chance(t.allies, t.enemies, t.stats).chance, 1.0);
  for (auto& e : t.enemies) e.dead = 1;
  EXPECT_FALSE(win_chance(t.allies, t.enemies, t.stats).valid);
  EXPECT_FALSE(win_chance({}, {}, t.stats).valid);
  EXPECT_EQ(collect_alive_rows(t.enemies).size(), 0u);
  // The most lopsided live teams (heaviest against lightest) stay inside 3..97.
  Teams big = seven_v_seven();
  for (auto& [name, st] : big.stats) st = PlayerStats{75, 100, 9000};
  for (auto& e : big.enemies) big.stats[e.name] = PlayerStats{20, 100, 1};
  // Seven allies at 2.2 against one enemy at 0.45: (15.4 - 0.45) / 15.85 = 0.943, or about 95.3 %.
  // Even a ratio of 1 would give about 96.1, so the curve itself stays below 97.
  const double top = win_chance(big.allies, std::span(big.enemies).first(1), big.stats).chance;
  EXPECT_GT(top, 90.0);
  EXPECT_LT(top, 97.0);
}

TEST(OverlayBalance, BarParts) {
  struct Case {
    std::int32_t w, h;
    double chance;
    std::int32_t green;  // -1 = nothing drawn
  };
  // Width 5 or height 1 is too small to draw. The green part is held within 2..w - 2, so chance 0
  // still shows 2 green pixels, while 100 and 150 leave 2 red ones.
  const std::vector<Case> cases{{5, 5, 50, -1}, {20, 1, 50, -1}, {100, 5, 50, 50}, {100, 5, 0, 2},
                                {100, 5, 100, 98}, {100, 5, 150, 98}, {6, 2, 50, 3}};
  for (const Case& c : cases) {
    PixelBuffer b(110, 10);
    draw_balance_bar(b.surface(), 0, 2, c.w, c.h, c.chance);
    if (c.green < 0) {
      EXPECT_EQ(b.bytes, std::vector<std::uint8_t>(b.bytes.size(), 0));
      continue;
    }
    EXPECT_EQ(px(b, c.green - 1, 2), premul(0xEB99D334)) << c.w << " " << c.chance;
    // At 50 % the first red pixel would lie in column w / 2, which belongs to the marker, so red
    // is checked for the other chances.
    if (c.green != c.w / 2) {
      EXPECT_EQ(px(b, c.green, 2), premul(0xE17171F8));
    }
    EXPECT_EQ(px(b, c.w / 2, 1), premul(0xAAF9F5F1)) << "marker pokes out one row";
  }
}

TEST(OverlayBalance, PanelChanceColoursAndPlacement) {
  test::FixedTextRasterizer fake(6, 14, 255);  // "68%" 18 pixels wide
  const Teams t = seven_v_seven();
  RenderSnapshot snap;
  snap.allies = t.allies;
  snap.enemies = t.enemies;
  snap.player_stats = t.stats;
  // The two -1 fractions ask for the default place, centred and 42 pixels down; the false after
  // them means no edit mode.
  auto panel = draw_balance_panel(snap, 1920, 1080, 140, {8, 12, 18}, -1, -1, false, {}, fake);
  ASSERT_TRUE(panel);
  // L = round(105.6) = 106; PW = 18 + 106 + 18 + 28 = 170; PH = 14 + 8.
  EXPECT_EQ(panel->width(), 170);
  EXPECT_EQ(panel->height(), 22);
  EXPECT_EQ(panel->x, (1920 - 170) / 2);
  EXPECT_EQ(panel->y, 42);
  EXPECT_EQ(px(panel->pixels, 8, 4), opaque(0xFF80DE4A)) << "68 % is green";

  struct Place {
    float fx, fy;
    std::int32_t x, y;
  };
  // A fraction f in 0..1 puts the panel at f * (screen - panel): 0.5 * (1080 - 22) = 529. An
  // out-of-range 1.5 discards both fractions, so y is the default 42 although its own 0.5 is
  // valid.
  for (const Place& p : std::vector<Place>{{0, 0, 0, 0}, {1, 1, 1750, 1058}, {1.5f, 0.5f, 875, 42}, {0.5f, 0.5f, 875, 529}}) {
    auto placed = draw_balance_panel(snap, 1920, 1080, 140, {}, p.fx, p.fy, false, {}, fake);
    EXPECT_EQ(placed->x, p.x) << p.fx;
    EXPECT_EQ(placed->y, p.y) << p.fy;
  }
  // No chance: absent, unless in edit mode (54 %).
  RenderSnapshot empty;
  EXPECT_FALSE(draw_balance_panel(empty, 1920, 1080, 140, {}, -1, -1, false, {}, fake));
  auto edit = draw_balance_panel(empty, 1920, 1080, 140, {}, -1, -1, true, {}, fake);
  ASSERT_TRUE(edit);
  EXPECT_EQ(px(edit->pixels, 0, 0), premul(0xEB24BFFB));
  EXPECT_EQ(px(edit->pixels, 3, 11 - 3), premul(0xEB24BFFB)) << "grip";
  EXPECT_EQ(px(edit->pixels, 8, 4), opaque(0xFFFCD37D)) << "54 is above 45";
}

TEST(OverlayBalance, ColourThresholdsUseTheUnroundedChance) {
  // Chances of exactly 45.0 / 45.1 / 55.0: one live ally against enemies tuned by weight is
  // awkward, so the colour rule is checked through the panel with stand-in statistics.
  test::FixedTextRasterizer fake(6, 14, 255);
  // Runs the win-chance formula backwards to find the ally's win rate for a wanted chance. This
  // holds while the rate stays in 35..75 and the weight in 0.45..2.2: a target of 45.1 needs a
  // weight of 0.884, or a rate of about 47.4.
  auto colour_for = [&](double target) {
    // Solve S1 for a given chance with one enemy of weight 1: c = 100 / (1 + exp(-3.2 (S1 - 1) / (S1 + 1))).
    const double k = std::log(100.0 / target - 1.0) / -3.2;  // (S1 - 1) / (S1 + 1)
    const double s1 = (1 + k) / (1 - k);
    // Weight s1 from the win rate alone: (wr - 50) * 0.045 + 1.
    const double wr = (s1 - 1) / 0.045 + 50;
    RenderSnapshot snap;
    snap.allies = {row("a")};
    snap.enemies = {row("e")};
    snap.player_stats["a"] = PlayerStats{wr, 10, 0};
    snap.player_stats["e"] = PlayerStats{50, 10, 0};
    auto panel = draw_balance_panel(snap, 1920, 1080, 140, {}, -1, -1, false, {}, fake);
    return px(panel->pixels, 8, 4);
  };
  EXPECT_EQ(colour_for(44.999), opaque(0x003C92FB));
  EXPECT_EQ(colour_for(45.1), opaque(0xFFFCD37D));
  EXPECT_EQ(colour_for(55.001), opaque(0xFF80DE4A));
}

TEST(OverlayBanner, SizesRegionsAndPlacement) {
  test::FixedTextRasterizer fake(6, 14);
  VoiceBannerContent c;
  c.kind = BannerKind::invitation;
  c.invitation_id = 77;
  c.invitation = "Join squad voice?";  // 17 chars = 102 px
  WidgetSurface inv = draw_voice_banner(c, 1920, 1080, -1, -1, {}, {}, fake);
  // Wc = max(102 + 21 + 58, 196) = 196; Hc = 34 + 5.
  EXPECT_EQ(inv.width(), 196);
  EXPECT_EQ(inv.height(), 39);
  EXPECT_EQ(inv.x, 1920 - 196 - 14);
  EXPECT_EQ(inv.y, 1080 - 39 - 41);
  ASSERT_EQ(inv.regions.size(), 2u);
  // Hit boxes count from the banner's own corner, not the screen's: accept spans x 139..161 and
  // decline 165..187, both in rows 7..27. Both carry the invitation id 77.
  EXPECT_EQ(inv.regions[0], (HitRegion{kRegionAccept, 0, 77, 0, 196 - 57, 7, 196 - 35, 27}));
  EXPECT_EQ(inv.regions[1], (HitRegion{kRegionDecline, 0, 77, 0, 196 - 31, 7, 196 - 9, 27}));
  EXPECT_EQ(px(inv.pixels, 2, 5), premul(0xFA24BFFB)) << "invitation accent";

  VoiceBannerContent room;
  room.room_title = "Platoon 4";
  room.in_room = 1;
  room.speakers = "Alpha, Beta";
  room.mic_muted = 1;
  WidgetSurface r = draw_voice_banner(room, 1920, 1080, 0, 1, {}, {}, fake);
  // Wc = max(196, 54 + 21 + 86); Hc = 14 + 20 + 5 + 15.
  EXPECT_EQ(r.width(), 196);
  EXPECT_EQ(r.height(), 54);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 1080 - 54);
  ASSERT_EQ(r.regions.size(), 3u);
  EXPECT_EQ(r.regions[0].kind, kRegionMicrophone);
  EXPECT_EQ(r.regions[1].kind, kRegionSound);
  EXPECT_EQ(r.regions[2].kind, kRegionLeave);
  EXPECT_EQ(r.regions[2].x0, 196 - 31);
  EXPECT_EQ(r.regions[0].y0, 7);
  EXPECT_EQ(px(r.pixels, 2, 5), premul(0xF57171F8)) << "muted accent";
  // The microphone is the leftmost button, 52 pixels left of the leave button at 196 - 31.
  EXPECT_EQ(px(r.pixels, 196 - 83, 7), premul(0xF07171F8)) << "muted microphone button";

  VoiceBannerContent hint;
  hint.can_join = 1;
  hint.hint = "Press V to join";
  WidgetSurface h = draw_voice_banner(hint, 1920, 1080, -1, -1, {}, {}, fake);
  ASSERT_EQ(h.regions.size(), 1u);
  // The hint is a single click area that is at least 118 pixels wide, however short its text.
  EXPECT_EQ(h.regions[0], (HitRegion{kRegionJoinHint, 0, 0, 0, 12, 7, std::max(h.width() - 21, 118) + 12, 27}));
  EXPECT_EQ(h.height(), 34);

  // The free room is negative here (100 - 300), and the position stops at 0.
  EXPECT_EQ(voice_banner_position(100, 100, 300, 300, 0.5f, 0.5f), (Point{0, 0}));
  EXPECT_EQ(voice_banner_position(1920, 1080, 200, 40, 1.0f, 0.0f), (Point{1720, 0}));
}

TEST(OverlayWarning, SizeClipAndPlacement) {
  test::FixedTextRasterizer fake(6, 14);
  const std::string text = "Network issues - overlay may work unstably";  // 42 chars = 252 px
  WidgetSurface w = draw_network_warning(1920, 1080, {}, text, fake);
  EXPECT_EQ(w.width(), 280);
  EXPECT_EQ(w.height(), 26);
  EXPECT_EQ(w.x, 14);
  EXPECT_EQ(w.y, 10);
  EXPECT_EQ(px(w.pixels, 0, 0), premul(0xB924BFFB));
  // Longer than the screen: clipped to the available width - 24.
  WidgetSurface narrow = draw_network_warning(200, 20, {}, text, fake);
  // 200 - 24 = 176. A 26-pixel warning does not fit into 20 rows, so y ends at 0 instead of 10.
  EXPECT_EQ(narrow.width(), 176);
  EXPECT_EQ(narrow.height(), 26);
  EXPECT_EQ(narrow.x, 14);
  EXPECT_EQ(narrow.y, 0);
  WidgetSurface tiny = draw_network_warning(50, 50, {}, "x", fake);
  // The least width of 160 wins over the 50 - 24 = 26 that the screen leaves.
  EXPECT_EQ(tiny.width(), 160);
  EXPECT_EQ(tiny.x, 0);
}

TEST(OverlayWarning, PlaceClearOfThePanels) {
  struct Case {
    const char* what;
    std::vector<PanelRect> avoid;
    Point want;
  };
  // A 300 x 26 warning in 1280 x 720; its own place is (14, 10).
  const std::vector<Case> cases{
      {"nothing to avoid", {}, {14, 10}},
      {"a panel elsewhere", {{500, 300, 100, 100}}, {14, 10}},
      {"a list in the corner: the centre at the top", {{0, 0, 200, 400}}, {490, 10}},
      {"a wide table at the top: below it", {{200, 0, 880, 230}}, {14, 230}},
      {"the top row taken: the first free row", {{0, 0, 1280, 41}}, {14, 42}},
      {"touching edges do not cover", {{314, 0, 100, 100}}, {14, 10}},
      {"no free place: its own place", {{0, 0, 1280, 720}}, {14, 10}},
  };
  // The order of choice is own place, top centre, then lower rows at x = 14. The wide table spans
  // 200..1080 and so blocks both top places (14..314 and 490..790). A panel ending at 41 gives 42,
  // not 41, so the search does not stop at each row.
  for (const Case& c : cases) {
    EXPECT_EQ(place_network_warning(300, 26, 1280, 720, c.avoid), c.want) << c.what;
  }
}

}  // namespace
}  // namespace kestrom::overlay
