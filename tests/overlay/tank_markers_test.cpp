/*
 * Exercises draw_tank_markers, which turns a RenderSnapshot into small badge images, along with
 * the helpers for its sizes and damage text. The tests fill a snapshot with roster rows,
 * statistics and reload timers, draw it through Fixture, then check names, box geometry and single
 * pixels. BoxTextRasterizer has a fixed advance per font, so expected widths can be computed, and
 * kNow stands in for the clock. A freshly drawn badge takes the next generation number, which
 * tells it from one taken over.
 */
#include "overlay/views/tank_markers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "overlay/text/box_text.h"
#include "overlay/pixel_probe.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;
using test::premul;
using test::px;

const Instant kNow = Instant{} + 800s;
const OverlayFont kFont{9, false};

RosterRow row(std::string name, std::uint8_t dead = 0, std::uint32_t account = 0) {
  RosterRow r;
  r.name = std::move(name);
  r.dead = dead;
  r.account_id = account;
  return r;
}

// Counts back from kNow, so reloading(2.0, 8.0f) has 6.0 s left at the instant the badges are
// drawn. The cast is needed because a floating-point duration does not convert implicitly to one
// with integer ticks.
ReloadTimer reloading(double ago, float duration) {
  ReloadTimer t;
  t.shot = kNow - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ago));
  t.duration_s = duration;
  return t;
}

struct Fixture {
  BoxTextRasterizer box;
  SideListSettings me;
  // draw_tank_markers advances this in place. It holds the last number handed out, so the first
  // badge of a new Fixture gets 101.
  std::uint64_t generation = 100;
  // Rows made without an account have id 0, so they are not taken for the player.
  Fixture() { me.player_account_id = 5; }
  std::vector<MarkerBadge> draw(const RenderSnapshot& snap, const MarkerSettings& s,
                                const std::vector<MarkerBadge>* previous = nullptr) {
    return draw_tank_markers(snap, me, s, 140, 0x00120C08, kFont, kNow, box, generation, previous);
  }
};

MarkerSettings on() {
  MarkerSettings s;
  s.show_tank_markers = true;
  return s;
}

TEST(TankMarkers, Metrics) {
  struct Case {
    std::uint32_t scale;
    MarkerMetrics want;
  };
  // 50 gives the same sizes as 70, and 200 the same as 160: the sizes level off at both ends.
  for (const Case& c : std::vector<Case>{{50, {12, 2, 3, 2}},
                                         {70, {12, 2, 3, 2}},
                                         {100, {14, 3, 4, 2}},
                                         {130, {18, 4, 5, 3}},
                                         {160, {22, 5, 6, 3}},
                                         {200, {22, 5, 6, 3}}}) {
    const MarkerMetrics m = marker_metrics(c.scale);
    EXPECT_EQ(m.min_height, c.want.min_height) << c.scale;
    EXPECT_EQ(m.gap, c.want.gap) << c.scale;
    EXPECT_EQ(m.margin, c.want.margin) << c.scale;
    EXPECT_EQ(m.accent, c.want.accent) << c.scale;
  }
  EXPECT_EQ(marker_damage_text(999), "999");
  EXPECT_EQ(marker_damage_text(1000), "1.0k");
  EXPECT_EQ(marker_damage_text(1850), "1.9k");
}

TEST(TankMarkers, WhoIsListed) {
  RenderSnapshot snap;
  snap.enemies = {row("Foe"), row("Dead", 1), row("NoStats")};
  snap.allies = {row("Friend"), row("Me", 0, 5), row("Zero")};
  // Dead and Me get full statistics too, so their absence from the results comes from the dead
  // flag and the account id.
  for (const char* n : {"Foe", "Dead", "Friend", "Me"}) snap.player_stats[n] = PlayerStats{51.0, 100, 900};
  snap.player_stats["Zero"] = PlayerStats{51.0, 0, 900};
  snap.player_stats["NoStats"] = std::nullopt;
  struct Case {
    std::string targets;
    std::vector<std::string> want;
  };
  // Names come back in lower case, enemies before allies. The targets word is matched with its
  // case, so "Both" selects nobody, just like an empty one.
  for (const Case& c : std::vector<Case>{{"enemies", {"foe"}},
                                         {"allies", {"friend"}},
                                         {"both", {"foe", "friend"}},
                                         {"Both", {}},
                                         {"", {}}}) {
    Fixture f;
    MarkerSettings s = on();
    s.targets = c.targets;
    std::vector<std::string> got;
    for (const auto& b : f.draw(snap, s)) got.push_back(b.name);
    EXPECT_EQ(got, c.want) << c.targets;
  }
  // Switched off, or nothing to show.
  Fixture f;
  MarkerSettings s = on();
  s.targets = "both";
  s.show_tank_markers = false;
  EXPECT_TRUE(f.draw(snap, s).empty());
  s.show_tank_markers = true;
  s.show_wr = s.show_dmg = s.show_battles = s.show_reload = false;
  EXPECT_TRUE(f.draw(snap, s).empty());
  // Nothing was drawn, so no generation number was used up.
  EXPECT_EQ(f.generation, 100u);
}

TEST(TankMarkers, TwentyBadgesAtMost) {
  RenderSnapshot snap;
  for (int i = 0; i < 25; ++i) {
    snap.enemies.push_back(row("E" + std::to_string(i)));
    snap.player_stats["E" + std::to_string(i)] = PlayerStats{50.0 + i, 100, 1000};
  }
  Fixture f;
  const auto badges = f.draw(snap, on());
  ASSERT_EQ(badges.size(), 20u);
  EXPECT_EQ(badges.back().name, "e19");
  EXPECT_EQ(badges.front().generation, 101u);
  EXPECT_EQ(badges.back().generation, 120u);
}

