// The roster reader and the roster cache over an in-memory image of the stand-in game's
// 7 v 7 battle, in both pointer widths.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "common/formats/hash.h"
#include "memory_reader/battle/roster.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/scan.h"
#include "memory_image.h"

namespace kestrom::ears {
namespace {

using fake_game::Cls;
using fake_game::kBattlePlayers;
using test::MemoryImage;

// Indexed by player slot, as kBattlePlayers is, not by row on the screen. nullptr at slot 5 means
// that no vehicle name may be read there. Names may repeat, as at slots 2 and 13.
const char* const kVehicleNames[] = {
    "T14", "\xD0\x9E\xD0\xB1. 140", "Tiger I", "Ch99 Future Heavy Tank", "Chieftain Mk. 6", nullptr, "Zmije",
    "JgTig.8,8 cm", "M41 Bulldog", "T28 Defender", "Vickers Light", "T1", "\xD0\x9E\xD0\xB1. 140", "Tiger I"};
// Also by slot: 0 to 6 are team 0, 7 to 13 team 1. The name at slot 3 has 25 characters, more than
// the 15 that a 64-bit string object holds inline, so it has to be read through a pointer.
const char* const kNicknames[] = {"Player_One", "\xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB9", "Spaced",
                                  "A_Nickname_Longer_Than_15", "Delta", "Echo", "Foxtrot", "Enemy_A", "Enemy_B",
                                  "Enemy_C", "Enemy_D", "Enemy_E", "Enemy_F", "Enemy_G"};

// Runs every test of the class against the same battle with 8-byte and with 4-byte pointers; the
// parameter is the width in bytes. The layout's battle flag has to be set before the image is
// built from it. The reader keeps sessions and caches outside the fixture, so they are reset
// before and after each test, and each width gets its own pid, 5008 or 5004.
class Roster : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    memreader::reset_all_caches();
    layout_ = fake_game::layout_for(GetParam());
    layout_.battle = true;
    img_ = std::make_unique<MemoryImage>(MemoryImage::from_layout(layout_, 5000 + static_cast<std::uint32_t>(GetParam())));
    bits_ = GetParam() == 8 ? TargetBitness::Bits64 : TargetBitness::Bits32;
  }
  void TearDown() override { memreader::reset_all_caches(); }
  std::uint64_t vt() const { return layout_.vtable(Cls::TankPanelRandom); }
  // Writes a pointer at the target's own width. Eight bytes in the 32-bit layout would overwrite
  // the field that follows.
  void put_ptr(std::uint64_t a, std::uint64_t v) {
    if (GetParam() == 8)
      img_->put<std::uint64_t>(a, v);
    else
      img_->put<std::uint32_t>(a, static_cast<std::uint32_t>(v));
  }
  // Panels that don't read are left out, so an index equals the player slot only if all 14 came
  // back. Callers that index by slot have to check the size first.
  std::vector<RosterPlayerRecord> all_records() {
    std::vector<RosterPlayerRecord> out;
    for (int i = 0; i < fake_game::kBattlePlayerCount; ++i)
      if (auto r = read_tank_panel(*img_, layout_.panel(i), vt(), bits_)) out.push_back(*r);
    return out;
  }
  // The session owns its handle, so it gets an image made from img_ while the fixture keeps the
  // original. Make changes to img_ before calling this, so that the new handle has them. The
  // scratch buffer has to be at full size before the scan.
  ScanSession scan_session() {
    ScanSession s;
    s.handle = std::make_unique<MemoryImage>(*img_);
    s.pid = img_->pid();
    s.scratch.assign(kScratchSize, 0);
    return s;
  }

  fake_game::Layout layout_;
  std::unique_ptr<MemoryImage> img_;
  TargetBitness bits_ = TargetBitness::Bits64;
};

