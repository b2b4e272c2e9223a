/*
 * Checks the two team lists at the screen's sides from geometry to finished pixels. Rows are
 * sorted and given slots by assign_list_slots, then draw_ears_side_list makes one item per placed
 * row plus an average line, and draw_ears_view joins the items into a left and a right surface.
 * Cell images live in a SideListCaches object owned by the caller and passed to successive frames,
 * so several tests draw repeatedly with the same caches and count what was redrawn. Time is passed
 * in as an argument, which keeps marks and reload bars repeatable.
 */
#include "overlay/views/side_lists.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_text.h"
#include "pixel_probe.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

// order goes into vehicle_id, which assign_list_slots uses as the sort key and the wanted slot.
// Rows with the same order therefore compete for one line.
RosterRow row(std::string name, std::int32_t order, std::uint8_t dead = 0) {
  RosterRow r;
  r.name = std::move(name);
  r.vehicle_id = order;
  r.dead = dead;
  return r;
}

using test::premul;
using test::px;

TEST(OverlaySideLists, GeometryFromTheScreen) {
  struct Case {
    std::int32_t w, h;
    float spacing;
    float pitch;
    std::int32_t box;
  };
  // The row pitch is 25.7 at 1920 x 1080 and scales with the width or the height. 2560 x 1280 uses
  // the width: 25.7 * 2560 / 1920 = 34.27. A spacing of -20 would leave 5.7, so the pitch stops at
  // 8 and the box at 16.
  const std::vector<Case> cases{
      {1920, 1080, 0, 25.7f, 25},
      {1920, 1000, 0, 25.7f, 25},              // ratio 1.92: scale from the width
      {2560, 1280, 0, 25.7f * 2560 / 1920, 33},
      {3440, 1440, 0, 25.7f * 1440 / 1080, 33},  // ratio 2.39: from the height
      {1280, 1024, 0, 25.7f * 1024 / 1080, 24},
      {1279, 700, 0, 25.7f * 700 / 1080, 16},
      {1920, 1080, -20, 8.0f, 16},
      {3840, 2160, 0, 51.4f, 50},
  };
  SideListSettings settings;
  RenderSnapshot snap;
  for (const Case& c : cases) {
    settings.ears_row_spacing = c.spacing;
    const EarsGeometry g = ears_geometry(snap, settings, c.w, c.h);
    EXPECT_NEAR(g.pitch, c.pitch, 1e-3) << c.w << "x" << c.h;
    EXPECT_EQ(g.box, c.box) << c.w << "x" << c.h;
    EXPECT_EQ(g.rows, 7);
  }
  // A NaN spacing must not spread into the positions; it ends at the least pitch.
  settings.ears_row_spacing = std::nanf("");
  EXPECT_EQ(ears_geometry(snap, settings, 1920, 1080).pitch, 8.0f);
  settings.ears_row_spacing = 0;
  settings.ears_y_offset = 10.6f;
  // A measured layout replaces the computed one, and its three values are fractions of the screen
  // width, the vertical ones included: top 0.1 * 1920 = 192 plus the offset 10.6 rounded to 11,
  // pitch 0.0140 * 1920 = 26.88, box 0.0125 * 1920 = 24.
  snap.ears_layout = EarsLayout{0.1f, 0.0140f, 0.0125f};
  const EarsGeometry g = ears_geometry(snap, settings, 1920, 1080);
  EXPECT_EQ(g.top, 192 + 11);
  EXPECT_NEAR(g.pitch, 26.88f, 1e-3);
  EXPECT_EQ(g.box, 24);
}

TEST(OverlaySideLists, SideOffsets) {
  struct Case {
    std::int32_t w;
    float f, off;
    std::int32_t left, right;
  };
  // The left offset is f * w + 24 + off, where the 24 grows with the screen: 0.208 * 1920 + 24 =
  // 423 and 0.208 * 3840 + 48 + 10 = 857. It is held within 4..w / 2 - 40, and 4 wins at width 80,
  // where the upper bound is 0. The right offset is w minus the left one.
  const std::vector<Case> cases{{1920, 0.208f, 0, 423, 1497}, {80, 0.208f, 0, 4, 76},  {1920, 0.9f, 0, 920, 1000},
                                {1920, 0.0f, -100, 4, 1916},   {3840, 0.208f, 10, 857, 2983}};
  for (const Case& c : cases) {
    const auto [l, r] = ears_side_offsets(c.w, c.f, c.off);
    EXPECT_EQ(l, c.left) << c.w << " " << c.f;
    EXPECT_EQ(r, c.right) << c.w << " " << c.f;
  }
}

