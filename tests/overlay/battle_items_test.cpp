#include "overlay/views/battle_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fake_text.h"
#include "pixel_probe.h"
#include "overlay/views/gun_table.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

// A two-vehicle stand-in for the memory reader's database.
class FakeVehicles final : public VehicleDirectory {
 public:
  // Several spellings lead to one canonical id, while short_name below answers for canonical ids
  // only. Both return nothing for an unknown text, which lets callers' fallbacks be tested.
  std::optional<std::string> intern_vehicle_name(std::string_view t) const override {
    if (t == "A-20" || t == "a-20" || t == "A 20 Light") return "A-20";
    if (t == "Object 140") return "R140_Object_140";
    return std::nullopt;
  }
  std::optional<std::string> short_name(std::string_view t) const override {
    if (t == "A-20") return "A-20";
    if (t == "R140_Object_140") return "Об. 140";
    return std::nullopt;
  }
};

TEST(OverlayGunTable, MatchesTheDataFile) {
  std::ifstream in(KESTROM_DATA_DIR "/gun_reload.tsv");
  ASSERT_TRUE(in) << "data file";
  std::string line;
  // The first line is read and dropped, so it counts neither as a row nor as an id.
  std::getline(in, line);
  std::size_t rows = 0;
  std::set<std::string> ids;
  std::string previous;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++rows;
    std::string id = line.substr(0, line.find('\t'));
    // Equal neighbours are allowed because an id has one row for each of its guns. The first
    // comparison is against an empty string, which sorts before everything.
    EXPECT_LE(previous, id) << "the file is sorted by id in byte order";
    ids.insert(id);
    previous = std::move(id);
  }
  const auto table = gun_reload_rows();
  EXPECT_EQ(table.size(), rows);
  std::map<std::string_view, int> primaries;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(table[i - 1].id, table[i].id) << "sorted by id in byte order";
    }
    // Adding 0 for a secondary gun still creates the entry, so an id without a primary row shows
    // up below with a count of 0 instead of being missed.
    primaries[table[i].id] += table[i].primary ? 1 : 0;
  }
  EXPECT_EQ(primaries.size(), ids.size());
  for (const auto& [id, n] : primaries) EXPECT_EQ(n, 1) << id;
}

// Rows whose values are known exactly: each must be in the table as it stands here, and an
// id listed here has no further rows.
TEST(OverlayGunTable, HoldsTheKnownRowsWithTheirValues) {
  // Zero in intra or shell stands for a row without that time; clip tells apart the rows that
  // share an id.
  struct Want {
    std::string_view id;
    float reload, intra, shell;
    std::uint8_t clip;
    bool auto_reloader, primary;
  };
  const std::vector<Want> want{
      {"A-20", 8.4f, 0, 0, 1, false, true},
      {"A150_MBT_B", 23.0f, 4.0f, 9.4f, 2, true, true},
      {"A175_ATAC", 19.0f, 1.4f, 0, 6, false, false},
      {"A175_ATAC", 19.0f, 1.3f, 0, 12, false, true},
      {"It12_Prototipo_Standard_B", 24.0f, 3.0f, 6.5f, 3, true, true},
      {"It12_Prototipo_Standard_B", 12.0f, 3.0f, 0, 4, false, false},
      {"MS-1", 5.3f, 0, 0, 1, false, true},
      {"MS-1", 6.2f, 0.2f, 0, 9, false, false},
      {"MS-1", 11.0f, 0.1f, 0, 16, false, false},
      {"GB83_4005", 22.0f, 4.0f, 0, 2, false, true},
  };
  std::map<std::string_view, std::size_t> listed;
  // Counts the expected rows of each id, for example three for MS-1. The same count is made over
  // the real table and the two maps are compared at the end, so a missing row or a repeated one
  // fails even when each row found has the right values.
  for (const Want& w : want) ++listed[w.id];
  std::map<std::string_view, std::size_t> found;
  for (const GunReloadRow& row : gun_reload_rows()) {
    if (!listed.contains(row.id)) continue;
    ++found[row.id];
    // Id and clip size together pick the row: the two A175_ATAC guns differ by 6 and 12 shells.
    const auto it = std::find_if(want.begin(), want.end(),
                                 [&](const Want& w) { return w.id == row.id && w.clip == row.info.clip_size; });
    ASSERT_NE(it, want.end()) << row.id << " has a row of " << int(row.info.clip_size) << " shells";
    EXPECT_FLOAT_EQ(row.info.reload_s, it->reload) << row.id << " " << int(it->clip);
    EXPECT_FLOAT_EQ(row.info.intra_clip_s, it->intra) << row.id << " " << int(it->clip);
    EXPECT_FLOAT_EQ(row.info.shell_reload_s, it->shell) << row.id << " " << int(it->clip);
    EXPECT_EQ(row.info.auto_reloader, it->auto_reloader) << row.id << " " << int(it->clip);
    EXPECT_EQ(row.primary, it->primary) << row.id << " " << int(it->clip);
  }
  EXPECT_EQ(found, listed);
  // The ids the alias table maps elsewhere have no rows of their own.
  for (const std::string_view alias : {"GB83_FV4005", "GB84_Chieftain", "R140_Object_140", "GB_Vickers_Light"}) {
    // An alias must lead to another id, and the alias itself must not be a row, or the table would
    // hold two answers for one vehicle.
    EXPECT_NE(reload_alias(alias), alias);
    for (const GunReloadRow& row : gun_reload_rows()) EXPECT_NE(row.id, alias);
  }
}