TEST_P(Roster, EachPanelReadsIntoItsRecord) {
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i) {
    SCOPED_TRACE(i);
    const auto& bp = kBattlePlayers[i];
    auto r = read_tank_panel(*img_, layout_.panel(i), vt(), bits_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nickname, kNicknames[i]);
    std::string clan = bp.clan;
    if (clan == "   ") clan.clear();  // spaces only: no clan tag
    EXPECT_EQ(r->clan_tag.has_value(), !clan.empty());
    EXPECT_EQ(r->display_name, clan.empty() ? std::string(kNicknames[i]) : "[" + clan + "] " + kNicknames[i]);
    if (kVehicleNames[i]) {
      EXPECT_EQ(r->vehicle_name, kVehicleNames[i]);
    } else {
      EXPECT_FALSE(r->vehicle_name) << "an identifier ending in ':' names nothing";
    }
    EXPECT_EQ(r->account_id, bp.account_id);
    EXPECT_EQ(r->vehicle_id, bp.vehicle_id);
    EXPECT_EQ(r->platoon_key, bp.platoon);
    EXPECT_EQ(r->team, fake_game::battle_team(i));
    EXPECT_EQ(r->row_index, fake_game::battle_row(i));
    EXPECT_EQ(r->battle_list, layout_.battle_list(0));
    EXPECT_EQ(r->player_object, layout_.player(i));
    EXPECT_EQ(r->player_object_class_table, layout_.player_class());
    EXPECT_EQ(r->panel_rect_address, layout_.panel(i) + layout_.panel_rect_offset());
    // Rows are 32 apart starting at 100, so row 3 is expected at y = 196. The float comparison is
    // exact, as these whole numbers have exact float values.
    EXPECT_EQ(r->panel_rect, (PanelRect{20.f, 100.f + 32.f * static_cast<float>(fake_game::battle_row(i)), 180.f, 28.f}));
    EXPECT_EQ(r->destroyed, 0);
    EXPECT_EQ(r->gun_status, bp.gun_status);
  }
}

// The platoon key is a u32: what the game keeps in the next four bytes must not make a solo
// player look platooned, nor change a platoon's key.
TEST_P(Roster, PlatoonKeyIsTheWordAtItsOffsetAlone) {
  // The key sits four bytes before this, at 128 or 88. A reader that took eight bytes there would
  // turn platoon 77 into 0xDEADBEEF0000004D.
  const std::uint64_t after_key = GetParam() == 8 ? 132 : 92;
  for (const int i : {0, 1}) {  // solo, platoon 77
    img_->put<std::uint32_t>(layout_.player(i) + after_key, 0xDEADBEEF);
    auto r = read_tank_panel(*img_, layout_.panel(i), vt(), bits_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->platoon_key, kBattlePlayers[i].platoon) << i;
  }
}

// The edits pile up in one image, so each damaged field gets a panel that no earlier edit has
// touched. Panel 5 stays intact and is read last, which shows that the refusals come from the
// edits and not from a broken image.
TEST_P(Roster, PanelsThatAreNotPlayersAreRejected) {
  const bool wide = GetParam() == 8;
  // Panel 0 without its name holder falls back to the control name "UITankPanel".
  put_ptr(layout_.player(0) + (wide ? 56 : 28), 0);
  EXPECT_FALSE(read_tank_panel(*img_, layout_.panel(0), vt(), bits_));
  // Wrong class table, marker, team, row.
  EXPECT_FALSE(read_tank_panel(*img_, layout_.panel(1), vt() + 8, bits_));
  // The panel itself was still good up to here; the refusal before this came from the class table
  // passed in, eight bytes off.
  img_->put<std::uint32_t>(layout_.panel(1) + layout_.panel_marker_offset(), 2);
  EXPECT_FALSE(read_tank_panel(*img_, layout_.panel(1), vt(), bits_));
  // Teams are 0 and 1 only, so 2 is the first bad value.
  img_->put<std::uint32_t>(layout_.panel(3) + layout_.panel_team_offset(), 2);
  EXPECT_FALSE(read_tank_panel(*img_, layout_.panel(3), vt(), bits_));
  // Rows run from 0 to 9; row 9 is still accepted in the refresh test below.
  img_->put<std::uint32_t>(layout_.panel(4) + layout_.panel_row_offset(), 10);
  EXPECT_FALSE(read_tank_panel(*img_, layout_.panel(4), vt(), bits_));
  // Just below 0x10000, the lowest address that counts as valid.
  EXPECT_FALSE(read_tank_panel(*img_, 0xFFF0, vt(), bits_));
  EXPECT_TRUE(read_tank_panel(*img_, layout_.panel(5), vt(), bits_));
}

