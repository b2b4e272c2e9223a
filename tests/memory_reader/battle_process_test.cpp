// The reader passes against real stand-in game processes laying out a 7 v 7 battle:
// the full scan, scripted kills and battle ends, several games in rotation, a game that
// is replaced by a new process, and a game without the gun-status presenter class.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/game_profile.h"
#include "fixtures/fake_game/layout.h"
#include "memory_reader/diagnostics.h"
#include "memory_reader/passes.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/roster.h"
#include "memory_reader/battle/roster_cache.h"
#include "platform/process/child_process.h"
#include "support/temp_dir.h"
#include "game_child.h"

namespace kestrom::memreader {
namespace {

using test::Game;
using test::Variant;

// Runs the same battle tests once per pointer width. The reader keeps its active pid, stored
// session and roster hash outside the fixture, so tests would leak into each other without
// TearDown. No game starts in SetUp: each test chooses its own arguments and number of games
// through start().
class Battle : public ::testing::TestWithParam<Variant> {
 protected:
  // A skip returns from here before exe_ and layout_ are set; the test body does not run, but
  // TearDown still does, with games_ empty. The layout's width has to match the child program,
  // because the tests compute the addresses they poke from layout_ rather than asking the game.
  void SetUp() override {
    source_ = test::program_path(GetParam().program);
    if (!std::filesystem::exists(source_)) GTEST_SKIP() << source_ << " is not built (32-bit needs g++-multilib)";
    exe_ = test::install_game(source_, dir_.path(), "BT", ".exe");
    layout_ = fake_game::layout_for(GetParam().width);
    layout_.battle = true;
  }
  void TearDown() override {
    // Some tests have already stopped games that are still in this list, so stop() has to put up
    // with a second call.
    for (auto& g : games_) g.stop();
    set_game_window_pid(0);
    set_game_profile_for_test(GameProfile::defaults());
    reset_all_caches();
  }
  // Returns a reference into games_, which the next start() can invalidate when the vector grows.
  // Take what you need from an earlier Game, or finish with it, before starting another. The check
  // is EXPECT because ASSERT cannot be used in a function that returns a value, so a failed start
  // is still appended and returned.
  Game& start(std::vector<std::string> args = {"--battle"}) {
    Game g;
    EXPECT_TRUE(test::start_game(exe_, args, g));
    games_.push_back(std::move(g));
    return games_.back();
  }
  // Lends the session to the pass and takes it back, so the caller's object carries the handle and
  // the remembered state from one pass to the next. The counter matters only with several games
  // running, where it chooses whose turn it is.
  ScanPassResult pass(ears::ScanSession& session, std::uint64_t counter = 0) {
    ScanPassRequest req;
    req.session = std::move(session);
    req.own_nicknames = {"player_one"};
    req.pass_counter = counter;
    ScanPassResult r = run_roster_scan_pass(std::move(req));
    session = std::move(r.session);
    return r;
  }