TEST(OverlayGunTable, Lookups) {
  // An empty reload means that no result is expected. The text may carry spaces and a nation
  // prefix: "  usa:A-20  " finds A-20, while "ussr:" has nothing left after the prefix and finds
  // nothing.
  struct Case {
    std::string text;
    bool has_clip;
    std::uint8_t clip;
    std::optional<float> reload;
    std::uint8_t want_clip;
  };
  const std::vector<Case> cases{
      {"  usa:A-20  ", false, 0, 8.4f, 1},
      {"GB83_FV4005", false, 0, 22.0f, 2},
      {"MS-1", true, 16, 11.0f, 16},
      {"MS-1", true, 9, 6.2f, 9},
      {"MS-1", true, 7, 5.3f, 1},   // no 7-shell gun: the primary row
      {"MS-1", false, 16, 5.3f, 1},  // without the hint always the primary row
      {"MS-1", true, 0, 5.3f, 1},
      {"", false, 0, std::nullopt, 0},
      {"ussr:", false, 0, std::nullopt, 0},
      {"No_Such_Tank", false, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // Without a directory the lookup has only the text itself and the alias table to go by.
    const auto info = gun_reload_info(nullptr, c.text, c.has_clip, c.clip);
    ASSERT_EQ(info.has_value(), c.reload.has_value()) << c.text;
    if (!info) continue;
    EXPECT_FLOAT_EQ(info->reload_s, *c.reload) << c.text;
    EXPECT_EQ(info->clip_size, c.want_clip) << c.text;
  }
  const auto gb = gun_reload_info(nullptr, "GB83_FV4005", false, 0);
  EXPECT_FLOAT_EQ(gb->intra_clip_s, 4.0f);
  const auto mbt = gun_reload_info(nullptr, "A150_MBT_B", false, 0);
  ASSERT_TRUE(mbt);
  EXPECT_TRUE(mbt->auto_reloader);
  EXPECT_FLOAT_EQ(mbt->shell_reload_s, 9.4f);
  // The database's canonical id is used, then the alias table.
  FakeVehicles db;
  // The fake directory turns this spelling into A-20, which has a row in the table.
  EXPECT_TRUE(gun_reload_info(&db, "A 20 Light", false, 0));
  EXPECT_EQ(reload_alias("R140_Object_140"), "Object_140");
  EXPECT_EQ(reload_alias("GB_Vickers_Light"), "GB_Vickers_Light_105");
  // An id without an alias comes back unchanged, so the function can be applied to every id.
  EXPECT_EQ(reload_alias("T-34"), "T-34");
}

TEST(OverlayReload, FormatLabel) {
  ReloadTimer single;
  single.clip_size = 1;
  ReloadTimer magazine;
  magazine.clip_size = 4;
  // A shot inside the clip: the label gets the shot's place as [2/3] and no "~", although the clip
  // holds more than one shell.
  ReloadTimer within = magazine;
  within.within_clip = true;
  within.clip_size = 3;
  within.shot_number = 2;
  ReloadTimer exact = magazine;
  exact.exact = true;
  // 1.25 is exact in binary, so it lies halfway between 1.2 and 1.3 and the tie goes to the even
  // digit.
  EXPECT_EQ(format_reload_label(1.25f, single), "1.2s");
  EXPECT_EQ(format_reload_label(7.44f, single), "7.4s");
  // The "~" marks the time of a magazine as an estimate; the exact flag takes it away again.
  EXPECT_EQ(format_reload_label(18.2f, magazine), "~18.2s");
  EXPECT_EQ(format_reload_label(1.3f, within), "1.3s [2/3]");
  EXPECT_EQ(format_reload_label(9.4f, exact), "9.4s");
}

using test::premul;
using test::px;

TEST(OverlayReload, BarColoursLengthsAndLabel) {
  test::FixedTextRasterizer fake(4, 10);
  const Instant t0 = Instant{} + 100s;
  // Filled pixels are the elapsed share of the length: 8400 ms of 10 s on 100 pixels give 84. At
  // 85 percent the bar turns green. 100 ms would give one pixel, which is raised to two, and a
  // shot within the clip has its own colour whatever its progress.
  struct Case {
    float duration;
    std::chrono::milliseconds elapsed;
    bool within;
    std::int32_t length;
    OverlayColor color;  // 0 = nothing drawn
    std::int32_t filled;
  };
  const std::vector<Case> cases{
      {10.0f, 8400ms, false, 100, kReloadAmber, 84},
      {10.0f, 8500ms, false, 100, kReloadGreen, 85},
      {10.0f, 4400ms, false, 100, kReloadRed, 44},
      {10.0f, 100ms, true, 100, kReloadSky, 2},  // at least 2 pixels
      {0.05f, 0ms, false, 50, kReloadGreen, 50},  // short timer: full at once
      {10.0f, 1000ms, false, 11, 0, 0},           // too short a bar
      {10.0f, 11000ms, false, 100, 0, 0},         // expired
  };
  for (const Case& c : cases) {
    ReloadTimer t;
    t.shot = t0;
    t.duration_s = c.duration;
    t.within_clip = c.within;
    PixelBuffer b(120, 6);
    draw_reload_bar(b.surface(), 0, 1, c.length, t, t0 + c.elapsed, {}, fake, {});
    if (c.color == 0) {
      // Nothing drawn means that the whole buffer is still zero, the track included.
      EXPECT_EQ(b.bytes, std::vector<std::uint8_t>(b.bytes.size(), 0));
      continue;
    }
    // The last filled pixel and the one after it pin the fill's end exactly. A full bar has no
    // track pixel left to look at, hence the condition below.
    EXPECT_EQ(px(b, c.filled - 1, 1), premul(c.color)) << c.duration << " " << c.elapsed.count();
    if (c.filled < c.length) {
      EXPECT_EQ(px(b, c.filled, 1), premul(kReloadTrack));
    }
    // The bar starts at y 1 and covers rows 1 to 3, so row 4 must still be transparent.
    EXPECT_EQ(px(b, 0, 4)[3], 0) << "three rows tall";
  }
  // A shot in the future counts as just fired.
  ReloadTimer future;
  // Taken literally, this shot would leave 15 seconds; the remaining time is capped at the
  // duration of 10.
  future.shot = t0 + 5s;
  future.duration_s = 10;
  EXPECT_FLOAT_EQ(reload_remaining(future, t0), 10.0f);
}

TEST(OverlayReload, LabelBoxNeverStartsLeftOfZero) {
  test::FixedTextRasterizer fake(8, 12);  // "~9.0s" is 5 chars = 40 pixels
  const Instant t0 = Instant{} + 100s;
  ReloadTimer t;
  t.shot = t0;
  t.duration_s = 10;
  t.clip_size = 3;
  PixelBuffer b(120, 40);
  // The text is 40 by 12 and the box adds 10 to the width and 4 to the height. Placed from 20 and
  // 10, its left edge would be 20 - 50 = -30 and its top 10 - 8 = 2.
  draw_reload_bar(b.surface(), 60, 30, 40, t, t0 + 1s, {1, 20, 10}, fake, {});
  // Box: height 16 at y 2, from x 0 (not -30) to 50, border in the bar colour.
  EXPECT_EQ(px(b, 0, 2), premul(kReloadRed));
  // The right border at 49 shows that the box was moved to zero with its full width, not cut off
  // at the edge.
  EXPECT_EQ(px(b, 49, 2), premul(kReloadRed));
  EXPECT_EQ(px(b, 50, 2)[3], 0);
  EXPECT_EQ(px(b, 1, 1)[3], 0);
  EXPECT_EQ(reload_label_size(fake, {}, t, t0 + 1s), (TextExtent{50, 16}));
  test::FixedTextRasterizer tiny(2, 8);
  // The box height stays between 15 and 24: 8 + 4 = 12 is raised to 15 and 30 + 4 = 34 is lowered
  // to 24.
  EXPECT_EQ(reload_label_size(tiny, {}, t, t0 + 1s).height, 15);
  test::FixedTextRasterizer huge(2, 30);
  EXPECT_EQ(reload_label_size(huge, {}, t, t0 + 1s).height, 24);
}

TEST(OverlayBulb, SizesStatesAndDigits) {
  test::FixedTextRasterizer fake(5, 9);
  PixelBuffer small(20, 20);
  // A bulb of size 13 is too small to draw and must leave the buffer untouched.
  draw_sixth_sense_bulb(small.surface(), 0, 0, 13, 0, 0.0f, fake, {});
  EXPECT_EQ(small.bytes, std::vector<std::uint8_t>(small.bytes.size(), 0));
  struct Case {
    float t;
    int renders;
  };
  for (const Case& c : std::vector<Case>{{0.2f, 2}, {9.5f, 2}}) {
    PixelBuffer b(40, 40);
    test::FixedTextRasterizer digits(5, 9);
    draw_sixth_sense_bulb(b.surface(), 5, 5, 24, 1, c.t, digits, {});
    EXPECT_EQ(digits.renders, c.renders) << "shadow and digit";
  }
  for (const int state : {0, 1, 2}) {
    PixelBuffer b(40, 40);
    draw_sixth_sense_bulb(b.surface(), 5, 5, 24, state, 0.3f, fake, {});
    // The bulb spans 5 to 29, so x 17 is its middle column; y 14 lies a little above the centre.
    // The corner checked afterwards is well outside it.
    const auto centre = px(b, 17, 14);
    EXPECT_GT(centre[3], 100) << state;
    EXPECT_EQ(px(b, 0, 39)[3], 0) << state;
  }
}

TEST(OverlayBulb, CountdownShowsTheCeilingClampedToSeven) {
  // Digit text: capture the strings the bulb asks to draw.
  class Recorder final : public TextRasterizer {
   public:
    TextExtent measure(const OverlayFont&, std::string_view t) override { return {5 * static_cast<int>(t.size()), 9}; }
    TextExtent render(const OverlayFont& f, std::string_view t, TextMask& mask) override {
      // Keeps a copy of the text and hands back a mask of one zero byte, while the returned size
      // still matches measure() so that the layout goes on as usual.
      seen.emplace_back(t);
      mask = {buf, 1, 0, 0};
      return measure(f, t);
    }
    std::vector<std::string> seen;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(1, 0);
  };
  // The time is rounded up and then held between 1 and 7: 3.0 stays 3, 3.01 becomes 4, 9.5 would
  // be 10 and shows 7, and 0.0 shows 1.
  const std::vector<std::pair<float, std::string>> cases{{0.2f, "1"}, {9.5f, "7"}, {3.0f, "3"}, {3.01f, "4"}, {0.0f, "1"}};
  for (const auto& [t, want] : cases) {
    Recorder rec;
    PixelBuffer b(40, 40);
    draw_sixth_sense_bulb(b.surface(), 0, 0, 20, 1, t, rec, {});
    // The shadow is drawn first and the digit on top, so entry 1 is the digit. The count has to be
    // asserted before indexing.
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[1], want) << t;
  }
}