TEST_P(Roster, RegionScanAcceptsTheWholeBattle) {
  // The class tables are searched for in the image rather than taken from vt(), so the test covers
  // the path from type search to accepted group.
  auto types = memreader::find_tank_panel_vtables(*img_, img_->pid());
  ASSERT_TRUE(types);
  GroupCollection groups;
  std::vector<std::uint8_t> scratch(kScratchSize);
  auto found = scan_regions_for_panels(*img_, *types, img_->pid(), 0x10000, memreader::scan_limit(bits_), scratch, groups);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 14u);
  // Stored as the game session of this pid.
  auto session = game_session_copy();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->pid, img_->pid());
  EXPECT_EQ(session->battle_list, layout_.battle_list(0));
  EXPECT_EQ(active_game_pid(), img_->pid());
  // Besides returning the records, the scan leaves the first one's address behind as the last
  // known panel.
  EXPECT_EQ(last_panel_address(), found->front().panel_address);
}

TEST_P(Roster, FullScanGivesTheRosterInRowOrder) {
  ScanSession session = scan_session();
  // The own name is given in lower case while the game holds "Player_One"; the match ignores case.
  auto roster = scan_battle(session, {"player_one"});
  ASSERT_TRUE(roster);
  EXPECT_EQ(roster->arena_key, arena_key(layout_.battle_list(0)));
  ASSERT_EQ(roster->allies.size(), 7u);
  ASSERT_EQ(roster->enemies.size(), 7u);
  for (std::size_t k = 0; k < 7; ++k) {
    // Comparing with k checks more than the order: the rows of each team must be 0 to 6 with no
    // gap and no repeat.
    EXPECT_EQ(roster->allies[k].row_index, k);
    EXPECT_EQ(roster->enemies[k].row_index, k);
  }
  // Row 1 of team 0 is slot 5 ("Echo"), row 3 is slot 1.
  EXPECT_EQ(roster->allies[1].nickname, "Echo");
  EXPECT_EQ(roster->allies[3].nickname, kNicknames[1]);
  EXPECT_EQ(roster->allies[0].display_name, "[RED] Player_One");
  EXPECT_EQ(roster->allies[0].gun_status, 3);
  EXPECT_EQ(roster->names.size(), 14u);
  // The second scan takes the stored session.
  auto again = scan_battle(session, {});
  ASSERT_TRUE(again);
  // No own name was passed this time, and the result still has to be equal player by player.
  EXPECT_EQ(again->allies, roster->allies);
  EXPECT_EQ(again->enemies, roster->enemies);
}

TEST_P(Roster, OwnerMapWalkFindsTheTeamAndStopsAtTwentyRecords) {
  PanelGroup group;
  walk_owner_panel_map(*img_, layout_.owner(1), vt(), bits_, group);
  ASSERT_EQ(group.size(), 7u);
  for (const auto& r : group) EXPECT_EQ(r.team, 1u);
  // A group already full takes no more.
  PanelGroup full(kMaxGroupRecords, group.front());
  // The filler records are copies of one player. Their made-up addresses, 16 apart, keep them
  // distinct from one another and from the real panels that the walk is about to offer.
  for (std::size_t i = 0; i < full.size(); ++i) full[i].panel_address = full[i].player_object = 0x900000 + i * 16;
  // Leaves one free place for a walk that could offer seven panels. It must take one and then
  // stop, so the final size is exactly the limit.
  full.resize(kMaxGroupRecords - 1);
  walk_owner_panel_map(*img_, layout_.owner(0), vt(), bits_, full);
  EXPECT_EQ(full.size(), kMaxGroupRecords);
}