  // Declared before games_ and so destroyed after it: the directory holding the installed
  // executable outlives the Game objects that run from it.
  test::TempDir dir_;
  std::filesystem::path source_, exe_;
  std::vector<Game> games_;
  fake_game::Layout layout_;
};

TEST_P(Battle, ScanPassGivesTheRoster) {
  Game& g = start();
  ears::ScanSession session;
  auto r = pass(session);
  ASSERT_FALSE(r.no_game);
  EXPECT_EQ(r.pid, g.pid);
  ASSERT_TRUE(r.roster);
  EXPECT_EQ(r.roster->arena_key, ears::arena_key(layout_.battle_list(0)));
  ASSERT_EQ(r.roster->allies.size(), 7u);
  ASSERT_EQ(r.roster->enemies.size(), 7u);
  // Team 0 by row: slots 0, 5, 3, 1, 6, 4, 2.
  const std::vector<std::string> allies = {"[RED] Player_One", "Echo", "[LONGCLAN] A_Nickname_Longer_Than_15",
                                           "\xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB9", "Foxtrot", "Delta",
                                           "Spaced"};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(r.roster->allies[k].display_name, allies[k]) << k;
  // Last in row order, but slot 2 in the game. Without a clan tag the display name is the nickname
  // alone, where slot 0 shows "[RED] Player_One".
  const auto& spaced = r.roster->allies[6];
  EXPECT_FALSE(spaced.clan_tag);
  EXPECT_EQ(spaced.vehicle_name, "Tiger I");
  EXPECT_EQ(spaced.gun_status, 12);
  EXPECT_EQ(r.roster->allies[2].vehicle_name, "Ch99 Future Heavy Tank");
  EXPECT_FALSE(r.roster->allies[1].vehicle_name);
  EXPECT_EQ(r.roster->allies[4].gun_status, 0) << "Foxtrot's panel has no presenter";
  EXPECT_EQ(r.roster->enemies[0].nickname, "Enemy_A");
  EXPECT_EQ(r.roster->enemies[0].vehicle_name, "JgTig.8,8 cm");
  EXPECT_EQ(ears::active_game_pid(), g.pid);
  // 501 is the player id, a different number from the account id 1001 of the same player. The
  // empty fallback entry turns a failed lookup into a plain mismatch instead of an exception.
  EXPECT_EQ(ears::lookup_player_id(501).value_or(ears::PlayerIdEntry{}).nickname, "Player_One");
  EXPECT_EQ(read_diagnostics().last_open_error, 0u);

  // The next pass re-reads the stored session and keeps the same handle and buffer.
  const Handle* handle = session.handle.get();
  auto again = pass(session, 1);
  ASSERT_TRUE(again.roster);
  // Compares the address of the handle object, which survives being moved through the request and
  // the result; this is how the test tells a kept handle from a newly opened one.
  EXPECT_EQ(session.handle.get(), handle);
  EXPECT_EQ(again.roster->allies, r.roster->allies);
}

TEST_P(Battle, HashTakesTheRowsNotTheKillsAndABattleEndIsNoticed) {
  Game& g = start();
  ears::ScanSession session;
  ASSERT_TRUE(pass(session).roster);
  // Zero would mean no roster was stored, and the equality check after the kill would then prove
  // nothing.
  const std::uint64_t h = ears::stored_roster_hash();
  ASSERT_NE(h, 0u);

  ASSERT_TRUE(g.put<std::uint8_t>(layout_.player(9) + layout_.player_alive_offset(), 0));
  EXPECT_TRUE(ears::scan_pid(g.pid));
  EXPECT_EQ(ears::stored_roster_hash(), h) << "a kill does not enter the hash";
  auto stored = ears::game_session_copy();
  ASSERT_TRUE(stored);
  // Records keep the slot order of the panels, so player 9 is records[9]. The kill reaches the
  // stored record even though the hash stays the same.
  EXPECT_EQ(stored->records[9].destroyed, 1);

  ASSERT_TRUE(g.put<std::uint32_t>(layout_.panel(10) + layout_.panel_row_offset(), 8));
  EXPECT_TRUE(ears::scan_pid(g.pid));
  EXPECT_NE(ears::stored_roster_hash(), h) << "a row change does";

  // Battle end: every panel loses its marker.
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i)
    ASSERT_TRUE(g.put<std::uint32_t>(layout_.panel(i) + layout_.panel_marker_offset(), 0));
  // A failed scan of the active game also drops the active pid and the stored session, which the
  // next two checks confirm.
  EXPECT_FALSE(ears::scan_pid(g.pid));
  EXPECT_EQ(ears::active_game_pid(), 0u);
  EXPECT_FALSE(ears::game_session_copy());
  auto after = pass(session, 2);
  // The process is still running, so "no battle" has to stay distinct from "no game": only the
  // roster is absent.
  EXPECT_FALSE(after.no_game);
  EXPECT_FALSE(after.roster);
}

TEST_P(Battle, NewBattleGetsItsOwnArenaKey) {
  Game& g = start();
  ears::ScanSession session;
  auto first = pass(session);
  ASSERT_TRUE(first.roster);
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i) {
    std::uint64_t b = layout_.battle_list(1);
    // Only the pointer width is written. On the 32-bit game that is the low four bytes of b, which
    // come first in little-endian order; writing all eight would also overwrite what follows the
    // pointer in the panel.
    ASSERT_TRUE(g.poke(layout_.panel(i) + layout_.panel_battle_list_offset(), &b, static_cast<std::size_t>(GetParam().width)));
  }
  auto second = pass(session, 1);
  ASSERT_TRUE(second.roster);
  EXPECT_EQ(second.roster->arena_key, ears::arena_key(layout_.battle_list(1)));
  EXPECT_NE(second.roster->arena_key, first.roster->arena_key);
}