TEST(OverlayNames, VehicleShortName) {
  FakeVehicles db;
  // A name from the directory wins. Otherwise a known nation prefix is dropped in either letter
  // case, underscores become spaces and the result is cut to ten characters, as in "Char de Ba".
  // An unknown prefix stays: "XY12_Foo" gives "XY12 Foo". "Oth" is dropped only with digits after
  // it, and "G_" still leaves "G" rather than an empty name.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"R999_Test_Tank", "Test Tank"}, {"GB_Foo_Bar", "Foo Bar"},     {"XY12_Foo", "XY12 Foo"},
      {"Abcdefghijklmno", "Abcdefghij"}, {"A-20", "A-20"},          {"R140_Object_140", "Об. 140"},
      {"Oth_Foo", "Oth Foo"},          {"Oth12_Foo", "Foo"},         {"G_", "G"},
      {"F1_Char_de_Bataille", "Char de Ba"}, {"gb_x", "x"},          {"Ch_ Panda", "Panda"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(vehicle_short_name(&db, id), want) << id;
}

TEST(OverlayNames, TeamAverages) {
  StatsMap stats;
  stats["a"] = PlayerStats{50.0, 100, 1000};
  stats["b"] = PlayerStats{60.0, 10, 1501};
  stats["c"] = PlayerStats{90.0, 0, 5000};  // no battles: not counted
  stats["d"] = std::nullopt;
  std::vector<RosterRow> rows(5);
  rows[0].name = "a";
  rows[1].name = "b";
  rows[2].name = "c";
  rows[3].name = "d";
  rows[4].name = "unknown";
  const TeamAverages av = team_averages(rows, stats);
  EXPECT_TRUE(av.present);
  // Only a and b count, each with the same weight despite 100 and 10 battles: (50 + 60) / 2 = 55.
  // The damage is (1000 + 1501) / 2 = 1250.5 with the half dropped.
  EXPECT_DOUBLE_EQ(av.avg_win_rate, 55.0);
  EXPECT_EQ(av.avg_damage, 1250u);
  // The remaining rows are c, d and the unknown name. None of them has usable numbers, so the
  // result is marked absent, as it is for an empty team.
  EXPECT_FALSE(team_averages(std::span(rows).subspan(2), stats).present);
  EXPECT_FALSE(team_averages({}, stats).present);
}

}  // namespace
}  // namespace kestrom::overlay