TEST_P(Roster, MapWalkStopsAfterSixtyFourNodes) {
  // Team 0's tree turned into a long chain of 100 nodes in the battle region's free tail.
  const std::uint64_t base = layout_.battle_base + 0x20000, w = static_cast<std::uint64_t>(GetParam());
  const std::uint64_t node_size = w == 8 ? 48 : 24;
  // Replaces the map's root pointer, so the walk enters the chain instead of the real tree.
  put_ptr(layout_.owner(0) + (w == 8 ? 480 : 360), base);
  for (std::uint64_t k = 0; k < 100; ++k) {
    std::uint64_t n = base + k * 0x40;
    // Links each node to the next one, 0x40 bytes on. With a single child per node the depth
    // equals the node count, so a limit on nodes is what has to end the walk. The same limit ends
    // a walk over damaged links that form a loop.
    put_ptr(n + 2 * w, n + 0x40);
    // Only the last nodes hold panels: they lie beyond the bound.
    put_ptr(n + (w == 8 ? 40 : 20), k >= 90 ? layout_.panel(static_cast<int>(k - 90) % 7) : 0);
    (void)node_size;
  }
  PanelGroup group;
  walk_owner_panel_map(*img_, layout_.owner(0), vt(), bits_, group);
  EXPECT_TRUE(group.empty());
  // Node 70 lies past the limit of 64 but before the first panel at node 90. The empty group alone
  // would not reveal a walk that went on to node 80.
  EXPECT_FALSE(img_->was_read(base + 70 * 0x40, 0x40));
}

// Returns true only when a record was added. The group carries over from step to step, so each
// later panel is judged against panel 0, which fixes the battle list and the first account id.
TEST_P(Roster, TryAddPanelKeepsOneRecordPerPlayer) {
  PanelGroup group;
  EXPECT_TRUE(try_add_panel(*img_, layout_.panel(0), vt(), bits_, group));
  EXPECT_FALSE(try_add_panel(*img_, layout_.panel(0), vt(), bits_, group)) << "same address";
  EXPECT_FALSE(try_add_panel(*img_, layout_.panel(0) + 1, vt(), bits_, group)) << "misaligned";
  // Another panel with the same account id.
  img_->put<std::uint32_t>(layout_.player(1) + (GetParam() == 8 ? 88 : 48), kBattlePlayers[0].account_id);
  EXPECT_FALSE(try_add_panel(*img_, layout_.panel(1), vt(), bits_, group));
  // Another battle list.
  put_ptr(layout_.panel(2) + layout_.panel_battle_list_offset(), layout_.battle_list(1));
  EXPECT_FALSE(try_add_panel(*img_, layout_.panel(2), vt(), bits_, group));
  // Panel 3 is untouched and goes in, so the refusals before it have not closed the group. Panels
  // 0 and 3 make the final two.
  EXPECT_TRUE(try_add_panel(*img_, layout_.panel(3), vt(), bits_, group));
  EXPECT_EQ(group.size(), 2u);
}

TEST_P(Roster, ExpectedCountCountsOnlyInItsRange) {
  struct Case {
    std::uint32_t stored;
    bool known;
  };
  // 1 and 20 are the ends of the accepted range, 0 and 21 the first values outside it. A stored
  // number out of range is reported as unknown instead of being clamped, and an unknown count
  // leaves only the 7 v 7 rule for accepting a group.
  for (Case c : std::vector<Case>{{14, true}, {1, true}, {20, true}, {21, false}, {0, false}}) {
    img_->put<std::uint32_t>(layout_.battle_list(0) + layout_.list_count_offset(), c.stored);
    auto e = read_expected_player_count(*img_, layout_.battle_list(0), bits_);
    EXPECT_EQ(e.known, c.known) << c.stored;
    // The count is checked only when it is known; otherwise its value is left open.
    if (c.known) {
      EXPECT_EQ(e.count, c.stored);
    }
  }
  EXPECT_FALSE(read_expected_player_count(*img_, 0x100, bits_).known);
}

