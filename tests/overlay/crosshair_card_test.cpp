/*
 * Checks the card drawn beside the crosshair for the player aimed at: its text, who gets one, its
 * size and place, and the reload box to its right. The drawing tests take the roster from
 * battle(), point crosshair_target at a name and draw at the fixed time kNow, so no real clock or
 * window is involved. Text is measured with the box rasterizer, whose advance and line height let
 * the tests compute the expected sizes. Sides, reload states and progress are then read back from
 * single pixels, compared as premultiplied colours.
 */
#include "overlay/views/crosshair_card.h"

#include <gtest/gtest.h>

#include <cmath>

#include "overlay/text/box_text.h"
#include "overlay/pixel_probe.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;
using test::premul;
using test::px;

// A fixed time makes the age of each shot exact, and 500 s past the clock's epoch leaves room to
// place shots before it.
const Instant kNow = Instant{} + 500s;

RosterRow row(std::string name, std::uint8_t dead = 0) {
  RosterRow r;
  r.name = std::move(name);
  r.nickname = r.name;
  r.dead = dead;
  return r;
}

// "Twin" stands on both sides so that the order of the lookup shows. "Me" has to stay third among
// the allies, because WhoGetsACard reaches that row by index to mark the own player as dead.
RenderSnapshot battle() {
  RenderSnapshot snap;
  snap.allies = {row("Friend"), row("Twin"), row("Me")};
  snap.allies[2].account_id = 7;
  snap.enemies = {row("Foe"), row("Twin"), row("Corpse", 1)};
  snap.player_stats["Foe"] = PlayerStats{52.344, 1500, 1834};
  snap.player_stats["Twin"] = PlayerStats{61.0, 0, 900};  // no battles: dashes
  return snap;
}

CardStyle style_1080(TextRasterizer&) {
  CardStyle st;
  st.font = {12, true};
  st.screen_w = 1920;
  st.screen_h = 1080;
  st.bg_alpha = 140;
  st.bg_r = 8, st.bg_g = 12, st.bg_b = 18;
  return st;
}

std::string joined(const std::vector<TextRun>& runs) {
  std::string s;
  for (const auto& r : runs) s += r.text;
  return s;
}

TEST(CrosshairCard, RunTexts) {
  struct Case {
    std::optional<PlayerStats> stats;
    std::optional<std::uint8_t> clip;
    std::string want;
  };
  // Win rates are rounded to two decimals (52.344 to 52.34, 52.346 to 52.35), and battles from
  // 1000 up to whole thousands (1500 to 2k, 12400 to 12k), while 999 is printed as it is. The
  // bullet literals are split before the digit because a hex escape takes in every hex digit after
  // it, so "\xA24" would be read as one escape.
  const std::vector<Case> cases = {
      {PlayerStats{52.344, 999, 1834}, std::nullopt, "[52.34%, 1834, 999]"},
      {PlayerStats{52.346, 1500, 0}, 4, "[52.35%, 0, 2k \xE2\x80\xA2" "4]"},
      {PlayerStats{70, 12400, 3000}, std::nullopt, "[70.00%, 3000, 12k]"},
      {std::nullopt, 3, "[--.--%, --, -- \xE2\x80\xA2" "3]"},
  };
  for (const Case& c : cases) {
    const auto runs = card_runs(c.stats ? &*c.stats : nullptr, c.clip);
    EXPECT_EQ(joined(runs), c.want);
    // Run 1 carries the win-rate colour. Without stats there is no rate to grade, so a fixed
    // colour is expected.
    EXPECT_EQ(runs[1].color, c.stats ? win_rate_color(c.stats->win_rate) : 0x00A2998Eu);
  }
}