TEST(TankMarkers, BoxesAndTheirOrder) {
  RenderSnapshot snap;
  snap.enemies = {row("Foe"), row("Rookie")};
  snap.player_stats["Foe"] = PlayerStats{54.3, 2000, 1850};  // "54.3% · 1.9k"
  snap.player_stats["Rookie"] = PlayerStats{50.0, 0, 500};    // 0 battles: no statistics box
  snap.reload_timers["Foe"] = reloading(2.0, 8.0f);          // "6.0s"
  snap.reload_timers["Rookie"] = reloading(1.0, 4.0f);
  const std::int32_t adv = BoxTextRasterizer::advance(kFont);
  // The 12 counts the characters of Foe's text: 5 for the rate, 3 for the dot with its blanks, 4
  // for the damage.
  const std::int32_t stats_w = 12 * adv + 2 + 8;  // segments, strip 2, margins 4 + 4
  const std::int32_t reload_w = std::max(4 * adv + 8, 32);

  struct Case {
    std::string pos;
    std::int32_t stats_x, reload_x;
  };
  // The 3 is the gap between the boxes. "hp_left" puts the reload box first; its upper-case
  // spelling falls back to the order of the others.
  for (const Case& c : std::vector<Case>{{"bottom", 0, stats_w + 3}, {"hp_right", 0, stats_w + 3},
                                         {"hp_left", reload_w + 3, 0}, {"HP_LEFT", 0, stats_w + 3}}) {
    SCOPED_TRACE(c.pos);
    Fixture f;
    MarkerSettings s = on();
    s.show_reload = true;
    s.pos = c.pos;
    const auto badges = f.draw(snap, s);
    ASSERT_EQ(badges.size(), 2u);
    const MarkerBadge& b = badges[0];
    EXPECT_TRUE(b.has_reload);
    EXPECT_EQ(b.width(), stats_w + 3 + reload_w);
    EXPECT_EQ(b.height(), std::max(14, BoxTextRasterizer::line_height(kFont) + 1));
    // Colours are written with red in the lowest byte: 0xF54444EF below is alpha F5, blue 44,
    // green 44, red EF.
    EXPECT_EQ(px(b.pixels, c.stats_x, 0), premul(0xAF423EB4));
    EXPECT_EQ(px(b.pixels, c.stats_x + 1, 5), premul(with_alpha(win_rate_color(54.3), 0xF0)));
    // 2 of 8 s gone: red border, a quarter of the bar.
    EXPECT_EQ(px(b.pixels, c.reload_x, 0), premul(0xF54444EF));
    // The bar keeps 2 pixels free on either side. With reload_w at 32, a quarter is 7 of 28
    // pixels: columns 2 to 8 of the box are filled and column 9 is not.
    const std::int32_t bar = static_cast<std::int32_t>(std::lround((reload_w - 4) * 0.25));
    EXPECT_EQ(px(b.pixels, c.reload_x + 1 + bar, b.height() - 2), premul(0xF54444EF));
    EXPECT_NE(px(b.pixels, c.reload_x + 2 + bar, b.height() - 2), premul(0xF54444EF));
    // The rookie has only the reload box.
    EXPECT_EQ(badges[1].width(), reload_w);
    EXPECT_TRUE(badges[1].has_reload);
  }
  // Without reloads the rookie gets no badge at all; an ally's box border is green.
  Fixture f;
  MarkerSettings s = on();
  s.targets = "both";
  snap.allies = {row("Mate")};
  snap.player_stats["Mate"] = PlayerStats{40.0, 10, 10};
  const auto badges = f.draw(snap, s);
  ASSERT_EQ(badges.size(), 2u);
  EXPECT_EQ(badges[0].name, "foe");
  EXPECT_FALSE(badges[0].has_reload);
  EXPECT_EQ(badges[1].name, "mate");
  EXPECT_EQ(px(badges[1].pixels, 0, 0), premul(0xAF82AF30));
}

TEST(TankMarkers, ReuseOfBadgesWithoutReload) {
  RenderSnapshot snap;
  snap.enemies = {row("Foe"), row("Gunner")};
  snap.player_stats["Foe"] = PlayerStats{54.3, 2000, 1850};
  snap.player_stats["Gunner"] = PlayerStats{60.0, 3000, 2000};
  snap.reload_timers["Gunner"] = reloading(1.0, 5.0f);
  Fixture f;
  MarkerSettings s = on();
  s.show_reload = true;
  const auto first = f.draw(snap, s);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(f.generation, 102u);
  // Only the countdown moved: the plain badge is taken over, the reloading one drawn anew.
  const auto second = f.draw(snap, s, &first);
  ASSERT_EQ(second.size(), 2u);
  // The snapshot and kNow are the same in both draws, so having a reload box is enough for a badge
  // to be drawn again. Foe keeps 101 and uses up no number, so Gunner goes from 102 to 103.
  EXPECT_EQ(second[0].generation, first[0].generation);
  EXPECT_EQ(second[0].pixels.bytes, first[0].pixels.bytes);
  EXPECT_EQ(second[1].generation, 103u);
}

}  // namespace
}  // namespace kestrom::overlay