TEST_P(Roster, RefreshFollowsAKillAndARowChange) {
  auto records = all_records();
  ASSERT_EQ(records.size(), 14u);
  // The game stores "alive" and the record stores "destroyed", so a 0 here has to come out as 1.
  img_->put<std::uint8_t>(layout_.player(8) + layout_.player_alive_offset(), 0);
  img_->put<std::uint32_t>(layout_.panel(9) + layout_.panel_row_offset(), 9);
  ASSERT_TRUE(refresh_records(*img_, records, bits_));
  EXPECT_EQ(records[8].destroyed, 1);
  EXPECT_EQ(records[9].row_index, 9u);
  // Half of the panels gone still refreshes; more than half does not.
  for (int i = 0; i < 7; ++i) img_->put<std::uint32_t>(layout_.panel(i) + layout_.panel_marker_offset(), 0);
  // Seven of the 14 panels have lost their marker, exactly half, which is still enough.
  EXPECT_TRUE(refresh_records(*img_, records, bits_));
  // The eighth lost panel leaves 6 of 14, and the refresh reports failure.
  img_->put<std::uint32_t>(layout_.panel(7) + layout_.panel_marker_offset(), 0);
  EXPECT_FALSE(refresh_records(*img_, records, bits_));
}

INSTANTIATE_TEST_SUITE_P(Widths, Roster, ::testing::Values(8, 4),
                         [](const auto& p) { return p.param == 8 ? std::string("x64") : std::string("x86"); });

// ---- rules over records, without a game ----

RosterPlayerRecord rec(std::uint32_t team, std::uint32_t row, std::string nick = "p", std::uint32_t account = 0) {
  RosterPlayerRecord r;
  r.team = team;
  r.row_index = row;
  r.nickname = nick;
  r.display_name = nick;
  r.account_id = account;
  // Derived from team and row, so records differ as long as the row is below 10: team 1, row 2
  // gives 0x100000 + 0x400 * 12 = 0x103000. Two records with the same team and row share an
  // address.
  r.panel_address = 0x100000 + 0x400 * (row + 10 * team);
  r.battle_list = 0xABC000;
  return r;
}
PanelGroup teams(std::size_t t0, std::size_t t1) {
  PanelGroup g;
  for (std::size_t i = 0; i < t0; ++i) g.push_back(rec(0, static_cast<std::uint32_t>(i)));
  for (std::size_t i = 0; i < t1; ++i) g.push_back(rec(1, static_cast<std::uint32_t>(i)));
  return g;
}

// The block-wise search against a plain word-by-word one, at every alignment and length.
TEST(RosterRules, TableWordSearchMatchesAPlainSearch) {
  for (TargetBitness b : {TargetBitness::Bits64, TargetBitness::Bits32}) {
    const std::size_t ps = b == TargetBitness::Bits64 ? 8 : 4;
    const std::vector<std::uint64_t> tables = b == TargetBitness::Bits64
                                                  ? std::vector<std::uint64_t>{0x740005008ULL, 0x740005048ULL}
                                                  : std::vector<std::uint64_t>{0x31005004ULL, 0x31005044ULL};
    std::vector<std::uint8_t> bytes(1000);
    std::uint32_t x = 12345;
    // A fixed seed gives the same filler bytes on every run. Should they happen to form a table
    // word, the plain search finds it too, so the comparison still holds.
    for (auto& c : bytes) c = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    // Tables at every word position of a 64-byte block, a low half alone (not a hit in a
    // 64-bit game), and one at the very end.
    for (std::size_t at = 8; at + 8 <= 200; at += 12) std::memcpy(bytes.data() + at, &tables[at % 2], ps);
    // For a 32-bit target this half is the whole table address, so there the same bytes are a real
    // hit.
    std::uint32_t low = static_cast<std::uint32_t>(tables[0]);
    std::memcpy(bytes.data() + 400, &low, 4);
    std::memcpy(bytes.data() + bytes.size() - ps, &tables[1], ps);
    // Alignment follows the remote address, not the position in the buffer. With base 0x100003 the
    // first 8-byte word starts at index 5 and the first 4-byte word at index 1.
    for (std::uint64_t base : {std::uint64_t{0x100000}, std::uint64_t{0x100004}, std::uint64_t{0x100003}}) {
      // 63 falls one byte short of a block, 129 is two blocks and one byte over, and 0 must read
      // nothing.
      for (std::size_t len : {bytes.size(), std::size_t{63}, std::size_t{129}, std::size_t{0}}) {
        std::span<const std::uint8_t> view(bytes.data(), len);
        std::vector<std::vector<std::uint64_t>> want(2), got;
        for (std::size_t i = (ps - base % ps) % ps; i + ps <= len; i += ps) {
          std::uint64_t v = 0;
          // v starts at zero, so copying only four bytes still gives the right value for a 32-bit
          // word.
          std::memcpy(&v, view.data() + i, ps);
          for (std::size_t t = 0; t < 2; ++t)
            if (v == tables[t]) want[t].push_back(base + i);
        }
        // got starts out empty, yet has to end up with one list per table, even for length 0,
        // because want always has two.
        find_table_words(view, base, tables, b, got);
        EXPECT_EQ(got, want) << "width " << ps << " base " << base << " length " << len;
      }
    }
  }
}

