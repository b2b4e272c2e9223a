// The battle's voice presence: the battle state the loop queues for the voice client at a
// battle start and end, the key both sides compute, and the own account for the sign-in.
#include <gtest/gtest.h>

#include "app/voice/voice_presence.h"
#include "fakes.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;
using namespace testing;

void enable_voice(Sim& sim, bool auto_join, std::uint32_t own_id) {
  sim.settings->with([&](settings::AppConfig& c) {
    c.voice_enabled = true;
    c.voice_team_auto_join = auto_join;
    c.player_account_id = own_id;
  });
}

TEST(VoicePresence, BattleStartAndEndQueueTheBattleState) {
  Sim sim;
  enable_voice(sim, true, 1003);
  sim.reader.rosters.push_back(roster("ARENA_00000001", 7, 7));
  ASSERT_TRUE(sim.run_until([&] { return sim.has_battle(); }));
  ASSERT_EQ(sim.voice.size(), 1u);
  const auto& b = sim.voice[0];
  EXPECT_TRUE(b.in_battle);
  EXPECT_TRUE(b.auto_join);
  EXPECT_EQ(b.arena_id.size(), 39u);
  EXPECT_TRUE(b.arena_id.starts_with("MATCH_"));
  EXPECT_EQ(b.team_side, 1) << "the allies' lowest id 1000 is below the enemies' 2000";
  ASSERT_EQ(b.allies.size(), 7u);
  EXPECT_EQ(b.allies[0], (voice::VoiceAlly{1000, "Pa0"}));
  EXPECT_EQ(sim.voice_account->copy(), (VoiceActiveAccountRecord{1003, "Pa3"}));

  // Three missed end checks end the battle: the not-in-battle state follows.
  sim.reader.end_checks.assign({false, false, false});
  ASSERT_TRUE(sim.run_until([&] { return !sim.has_battle(); }));
  ASSERT_GE(sim.voice.size(), 2u);
  EXPECT_EQ(sim.voice.back().arena_id, "");
  EXPECT_FALSE(sim.voice.back().in_battle);
  EXPECT_EQ(sim.voice.back().team_side, 0);
}

TEST(VoicePresence, VoiceOffQueuesNotInBattleAndAPrivateCallKeepsTheAccount) {
  Sim sim;
  sim.voice_private_room = true;
  sim.settings->with([](settings::AppConfig& c) { c.player_account_id = 1003; });
  sim.reader.rosters.push_back(roster("ARENA_00000001", 7, 7));
  ASSERT_TRUE(sim.run_until([&] { return sim.has_battle(); }));
  ASSERT_EQ(sim.voice.size(), 1u);
  EXPECT_FALSE(sim.voice[0].in_battle);
  EXPECT_EQ(sim.voice[0].arena_id, "");
  EXPECT_FALSE(sim.voice_account->copy().has_value());
}

TEST(VoicePresence, BothSidesOfOneBattleComputeOneKeyAndOppositeSides) {
  const auto r = roster("ARENA_1", 7, 7);
  ears::BattleRoster mirrored = r;
  std::swap(mirrored.allies, mirrored.enemies);
  const auto a = voice_battle_state(r, true, false);
  const auto e = voice_battle_state(mirrored, true, false);
  EXPECT_EQ(a.arena_id, e.arena_id);
  EXPECT_EQ(a.team_side, 1);
  EXPECT_EQ(e.team_side, 2);
  // No account id known anywhere: the hashes decide, still one key and opposite sides.
  ears::BattleRoster anon = r;
  anon.names.clear();
  for (auto* side : {&anon.allies, &anon.enemies}) {
    for (auto& p : *side) p.account_id = 0;
  }
  ears::BattleRoster anon_m = anon;
  std::swap(anon_m.allies, anon_m.enemies);
  const auto x = voice_battle_state(anon, true, true);
  const auto y = voice_battle_state(anon_m, true, true);
  EXPECT_EQ(x.arena_id, y.arena_id);
  EXPECT_NE(x.team_side, y.team_side);
  EXPECT_TRUE(x.allies.empty());
}

TEST(VoicePresence, OwnPlayerByIdFirstThenByNickname) {
  auto r = roster("ARENA_1", 3, 3);
  r.allies[2].account_id = 0;
  EXPECT_EQ(voice_own_player(r, {1001}, {"pa0"}), (VoiceActiveAccountRecord{1001, "Pa1"}));
  // With own ids known, only allies without an id are compared by nickname.
  EXPECT_EQ(voice_own_player(r, {9}, {"pa0"}), std::nullopt);
  EXPECT_EQ(voice_own_player(r, {9}, {"PA2"}), (VoiceActiveAccountRecord{0, "Pa2"}));
  EXPECT_EQ(voice_own_player(r, {}, {"PA0"}), (VoiceActiveAccountRecord{1000, "Pa0"}));
}

}  // namespace
}  // namespace kestrom::app