TEST(CrosshairCard, WhoGetsACard) {
  BoxTextRasterizer box;
  SideListSettings me;
  me.player_account_id = 7;
  struct Case {
    std::optional<std::string> target;
    std::string targets;
    bool me_dead;
    std::optional<bool> enemy;  // none = no card
  };
  const std::vector<Case> cases = {
      {"Foe", "both", false, true},
      {"Friend", "both", false, false},
      {"Friend", "enemies", false, std::nullopt},
      {"Foe", "allies", false, std::nullopt},
      {"Twin", "both", false, true},     // found among the enemies first
      {"Twin", "allies", false, false},
      {"Twin", "Allies", false, true},   // not "allies": both sides
      {"Corpse", "both", false, std::nullopt},
      {"foe", "both", false, std::nullopt},
      {"", "both", false, std::nullopt},
      {std::nullopt, "both", false, std::nullopt},
      {"Foe", "both", true, std::nullopt},  // the own player is destroyed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.value_or("<none>") + " / " + c.targets);
    // Each case gets a fresh snapshot, so a dead own player in one row cannot affect the next.
    RenderSnapshot snap = battle();
    snap.crosshair_target = c.target;
    snap.allies[2].dead = c.me_dead ? 1 : 0;
    CrosshairCardSettings settings;
    settings.targets = c.targets;
    const auto card = draw_crosshair_card(snap, me, settings, style_1080(box), kNow, box, nullptr);
    // This has to be an ASSERT: the lines below dereference both optionals, which is valid only
    // when they agree.
    ASSERT_EQ(card.has_value(), c.enemy.has_value());
    if (!card) continue;
    // The border's top-left pixel tells the side.
    EXPECT_EQ(px(card->pixels, 0, 0), premul(*c.enemy ? 0xE14646FFu : 0xE16EFF37u));
  }
}

TEST(CrosshairCard, SizeScaleAndPosition) {
  BoxTextRasterizer box;
  RenderSnapshot snap = battle();
  snap.crosshair_target = "Foe";
  const CardStyle st = style_1080(box);
  auto draw = [&](std::uint32_t scale) {
    CrosshairCardSettings settings;
    settings.scale = scale;
    // Dereferencing relies on the default settings giving the enemy "Foe" a card.
    return *draw_crosshair_card(snap, {}, settings, st, kNow, box, nullptr);
  };
  const auto c100 = draw(100);
  // "[52.34%, 1834, 2k]" is 18 characters; margins 8 and 4.
  const std::int32_t adv = BoxTextRasterizer::advance(st.font), lh = BoxTextRasterizer::line_height(st.font);
  EXPECT_EQ(c100.width(), std::max(18 * adv + 16, 88));
  EXPECT_EQ(c100.height(), std::max(lh + 8, 22));
  // The screen centre is 960, 540, so the card starts 38 pixels to its right and ends 28 above it.
  // On the 400 pixel wide screen below the horizontal offset is only 22, so it depends on the
  // screen size.
  EXPECT_EQ(c100.x, 998);
  EXPECT_EQ(c100.y + c100.height(), 512);
  // Identical bytes show that the scale is clamped to 70..200.
  EXPECT_EQ(draw(50).pixels.bytes, draw(70).pixels.bytes);
  EXPECT_EQ(draw(250).pixels.bytes, draw(200).pixels.bytes);
  // Without this check the two clamp comparisons would also pass if the scale were ignored
  // altogether.
  EXPECT_NE(draw(200).width(), c100.width());
  // Near the top of a tiny screen the card stays 4 pixels down.
  CardStyle small = st;
  small.screen_w = 400;
  small.screen_h = 60;
  CrosshairCardSettings settings;
  const auto tiny = *draw_crosshair_card(snap, {}, settings, small, kNow, box, nullptr);
  EXPECT_EQ(tiny.x, 200 + 22);
  EXPECT_EQ(tiny.y, 4);
}