TEST(OverlaySideLists, SlotAssignment) {
  {  // 12 players: keys 10 and 11 take slots 10 and 11 (placed but not drawn).
    std::vector<RosterRow> rows;
    // Rows go in backwards, so the result shows that the sorting comes from the key and not from
    // the input order.
    for (int i = 11; i >= 0; --i) rows.push_back(row("p" + std::to_string(i), i));
    const PlacedRows p = assign_list_slots(rows, 10);
    ASSERT_EQ(p.slots.size(), 12u);
    // slots maps a line number to an index into sorted, so a row is reached in two steps.
    EXPECT_EQ(p.sorted[p.slots.at(11)].name, "p11");
    EXPECT_EQ(p.sorted[p.slots.at(0)].name, "p0");
  }
  {  // Same key: the live row keeps it, the other takes the lowest free slot.
    const std::vector<RosterRow> rows{row("dead", 2, 1), row("live", 2), row("zero", 0)};
    // Slot 0 is taken by "zero" and slot 2 by "live", which leaves 1 as the lowest free one. The
    // destroyed row comes first in the input and still loses slot 2.
    const PlacedRows p = assign_list_slots(rows, 7);
    EXPECT_EQ(p.sorted[p.slots.at(2)].name, "live");
    EXPECT_EQ(p.sorted[p.slots.at(1)].name, "dead");
    EXPECT_EQ(p.sorted[p.slots.at(0)].name, "zero");
  }
  {  // Key 15 with 7 lines: its sorted index; when that is taken, the lowest free slot.
    const std::vector<RosterRow> rows{row("a", 0), row("b", 15), row("c", 1)};
    // The keys sort as 0, 1, 15, so "b" has index 2, and that slot is free.
    const PlacedRows p = assign_list_slots(rows, 7);
    EXPECT_EQ(p.sorted[p.slots.at(2)].name, "b");
    const std::vector<RosterRow> crowded{row("a", 0), row("b", 1), row("c", 15)};
    const PlacedRows q = assign_list_slots(crowded, 2);
    EXPECT_EQ(q.sorted[q.slots.at(2)].name, "c") << "its index (2) was free, also beyond the lines";
    const std::vector<RosterRow> full{row("a", 0), row("b", 0), row("c", 0)};
    EXPECT_EQ(assign_list_slots(full, 2).slots.size(), 2u) << "no free line: not placed";
  }
}

TEST(OverlaySideLists, LayoutAcceptance) {
  EarsLayoutState st;
  const EarsLayout base{0.1f, 0.0130f, 0.0120f};
  // The function returns true when the current layout has changed; with nothing stored and nothing
  // read, nothing changes.
  EXPECT_FALSE(update_ears_layout(st, std::nullopt));
  EXPECT_TRUE(update_ears_layout(st, base));  // first reading: at once
  EXPECT_FALSE(update_ears_layout(st, EarsLayout{0.1001f, 0.0130f, 0.0120f}));  // jitter
  EXPECT_FALSE(st.candidate);
  const EarsLayout moved{0.11f, 0.0130f, 0.0120f};
  // A larger move is kept as a candidate until a second reading supports it, so a single wrong
  // reading does not make the lists jump.
  EXPECT_FALSE(update_ears_layout(st, moved));  // candidate
  EXPECT_TRUE(update_ears_layout(st, EarsLayout{0.1102f, 0.0130f, 0.0120f}));  // confirmed within 0.0003
  // The confirming reading is stored, not the candidate: 0.1102 and not 0.11.
  EXPECT_NEAR(st.current->a, 0.1102f, 1e-6);
  // A steady movement of the pitch is followed step by step.
  st = {};
  update_ears_layout(st, EarsLayout{0.1f, 0.0100f, 0.012f});
  EXPECT_FALSE(update_ears_layout(st, EarsLayout{0.1f, 0.0110f, 0.012f}));
  // 0.0120 is too far from the candidate 0.0110 to confirm it, but it continues in the same
  // direction from 0.0100, and that is accepted as well.
  EXPECT_TRUE(update_ears_layout(st, EarsLayout{0.1f, 0.0120f, 0.012f}));
  // A jump back is not a steady movement.
  st = {};
  update_ears_layout(st, EarsLayout{0.1f, 0.0100f, 0.012f});
  update_ears_layout(st, EarsLayout{0.1f, 0.0110f, 0.012f});
  // 0.0100 to 0.0110 went up and 0.0050 goes down, so the reading counts neither as a confirmation
  // nor as a steady movement.
  EXPECT_FALSE(update_ears_layout(st, EarsLayout{0.1f, 0.0100f - 0.005f, 0.012f}));
  // A lost reading clears the stored layout at once, without waiting for a second one, and that
  // counts as a change.
  EXPECT_TRUE(update_ears_layout(st, std::nullopt));
  EXPECT_FALSE(st.current);
}