TEST_P(Battle, ThreeGamesRotateAndANewPidResetsTheCaches) {
  std::vector<std::uint32_t> started;
  for (int i = 0; i < 3; ++i) started.push_back(start().pid);
  auto listed = find_game_process_ids();
  ASSERT_EQ(listed.size(), 3u);
  ears::ScanSession session;
  std::vector<std::uint32_t> seen;
  // The pass takes the game at counter modulo 3, in the order of the listing rather than of
  // starting: counters 0, 1, 2 give the three games and 3 wraps round to listed[0].
  for (std::uint64_t counter = 0; counter < 4; ++counter) {
    auto r = pass(session, counter);
    seen.push_back(r.pid);
    ASSERT_TRUE(r.roster) << counter;
    EXPECT_EQ(session.pid, r.pid);
    EXPECT_EQ(ears::active_game_pid(), r.pid);
    // The pid is part of the hash input, so the stored hash has to be renewed on each change of
    // game, together with the stored records.
    EXPECT_EQ(ears::stored_roster_hash(), ears::roster_hash(r.pid, ears::game_session_copy()->records));
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{listed[0], listed[1], listed[2], listed[0]}));

  // The game window's pid goes first.
  set_game_window_pid(listed[2]);
  // The preferred pid moves to the front, giving listed[2], listed[0], listed[1]. Counter 1
  // therefore lands on listed[0], and counter 3 wraps back to listed[2].
  EXPECT_EQ(rotation_pid(listed, pick_game_pid(), 0), listed[2]);
  EXPECT_EQ(rotation_pid(listed, pick_game_pid(), 1), listed[0]);
  EXPECT_EQ(rotation_pid(listed, pick_game_pid(), 3), listed[2]);
  set_game_window_pid(0);

  // Only one game left, under a new pid: the old session gives way.
  for (std::size_t i = 0; i < 3; ++i)
    if (games_[i].pid != listed[0]) games_[i].stop();
  // Relies on stop() clearing child, which leaves the listed[0] game as the only match. That is
  // also the game the session belongs to, since the fourth pass ended on it. The iterator has to
  // be used before start() below, which may reallocate games_.
  auto lone = std::find_if(games_.begin(), games_.end(), [](const Game& g) { return g.child != nullptr; });
  ASSERT_NE(lone, games_.end());
  lone->stop();
  Game& fresh = start();
  ears::ScanSession keep = std::move(session);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // past the pid list's reuse
  auto r = pass(keep, 0);
  ASSERT_TRUE(r.roster);
  EXPECT_EQ(r.pid, fresh.pid);
  EXPECT_EQ(keep.pid, fresh.pid);
  EXPECT_EQ(ears::active_game_pid(), fresh.pid);
  EXPECT_EQ(ears::game_session_copy()->pid, fresh.pid);
  EXPECT_EQ(ears::stored_roster_hash(), ears::roster_hash(fresh.pid, ears::game_session_copy()->records));
}

