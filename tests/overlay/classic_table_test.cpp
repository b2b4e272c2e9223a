/*
 * Draws the classic team table from hand-made snapshots and checks its size and position, single
 * pixels, clickable regions and the texts it places. The first tests draw without a cache and look
 * at known coordinates in the picture. Later ones pass a ClassicTableCache, count how many rows
 * and headers a change draws again, and compare the bytes with a fresh uncached draw of the same
 * input. Most coordinates come from the unscaled layout of 780 by 226 pixels, so a change to that
 * layout moves the numbers in many tests at once.
 */
#include "overlay/views/classic_table.h"

#include <gtest/gtest.h>

#include "common/text/emoji_text.h"
#include "common/text/text.h"
#include "overlay/text/box_text.h"
#include "fake_text.h"
#include "emoji_render/emoji_render.h"
#include "overlay/pixel_probe.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

// A fixed time well after the zero instant, so marks and shots can be placed a few seconds earlier
// without going below it.
const Instant kNow = Instant{} + 900s;

// Builds rows a0, a1, ... and e0, e1, ... with equal name and nickname. The loop runs to the
// larger team, and one row object serves both sides: push_back stores a copy, so renaming it for
// the enemy leaves the ally alone. Ally and enemy of the same index share a vehicle_id.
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

// The fonts are the same for every test; only the screen size varies, because the table's width
// limit and position depend on it.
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
  // The height is 52 + 174 * rows / 7, where rows is the larger team, at least 7 and at most 10: 9
  // players give 52 + 223 = 275. The table is centred, (1920 - 780) / 2 = 570. The scale is held
  // between 65 and 180 percent, so 50 gives 507 by 146, with fractions dropped. A 600 pixel screen
  // leaves 592, and the smallest table is 240 by 160 even where the screen is smaller. Offsets are
  // added to the centred position: 570 + 30.7 becomes 600.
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
    // The corner has the same colour at every size and scale, so a picture that doesn't start at
    // its own first pixel is noticed.
    EXPECT_EQ(test::px(t.pixels, 0, 0), test::premul(0x18FFFFFF));
  }
}

