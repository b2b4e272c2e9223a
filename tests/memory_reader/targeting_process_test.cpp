// The targeting reader and the crosshair-target read against real stand-in game processes
// with a 7 v 7 battle and the targeting objects: the search threads run for real, shots
// and target changes are scripted writes into the game.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/game_profile.h"
#include "fixtures/fake_game/targeting_layout.h"
#include "memory_reader/passes.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/quick_commands.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/battle/targeting.h"
#include "platform/process/child_process.h"
#include "support/temp_dir.h"
#include "game_child.h"

namespace kestrom::targeting {
namespace {

using test::Game;
using test::Variant;

// Polls `done` for up to a minute.
template <class F>
bool eventually(F done) {
  // The steady clock keeps the time limit independent of changes to the system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more try after the time limit, since the condition may have come true during the last
  // sleep.
  return done();
}

void wait_for_searches() {
  eventually([] { return !search_running() && !ears::quick_commands_search_running(); });
}

class TargetingGame : public ::testing::TestWithParam<Variant> {
 protected:
  // The order matters: a missing program skips the test before anything is started, and old
  // searches end before the reset, so they can't store a result after it. GoogleTest runs TearDown
  // after a skip too, so that has to cope with a game that was not started.
  void SetUp() override {
    source_ = test::program_path(GetParam().program);
    if (!std::filesystem::exists(source_)) GTEST_SKIP() << source_ << " is not built (32-bit needs g++-multilib)";
    wait_for_searches();  // a search of an earlier test may still be winding down
    exe_ = test::install_game(source_, dir_.path(), "TG", ".exe");
    reset_all();
    t_ = fake_game::targeting_layout_for(GetParam().width);
    ASSERT_TRUE(test::start_game(exe_, {"--battle", "--targeting"}, game_));
  }
  void TearDown() override {
    // The searches read the game's memory, so they end before the game is stopped. The profile and
    // the caches are put back last, because they are shared by the whole process.
    wait_for_searches();
    game_.stop();
    set_game_profile_for_test(GameProfile::defaults());
    memreader::reset_all_caches();
    reset_all();
  }
  // The roster pass that the battle-session loop runs; it lets the crosshair search start.
  void roster_pass() {
    memreader::ScanPassRequest req;
    req.own_nicknames = {"player_one"};
    auto r = memreader::run_roster_scan_pass(std::move(req));
    ASSERT_TRUE(r.roster);
    // The snapshots below work on the active game, so the session has to belong to this child
    // process.
    ASSERT_EQ(ears::active_game_pid(), game_.pid);
  }