TEST(OverlaySideLists, WinRateColoursAndTexts) {
  // The limits belong to the upper band: 65 has the top colour and 64.99 the next one. NaN fails
  // each comparison and so ends in the lowest band.
  const std::vector<std::pair<double, OverlayColor>> cases{
      {65.0, 0x00F342D0}, {64.99, 0x00B3C902}, {60, 0x00B3C902}, {55, 0x001FBD5B},
      {50, 0x0032CD9A},   {45, 0x0000A2F8},    {44.999, 0x003838E2}, {std::nan(""), 0x003838E2}};
  for (const auto& [wr, want] : cases) EXPECT_EQ(win_rate_color(wr), want) << wr;
  PlayerStats st{52.345, 10, 0};
  EXPECT_EQ(win_rate_text(&st), "52.34%") << "printf rounding of the binary value";
  EXPECT_EQ(win_rate_text(nullptr), "--.--%");
}

TEST(OverlaySideLists, OwnPlayerAndClanEmoji) {
  SideListSettings s;
  s.player_account_id = 77;
  s.player_nickname = "  Tanker ";
  // Names are compared without case and surrounding blanks, the no-break space included. A
  // matching account id is enough by itself, whatever the name says.
  s.extra_nicknames = {"Twin", " alt "};
  EXPECT_TRUE(is_own_player(s, 77, "whoever"));
  EXPECT_TRUE(is_own_player(s, 0, "TANKER"));
  EXPECT_TRUE(is_own_player(s, 5, "\u00a0ALT\t"));
  // A blank name is not the own player, and "Tank" shows that a part of the nickname is not
  // enough.
  EXPECT_FALSE(is_own_player(s, 0, "   "));
  EXPECT_FALSE(is_own_player(s, 0, "Tank"));
  // Tags are compared without brackets, blanks and case, so the first two entries are the same
  // clan and the first one wins. Its emoji comes back with the blanks it was stored with, while a
  // blank emoji or an empty tag counts as none.
  s.enemy_clans = {{" [ABC] ", "A", 1, " 😀 "}, {"abc", "dup", 2, "🙂"}, {"BLANK", "", 3, "  "}};
  EXPECT_EQ(enemy_clan_emoji(s, std::string("[[abc]]")), " 😀 ");
  EXPECT_EQ(enemy_clan_emoji(s, std::string("blank")), std::nullopt);
  EXPECT_EQ(enemy_clan_emoji(s, std::string(" [] ")), std::nullopt);
  EXPECT_EQ(enemy_clan_emoji(s, std::nullopt), std::nullopt);
  EXPECT_EQ(enemy_clan_emoji(s, std::string("XYZ")), std::nullopt);
}

TEST(OverlaySideLists, EmojiCacheAsksOncePerSizeAndText) {
  int calls = 0;
  std::vector<std::string> asked;
  // Counts the requests and notes the texts, so the test can tell a cached answer from a new one.
  // The image is size * size pixels of 4 bytes.
  EmojiImageCache cache([&](std::string_view e, std::int32_t size) -> std::optional<EmojiImage> {
    ++calls;
    asked.emplace_back(e);
    if (e == "bad") return std::nullopt;
    return EmojiImage{std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4), 255), size};
  });
  EXPECT_NE(cache.get(" 😀 ", 20), nullptr);
  EXPECT_NE(cache.get(" 😀 ", 20), nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asked[0], "😀") << "trimmed for the renderer";
  EXPECT_EQ(cache.get("bad", 20), nullptr);
  EXPECT_EQ(cache.get("bad", 20), nullptr);
  EXPECT_EQ(calls, 2) << "a failure is remembered";
  EXPECT_EQ(cache.get("   ", 20), nullptr);
  EXPECT_EQ(cache.get("x", 0), nullptr);
  EXPECT_EQ(calls, 2) << "blank text and size 0 never reach the renderer";
  // The four entries are the emoji, the failed "bad", the blank text and the size 0: results
  // without an image are stored too.
  EXPECT_EQ(cache.stored(), 4u);
  // 4 + 124 = 128 fills the cache exactly; serving a stored entry at that point must not empty it.
  for (int i = 0; i < 124; ++i) cache.get("e" + std::to_string(i), 10);
  EXPECT_EQ(cache.stored(), 128u);
  calls = 0;
  cache.get(" 😀 ", 20);
  EXPECT_EQ(calls, 0) << "a stored result is still served";
  cache.get("new", 10);
  EXPECT_EQ(cache.stored(), 1u) << "the 129th result empties the cache";
  // "new" was the first call after the reset, and the emoji, gone with the old contents, has to be
  // asked for again as the second.
  cache.get(" 😀 ", 20);
  EXPECT_EQ(calls, 2);
}