TEST(ClassicTable, VoiceBadgeRegions) {
  RenderSnapshot snap = teams(6, 6);
  // This row is found through its account id; the other voice entries are found through the row's
  // name.
  snap.allies[0].account_id = 11;
  snap.voice_speaking_ids[11] = {501, 1};      // speaking
  snap.voice_speaking_names["a1"] = {502, 3};  // a voice user
  snap.voice_speaking_names["a2"] = {0, 4};    // no user id: no region
  snap.voice_speaking_names["a3"] = {503, 7};  // a state without a user
  snap.voice_speaking_names["e0"] = {504, 1};  // enemies have no badges
  BoxTextRasterizer box;
  EmojiImageCache emoji;
  const auto t = draw_classic_table(snap, {}, style(1920, 1080), kNow, box, emoji);
  // Six players still use the height of seven rows, so a row is 174 / 7 = 24 pixels with the
  // fraction dropped.
  const std::int32_t rh = (226 - 52) / 7;
  // Of the five entries a2 is left out for its zero user id and e0 because it is an enemy. The
  // regions come in row order, so index 2 belongs to a3.
  ASSERT_EQ(t.regions.size(), 3u);
  // The badge of row 0 is 20 by 20 pixels, from 14 to 34 across and from 43 to 63 down.
  EXPECT_EQ(t.regions[0], (HitRegion{6, 501, 0, 0, 14, 44 + 0 * rh - 1, 34, 44 + 20 - 1}));
  EXPECT_EQ(t.regions[1].kind, 7);
  EXPECT_EQ(t.regions[1].user_id, 502u);
  // One row further down: 44 + 24 - 1 = 67.
  EXPECT_EQ(t.regions[1].y0, 44 + rh - 1);
  EXPECT_EQ(t.regions[2].kind, 0);
  // The skipped a2 leaves its gap, so this region sits at row 3, 44 + 72 - 1 = 115.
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
  // The target colour takes the place of the own player's colour when both fall on one row. A
  // destroyed target gets no box, while the own row keeps its box in all three cases.
  const std::vector<Case> cases = {
      {"live target", "a1", false, 0xF050FF37, rgba(255, 213, 79, 0xA5)},
      {"destroyed target", "a1", true, std::nullopt, rgba(255, 213, 79, 0xA5)},
      {"own player aimed at", "a0", false, std::nullopt, 0xF050FF37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSnapshot snap = teams(3, 3);
    // The own player is recognised by this id, which has to equal the one in the settings below.
    snap.allies[0].account_id = 9;
    snap.allies[1].dead = c.target_dead ? 1 : 0;
    snap.crosshair_target = c.target;
    ClassicTableSettings s;
    s.lists.player_account_id = 9;
    const auto t = draw_classic_table(snap, s, st, kNow, box, emoji);
    // Reads one pixel of the box's border: with rows of 24 pixels, row 0 is read at y 42 and row 1
    // at y 66.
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
  // The enemy half starts at 780 / 2 = 390, and e2 is row 2, so the pixel read is at 398, 90.
  EXPECT_EQ(test::px(t.pixels, 390 + 8, 44 + 2 * rh - 2), test::premul(0xF03737FF));
}

TEST(ClassicTable, LampColumnAndClipBadges) {
  BoxTextRasterizer box;
  EmojiImageCache emoji;
  // The badge is 18 pixels tall and centred in a row of 24 less 4, which puts its top at 44 + 1 =
  // 45.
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
  // The badge on row 0 shows whether a lamp column exists: at x 360 there is none, and at 360 - 23
  // - 4 = 333 there is. One living ally with a lamp moves the badge in every row, even though the
  // lamp is on a1 and the badge on a0.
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
    // The mark goes to the ally whose life the case is about: a2 is the destroyed one, a1 is
    // alive.
    if (c.mark) snap.ally_sixth_sense[c.marked_dead ? "a2" : "a1"] = {kNow - 1s, *c.mark};
    ClassicTableSettings s;
    s.lists.show_clip_indicator = true;
    s.lists.ally_sixth_sense_timer = c.timer;
    const auto t = draw_classic_table(snap, s, style(1920, 1080), kNow, box, emoji);
    // Both places are read each time, so a badge at the wrong one fails as well as a missing one.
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
  // Without a colour font there is nothing to look for, so the test is skipped instead of failing
  // on such a system.
  if (!emoji_render::emoji_renderer_available()) GTEST_SKIP() << "no colour emoji font on this system";
  BoxTextRasterizer box;
  EmojiImageCache emoji(system_emoji_renderer());
  // Draws the same table with and without the clan list and counts flame-coloured pixels. The list
  // is the only difference between the two calls.
  auto orange_pixels = [&](bool listed) {
    RenderSnapshot snap = teams(7, 7);
    // The tag is in brackets and lower case while the list has "BLU", so the match has to ignore
    // both.
    snap.enemies[2].clan_tag = "[blu]";
    ClassicTableSettings s;
    if (listed) s.lists.enemy_clans = {{"BLU", "Blue Legion", 7001, "\U0001F525"}};
    const auto t = draw_classic_table(snap, s, style(1920, 1080), kNow, box, emoji);
    int orange = 0;
    const auto& px = t.pixels.bytes;
    // Four bytes make one pixel, in the order blue, green, red, alpha.
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
      const int b = px[i], g = px[i + 1], r = px[i + 2];
      if (r > 200 && g > 60 && g < 200 && b < 90) ++orange;
    }
    return orange;
  };
  EXPECT_GT(orange_pixels(true), 40);
  // Zero here shows that nothing else in the table has such a colour, which is what lets the count
  // above stand for the emoji alone.
  EXPECT_EQ(orange_pixels(false), 0);
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

// Fixed-width text that remembers each text drawn (x within its row band: the table draws its
// rows through views of its picture's rows).
class PlacedText final : public TextRasterizer {
 public:
  explicit PlacedText(std::int32_t advance) : inner_(advance, 12) {}
  TextExtent measure(const OverlayFont& f, std::string_view t) override { return inner_.measure(f, t); }
  TextExtent render(const OverlayFont& f, std::string_view t, TextMask& m) override { return inner_.render(f, t, m); }
  // Called for a text that was placed, unlike measure() and render(), which can also run for texts
  // that are only being fitted. Entries are appended in drawing order and nothing clears them
  // here.
  void drawn(const DrawnText& d) override { texts.push_back(d_copy(d)); }

  // The target tells row pictures apart, since x and y count from the row's own corner; it is only
  // compared, never read through. The text is an own copy, so an entry outlives the draw call that
  // made it.
  struct Placed {
    const std::uint8_t* target;
    std::int32_t x, y, width;
    std::string text;
  };
  std::vector<Placed> texts;

 private:
  static Placed d_copy(const DrawnText& d) { return {d.target, d.x, d.y, d.extent.width, std::string(d.text)}; }
  test::FixedTextRasterizer inner_;
};

const std::string kTagged =
    "[\xD0\x87\xD0\x96\xD0\x90\xD0\x9A] \xD0\xA1\xD0\xBE\xD1\x8E\xD0\xB7\xD0\xBD\xD0\xB8\xD0\xBA_0";  // [ЇЖАК] Союзник_0

// Real fonts are wider than the character count the columns once assumed (5 px): at 9 px a
// character a long or clan-tagged name must still end before the vehicle column.
TEST(ClassicTable, LongAndTaggedNamesEndBeforeTheVehicleColumn) {
  for (const bool tank_name : {true, false}) {
    SCOPED_TRACE(tank_name ? "with vehicles" : "without vehicles");
    // A new cache for each pass makes the table draw everything, so all texts are recorded again.
    ClassicTableCache cache;  // the table draws into the cache's picture
    PlacedText text(9);
    EmojiImageCache emoji;
    RenderSnapshot snap = teams(7, 7);
    snap.allies[0].nickname = kTagged;
    snap.allies[0].vehicle_name = "MS-1";
    snap.enemies[0].nickname = "[LONGTAG] Enemy_With_A_Rather_Long_Name";
    snap.enemies[0].vehicle_name = "MS-1";
    snap.allies[1].nickname = "Ally";  // short names stay whole
    ClassicTableSettings s;
    s.lists.show_tank_name = tank_name;
    const WidgetSurface t = draw_classic_table(snap, s, style(1920, 1080), kNow, text, emoji, &cache);
    const std::int32_t mid = t.width() / 2;
    // Returns the first match in drawing order, or nothing; the assertions below check that before
    // the values are used.
    auto find = [&](auto pred) -> std::optional<PlacedText::Placed> {
      for (const auto& p : text.texts)
        if (pred(p)) return p;
      return std::nullopt;
    };
    // Searches by the start of the name, because the end is expected to be cut off. The bytes
    // after the bracket are one whole two-byte letter.
    const auto ally_name = find([&](const auto& p) { return p.text.starts_with("[\xD0\x87"); });
    const auto ally_short = find([&](const auto& p) { return p.text == "Ally"; });
    const auto enemy_name = find([&](const auto& p) { return p.text.starts_with("[LONGTAG]"); });
    ASSERT_TRUE(ally_name && enemy_name && ally_short);
    // These three bytes are "…" in UTF-8, the sign that the name was shortened rather than drawn
    // over its neighbour.
    EXPECT_TRUE(ally_name->text.ends_with("\xE2\x80\xA6")) << ally_name->text;
    EXPECT_TRUE(enemy_name->text.ends_with("\xE2\x80\xA6")) << enemy_name->text;
    EXPECT_LT(ally_name->x + ally_name->width, mid);
    if (tank_name) {
      // Both sides show the same vehicle, so the middle of the table decides which text belongs to
      // whom.
      const auto ally_vehicle = find([&](const auto& p) { return p.text == "MS-1" && p.x < mid; });
      const auto enemy_vehicle = find([&](const auto& p) { return p.text == "MS-1" && p.x > mid; });
      ASSERT_TRUE(ally_vehicle && enemy_vehicle);
      EXPECT_LT(ally_name->x + ally_name->width, ally_vehicle->x) << ally_name->text;
      // The enemy half is mirrored: the vehicle stands to the left of the name, so the vehicle's
      // end must not reach the name's start.
      EXPECT_LT(enemy_vehicle->x + enemy_vehicle->width, enemy_name->x) << enemy_name->text;
    }
    // The enemy name ends before the right-aligned win rate.
    const auto enemy_rate = find([&](const auto& p) { return p.text == "--.--%" && p.x > enemy_name->x; });
    ASSERT_TRUE(enemy_rate);
    EXPECT_LT(enemy_name->x + enemy_name->width, enemy_rate->x);
  }
}

// Emoji in names and clan tags are drawn as pictures, as the clan emoji are, and never by the
// text font; the text around them is drawn as text, and a long name still ends before the
// vehicle column.
TEST(ClassicTable, EmojiInNamesAndTagsAreDrawnAsPictures) {
  std::vector<std::string> asked;
  // Stands in for the emoji font: it notes each emoji it is asked for and returns a solid green
  // square of the wanted size, a colour that is easy to find again in the finished picture.
  auto green = [&](std::string_view e, std::int32_t size) -> std::optional<EmojiImage> {
    asked.emplace_back(e);
    EmojiImage img;
    img.size = size;
    img.pixels.resize(static_cast<std::size_t>(size) * size * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
      img.pixels[i] = 0;
      img.pixels[i + 1] = 255;  // opaque green
      img.pixels[i + 2] = 0;
      img.pixels[i + 3] = 255;
    }
    return img;
  };
  for (const bool tank_name : {true, false}) {
    SCOPED_TRACE(tank_name ? "with vehicles" : "without vehicles");
    // Built anew for each pass together with clearing the list. An image kept from the first pass
    // would not be asked for again, and the check on the list would then fail.
    EmojiImageCache emoji(green);
    ClassicTableCache cache;
    PlacedText text(6);
    asked.clear();
    RenderSnapshot snap = teams(7, 7);
    snap.allies[0].nickname = "[\U0001F525A] Bo\U0001F600b";
    snap.allies[0].vehicle_name = "MS-1";
    snap.enemies[0].nickname = "[\u2620\uFE0FX] Foe";
    snap.enemies[0].vehicle_name = "MS-1";
    snap.enemies[1].nickname = "[\U0001F480] A_Rather_Long_Enemy_Name_\U0001F525_Here";
    ClassicTableSettings s;
    s.lists.show_tank_name = tank_name;
    const WidgetSurface t = draw_classic_table(snap, s, style(1920, 1080), kNow, text, emoji, &cache);
    const std::int32_t mid = t.width() / 2;
    for (const auto& p : text.texts) {
      // Every recorded text is decoded to whole characters, so an emoji inside a longer text is
      // found too.
      for (const char32_t ch : text::decode_utf8(p.text)) EXPECT_FALSE(text::is_emoji_base(ch)) << p.text;
    }
    auto drawn = [&](const std::string& want) {
      return std::any_of(text.texts.begin(), text.texts.end(), [&](const auto& p) { return p.text == want; });
    };
    // The first ally's name is split at its two emoji into "[", "A] Bo" and "b"; the first enemy's
    // tag leaves "[" and "X] Foe".
    for (const char* want : {"[", "A] Bo", "b", "X] Foe"}) {
      // The list of all drawn texts is built only when the check fails, since the streamed part is
      // not evaluated otherwise.
      EXPECT_TRUE(drawn(want)) << want << " in " << ::testing::PrintToString([&] {
        std::vector<std::string> all;
        for (const auto& p : text.texts) all.push_back(p.text);
        return all;
      }());
    }
    // The third entry is two code points, a symbol and its variation selector, and must be asked
    // for as one emoji.
    for (const char* e : {"\U0001F525", "\U0001F600", "\u2620\uFE0F", "\U0001F480"})
      EXPECT_NE(std::find(asked.begin(), asked.end(), e), asked.end()) << e;
    // The pictures are in the picture: green pixels on both halves.
    int left_green = 0, right_green = 0;
    const auto& px = t.pixels.bytes;
    for (std::int32_t y = 0; y < t.height(); ++y) {
      for (std::int32_t x = 0; x < t.width(); ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * t.width() + x) * 4;
        // The green square has to survive being drawn into the table: much green, little blue and
        // red. The middle column decides which half a pixel counts for.
        if (px[i + 1] > 200 && px[i] < 60 && px[i + 2] < 60) ++(x < mid ? left_green : right_green);
      }
    }
    EXPECT_GT(left_green, 100);
    EXPECT_GT(right_green, 100);
    // The long name is cut with "…" and ends before the win rate on its right.
    const auto cut = std::find_if(text.texts.begin(), text.texts.end(),
                                  [](const auto& p) { return p.text.ends_with("\xE2\x80\xA6"); });
    ASSERT_NE(cut, text.texts.end());
    // The x values count within one row's picture, so the rate must have the same target as the
    // cut name; a rate from another row would prove nothing.
    const auto rate = std::find_if(text.texts.begin(), text.texts.end(),
                                   [&](const auto& p) { return p.text == "--.--%" && p.x > cut->x && p.target == cut->target; });
    ASSERT_NE(rate, text.texts.end());
    EXPECT_LT(cut->x + cut->width, rate->x);
  }
}

// Counts the texts recorded since an earlier size of the log, which only grows.
std::size_t draws_of(const PlacedText& t, std::size_t from) { return t.texts.size() - from; }

// A crosshair move changes two half rows: only they are drawn again, and the picture is the
// one a full redraw gives.
TEST(ClassicTable, ACrosshairMoveRedrawsOnlyTheRowsThatChanged) {
  EmojiImageCache emoji;
  RenderSnapshot snap = teams(7, 7);
  // Vehicles and statistics on every row fill all five text columns, so 14 half rows alone give 70
  // texts, above the 60 expected for a full draw.
  for (auto* team : {&snap.allies, &snap.enemies})
    for (RosterRow& r : *team) {
      r.vehicle_name = "T-34";
      snap.player_stats[r.name] = PlayerStats{51.5, 1200, 1500};
    }
  snap.crosshair_target = "e1";
  ClassicTableCache cache;
  PlacedText text(6);
  const ClassicStyle st = style(1920, 1080);
  (void)draw_classic_table(snap, {}, st, kNow, text, emoji, &cache);
  const std::size_t full = text.texts.size();
  EXPECT_GT(full, 60u);

  // Nothing changed: nothing is drawn.
  std::size_t before = text.texts.size();
  (void)draw_classic_table(snap, {}, st, kNow, text, emoji, &cache);
  EXPECT_EQ(draws_of(text, before), 0u);

  // e1 -> e4: the two enemy half rows, five texts each (damage, battles, vehicle, name, rate).
  snap.crosshair_target = "e4";
  // Taken again before each step, because the uncached comparison draws write to the same log.
  before = text.texts.size();
  std::uint64_t rows_before = cache.row_draws;
  const WidgetSurface moved = draw_classic_table(snap, {}, st, kNow, text, emoji, &cache);
  // The counter runs on for the life of the cache, so only the difference says what this draw did.
  // The row that loses the mark counts as much as the one that gains it.
  EXPECT_EQ(cache.row_draws - rows_before, 2u);
  EXPECT_EQ(draws_of(text, before), 10u);
  // All new texts lie in the right half, so the ally halves of the same rows were left alone.
  for (std::size_t i = before; i < text.texts.size(); ++i) EXPECT_GT(text.texts[i].x, moved.width() / 2);
  const WidgetSurface fresh = draw_classic_table(snap, {}, st, kNow, text, emoji);
  // The counts alone would also pass if a changed row were missed or stale pixels were left
  // behind; equal bytes rule that out.
  EXPECT_EQ(moved.pixels.bytes, fresh.pixels.bytes);

  // To an ally: one enemy and one ally half row.
  snap.crosshair_target = "a2";
  before = text.texts.size();
  const WidgetSurface to_ally = draw_classic_table(snap, {}, st, kNow, text, emoji, &cache);
  EXPECT_EQ(draws_of(text, before), 10u);
  EXPECT_EQ(to_ally.pixels.bytes, draw_classic_table(snap, {}, st, kNow, text, emoji).pixels.bytes);

  // A kill: the one row, and the header whose win chance follows it.
  snap.enemies[3].dead = 1;
  const std::uint64_t headers = cache.header_draws;
  rows_before = cache.row_draws;
  const WidgetSurface killed = draw_classic_table(snap, {}, st, kNow, text, emoji, &cache);
  EXPECT_EQ(cache.row_draws - rows_before, 1u);
  EXPECT_EQ(cache.header_draws - headers, 1u);
  EXPECT_EQ(killed.pixels.bytes, draw_classic_table(snap, {}, st, kNow, text, emoji).pixels.bytes);
}

// A running reload timer redraws its own row on every tick, not the table.
TEST(ClassicTable, AReloadTickRedrawsOnlyTheReloadingRow) {
  EmojiImageCache emoji;
  RenderSnapshot snap = teams(7, 7);
  ReloadTimer timer;
  // Two of eight seconds have passed at the first draw and 2.1 at the second, so the timer is
  // running in both and its label goes from 6.0 to 5.9 seconds.
  timer.shot = kNow - std::chrono::seconds(2);
  timer.duration_s = 8.0f;
  snap.reload_timers["e2"] = timer;
  ClassicTableSettings s;
  s.lists.show_enemy_reload_beta = true;
  // With the lamps off, the reload timer is all that moves with time in this snapshot.
  s.lists.show_ally_sixth_sense = false;
  ClassicTableCache cache;
  PlacedText text(6);
  (void)draw_classic_table(snap, s, style(1920, 1080), kNow, text, emoji, &cache);
  // Read after the first draw, which fills the cache and counts its own rows.
  const std::uint64_t rows_before = cache.row_draws;
  const WidgetSurface tick =
      draw_classic_table(snap, s, style(1920, 1080), kNow + std::chrono::milliseconds(100), text, emoji, &cache);
  EXPECT_EQ(cache.row_draws - rows_before, 1u);
  EXPECT_EQ(tick.pixels.bytes, draw_classic_table(snap, s, style(1920, 1080), kNow + std::chrono::milliseconds(100),
                                                  text, emoji)
                                   .pixels.bytes);
}

// Lamps glow past their rows: a lit lamp's change redraws the rows it reaches, and the picture
// still equals a full redraw.
TEST(ClassicTable, LampGlowAcrossRowsMatchesAFullRedraw) {
  EmojiImageCache emoji;
  RenderSnapshot snap = teams(7, 7);
  // Both lamps are lit one second before the first draw, with two rows between them whose pictures
  // their glow can reach.
  snap.ally_sixth_sense["a0"] = {kNow - std::chrono::seconds(1), SixthSenseEntry::Mark::spotted};
  snap.ally_sixth_sense["a3"] = {kNow - std::chrono::seconds(1), SixthSenseEntry::Mark::spotted};
  ClassicTableCache cache;
  BoxTextRasterizer box;
  for (int step = 0; step < 4; ++step) {
    const Instant at = kNow + std::chrono::milliseconds(100 * step);
    // Steps 0 and 1 only let time pass. Here a lamp goes out, and the glow it left on neighbouring
    // rows has to vanish with it; step 3 then draws from that new state.
    if (step == 2) snap.ally_sixth_sense.erase("a3");
    const WidgetSurface cached = draw_classic_table(snap, {}, style(1920, 1080), at, box, emoji, &cache);
    // Drawn for the same instant and without the cache, so any difference comes from what the
    // cached picture kept.
    const WidgetSurface fresh = draw_classic_table(snap, {}, style(1920, 1080), at, box, emoji);
    EXPECT_EQ(cached.pixels.bytes, fresh.pixels.bytes) << step;
  }
}

}  // namespace
}  // namespace kestrom::overlay