  // Members are destroyed in reverse order, so the folder that holds the game's program goes after
  // the game itself.
  test::TempDir dir_;
  std::filesystem::path source_, exe_;
  fake_game::TargetingLayout t_;
  Game game_;
};

TEST_P(TargetingGame, ARecoilWriteGivesExactlyOneShotRow) {
  roster_pass();
  // Calling snapshot is what sets the search going, so each poll calls it and drops the rows.
  ASSERT_TRUE(eventually([] {
    (void)snapshot();
    return has_cached_layout();
  })) << "the search thread finds the gun-recoil system";
  EXPECT_EQ(search_anchor(), t_.recoil_system());
  EXPECT_TRUE(snapshot().empty()) << "nothing is firing";

  ASSERT_TRUE(game_.put<float>(t_.node_time(0), 0.2f));
  ASSERT_TRUE(game_.put<std::uint8_t>(t_.node_active(0), 1));
  // Taken after both writes, so it sees the node active at 0.2 where it was idle a moment ago.
  auto shot = snapshot();
  ASSERT_EQ(shot.rows.size(), 1u);
  EXPECT_EQ(shot.rows[0].player_name, "Enemy_A");
  EXPECT_EQ(shot.rows[0].vehicle_name, "JgTig.8,8 cm");
  EXPECT_TRUE(snapshot().empty()) << "the same recoil is not reported twice";

  // The game ends: the object loses its table, the cache empties and nothing is reported.
  std::uint64_t zero = 0;
  // Writes as many zero bytes as a pointer of this game has, so the field behind the table pointer
  // stays intact in a 32-bit game too.
  ASSERT_TRUE(game_.poke(t_.recoil_system(), &zero, static_cast<std::size_t>(GetParam().width)));
  EXPECT_TRUE(snapshot().empty());
  EXPECT_FALSE(has_cached_layout());
}

TEST_P(TargetingGame, ATargetIdWriteGivesTheTargetsName) {
  roster_pass();
  ASSERT_TRUE(eventually([] { return !ears::quick_commands_targets().empty(); }))
      << "the roster pass started the quick-commands search";
  // The view's field comes first, and that order decides which id is used when both are set.
  EXPECT_EQ(ears::quick_commands_targets(), (std::vector<std::uint64_t>{t_.view_target(), t_.controller_target()}));
  EXPECT_FALSE(snapshot_fast()) << "aiming at nothing";

  ASSERT_TRUE(game_.put<std::uint32_t>(t_.view_target(), fake_game::kBattlePlayers[8].vehicle_id));
  EXPECT_EQ(snapshot_fast(), "Enemy_B");
  // The view's id has to be cleared first, because a known id there would hide the controller's.
  ASSERT_TRUE(game_.put<std::uint32_t>(t_.view_target(), 0));
  ASSERT_TRUE(game_.put<std::uint32_t>(t_.controller_target(), fake_game::kBattlePlayers[1].vehicle_id));
  // Compared byte by byte, which shows that a nickname outside ASCII comes through unchanged.
  EXPECT_EQ(snapshot_fast(), "\xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB9");
}

TEST_P(TargetingGame, ReaderProbePrintsTheShotsAndTheCrosshairTarget) {
  // The state is written before the probe starts, because nothing changes it later. An active
  // entry at 0.1 counts as a shot the first time it is seen.
  ASSERT_TRUE(game_.put<float>(t_.node_time(1), 0.1f));
  ASSERT_TRUE(game_.put<std::uint8_t>(t_.node_active(1), 1));
  ASSERT_TRUE(game_.put<std::uint32_t>(t_.view_target(), fake_game::kBattlePlayers[9].vehicle_id));
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  auto child = platform::spawn_child(test::program_path("reader_probe"),
                                     {std::to_string(game_.pid), "--targeting", "--crosshair"}, opts);
  ASSERT_TRUE(child);
  std::string out;
  while (auto line = (*child)->read_stdout_line(std::chrono::seconds(90))) out += *line + "\n";
  // The output is read to its end before the wait, so a full pipe can't hold up the child. A wait
  // that times out turns into -1 and fails the check.
  ASSERT_EQ((*child)->wait(std::chrono::seconds(60)).value_or(-1), 0) << out;
  auto j = nlohmann::json::parse(out);
  ASSERT_EQ(j["targeting"].size(), 1u) << out;
  EXPECT_EQ(j["targeting"][0]["player_name"], "Player_One");
  EXPECT_EQ(j["targeting"][0]["vehicle_name"], "T14");
  EXPECT_EQ(j["targeting"][0]["gun_status"], 3);
  EXPECT_EQ(j["crosshair_target"], "Enemy_C");
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Widths, TargetingGame, ::testing::Values(Variant{"fake_game", 8}),
                         [](const auto&) { return std::string("x64"); });
#else
// The lambda's result becomes part of the test name, for which GoogleTest accepts letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Widths, TargetingGame,
                         ::testing::Values(Variant{"fake_game", 8}, Variant{"fake_game32", 4}),
                         [](const auto& p) { return p.param.width == 8 ? std::string("x64") : std::string("x86"); });
#endif

}  // namespace
}  // namespace kestrom::targeting