TEST(OverlaySideLists, RowClipSize) {
  RosterRow r = row("x", 0);
  r.clip = 4;
  EXPECT_EQ(row_clip_size(r, nullptr), 4);
  r.clip = 1;
  r.vehicle_name = "GB83_FV4005";
  // A stored clip of 1 means a single shot and overrides the table, which has 2 for this vehicle.
  // A clip of 0 means unknown, and then the table is asked.
  EXPECT_EQ(row_clip_size(r, nullptr), std::nullopt);
  r.clip = 0;
  EXPECT_EQ(row_clip_size(r, nullptr), 2) << "from the gun table";
  r.vehicle_name = "A-20";
  EXPECT_EQ(row_clip_size(r, nullptr), std::nullopt) << "single shot";
  r.vehicle_name.reset();
  EXPECT_EQ(row_clip_size(r, nullptr), std::nullopt);
}

TEST(OverlaySideLists, CellCacheEvictsTheOldest) {
  BoundedCellCache<SideRowKey> cache{128, {}, {}, 0};
  auto key = [](int i) {
    SideRowKey k;
    k.name = "p" + std::to_string(i);
    return k;
  };
  for (int i = 0; i < 128; ++i) cache.insert(key(i), std::make_shared<PixelBuffer>(1, 1));
  EXPECT_EQ(cache.map.size(), 128u);
  cache.insert(key(5), std::make_shared<PixelBuffer>(2, 2));  // replacing keeps the size
  EXPECT_EQ(cache.map.size(), 128u);
  // The 129th key pushes out one entry, the oldest, which is key 0. The emoji cache in contrast
  // drops everything when it is full.
  cache.insert(key(128), std::make_shared<PixelBuffer>(1, 1));
  EXPECT_EQ(cache.map.size(), 128u);
  EXPECT_EQ(cache.find(key(0)), nullptr);
  EXPECT_NE(cache.find(key(1)), nullptr);
  EXPECT_NE(cache.find(key(128)), nullptr);
  BoundedCellCache<TeamAverageKey> avg{16, {}, {}, 0};
  // The limit is set per cache: 17 keys go into 16 places and the first one has to leave.
  for (int i = 0; i < 17; ++i) avg.insert(TeamAverageKey{static_cast<std::uint64_t>(i), 0, 0, 0, 0}, nullptr);
  EXPECT_EQ(avg.map.size(), 16u);
  EXPECT_EQ(avg.find(TeamAverageKey{0, 0, 0, 0, 0}), nullptr);
}

struct Battle {
  RenderSnapshot snap;
  SideListSettings settings;
  EarsStyle style;
};

// Enemies get no statistics here, so their rows show placeholders unless a test adds entries. The
// allies' 1200 battles and 1234 damage return in the expected texts below.
Battle small_battle() {
  Battle b;
  b.style.w = 1920;
  b.style.h = 1080;
  b.style.f0 = {9, true};
  b.style.f1 = {8, false};
  b.style.f2 = {7, false};
  b.style.bg = {8, 12, 18};
  b.style.own = {255, 213, 79};
  b.style.vehicle = {0, 229, 255};
  for (int i = 0; i < 3; ++i) {
    b.snap.allies.push_back(row("ally" + std::to_string(i), i));
    b.snap.enemies.push_back(row("enemy" + std::to_string(i), i));
    b.snap.player_stats["ally" + std::to_string(i)] = PlayerStats{52.3, 1200, 1234};
  }
  return b;
}

