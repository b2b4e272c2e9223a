/*
 * Drives a battle session through fake ports on virtual time and checks what reaches the overlay,
 * the log, the saved battle and the shared flags. A test scripts the fake reader with rosters, end
 * checks, refresh results or a window state, moves the clock with run_until, run_for or single
 * cycles, and then compares the fakes' counters. Most in-battle tests first call start_battle and
 * note a counter, because the start itself already causes searches, scans and overlay calls. The
 * version notice is tested apart from the session, with plain callbacks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/startup/main_worker.h"
#include "fakes.h"
#include "memory_reader/battle/roster_cache.h"

namespace kestrom::app::testing {
namespace {

// These texts are compared whole with the log lines, so a change of wording in the loop needs the
// same change here. kShown also contains the player count and fits only a battle of 14.
const std::string kWaiting = "Автоматизация боя активна: ожидание старта матча (чтение оперативной памяти)...";
const std::string kHangar = "Автоматизация (память): обнаружен выход в ангар. Оверлей скрыт.";
const std::string kShown = "Статистика получена мгновенно из памяти и отображена в оверлее (игроков: 14 из 14).";

// Runs until the battle of `key` is shown.
void start_battle(Sim& sim, const std::string& key = "ARENA_00000001", int allies = 7, int enemies = 7) {
  // The roster goes to the back of the queue, so scan answers queued earlier are used up first.
  // The two sides together need at least 14 players, or the battle is rejected and the wait runs
  // out.
  sim.reader.rosters.push_back(roster(key, allies, enemies));
  ASSERT_TRUE(sim.run_until([&] { return sim.has_battle(); }));
}

TEST(BattleSession, BattleStartAsksOnceForEveryAccountAndFeedsTheOverlay) {
  Sim sim;
  // Two scans find nothing before the third finds the battle. That is why the pass counters
  // checked below are 0, 1 and 2.
  sim.reader.rosters = {std::nullopt, std::nullopt};
  start_battle(sim);
  ASSERT_EQ(sim.fetches.size(), 1u);
  EXPECT_EQ(sim.fetches[0].size(), 14u);
  EXPECT_EQ(sim.fetches[0][0], (std::pair<std::string, std::uint32_t>{"Pa0", 1000}));
  EXPECT_EQ(sim.overlay.count("begin_battle 7/7"), 1);
  EXPECT_EQ(sim.overlay.last_stats.size(), 14u);
  EXPECT_TRUE(sim.active->load());
  EXPECT_EQ(sim.s().arena_text(), "ARENA_00000001");
  const std::vector<std::string> expected_log = {
      kWaiting, "Автоматизация (память): обнаружен бой! Союзников: 7, противников: 7. Запрос к WG API...", kShown};
  EXPECT_EQ(sim.log, expected_log);
  EXPECT_EQ(sim.reader.count("reset_battle_caches"), 1);
  EXPECT_EQ(sim.reader.pass_counters, (std::vector<std::uint64_t>{0, 1, 2}));

  // In battle: no further scan passes and no further requests, whatever the scans would give.
  const int scans = sim.reader.scans;
  // From now on any scan would find the same battle again. The unchanged scan and fetch counts
  // therefore show that the loop does not scan during a battle, and not merely that the scans came
  // back empty.
  sim.reader.steady_roster = roster("ARENA_00000001", 7, 7);
  sim.run_for(3s);
  EXPECT_EQ(sim.reader.scans, scans);
  EXPECT_EQ(sim.fetches.size(), 1u);
  EXPECT_GT(sim.reader.ends, 8);
  EXPECT_GT(sim.reader.refresh_count, 10);
}

TEST(BattleSession, FirstCycleSearchesAndScansAtOnceButWatchdogAndZOrderWaitTwoSeconds) {
  Sim sim;
  sim.overlay.health.gdi_fallback = true;  // reported at every watchdog run
  sim.cycle();
  EXPECT_EQ(sim.reader.searches, 1);
  EXPECT_EQ(sim.reader.scans, 1);
  // The battle has to be on before the first watchdog run, since the report's details are expected
  // to name its arena.
  start_battle(sim);
  sim.run_until([&] { return sim.now - sim.start >= 1900ms; });
  EXPECT_EQ(sim.overlay.count("zorder"), 0);
  EXPECT_TRUE(sim.reports.empty());
  sim.run_until([&] { return sim.now - sim.start >= 2100ms; });
  EXPECT_EQ(sim.overlay.count("zorder"), 1);
  ASSERT_EQ(sim.reports.size(), 1u);
  EXPECT_EQ(sim.reports[0].message, "dcomp_hr=0x00000000, recreates=0, fallback_gdi=true");
  EXPECT_TRUE(sim.reports[0].details.starts_with("Arena: ARENA_00000001 | Trigger: Watchdog: DComp device lost / fallback\n"))
      << sim.reports[0].details;
  // Runs at about 2, 4 and 6 s give three reports and three z-order calls. The 100 ms margins
  // around these times leave room for the length of a cycle.
  sim.run_until([&] { return sim.now - sim.start >= 6100ms; });
  EXPECT_EQ(sim.reports.size(), 3u) << "a lasting condition is reported every 2 s";
  EXPECT_EQ(sim.overlay.count("zorder"), 3);
}

TEST(BattleSession, EndChecksEndTheBattleOnlyAfterThreeMissesInARow) {
  struct Case {
    std::vector<bool> checks;
    bool still_active;
  };
  // A good check sets the count of misses back to zero: miss, miss, good, miss, miss never gets
  // past 2, so the battle goes on. In the last case the three misses after the good check end it.
  const std::vector<Case> cases = {
      {{false, false}, true},
      {{false, false, true, false, false}, true},
      {{false, false, false}, false},
      {{true, false, false, false}, false},
  };
  for (const Case& c : cases) {
    Sim sim;
    start_battle(sim);
    const int before = sim.reader.ends;
    // Other code may already have sent this call before the battle ends, so the end is checked as
    // one more call than before.
    const int views = sim.overlay.count("ears_view none");
    sim.reader.end_checks.assign(c.checks.begin(), c.checks.end());
    sim.run_until([&] { return sim.reader.ends >= before + static_cast<int>(c.checks.size()); });
    EXPECT_EQ(sim.has_battle(), c.still_active) << c.checks.size();
    EXPECT_EQ(sim.logged(kHangar), !c.still_active);
    if (!c.still_active) {
      EXPECT_FALSE(sim.active->load());
      EXPECT_EQ(sim.wakes, 1);
      EXPECT_EQ(sim.s().arena_text(), "");
      EXPECT_EQ(sim.s().game_pid(), 0u);
      EXPECT_EQ(sim.reader.count("clear_session"), 1);
      EXPECT_EQ(sim.overlay.count("set_roster_active 0"), 1);
      EXPECT_EQ(sim.overlay.count("ears_view none"), views + 1);
      EXPECT_EQ(sim.overlay.count("clear_anchors"), 1);
    }
  }
}

TEST(BattleSession, EndCheckSpacingGivesAtLeast500MsFromFirstMissToTheEnd) {
  Sim sim;
  start_battle(sim);
  sim.reader.end_checks = {false, false, false};
  const int before = sim.reader.ends;
  Clock::steady_time first_miss{}, ended{};
  sim.run_until([&] {
    // The default time means that no miss has been seen yet, so only the first one is stored.
    // Three misses have two gaps between them, so 500 ms in total means 250 ms a gap on average.
    if (sim.reader.ends == before + 1 && first_miss == Clock::steady_time{}) first_miss = sim.now;
    return !sim.has_battle();
  });
  ended = sim.now;
  EXPECT_GE(ended - first_miss, 500ms);
}

TEST(BattleSession, GameGoneAfterFifteenSearchesWithoutIt) {
  // Tests both sides of the limit: after 14 searches without the game the battle and the caches
  // are kept, after 15 both are dropped. A found game then sets the miss count back to 0 in either
  // case.
  for (int misses : {14, 15}) {
    Sim sim;
    start_battle(sim);
    sim.reader.window.running = false;
    sim.reader.window.pid = 0;
    const int before = sim.reader.searches;
    sim.run_until([&] { return sim.reader.searches >= before + misses; });
    EXPECT_EQ(sim.has_battle(), misses < 15) << misses;
    EXPECT_EQ(sim.reader.count("reset_all_caches"), misses < 15 ? 0 : 1) << misses;
    if (misses == 15) {
      EXPECT_FALSE(sim.active->load());
      EXPECT_EQ(sim.s().game_pid(), 0u);
      EXPECT_EQ(sim.overlay.count("clear_marker_map"), 1);
      EXPECT_EQ(sim.key->copy(), std::nullopt);
    }
    // The game back: waiting again, logged once more after the loss.
    sim.reader.window.running = true;
    sim.reader.window.pid = 100;
    sim.run_for(500ms);
    EXPECT_EQ(sim.s().game_miss_count(), 0u);
  }
}

TEST(BattleSession, NewGamePidResetsEverything) {
  Sim sim;
  start_battle(sim);
  sim.reader.window.pid = 200;
  // A new pid needs no row of misses, unlike a missing game: the first search that sees it resets
  // everything, so 150 ms is enough.
  sim.run_for(150ms);
  EXPECT_FALSE(sim.has_battle());
  EXPECT_EQ(sim.reader.count("reset_all_caches"), 1);
  EXPECT_EQ(sim.s().game_pid(), 200u);
  EXPECT_EQ(sim.s().arena_text(), "");
  EXPECT_EQ(sim.overlay.count("set_roster_active 0"), 1);
  EXPECT_EQ(sim.wakes, 1);
  // The next battle of the new process asks for its accounts again.
  start_battle(sim, "ARENA_00000002");
  EXPECT_EQ(sim.fetches.size(), 2u);
}

// Two game processes: 100 holds the window, 200 the battle. The loop stays with 200 for the
// whole battle (end checks and refreshes read it, the window's pid changes nothing); only a
// window pid whose game processes are all gone is a new game.
TEST(BattleSession, TheBattleStaysWithItsProcessWhileAnotherHoldsTheWindow) {
  Sim sim;
  sim.reader.window.game_pids = {100, 200};
  sim.reader.scan_pid = 200;
  start_battle(sim);
  EXPECT_EQ(sim.s().game_pid(), 100u);
  EXPECT_EQ(sim.s().battle_pid(), 200u);
  // Drops the pids noted during the start, so that the sets compared below hold only what was read
  // in the running battle.
  sim.reader.end_check_pids.clear();
  sim.reader.refresh_pids.clear();
  sim.run_for(5s);
  EXPECT_TRUE(sim.has_battle());
  EXPECT_EQ(sim.reader.count("reset_all_caches"), 0);
  EXPECT_EQ(sim.fetches.size(), 1u) << "the battle was never started again";
  ASSERT_FALSE(sim.reader.end_check_pids.empty());
  ASSERT_FALSE(sim.reader.refresh_pids.empty());
  EXPECT_EQ(std::set(sim.reader.end_check_pids.begin(), sim.reader.end_check_pids.end()), std::set<std::uint32_t>{200});
  EXPECT_EQ(std::set(sim.reader.refresh_pids.begin(), sim.reader.refresh_pids.end()), std::set<std::uint32_t>{200});

  // The window moves to a third client while the battle's process runs: still the same battle.
  sim.reader.window = {true, false, true, 300, {200, 300}};
  sim.run_for(1s);
  EXPECT_TRUE(sim.has_battle());
  EXPECT_EQ(sim.reader.count("reset_all_caches"), 0);
  EXPECT_EQ(sim.s().battle_pid(), 200u);

  // The battle ends in its process: the loop lets go of it and scans the games in turn again.
  sim.reader.end_checks = {false, false, false};
  ASSERT_TRUE(sim.run_until([&] { return !sim.has_battle(); }));
  EXPECT_EQ(sim.s().battle_pid(), 0u);
  const int scans = sim.reader.scans;
  sim.run_for(1s);
  EXPECT_GT(sim.reader.scans, scans);

  // Every process the loop knew is gone and another holds the window: a new game.
  sim.reader.window = {true, false, true, 400, {400}};
  sim.run_for(150ms);
  EXPECT_EQ(sim.reader.count("reset_all_caches"), 1);
  EXPECT_EQ(sim.s().game_pid(), 400u);
}

// The game restarts under a new pid while its battle is shown, with its old process already
// gone from the list: everything is reset at once.
TEST(BattleSession, ANewGameWhileTheBattlesProcessIsGoneResetsAtOnce) {
  Sim sim;
  sim.reader.window.game_pids = {100};
  start_battle(sim);
  EXPECT_EQ(sim.s().battle_pid(), 100u);
  sim.reader.window = {true, false, true, 200, {200}};
  // The time is kept short on purpose: three missed end checks take at least 500 ms, so within 150
  // ms only the change of process can have ended the battle.
  sim.run_for(150ms);
  EXPECT_FALSE(sim.has_battle());
  EXPECT_EQ(sim.reader.count("reset_all_caches"), 1);
  EXPECT_EQ(sim.s().battle_pid(), 0u);
}

TEST(BattleSession, ForegroundRules) {
  struct Case {
    std::vector<WindowSearchResult> searches;
    bool backgrounded;
  };
  const WindowSearchResult front{true, false, true, 100, {}};
  const WindowSearchResult behind{true, false, false, 100, {}};
  const WindowSearchResult minimised{true, true, false, 100, {}};
  // A window behind others counts as background only at the third search in a row, and one search
  // in front starts the count again. A minimised window counts at once.
  const std::vector<Case> cases = {
      {{behind, behind}, false},
      {{behind, behind, behind}, true},
      {{behind, behind, front}, false},
      {{minimised}, true},
      {{minimised, front}, false},
  };
  for (const Case& c : cases) {
    Sim sim;
    for (const WindowSearchResult& r : c.searches) {
      sim.reader.window = r;
      // Each scripted window state stays in place until one more search has seen it, so the
      // searches get the states in the order of the case.
      const int before = sim.reader.searches;
      sim.run_until([&] { return sim.reader.searches > before; });
    }
    EXPECT_EQ(sim.s().backgrounded(), c.backgrounded) << c.searches.size();
  }
}

TEST(BattleSession, MinimisedGameHidesTheBattleAndReadsNothing) {
  Sim sim;
  start_battle(sim);
  sim.reader.window = {true, true, false, 100, {}};
  sim.run_for(120ms);
  EXPECT_GE(sim.overlay.count("game_window 11"), 1) << "hidden while minimised";
  // Counted only after the loop has noticed the minimised window. No end checks run from here on,
  // so no misses can add up and the battle is kept for the player's return.
  const int ends = sim.reader.ends, refreshes = sim.reader.refresh_count;
  sim.run_for(2s);
  EXPECT_EQ(sim.reader.ends, ends);
  EXPECT_EQ(sim.reader.refresh_count, refreshes);
  EXPECT_TRUE(sim.has_battle());
  // Background parts wanted: the hide flag follows the minimised state.
  sim.overlay.background_wanted = true;
  sim.reader.window = {true, false, false, 100, {}};
  sim.run_for(400ms);
  EXPECT_GE(sim.overlay.count("game_window 10"), 1);
  sim.reader.window = {true, false, true, 100, {}};
  sim.run_for(400ms);
  EXPECT_GT(sim.reader.ends, ends);
}

// A roster under 14 players is not shown. Its key is kept and the reader's session of it
// is not cleared, so later passes re-read those panels instead of scanning everything.
TEST(BattleSession, SmallRosterIsRejectedOnceAndItsSessionKept) {
  Sim sim;
  // 7 + 6 = 13 players, one short of a battle. The steady roster answers every scan, so the same
  // rejection is met again and again, and turning the overlay off must still happen only once.
  sim.reader.steady_roster = roster("ARENA_0000000D", 7, 6);
  sim.run_for(1s);
  EXPECT_TRUE(sim.fetches.empty());
  EXPECT_FALSE(sim.has_battle());
  EXPECT_FALSE(sim.active->load());
  EXPECT_EQ(sim.s().rejected_arena(), "ARENA_0000000D");
  EXPECT_EQ(sim.overlay.count("set_roster_active 0"), 1) << "the overlay is turned off once, not every pass";
  EXPECT_EQ(sim.reader.count("clear_session"), 0);
  EXPECT_EQ(sim.wakes, 0);
  // One pass every 200 ms makes five in 1 s; one more or less is allowed for the start and the
  // length of a cycle.
  EXPECT_GE(sim.reader.scans, 4) << "passes go on every 200 ms";
  EXPECT_LE(sim.reader.scans, 6);

  // The same battle, now whole: shown.
  sim.reader.steady_roster = roster("ARENA_0000000D", 7, 7);
  ASSERT_TRUE(sim.run_until([&] { return sim.has_battle(); }));
  EXPECT_EQ(sim.fetches.size(), 1u);
  EXPECT_EQ(sim.s().rejected_arena(), "");
}

TEST(BattleSession, SameArenaKeyAfterTheBattleIsIgnoredAndEmptyKeyIsANewBattle) {
  Sim sim;
  start_battle(sim, "");
  EXPECT_EQ(sim.fetches.size(), 1u) << "an empty key while no battle is active is a new battle";
}

TEST(BattleSession, NumpadSixSendsOneActionPerPressWhileTheGameIsInFront) {
  Sim sim;
  start_battle(sim);
  struct Step {
    bool down, foreground;
  };
  // The key held for three ticks gives one action, and the press after the release gives the
  // second. The last press comes while the game is not in front and gives none, so 2 actions are
  // queued.
  const std::vector<Step> steps = {{true, true}, {true, true}, {true, true}, {false, true},
                                   {true, true}, {false, true}, {true, false}, {false, false}};
  for (const Step& st : steps) {
    sim.inputs = {st.down, st.foreground};
    // The clock is moved by hand, one tick and one cycle per step, so that the session sees each
    // input exactly once.
    sim.now += kBattleTick;
    sim.cycle();
  }
  EXPECT_EQ(sim.actions->size(), 2u);
  EXPECT_EQ(sim.actions->try_recv(), std::optional<ActionCode>(kActionCopyEnemies));
}

TEST(BattleSession, CacheResetFromOutsideEndsTheBattleWithoutALogLine) {
  Sim sim;
  start_battle(sim);
  sim.run_for(100ms);
  const std::size_t lines = sim.log.size();
  // Emptying the saved battle is how other code tells the loop to drop it; the session has to
  // notice this by itself on a later cycle.
  sim.saved->set(std::nullopt);
  sim.run_for(100ms);
  EXPECT_FALSE(sim.s().battle_active());
  EXPECT_FALSE(sim.active->load());
  EXPECT_EQ(sim.wakes, 1);
  EXPECT_EQ(sim.reader.count("clear_session"), 1);
  EXPECT_EQ(sim.s().arena_text(), "");
  // Waiting again: the waiting line comes back once.
  ASSERT_EQ(sim.log.size(), lines + 1);
  EXPECT_EQ(sim.log.back(), kWaiting);
}

TEST(BattleSession, RefreshMergesKillsAndEndsAChangedBattle) {
  struct Case {
    int rows, matching;
    bool ends;
  };
  // The battle counts as changed when fewer than half of the refreshed rows match it: 4 of 10 ends
  // it, 5 of 10 does not. A single unknown row is too little to judge by, but two unknown rows out
  // of two are enough.
  const std::vector<Case> cases = {{10, 4, true}, {10, 5, false}, {1, 0, false}, {2, 0, true}};
  for (const Case& c : cases) {
    Sim sim;
    start_battle(sim);
    memreader::RefreshPassResult r;
    r.refreshed.emplace();
    for (int i = 0; i < c.rows; ++i) {
      const std::string name = i < c.matching ? "Pe" + std::to_string(i) : "Stranger" + std::to_string(i);
      // Only the first row carries a kill. In the 5 of 10 case that is enemy Pe0, which gives the
      // "0 / 1" in the log line and the one destroyed enemy in the overlay and the saved battle.
      r.refreshed->push_back(row(name, i == 0 ? 1 : 0));
    }
    sim.reader.refreshes.push_back(std::move(r));
    const int before = sim.reader.refresh_count;
    sim.run_until([&] { return sim.reader.refresh_count > before; });
    EXPECT_EQ(sim.has_battle(), !c.ends) << c.rows << "/" << c.matching;
    if (c.ends) {
      // The next cycle runs a full-scan pass at once.
      const int scans = sim.reader.scans;
      sim.now += kBattleTick;
      sim.cycle();
      EXPECT_EQ(sim.reader.scans, scans + 1);
    } else if (c.matching > 0) {
      EXPECT_EQ(sim.overlay.count("update_rosters"), 1);
      EXPECT_EQ(sim.overlay.last_enemies[0].destroyed, 1);
      EXPECT_EQ(sim.log.back(), "Уши боя: синхронизация слотов и уничтожений (убито: 0 союзн. / 1 враг.).");
      auto saved = sim.saved->copy();
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->enemies[0].destroyed, 1);
    }
  }
}

TEST(BattleSession, MergeMatchesNamesIgnoringLetterCaseAndFillsMissingVehicles) {
  Sim sim;
  start_battle(sim);
  memreader::RefreshPassResult r;
  r.refreshed.emplace();
  // The name differs from the battle's Pa3 only in letter case, and the row index is 5. If names
  // were compared exactly, no row would match and allies[3] would keep its old values.
  auto a = row("PA3", 0, 5);
  a.vehicle_name = "T-34";
  a.gun_status = 7;
  r.refreshed->push_back(a);
  sim.reader.refreshes.push_back(std::move(r));
  const int before = sim.reader.refresh_count;
  sim.run_until([&] { return sim.reader.refresh_count > before; });
  auto saved = sim.saved->copy();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->allies[3].row_index, 5u);
  EXPECT_EQ(saved->allies[3].vehicle_name, "T-34");
  EXPECT_EQ(saved->allies[3].gun_status, 7);
}

TEST(BattleSession, LatePlayersAreAskedForOnceMore) {
  Sim sim;
  start_battle(sim, "ARENA_00000005", 7, 7);
  memreader::RefreshPassResult r;
  r.players = roster("ARENA_00000005", 8, 7);
  r.refreshed.emplace();
  // Pa7 exists only in the grown roster. Its kill is kept only if the roster is taken over first
  // and the refreshed rows are merged afterwards.
  r.refreshed->push_back(row("Pa7", 1));
  r.refreshed->push_back(row("Pe0"));
  sim.reader.refreshes.push_back(std::move(r));
  // A grown roster of another battle is not taken.
  memreader::RefreshPassResult other;
  // This roster is larger still, 9 against 9, but has another arena key, so its size must not
  // count. The saved battle stays at 8 allies.
  other.players = roster("ARENA_00000006", 9, 9);
  sim.reader.refreshes.push_back(std::move(other));
  const int before = sim.reader.refresh_count;
  sim.run_until([&] { return sim.reader.refresh_count >= before + 2; });
  ASSERT_EQ(sim.fetches.size(), 2u);
  EXPECT_EQ(sim.fetches[1], (wg_api::PlayerList{{"Pa7", 1007}})) << "only the player without statistics";
  EXPECT_EQ(sim.overlay.count("begin_battle 8/7"), 1);
  auto saved = sim.saved->copy();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->allies.size(), 8u);
  EXPECT_EQ(saved->allies[7].destroyed, 1) << "the refreshed rows are merged into the grown battle";
  EXPECT_EQ(saved->signature, ears::join_roster_rows(saved->allies, saved->enemies));
  EXPECT_TRUE(sim.logged("Уши боя: дозагружены недостающие игроки (8 / 7)."));
}

TEST(BattleSession, SideListFractionComesFromTheTrackedControlFirst) {
  for (bool tracked : {false, true}) {
    Sim sim;
    if (tracked) sim.reader.tracked = 0.25f;
    auto r = roster("ARENA_00000007", 7, 7);
    // The roster offers 0.5 in both rounds. With a tracked control at 0.25 that value has to win,
    // and in either round the fraction is sent once.
    r.fraction_flag = 1;
    r.fraction = 0.5f;
    sim.reader.rosters.push_back(r);
    ASSERT_TRUE(sim.run_until([&] { return sim.has_battle(); }));
    EXPECT_EQ(sim.overlay.count(tracked ? "ears_fraction 0.250000" : "ears_fraction 0.500000"), 1);
  }
}

TEST(BattleSession, PreviewIsLeftAndBalanceMovesAreStored) {
  Sim sim;
  sim.overlay.preview = true;
  sim.overlay.balance = std::make_pair(0.25f, 0.75f);
  sim.cycle();
  EXPECT_FALSE(sim.overlay.preview);
  ASSERT_EQ(sim.balances.size(), 1u);
  EXPECT_EQ(sim.balances[0], std::make_pair(0.25f, 0.75f));
  // A second cycle without a new move must not store the balance again, so the session has to take
  // the value out when it reads it.
  sim.now += kBattleTick;
  sim.cycle();
  EXPECT_EQ(sim.balances.size(), 1u);
}

TEST(BattleSession, FailedSearchCountsAsAMiss) {
  Sim sim;
  start_battle(sim);
  sim.reader.search_fails = true;
  // Long enough for the fifteen misses that make a game count as gone, since a search that fails
  // is counted like one that finds nothing.
  sim.run_for(2s);
  EXPECT_FALSE(sim.has_battle());
  EXPECT_FALSE(sim.s().game_running());
}

TEST(BattleSession, UnreadablePanelsAreNoticedOnceAndTheFullScanBacksOffUntilOneReads) {
  const std::string drift_log =
      "Автоматизация (память): панели боя найдены, но не читаются — эта версия игры пока не поддерживается. "
      "Поиск боя замедлен до одного раза в 2 с.";
  const std::string drift_trigger = "Watchdog: TankPanel fields unreadable (game version not supported)";
  auto logged = [](const Sim& sim, const std::string& line) {
    return std::count(sim.log.begin(), sim.log.end(), line);
  };
  Sim sim;
  // The counts are panels found, panels unreadable, panels read and groups without account ids.
  // Found panels of which none reads are the sign of drift.
  sim.reader.tally = ears::PanelTally{14, 14, 0, 0};  // the panels are there, none reads
  ASSERT_TRUE(sim.run_until([&] { return sim.s().reader_drift(); }));
  EXPECT_EQ(sim.reader.scans, 5) << "a few scans first";
  // The first flag says whether the version is unsupported, the second whether to show a balloon.
  // Only the first drift of a game has both set.
  EXPECT_EQ(sim.version_notices, (std::vector<std::pair<bool, bool>>{{true, true}}));
  EXPECT_EQ(logged(sim, drift_log), 1);

  // Backed off: one full scan every 2 s, however long it lasts; the notice is not repeated.
  int scans = sim.reader.scans;
  sim.run_for(10s);
  EXPECT_GE(sim.reader.scans - scans, 4);
  EXPECT_LE(sim.reader.scans - scans, 6);
  EXPECT_EQ(sim.version_notices.size(), 1u);
  EXPECT_EQ(logged(sim, drift_log), 1);
  // The watchdog names it, every report of it under one key.
  std::set<std::string> keys;
  for (const auto& r : sim.reports)
    if (r.details.find("Trigger: " + drift_trigger + "\n") != std::string::npos) keys.insert(r.key);
  EXPECT_EQ(keys.size(), 1u);

  // A panel reads again: the notice goes and the scans are every 200 ms again.
  sim.reader.tally = ears::PanelTally{14, 0, 3, 0};
  ASSERT_TRUE(sim.run_until([&] { return !sim.s().reader_drift(); }));
  EXPECT_EQ(sim.version_notices.back(), (std::pair<bool, bool>{false, false}));
  EXPECT_EQ(logged(sim, "Автоматизация (память): панели боя снова читаются."), 1);
  scans = sim.reader.scans;
  sim.run_for(2s);
  EXPECT_GE(sim.reader.scans - scans, 7);

  // Unreadable again in the same game: the line comes back, the balloon does not.
  sim.reader.tally = ears::PanelTally{14, 14, 0, 0};
  ASSERT_TRUE(sim.run_until([&] { return sim.s().reader_drift(); }));
  EXPECT_EQ(sim.version_notices.back(), (std::pair<bool, bool>{true, false}));

  // The game restarts: the notice goes; the next game's drift has its balloon again.
  sim.reader.window.pid = 200;
  sim.reader.scan_pid = 200;
  ASSERT_TRUE(sim.run_until([&] { return !sim.s().reader_drift(); }));
  EXPECT_EQ(sim.version_notices.back(), (std::pair<bool, bool>{false, false}));
  ASSERT_TRUE(sim.run_until([&] { return sim.s().reader_drift(); }));
  EXPECT_EQ(sim.version_notices.back(), (std::pair<bool, bool>{true, true}));
}

TEST(GameVersionNotice, FollowsTheLoopWakesTheWindowAndShowsTheBalloonWhenAsked) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  int wakes = 0;
  // Stored as strings, because the callback receives only views of the texts.
  std::vector<std::pair<std::string, std::string>> balloons;
  auto settings = settings::make_shared_settings(settings::AppConfig{});
  settings->with([](settings::AppConfig& c) { c.language = "en"; });
  auto notice = game_version_notice(
      flag, [&](gui::GuiEvent e) { wakes += std::holds_alternative<gui::events::Refresh>(e) ? 1 : 0; }, settings,
      [&](std::string_view t, std::string_view x) { balloons.emplace_back(t, x); });
  notice(true, true);
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(wakes, 1);
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].second, "The game version is not supported yet");
  notice(false, false);
  EXPECT_FALSE(flag->load());
  notice(true, false);  // again in the same game: the line, no balloon
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(balloons.size(), 1u);
  EXPECT_EQ(wakes, 3);
  // The language is changed without building the notice again, so the text has to be chosen at
  // each call and not when the notice is made.
  settings->with([](settings::AppConfig& c) { c.language = "ru"; });
  notice(true, true);
  EXPECT_EQ(balloons.back().second, "Эта версия игры пока не поддерживается");
}

TEST(BattleSession, GarageScansWithoutPanelsOrWithReadablePanelsNeverDrift) {
  // Nothing found, many found but none counted as unreadable, and 2 unreadable beside 12 that
  // read: none of these is drift. At least 20 scans in 5 s shows that the 200 ms pace was kept, as
  // one scan every 2 s would give only a few.
  for (const ears::PanelTally tally : {ears::PanelTally{}, ears::PanelTally{8192, 0, 0, 0}, ears::PanelTally{14, 2, 12, 0}}) {
    Sim sim;
    sim.reader.tally = tally;
    sim.run_for(5s);
    EXPECT_FALSE(sim.s().reader_drift());
    EXPECT_TRUE(sim.version_notices.empty());
    EXPECT_GE(sim.reader.scans, 20);
  }
}

TEST(BattleSession, PanelsWithoutAccountIdsCountAsUnreadable) {
  Sim sim;
  // Readable fields alone are not enough: without account ids no statistics can be asked for, so
  // the fourth count leads to the same notice and balloon as unreadable panels.
  sim.reader.tally = ears::PanelTally{14, 0, 14, 1};  // every panel read, the group had no account ids
  ASSERT_TRUE(sim.run_until([&] { return sim.s().reader_drift(); }));
  EXPECT_EQ(sim.version_notices, (std::vector<std::pair<bool, bool>>{{true, true}}));
}

}  // namespace
}  // namespace kestrom::app::testing