TEST(RosterRules, Acceptance) {
  struct Case {
    std::size_t t0, t1;
    ExpectedCount expected;
    bool accepted, reaccepted;
  };
  // With no count known, 7 v 7 passes while 8 v 6 fails, although it has 14 records as well. With
  // a known count the total must equal it, so 5 v 4 fails against 10. Taking a group again is
  // laxer than taking it in a scan: 10 v 0 against a count of 10 is refused by the scan rule but
  // passes the second one.
  const std::vector<Case> cases = {
      {7, 7, {}, true, true},
      {8, 6, {}, false, false},
      {7, 6, {}, false, false},
      {5, 5, {true, 10}, true, true},
      {5, 4, {true, 10}, false, false},
      {3, 2, {true, 5}, false, true},  // a count below 6 never accepts in the scans
      {10, 0, {true, 10}, false, true},
      {10, 10, {true, 20}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.t0) + " v " + std::to_string(c.t1) + " expected " + std::to_string(c.expected.count));
    EXPECT_EQ(accept_group(teams(c.t0, c.t1), c.expected), c.accepted);
    EXPECT_EQ(reaccept_group(teams(c.t0, c.t1), c.expected), c.reaccepted);
  }
  PanelGroup bad = teams(7, 7);
  // There are still 14 records, but one belongs to neither team.
  bad[0].team = 2;
  EXPECT_FALSE(accept_group(bad, {}));
}

TEST(RosterRules, CandidateScoreAndOwnName) {
  PanelGroup g = teams(3, 3);
  // Surrounding spaces and letter case must not matter. teams(3, 3) puts team 0 first, so index 1
  // is an ally and index 4, used below, an enemy.
  g[1].nickname = "  MyName ";
  EXPECT_TRUE(team0_has_own_name(g, {"myname"}));
  EXPECT_FALSE(team0_has_own_name(g, {}));
  // An empty own name must not match anyone; it has to count as no name given.
  EXPECT_FALSE(team0_has_own_name(g, {""}));
  g[4].nickname = "Other";
  EXPECT_FALSE(team0_has_own_name(g, {"other"})) << "only team 0 counts";
  // Passing the count outranks everything else.
  auto big = score_candidate_group(teams(7, 7), {}, {});
  auto own = score_candidate_group(g, {}, {"myname"});
  EXPECT_GT(big, own);
  // Both groups are 3 v 3, so the own name alone makes the difference.
  EXPECT_GT(own, score_candidate_group(teams(3, 3), {}, {}));
  EXPECT_GT(score_candidate_group(teams(2, 2), {}, {}), score_candidate_group(teams(9, 0), {}, {}));
  EXPECT_GT(score_candidate_group(teams(3, 3), {}, {}), score_candidate_group(teams(4, 2), {}, {}));
}