TEST(CrosshairCard, ReloadBox) {
  BoxTextRasterizer box;
  RenderSnapshot snap = battle();
  snap.crosshair_target = "Foe";
  const CardStyle st = style_1080(box);
  CrosshairCardSettings settings;
  settings.show_reload = true;
  // Drawn before any timer exists. Its width is the reference for "no box" and gives the left edge
  // of the box in the cases below.
  const auto plain = *draw_crosshair_card(snap, {}, settings, st, kNow, box, nullptr);

  struct Case {
    std::string what;
    double ago;
    float duration;
    bool within_clip;
    bool drawn;
    OverlayColor color;
    std::int32_t bar;  // filled length of the progress line
  };
  const std::vector<Case> cases = {
      {"just fired", 1.0, 10.0f, false, true, 0xF54444EF, 0},
      {"half way", 5.0, 10.0f, false, true, 0xF50B9EF5, 0},
      {"nearly", 9.0, 10.0f, false, true, 0xF535E6A3, 0},
      {"between shells", 1.0, 10.0f, true, true, 0xF5F8BD38, 0},
      {"loaded", 10.0, 10.0f, false, false, 0, 0},
      {"future shot", -5.0, 10.0f, false, true, 0xF54444EF, 1},  // nothing elapsed: the bar's least length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReloadTimer t;
    // A negative age puts the shot after kNow, which stands for a timer that has not begun to run.
    t.shot = kNow - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.ago));
    t.duration_s = c.duration;
    t.within_clip = c.within_clip;
    t.clip_size = c.within_clip ? 3 : 1;
    t.shot_number = 1;
    snap.reload_timers["Foe"] = t;
    const auto card = *draw_crosshair_card(snap, {}, settings, st, kNow, box, nullptr);
    if (!c.drawn) {
      EXPECT_EQ(card.width(), plain.width());
      continue;
    }
    // The box begins after a gap of 5 pixels. Its border has the state's colour with alpha 0xEB,
    // while the progress line keeps the colour's own alpha.
    const std::int32_t x0 = plain.width() + 5;
    ASSERT_GT(card.width(), x0 + 16);
    EXPECT_EQ(px(card.pixels, x0, 0), premul(with_alpha(c.color, 0xEB)));
    // The progress line leaves 2 pixels free at both ends of the box.
    const std::int32_t length = card.width() - 2 - (x0 + 2);
    if (c.bar > 0) {
      EXPECT_EQ(px(card.pixels, x0 + 2, card.height() - 2), premul(c.color));
      EXPECT_NE(px(card.pixels, x0 + 3, card.height() - 2), premul(c.color));
    }
    // The bar's end follows the progress.
    const float progress = c.ago <= 0 ? 0.0f : static_cast<float>(c.ago) / c.duration;
    // f is the filled length, at least one pixel. With a length of 40 and 9 s of 10 gone, f is 36:
    // the last filled pixel is x0 + 37, and x0 + 38 must differ.
    const std::int32_t f = std::max(1, static_cast<std::int32_t>(std::round(progress * length)));
    EXPECT_EQ(px(card.pixels, x0 + 1 + f, card.height() - 2), premul(c.color));
    if (f < length) {
      EXPECT_NE(px(card.pixels, x0 + 2 + f, card.height() - 2), premul(c.color));
    }
  }
  // Allies and switched-off reloads get no box.
  snap.crosshair_target = "Friend";
  snap.reload_timers["Friend"] = snap.reload_timers["Foe"];
  // A shot fired just now is certainly still reloading, so a missing box can only come from the
  // target being an ally.
  snap.reload_timers["Friend"].shot = kNow;
  EXPECT_EQ(draw_crosshair_card(snap, {}, settings, st, kNow, box, nullptr)->width(),
            draw_crosshair_card(snap, {}, {}, st, kNow, box, nullptr)->width());
  snap.crosshair_target = "Foe";
  snap.reload_timers["Foe"].shot = kNow;
  EXPECT_EQ(draw_crosshair_card(snap, {}, {}, st, kNow, box, nullptr)->width(), plain.width());
}

}  // namespace
}  // namespace kestrom::overlay
