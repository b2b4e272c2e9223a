// The side-list rules on their own: the fraction rule, the side pair test, the width
// filter, the choice of the common layout offset and the roster's own estimates.
#include "memory_reader/interface/tracked_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrom::ears {
namespace {

TEST(SideListFractionTest, FractionRule) {
  struct Case {
    float x0, w0, x1;
    std::optional<float> fraction;
    const char* what;
  };
  const std::vector<Case> cases = {
      {200, 200, 1520, 394.0f / 1920.0f, "e = 400, W = 1920"},
      {0, 15, 1905, std::nullopt, "e = 15 is too narrow"},
      {0, 22, 578, 20.0f / 600.0f, "e - 6 below 20 counts as 20"},
      {0, 22, 1898, std::nullopt, "20 / 1920 is below 0.02"},
      {100, 200, 200, std::nullopt, "W = 500 below 550"},
      {0, 300, 12000, std::nullopt, "W above 12000"},
      {0, 600, 500, std::nullopt, "e above 0.52 W"},
      {0, 560, 540, 554.0f / 1100.0f, "0.5036 above 0.5"},
      {std::numeric_limits<float>::quiet_NaN(), 200, 1520, std::nullopt, "not a number"},
  };
  for (const auto& c : cases) {
    auto r = panel_fraction(c.x0, c.w0, c.x1);
    if (c.fraction && *c.fraction <= 0.5f) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_FLOAT_EQ(r->fraction, *c.fraction) << c.what;
      EXPECT_FLOAT_EQ(r->width, c.x1 + c.x0 + c.w0) << c.what;
    } else {
      EXPECT_FALSE(r) << c.what;
    }
  }
}

TEST(SideListFractionTest, SidePairTest) {
  const PanelSide left{30, 180, 28};
  struct Case {
    PanelSide right;
    bool pairs;
  };
  const std::vector<Case> cases = {
      {{1710, 180, 28}, true},  {{1710, 220, 28}, true},  {{1710, 221, 28}, false},
      {{1710, 180, 31}, true},  {{1710, 180, 31.5f}, false}, {{1710, 49, 28}, false},
      {{1710, 180, 9}, false},  {{std::numeric_limits<float>::infinity(), 180, 28}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pair_panel_sides(left, c.right).has_value(), c.pairs) << c.right.width << "x" << c.right.height;
  EXPECT_FALSE(pair_panel_sides({30, 40, 28}, {1710, 40, 28})) << "both too narrow";
}

TEST(SideListFractionTest, WidthFilterBelievesARepeatedJump) {
  struct Step {
    std::uint32_t pid;
    float width;
    bool accepted;
  };
  const std::vector<std::vector<Step>> runs = {
      // A jump by 50 that then stays: the first reading is refused, the second taken.
      {{7, 1920, true}, {7, 1921.5f, true}, {7, 1971.5f, false}, {7, 1971.5f, true}, {7, 1972, true}},
      // Steady growth by 30 from 1900: refused and accepted in turn.
      {{7, 1900, true}, {7, 1930, false}, {7, 1960, true}, {7, 1990, false}, {7, 2020, true}},
      // A one-off spike is forgotten once readings come back; a new pid starts afresh.
      {{7, 1920, true}, {7, 2600, false}, {7, 1920, true}, {8, 1000, true}, {8, 1001, true}},
      // Two readings that disagree keep moving the pending width.
      {{7, 1920, true}, {7, 1800, false}, {7, 2100, false}, {7, 2100.5f, true}},
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    WidthFilter filter;
    for (std::size_t k = 0; k < runs[r].size(); ++k)
      EXPECT_EQ(filter.offer(runs[r][k].pid, runs[r][k].width), runs[r][k].accepted) << "run " << r << " step " << k;
  }
}

TEST(SideListFractionTest, Median) {
  EXPECT_FALSE(median({}));
  EXPECT_EQ(median({3}), 3.0f);
  EXPECT_EQ(median({5, 1, 3}), 3.0f);
  EXPECT_EQ(median({4, 1, 3, 2}), 2.5f);
}

// Four object buffers with layout records written where a test wants them.
struct Buffers {
  std::array<std::vector<std::uint8_t>, 4> bytes;
  explicit Buffers(std::uint32_t rect) {
    for (std::size_t i = 0; i < 4; ++i) bytes[i].assign(i < 2 ? rect + 40 : rect, 0);
  }
  void f32(std::size_t which, std::size_t at, float v) { std::memcpy(bytes[which].data() + at, &v, 4); }
  void record(std::size_t which, std::size_t at, float w, float h) {
    const float v[10] = {0, 0, w, h, 1, 1, 0, 0, 0, 30};
    std::memcpy(bytes[which].data() + at, v, sizeof v);
  }
  std::array<std::span<const std::uint8_t>, 4> spans() const { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }
};

TEST(SideListFractionTest, LowestScoreWinsWhereverItLies) {
  const std::uint32_t rect = 272;
  Buffers b(rect);
  for (std::size_t p = 0; p < 2; ++p) {
    b.f32(p, rect + 8, 180);
    b.f32(p, rect + 12, 28);
  }
  b.f32(0, rect + 24, 2);  // the scale pair
  b.f32(0, rect + 28, 2);
  // At 104 the panels match only through the scale pair (off by 0.5 each): 11.
  b.record(0, 104, 90.25f, 14);
  b.record(1, 104, 90.25f, 14);
  // At 160 they match directly, off by 1.5 in all.
  b.record(0, 160, 180.75f, 28);
  b.record(1, 160, 180.75f, 28);
  for (std::size_t o = 2; o < 4; ++o) {
    b.record(o, 104, 300, 300);
    b.record(o, 160, 300, 300);
  }
  auto at104 = validate_layout_record(b.spans(), {180, 28, 180, 28}, std::pair{2.0f, 2.0f}, 104);
  ASSERT_TRUE(at104);
  EXPECT_FLOAT_EQ(at104->score, 11.0f);
  EXPECT_FALSE(validate_layout_record(b.spans(), {180, 28, 180, 28}, std::nullopt, 104)) << "no scale pair";
  auto best = find_common_layout_offset(b.spans(), rect, rect, memreader::TargetBitness::Bits64);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->offset, 160u);
  EXPECT_FLOAT_EQ(best->records[0].width(), 180.75f);

  // Owners smaller than 60 reject an offset.
  b.record(2, 160, 300, 59);
  best = find_common_layout_offset(b.spans(), rect, rect, memreader::TargetBitness::Bits64);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->offset, 104u);
}