TEST(RosterRules, BuildSortsTeamsByRowAndKeysTheArena) {
  std::vector<RosterPlayerRecord> records = {rec(1, 2, "e2"), rec(0, 4, "a4"), rec(0, 0, "a0"), rec(1, 0, "e0"),
                                             rec(0, 4, "a4b")};
  // Marks "a4" as destroyed. It comes before "a4b" in the input and shares its row, so only the
  // alive-first rule can swap the two.
  records[1].destroyed = 1;
  auto roster = build_battle_roster(records);
  EXPECT_EQ(roster.arena_key, "ARENA_00ABC000");
  ASSERT_EQ(roster.allies.size(), 3u);
  EXPECT_EQ(roster.allies[0].nickname, "a0");
  EXPECT_EQ(roster.allies[1].nickname, "a4b") << "alive first on equal rows";
  EXPECT_EQ(roster.allies[2].nickname, "a4");
  EXPECT_EQ(roster.enemies[0].nickname, "e0");
  // The name list keeps the input order and both teams, unlike the sorted lists, so "e2" stays
  // first.
  ASSERT_EQ(roster.names.size(), 5u);
  EXPECT_EQ(roster.names[0].nickname, "e2");
  // The key is padded to at least eight hex digits, as in 00ABC000 above, and a longer address is
  // not cut.
  EXPECT_EQ(arena_key(0x7FF612345678ULL), "ARENA_7FF612345678");
}

TEST(RosterCache, HashTakesOnlyItsFields) {
  EXPECT_EQ(roster_hash(77, {}), fnv1a64_offset ^ 77u);
  std::vector<RosterPlayerRecord> base = {rec(0, 0, "a", 11), rec(1, 0, "b", 12)};
  const std::uint64_t h = roster_hash(77, base);
  EXPECT_NE(h, roster_hash(78, base));
  struct Change {
    const char* what;
    void (*apply)(RosterPlayerRecord&);
    bool enters;
  };
  // The last column tells whether the field is part of the hash. A kill or a changed name leaves
  // the hash as it was, so code that has to notice those cannot rely on it.
  const std::vector<Change> changes = {
      {"nickname", [](RosterPlayerRecord& r) { r.nickname = "zz"; }, false},
      {"clan", [](RosterPlayerRecord& r) { r.clan_tag = "X"; }, false},
      {"vehicle name", [](RosterPlayerRecord& r) { r.vehicle_name = "T14"; }, false},
      {"platoon", [](RosterPlayerRecord& r) { r.platoon_key = 5; }, false},
      {"destroyed", [](RosterPlayerRecord& r) { r.destroyed = 1; }, false},
      {"rect values", [](RosterPlayerRecord& r) { r.panel_rect.x = 3; }, false},
      {"panel", [](RosterPlayerRecord& r) { r.panel_address += 8; }, true},
      {"rect address", [](RosterPlayerRecord& r) { r.panel_rect_address = 0x5000; }, true},
      {"vehicle id", [](RosterPlayerRecord& r) { r.vehicle_id = 9; }, true},
      {"account", [](RosterPlayerRecord& r) { r.account_id = 99; }, true},
      {"team", [](RosterPlayerRecord& r) { r.team = 1; }, true},
      {"row", [](RosterPlayerRecord& r) { r.row_index = 3; }, true},
      {"gun status", [](RosterPlayerRecord& r) { r.gun_status = 4; }, true},
  };
  for (const Change& c : changes) {
    // A fresh copy for each row keeps one change from hiding another.
    auto changed = base;
    c.apply(changed[0]);
    EXPECT_EQ(roster_hash(77, changed) != h, c.enters) << c.what;
  }
  // Whole-value steps, not byte by byte.
  std::uint64_t want = fnv1a64_offset ^ 77u;
  // Seven steps in a fixed order, with the panel address first and account id 11 fourth. Fields
  // that are zero must not be skipped: the xor changes nothing, but the multiplication still does.
  for (std::uint64_t v : {base[0].panel_address, std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{11},
                          std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{0}})
    want = (want ^ v) * fnv1a64_prime;
  EXPECT_EQ(roster_hash(77, {base[0]}), want);
}