TEST_P(Battle, MissingGunStatusClassIsLookedUpOncePerGame) {
  Game& g = start({"--battle", "--no-gun-status"});
  // The counter runs on across tests in this process, so only differences from this starting value
  // mean anything.
  const auto before = ears::gun_status_class_lookups();
  ears::ScanSession session;
  auto r = pass(session);
  ASSERT_TRUE(r.roster);
  for (const auto& p : r.roster->allies) EXPECT_EQ(p.gun_status, 0);
  EXPECT_EQ(ears::gun_status_class_lookups(), before + 1) << "14 panels, one lookup";
  // Clearing the stored session makes the pass start over, yet the failed class lookup is
  // remembered for the game process and not for the session, so the count stays put.
  ears::clear_session();
  ASSERT_TRUE(pass(session, 1).roster);
  EXPECT_EQ(ears::gun_status_class_lookups(), before + 1) << "still the same game";
  // Stopped before the next start(), which may invalidate g. The session still belongs to the dead
  // process when the pass below finds the new one.
  g.stop();
  Game& other = start({"--battle", "--no-gun-status"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  auto r2 = pass(session, 2);
  ASSERT_TRUE(r2.roster);
  EXPECT_EQ(r2.pid, other.pid);
  EXPECT_EQ(ears::gun_status_class_lookups(), before + 2) << "a new game process is asked again";
}

TEST_P(Battle, RefreshPassOpensAndKeepsTheSession) {
  {
    RefreshPassRequest req;
    auto r = run_refresh_pass(std::move(req));
    EXPECT_FALSE(r.session) << "no game, no session";
    EXPECT_FALSE(r.opened_here);
  }
  Game& g = start();
  {
    // Without a stored roster the new session has no panels and is not kept.
    RefreshPassRequest req;
    // No scan has run yet, so there is no active pid to fall back on and the request has to name
    // the game.
    req.pid = g.pid;
    auto r = run_refresh_pass(std::move(req));
    EXPECT_FALSE(r.session);
    EXPECT_FALSE(r.opened_here);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the held empty result
  ears::ScanSession scan;
  ASSERT_TRUE(pass(scan).roster);
  // No pid is given this time: the scan above made the game active, and the refresh opens its
  // session from the roster that scan stored.
  RefreshPassRequest req;
  req.read_players = true;
  auto r = run_refresh_pass(std::move(req));
  EXPECT_TRUE(r.opened_here);
  EXPECT_EQ(r.panels_when_opened, 14u);
  ASSERT_TRUE(r.session);
  ASSERT_TRUE(r.refreshed);
  EXPECT_EQ(r.refreshed->size(), 14u);
  EXPECT_FALSE(r.players) << "the roster is complete: nothing to grow";

  ASSERT_TRUE(g.put<std::uint8_t>(layout_.player(0) + layout_.player_alive_offset(), 0));
  RefreshPassRequest next;
  next.session = std::move(r.session);
  auto r2 = run_refresh_pass(std::move(next));
  // The session handed over from the previous refresh is used again, so a kill shows up without
  // anything being reopened.
  EXPECT_FALSE(r2.opened_here);
  ASSERT_TRUE(r2.refreshed);
  EXPECT_EQ((*r2.refreshed)[0].destroyed, 1);

  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i)
    ASSERT_TRUE(g.put<std::uint32_t>(layout_.panel(i) + layout_.panel_marker_offset(), 0));
  RefreshPassRequest last;
  last.session = std::move(r2.session);
  auto r3 = run_refresh_pass(std::move(last));
  EXPECT_FALSE(r3.session) << "the battle ended";
  EXPECT_EQ(ears::active_game_pid(), 0u);
}

TEST_P(Battle, ReadPlayersGrowsAPartialSession) {
  Game& g = start();
  // A session that knows three panels of team 0 only.
  auto handle = open_game_process(g.pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  ASSERT_TRUE(handle);
  auto types = find_tank_panel_vtables(*handle, g.pid);
  ASSERT_TRUE(types);
  std::vector<ears::RosterPlayerRecord> partial;
  for (int i = 0; i < 3; ++i) {
    auto rec = ears::read_tank_panel(*handle, layout_.panel(i), types->vtables.front(), types->bitness);
    ASSERT_TRUE(rec);
    partial.push_back(*rec);
  }
  // Plants the three records as if a scan had found only those. open_session() then starts from
  // them but still learns the battle's full count of 14, and the gap between 3 and 14 is what
  // makes read_players() search.
  ears::store_session(g.pid, *handle, partial, types->bitness);
  auto session = ears::open_session(g.pid);
  ASSERT_EQ(session.records.size(), 3u);
  EXPECT_TRUE(session.expected_known);
  EXPECT_EQ(session.expected_count, 14u);
  auto grown = ears::read_players(session);
  ASSERT_TRUE(grown);
  EXPECT_EQ(session.records.size(), 14u) << "team 1 lives under another owner: found by the region scan";
  EXPECT_EQ(grown->enemies.size(), 7u);
  EXPECT_EQ(session.growth_attempts, 1);
  // With 14 of 14 records known there is nothing to search for, so the call gives no roster.
  EXPECT_FALSE(ears::read_players(session)) << "the known count is reached";
}

// The developer probe, run as its own process against the stand-in game.
TEST_P(Battle, ReaderProbePrintsTheRosterAsJson) {
  // The probe is a separate process and shares none of this test's caches. Its exit codes are
  // checked below: 0 for a roster read, 1 for a game without one, 2 for a process that is gone.
  auto probe = [](std::uint32_t pid) { return test::run_reader_probe({std::to_string(pid)}); };
  Game& g = start();
  auto [code, out] = probe(g.pid);
  ASSERT_EQ(code, 0) << out;
  auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["accepted"], true);
  EXPECT_EQ(j["arena_key"], ears::arena_key(layout_.battle_list(0)));
  ASSERT_EQ(j["players"].size(), 14u);
  const auto& first = j["players"][0];
  EXPECT_EQ(first["nickname"], "Player_One");
  EXPECT_EQ(first["account_id"], 1001);
  EXPECT_EQ(first["clan_tag"], "RED");
  EXPECT_EQ(first["vehicle_code"], "T14");
  EXPECT_EQ(first["vehicle_name"], "T14");
  EXPECT_EQ(first["team"], 0);
  EXPECT_EQ(first["alive"], true);
  EXPECT_EQ(first["gun_status"], 3);
  EXPECT_EQ(j["diagnostics"]["panels_found"], true);

  // The empty list replaces the default "--battle", so the game runs without one.
  Game& idle = start({});
  EXPECT_EQ(probe(idle.pid).first, 1) << "a game without a battle";
  idle.stop();
  EXPECT_EQ(probe(idle.pid).first, 2) << "a process that is gone";
}

// A game update that moved the panels' fields: the panels are met, none reads, and the
// scan says so; the probe says why.
TEST_P(Battle, MovedPanelFieldsAreMetButNotRead) {
  Game& g = start({"--battle", "--moved-fields"});
  ears::ScanSession session;
  auto r = pass(session);
  EXPECT_FALSE(r.roster);
  const ears::PanelTally& t = r.session.last_tally;
  EXPECT_GE(t.unreadable, 14u);
  EXPECT_EQ(t.readable, 0u);
  EXPECT_TRUE(t.drifted());
  EXPECT_TRUE(read_diagnostics().panels_found);

  const auto [code, out] = test::run_reader_probe({std::to_string(g.pid)});
  // The exit code is the same as for a game with no battle; the "why" text is what tells the two
  // apart, so its wording is part of what this test holds fixed.
  ASSERT_EQ(code, 1) << out;
  auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["diagnostics"]["panels_found"], true);
  EXPECT_NE(j["why"].get<std::string>().find("the game version is not supported yet"), std::string::npos) << out;
  EXPECT_GE(j["scan"]["unreadable"].get<int>(), 14);
}

// Panels the game keeps unused after a battle (marker 0, the rest in place) are no drift.
TEST_P(Battle, UnusedPanelsAreNotTakenForMovedFields) {
  Game& g = start();
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(g.put<std::uint32_t>(layout_.panel(i) + layout_.panel_marker_offset(), 0));
  ears::ScanSession session;
  auto r = pass(session);
  EXPECT_FALSE(r.roster);
  // The panels are still counted as candidates, which shows that they were met and set aside as
  // unused, not overlooked.
  EXPECT_GE(r.session.last_tally.candidates, 14u);
  EXPECT_EQ(r.session.last_tally.unreadable, 0u);
  EXPECT_FALSE(r.session.last_tally.drifted());
}

// Only the account-id field moved: every panel reads, but a battle without a single account
// id is no battle; the scan counts it as impossible.
TEST_P(Battle, MovedAccountIdsTurnTheBattleDown) {
  start({"--battle", "--moved-account"});
  ears::ScanSession session;
  auto r = pass(session);
  EXPECT_FALSE(r.roster);
  // Counted once the panels have been read and put together as a battle, so one is enough here,
  // unlike the per-panel count of 14 in the moved-fields test.
  EXPECT_GE(r.session.last_tally.impossible, 1u);
  EXPECT_TRUE(r.session.last_tally.drifted());
}

// The garage: heap noise that happens to hold a panel class's table is no drift, and a
// battle that appears in a new region is found by the next pass though the heap read before
// is not read again whole.
TEST_P(Battle, GaragePassesRememberTheHeapAndFindANewBattle) {
  Game& g = start({"--bulk-mib", "64", "--bulk-split", "4"});
  ears::ScanSession session;
  auto first = pass(session);
  EXPECT_FALSE(first.roster);
  // 64 MiB with a hit every 64 KiB gives about 1024 candidates, well over this floor.
  EXPECT_GT(first.session.last_tally.candidates, 500u) << "the noise holds the table every 64 KiB";
  EXPECT_FALSE(first.session.last_tally.drifted());
  EXPECT_GE(session.regions.known_regions(), 4u);
  auto second = pass(session, 1);
  EXPECT_FALSE(second.roster);
  // From about 1024 candidates the second pass has to stay below about 512. This needs the same
  // session, since the regions already read are remembered in it.
  EXPECT_LT(second.session.last_tally.candidates, first.session.last_tally.candidates / 2)
      << "the quiet heap is read a slice at a time";
  ASSERT_TRUE(g.command("B"));
  // Still the same session: a fresh one would read the whole heap and could not show that a new
  // region is noticed among remembered ones.
  auto found = pass(session, 2);
  ASSERT_TRUE(found.roster);
  EXPECT_EQ(found.roster->allies.size() + found.roster->enemies.size(), 14u);
  // The battle ends and its region goes; the next one is found again.
  ears::clear_session();
  ASSERT_TRUE(g.command("E"));
  // The remembered regions must not bring back a roster from a battle that has gone.
  EXPECT_FALSE(pass(session, 3).roster);
  ASSERT_TRUE(g.command("B"));
  EXPECT_TRUE(pass(session, 4).roster);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Widths, Battle, ::testing::Values(Variant{"fake_game", 8}),
                         [](const auto&) { return std::string("x64"); });
#else
// The 32-bit game is listed even where it was not built; SetUp then skips those cases instead of
// failing them. The suffix keeps the two sets of test names apart.
INSTANTIATE_TEST_SUITE_P(Widths, Battle, ::testing::Values(Variant{"fake_game", 8}, Variant{"fake_game32", 4}),
                         [](const auto& p) { return p.param.width == 8 ? std::string("x64") : std::string("x86"); });
#endif

}  // namespace
}  // namespace kestrom::memreader