RosterPlayerRecord panel(std::uint32_t team, std::uint32_t row, float x, float y, float w = 180, float h = 28) {
  RosterPlayerRecord r;
  r.team = team;
  r.row_index = row;
  r.panel_rect = {x, y, w, h};
  return r;
}

TEST(SideListFractionTest, RosterEstimates) {
  std::vector<RosterPlayerRecord> records;
  for (std::uint32_t row = 0; row < 5; ++row) {
    records.push_back(panel(0, row, 20, 100 + 32.0f * static_cast<float>(row)));
    records.push_back(panel(1, row, 1720, 100 + 32.0f * static_cast<float>(row)));
  }
  // e = 200, W = 1920.
  auto d = decode_players(records, 60);
  ASSERT_TRUE(d.found);
  EXPECT_FLOAT_EQ(d.fraction, 194.0f / 1920.0f);
  EXPECT_FLOAT_EQ(d.width, 1920);
  EXPECT_FLOAT_EQ(d.right_edge, 200);
  // Rows: top 100, pitch 32, height 28.
  auto rows = decode_roster(records);
  ASSERT_TRUE(rows.found);
  EXPECT_FLOAT_EQ(rows.top, 100.0f / 1920.0f);
  EXPECT_FLOAT_EQ(rows.pitch, 32.0f / 1920.0f);
  EXPECT_FLOAT_EQ(rows.row_height, 28.0f / 1920.0f);
  BattleRoster roster;
  apply_roster_estimates(roster, records);
  EXPECT_EQ(roster.fraction_flag, 1u);
  EXPECT_EQ(roster.row_layout_flag, 1u);

  // Team 1 on other rows: the second pairing pass still finds the fraction.
  for (auto& r : records)
    if (r.team == 1) r.row_index += 5;
  d = decode_players(records, 60);
  ASSERT_TRUE(d.found);
  EXPECT_FLOAT_EQ(d.fraction, 194.0f / 1920.0f);

  // Panels taller than the limit do not count.
  EXPECT_FALSE(decode_players({panel(0, 0, 20, 100, 180, 50), panel(1, 0, 1720, 100, 180, 50)}, 45).found);
  EXPECT_TRUE(decode_players({panel(0, 0, 20, 100, 180, 50), panel(1, 0, 1720, 100, 180, 50)}, 60).found);
}

TEST(SideListFractionTest, RowEstimateNeedsEvenRows) {
  std::vector<RosterPlayerRecord> records;
  for (std::uint32_t row = 0; row < 4; ++row) records.push_back(panel(0, row, 20, 100 + 32.0f * static_cast<float>(row)));
  EXPECT_TRUE(estimate_team_rows(records, 0, 1920).found);
  records[2].panel_rect.y += 10;  // one row out of step
  EXPECT_FALSE(estimate_team_rows(records, 0, 1920).found);
  records[2].panel_rect.y -= 10;
  records[3].panel_rect.width = 210;  // widths 30 apart
  EXPECT_FALSE(estimate_team_rows(records, 0, 1920).found);
}

}  // namespace
}  // namespace kestrom::ears