TEST(RosterCache, UpdatesRebuildOnlyOnChangeAndVehicleIdsWin) {
  memreader::reset_all_caches();
  MemoryImage img(31);
  std::vector<RosterPlayerRecord> records = {rec(0, 0, "a", 500), rec(1, 0, "b", 12)};
  records[1].vehicle_id = 500;  // equals the first record's account id
  records[1].panel_rect_address = 0x7000;
  update_roster_cache(31, img, records, TargetBitness::Bits64);
  // The baseline is taken after the first update, so that one's rebuild is not counted below.
  const auto rebuilds = roster_rebuilds();
  EXPECT_EQ(active_game_pid(), 31u);
  EXPECT_EQ(stored_roster_hash(), roster_hash(31, records));
  auto e = lookup_player_id(500);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nickname, "b");
  // Id 500 is the account of "a" and the vehicle of "b". The vehicle id wins and its entry is
  // marked primary; account ids are stored with 0.
  EXPECT_EQ(e->primary, 1);
  EXPECT_EQ(lookup_player_id(12).value_or(PlayerIdEntry{}).primary, 0);
  EXPECT_EQ(team_rect_address(1), 0x7000u);
  // No record of team 0 has a rect address, so the lookup gives 0.
  EXPECT_EQ(team_rect_address(0), 0u);
  update_roster_cache(31, img, records, TargetBitness::Bits64);
  EXPECT_EQ(roster_rebuilds(), rebuilds + 1) << "unchanged records, but no layout was found for the pid";
  // The pid is part of the hash, so the same records give a different hash under pid 32.
  update_roster_cache(32, img, records, TargetBitness::Bits64);
  EXPECT_EQ(roster_rebuilds(), rebuilds + 2) << "a new pid resets and rebuilds";
  EXPECT_EQ(stored_roster_hash(), roster_hash(32, records));
  // Must clear the pid, the hash and the id table together; a leftover hash could make the next
  // roster look unchanged.
  clear_session();
  EXPECT_EQ(active_game_pid(), 0u);
  EXPECT_EQ(stored_roster_hash(), 0u);
  EXPECT_EQ(player_id_count(), 0u);
  memreader::reset_all_caches();
}

TEST(RosterCache, SignatureIgnoresOrderAndCase) {
  // A null vehicle leaves vehicle_name unset, so rows without a vehicle take part in the signature
  // as well.
  auto player = [](const char* nick, const char* vehicle) {
    RosterPlayer p;
    p.nickname = nick;
    if (vehicle) p.vehicle_name = vehicle;
    return p;
  };
  std::vector<RosterPlayer> allies = {player("Alpha", "T14"), player("\xD0\x91\xD0\xBE\xD1\x80\xD1\x8F", nullptr)};
  std::vector<RosterPlayer> enemies = {player("Gamma", "Tiger I")};
  const std::uint64_t sig = join_roster_rows(allies, enemies);
  // The same two players, swapped and in the other letter case. One nickname is not ASCII, so
  // folding only A to Z would give a different signature.
  std::vector<RosterPlayer> reordered = {player("\xD0\xB1\xD0\xBE\xD1\x80\xD1\x8F", nullptr), player("ALPHA", "t14")};
  EXPECT_EQ(join_roster_rows(reordered, enemies), sig);
  // The same three players split 1 v 2 instead of 2 v 1: order inside a team is ignored, but the
  // team is not.
  EXPECT_NE(join_roster_rows({allies[0]}, {enemies[0], allies[1]}), sig) << "moved to the other team";
  EXPECT_EQ(join_roster_rows({}, {}), fnv1a64_offset);
}

}  // namespace
}  // namespace kestrom::ears