TEST(OverlaySideLists, TeamAverageLineTexts) {
  // Records the texts handed to it and measures 6 pixels per byte, so a test can check the wording
  // without reading pixels.
  class Recorder final : public TextRasterizer {
   public:
    TextExtent measure(const OverlayFont&, std::string_view t) override { return {6 * static_cast<int>(t.size()), 10}; }
    TextExtent render(const OverlayFont& f, std::string_view t, TextMask& mask) override {
      drawn.emplace_back(t);
      mask = {buf, 1, 0, 0};
      return measure(f, t);
    }
    std::vector<std::string> drawn;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(1, 0);
  };
  Battle b = small_battle();
  for (int i = 0; i < 3; ++i) b.snap.player_stats["enemy" + std::to_string(i)] = PlayerStats{52.3, 10, 1234};
  Recorder rec;
  SideListCaches caches;
  const auto out = draw_ears_view(b.snap, b.settings, b.style, Instant{}, caches, rec, true, true);
  auto has = [&](const std::string& t) { return std::find(rec.drawn.begin(), rec.drawn.end(), t) != rec.drawn.end(); };
  // The right list mirrors the left one, caption last. In the average line damage is written as
  // ~1234 and in a row as (1234); 1200 battles are shortened to 1.2k.
  EXPECT_TRUE(has("Avg: 52.30%"));
  EXPECT_TRUE(has("52.30% :Avg"));
  EXPECT_TRUE(has("~1234"));
  EXPECT_TRUE(has("(1234)"));
  EXPECT_TRUE(has("1.2k"));
  ASSERT_TRUE(out.left && out.right);
  // Three rows at 0, 26, 51; the average line at round(3 * 25.7) + 4 = 81, 25 tall.
  EXPECT_EQ(out.left->height(), 81 + 25);
  EXPECT_EQ(out.left->width(), out.right->width()) << "close widths are made equal";
}

TEST(OverlaySideLists, UnchangedFramesHitTheCache) {
  Battle b = small_battle();
  test::FixedTextRasterizer fake(5, 10);
  SideListCaches caches;
  draw_ears_view(b.snap, b.settings, b.style, Instant{}, caches, fake, true, true);
  // inserts counts the cells that were drawn and stored, one for each of the 3 + 3 rows. It does
  // not go down when entries leave, so a rise between two frames means new drawing.
  const auto drawn = caches.rows.inserts;
  EXPECT_EQ(drawn, 6u);
  const int renders = fake.renders, measures = fake.measures;
  draw_ears_view(b.snap, b.settings, b.style, Instant{}, caches, fake, true, true);
  EXPECT_EQ(caches.rows.inserts, drawn);
  EXPECT_EQ(fake.renders, renders) << "no text drawn for an unchanged frame";
  EXPECT_EQ(fake.measures, measures) << "nor measured";
  // The destroyed state is part of the row's key, so one cell is drawn again and the other five
  // come from the cache.
  b.snap.allies[1].dead = 1;
  draw_ears_view(b.snap, b.settings, b.style, Instant{}, caches, fake, true, true);
  EXPECT_EQ(caches.rows.inserts, drawn + 1);
  b.settings.signature = 9;
  draw_ears_view(b.snap, b.settings, b.style, Instant{}, caches, fake, true, true);
  // Seven cells had been stored by then, the changed row included; a count of 6 shows that the old
  // ones were dropped before this frame.
  EXPECT_EQ(caches.rows.map.size(), 6u) << "a new settings signature empties the caches";
  EXPECT_FALSE(draw_ears_view(b.snap, b.settings, b.style, Instant{}, caches, fake, false, false).left);
}

TEST(OverlaySideLists, MarksVoiceRegionsAndExtras) {
  Battle b = small_battle();
  b.snap.crosshair_target = "ally0";
  b.snap.allies[0].dead = 1;  // destroyed target: destroyed colours, no target frame
  // The pair is a user id and a voice state. ally1 is found by name, ally2 by its account id 55 in
  // the second map.
  b.snap.voice_speaking_names["ally1"] = {0, 4};
  b.snap.voice_speaking_ids[55] = {900, 7};
  b.snap.allies[2].account_id = 55;
  const Instant now = Instant{} + 100s;
  b.snap.ally_sixth_sense["ally1"] = {now - 6500ms, SixthSenseEntry::Mark::unspotted};
  b.snap.ally_sixth_sense["ally2"] = {now - 7200ms, SixthSenseEntry::Mark::unspotted};
  b.settings.show_enemy_reload_beta = true;
  ReloadTimer t;
  t.shot = now - 1s;
  t.duration_s = 8;
  b.snap.reload_timers["enemy1"] = t;
  test::FixedTextRasterizer fake(5, 10);
  SideListCaches caches;
  const auto out = draw_ears_view(b.snap, b.settings, b.style, now, caches, fake, true, true);
  ASSERT_TRUE(out.left && out.right);
  // Voice regions: state 4 with id 0 gets none, state 7 gets kind 0.
  ASSERT_EQ(out.left->regions.size(), 1u);
  EXPECT_EQ(out.left->regions[0].kind, 0);
  // Destroyed target row: destroyed fill (alpha max(140 * 45 / 100, 35) = 63), no green frame.
  const auto dead_px = px(out.left->pixels, 5, 3);
  EXPECT_EQ(dead_px, premul(rgba(6, 9, 13, 63)));
  // Voice stripe of ally1 (state 4) at x 1..2.
  EXPECT_EQ(px(out.left->pixels, 1, 26 + 5), premul(0xB9B8A394));
  // The bulbs widen the left list: cell width + bulb + 10.
  EXPECT_GT(out.left->width(), out.right->width());
  // The reload reserve widens the right list and its bar sits at the row's bottom.
  const std::int32_t bar_y = 26 + 25 - 4;
  // Searches the whole row because the bar's x depends on the column widths. enemy1 is the second
  // row, at y = 26, so the bar's line is 26 + 25 - 4 = 47.
  bool bar = false;
  for (int x = 0; x < out.right->width(); ++x) bar |= px(out.right->pixels, x, bar_y) == premul(kReloadTrack);
  EXPECT_TRUE(bar);
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

TEST(OverlaySideCells, ExtrasPerRow) {
  const Instant now = Instant{} + 100s;
  RenderSnapshot snap;
  const std::vector<std::pair<std::string, std::uint8_t>> voices{{"v1", 1}, {"v3", 3}, {"v4", 4}, {"v7", 7}};
  for (int i = 0; i < 7; ++i) snap.allies.push_back(row("a" + std::to_string(i), i));
  // Spotted marks count up from their instant (2 s gives 2.0). Unspotted ones count down from 7 s:
  // 6.5 s leaves 0.5, and after 7.2 s the bulb is in state 2 with time 0.
  snap.ally_sixth_sense["a0"] = {now - 2s, SixthSenseEntry::Mark::spotted};
  snap.ally_sixth_sense["a1"] = {now - 6500ms, SixthSenseEntry::Mark::unspotted};
  snap.ally_sixth_sense["a2"] = {now - 7200ms, SixthSenseEntry::Mark::unspotted};
  snap.ally_sixth_sense["a3"] = {now - 1s, SixthSenseEntry::Mark::other};
  snap.ally_sixth_sense["a4"] = {now + 5s, SixthSenseEntry::Mark::unspotted};  // a future instant counts as now
  snap.voice_speaking_names["a0"] = {5, 1};
  snap.voice_speaking_names["a1"] = {9, 3};
  snap.voice_speaking_names["a2"] = {0, 4};
  snap.voice_speaking_names["a3"] = {0, 7};
  // State 1 without a user id gives no click region, unlike the same state with user 5 in the
  // first row; state 7 gets its region even with id 0.
  snap.voice_speaking_names["a4"] = {0, 1};
  const PlacedRows placed = assign_list_slots(snap.allies, 7);
  ListColumns cols;
  cols.width = 120;
  cols.voice = 21;
  cols.win_rate = 30;
  const TeamAverages none;
  const std::string caption = "Avg";
  // Seven rows, pitch 25.7, box 25 and top 0: the 1920 x 1080 geometry, written out so that the
  // test does not depend on ears_geometry.
  const EarsGeometry geo{7, 25.7f, 25, 0};
  SideListSettings settings;
  EarsStyle style;
  test::FixedTextRasterizer fake(5, 10);
  SideListCaches caches;
  auto items = draw_ears_side_list({Side::left, &placed, &cols, &none, &caption}, geo, snap, settings, style, now, caches,
                                   fake);
  ASSERT_EQ(items.size(), 7u);
  struct Want {
    std::int32_t bulb;
    float time;
    std::int32_t region;
    std::uint32_t user;
  };
  // -1 means no bulb or no region. The last two rows have neither a mark nor a voice entry and
  // show the defaults.
  const std::vector<Want> want{{0, 2.0f, 6, 5}, {1, 0.5f, 7, 9}, {2, 0.0f, -1, 0}, {2, 0.0f, 0, 0},
                               {1, 7.0f, -1, 0}, {-1, 0, -1, 0},  {-1, 0, -1, 0}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(items[i].bulb_state, want[i].bulb) << i;
    EXPECT_NEAR(items[i].bulb_time, want[i].time, 1e-4) << i;
    EXPECT_EQ(items[i].region_kind, want[i].region) << i;
    EXPECT_EQ(items[i].voice_user, want[i].user) << i;
    // Each row is rounded from its own index, giving 0, 26, 51, 77. Adding up a rounded pitch of
    // 26 would drift to 52 by the third row.
    EXPECT_EQ(items[i].y, static_cast<std::int32_t>(std::round(static_cast<float>(i) * 25.7f))) << i;
  }
  // The voice column is 21 wide and starts at 4, so it ends at 25; in height 21 is centred in the
  // box of 25, which gives 2..23.
  EXPECT_EQ(items[0].hx0, 4);
  EXPECT_EQ(items[0].hy0, 2);
  EXPECT_EQ(items[0].hx1, 25);
  EXPECT_EQ(items[0].hy1, 23);
  // Timer off: unspotted and other marks give no bulb; destroyed rows never have one.
  settings.ally_sixth_sense_timer = false;
  snap.allies[0].dead = 1;
  // The rows are placed again because the first placement was made before a0 was destroyed.
  const PlacedRows placed2 = assign_list_slots(snap.allies, 7);
  items = draw_ears_side_list({Side::left, &placed2, &cols, &none, &caption}, geo, snap, settings, style, now, caches,
                              fake);
  EXPECT_EQ(items[0].bulb_state, -1);
  EXPECT_EQ(items[1].bulb_state, -1);
  EXPECT_EQ(items[3].bulb_state, -1);
}

TEST(OverlaySideCells, DestroyedTargetAndOwnOnTheRight) {
  RenderSnapshot snap;
  // "target" is contained in the crosshair name "dead_target", so this row would stand out if
  // names were matched by a part.
  snap.allies = {row("me", 0), row("dead_target", 1, 1), row("target", 2)};
  snap.enemies = {row("me", 0)};
  snap.crosshair_target = "dead_target";
  SideListSettings settings;
  settings.player_nickname = "me";
  EarsStyle style;
  style.bg = {40, 40, 40};
  style.own = {200, 100, 0};
  style.bg_alpha = 140;
  const EarsGeometry geo{7, 25.7f, 25, 0};
  ListColumns cols;
  cols.width = 100;
  cols.win_rate = 30;
  const TeamAverages none;
  const std::string caption = "Avg";
  test::FixedTextRasterizer fake(5, 10);
  SideListCaches caches;
  const PlacedRows left = assign_list_slots(snap.allies, 7);
  auto items = draw_ears_side_list({Side::left, &left, &cols, &none, &caption}, geo, snap, settings, style, Instant{},
                                   caches, fake);
  ASSERT_EQ(items.size(), 3u);
  // Own row: border in the own colour at alpha 0xE1.
  EXPECT_EQ(px(*items[0].image, 0, 0), premul(rgba(200, 100, 0, 0xE1)));
  // The own row's fill is 68 parts background and 32 parts own colour: red (68 * 40 + 32 * 200) /
  // 100 = 91, green 59, blue 27. Its alpha is 140 + 45 = 185.
  EXPECT_EQ(px(*items[0].image, 50, 5), premul(rgba((68 * 40 + 32 * 200) / 100, (68 * 40 + 32 * 100) / 100, 68 * 40 / 100,
                                                     std::min(140, 197) + 45)));
  // Destroyed target: destroyed colours, no inner target frame, a strike line.
  EXPECT_EQ(px(*items[1].image, 1, 5), premul(rgba(30, 30, 30, 63)));
  EXPECT_NE(px(*items[1].image, 10, 12), premul(rgba(30, 30, 30, 63))) << "strike line";
  // The row named as target is not the crosshair target here: normal colours.
  EXPECT_EQ(px(*items[2].image, 0, 0), premul(0x23FFFFFF));
  const PlacedRows right = assign_list_slots(snap.enemies, 7);
  items = draw_ears_side_list({Side::right, &right, &cols, &none, &caption}, geo, snap, settings, style, Instant{},
                              caches, fake);
  EXPECT_EQ(px(*items[0].image, 0, 0), premul(0x23FFFFFF)) << "no own colours on the right";
  // Live target on the right: red frame inside the cell.
  snap.crosshair_target = "me";
  // The caches are the same as before, so the new frame can appear only because being the target
  // is part of what a cell is stored under.
  items = draw_ears_side_list({Side::right, &right, &cols, &none, &caption}, geo, snap, settings, style, Instant{},
                              caches, fake);
  EXPECT_EQ(px(*items[0].image, 0, 0), premul(0xF03737FF));
  EXPECT_EQ(px(*items[0].image, 1, 5), premul(0xA03737FF));
}

TEST(OverlaySideCells, TeamAverageLineWithEmptySlots) {
  RenderSnapshot snap;
  SideListSettings settings;
  EarsStyle style;
  const EarsGeometry geo{7, 25.7f, 25, 0};
  ListColumns cols;
  cols.width = 60;
  TeamAverages av{true, 52.3, 1234};
  const std::string caption = "Avg";
  test::FixedTextRasterizer fake(5, 10);
  SideListCaches caches;
  const PlacedRows empty;
  auto items = draw_ears_side_list({Side::left, &empty, &cols, &av, &caption}, geo, snap, settings, style, Instant{},
                                   caches, fake);
  ASSERT_EQ(items.size(), 1u);
  // With no placed rows the average line starts right at the 4 pixels that otherwise separate it
  // from the last row.
  EXPECT_EQ(items[0].y, 4);
  // "Avg: 52.30%" (11 chars) + "~1234" (5) + 5 + 12 = 97 wider than W.
  EXPECT_EQ(items[0].image->width, 55 + 25 + 5 + 12);
  EXPECT_EQ(caches.averages.map.size(), 1u);
  // The setting is not part of the average line's key, so changing it here has no effect on the
  // stored image. In draw_ears_view a new settings signature empties the caches; whoever changes a
  // display setting has to change the signature with it.
  settings.show_avg_damage = false;
  items = draw_ears_side_list({Side::left, &empty, &cols, &av, &caption}, geo, snap, settings, style, Instant{}, caches,
                              fake);
  EXPECT_EQ(items[0].image->width, 97) << "the same key: the cached image";
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

TEST(OverlaySideLists, CloseListWidthsAreMadeEqual) {
  // Both lists: win rate (6 chars), damage "(1234)" (6) and battles "1.2k" (4) columns; the
  // left list adds a group column (20), the right one a one-letter vehicle column (a + 4).
  // With a = 4 pixels per character the widths are 104 and 92 (12 apart: made equal); with
  // a = 3 they are 88 and 75 (13 apart: kept).
  for (const auto& [advance, left_w, right_w] : std::vector<std::tuple<int, int, int>>{{4, 104, 104}, {3, 88, 75}}) {
    RenderSnapshot snap;
    for (int i = 0; i < 2; ++i) {
      RosterRow a = row("a" + std::to_string(i), i);
      // The shared stat_key gives the left list its group column; the enemies have none and get a
      // vehicle name instead.
      a.stat_key = 42;
      snap.allies.push_back(a);
      RosterRow e = row("e" + std::to_string(i), i);
      e.vehicle_name = "A";
      snap.enemies.push_back(e);
      snap.player_stats[a.name] = PlayerStats{52.5, 1200, 1234};
      snap.player_stats[e.name] = PlayerStats{52.5, 1200, 1234};
    }
    SideListSettings settings;
    // The average line can be wider than the rows and would hide the difference between the
    // columns.
    settings.show_team_average = false;
    EarsStyle style;
    style.w = 1920;
    style.h = 1080;
    // The gap between the lists is 20 - (advance + 4), so the advance alone moves it across the
    // limit: 12 for 4 and 13 for 3. At 4 the left width is 24 + 24 + 16 + 20 plus 20 of spacing =
    // 104.
    test::FixedTextRasterizer fake(advance, 10);
    SideListCaches caches;
    const auto out = draw_ears_view(snap, settings, style, Instant{}, caches, fake, true, true);
    ASSERT_TRUE(out.left && out.right);
    EXPECT_EQ(out.left->width(), left_w) << advance;
    EXPECT_EQ(out.right->width(), right_w) << advance;
  }
}

}  // namespace
}  // namespace kestrom::overlay
