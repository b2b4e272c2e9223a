// The battle's statistics beside the loop: rosters shown before any answer, failed lookups
// asked again with back-off for the players still without an answer, the network warning
// while they fail, answers under another account's nickname dropped, and the user's
// identity taken from the battle. All on virtual time.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/region.h"
#include "fakes.h"

namespace kestrom::app::testing {
namespace {

// Runs until the battle of `key` is shown.
void start_battle(Sim& sim, ears::BattleRoster r) {
  sim.reader.rosters.push_back(std::move(r));
  ASSERT_TRUE(sim.run_until([&] { return sim.has_battle(); }));
}

StatsMap saved_stats(const Sim& sim) {
  const auto saved = sim.saved->copy();
  return saved ? saved->stats : StatsMap{};
}

TEST(BattleStats, RostersAreShownAtOnceAndTheLoopGoesOnWhileTheLookupHangs) {
  Sim sim;
  sim.answer_for = [](const job::FetchStats&) { return std::nullopt; };  // never answered
  start_battle(sim, roster("ARENA_00000001", 7, 7));
  EXPECT_EQ(sim.overlay.count("begin_battle 7/7"), 1);
  EXPECT_EQ(sim.overlay.last_allies.size(), 7u);
  EXPECT_TRUE(sim.overlay.last_stats.empty());
  ASSERT_EQ(sim.held.size(), 1u);
  EXPECT_EQ(sim.held[0].players.size(), 14u);

  // Refreshes and end checks go on; no second lookup while the first is under way.
  const int refreshes = sim.reader.refresh_count, ends = sim.reader.ends;
  sim.run_for(20s);
  EXPECT_GT(sim.reader.refresh_count, refreshes + 50);
  EXPECT_GT(sim.reader.ends, ends + 50);
  EXPECT_EQ(sim.fetches.size(), 1u);
  EXPECT_TRUE(sim.s().stats_lookup_in_flight());

  // The answer fills the rows in.
  sim.answer_held(wg_api::StatsLookup{sim.stats_for(sim.fetches[0]), {}, false});
  EXPECT_EQ(sim.overlay.count("set_player_stats"), 1);
  EXPECT_EQ(sim.overlay.last_stats.size(), 14u);
  ASSERT_TRUE(sim.overlay.last_stats.at("Pe3"));
  EXPECT_EQ(sim.overlay.last_stats.at("Pe3")->battles, 2003u);
  EXPECT_EQ(saved_stats(sim).size(), 14u);
  EXPECT_EQ(sim.overlay.count("begin_battle 7/7"), 1) << "the battle is not begun again for its statistics";
}

TEST(BattleStats, RetryDelaysGrowThenStayAtTheirLast) {
  EXPECT_EQ(stats_retry_delay(1, false), 2s);
  EXPECT_EQ(stats_retry_delay(2, false), 5s);
  EXPECT_EQ(stats_retry_delay(3, false), 10s);
  EXPECT_EQ(stats_retry_delay(4, false), 10s);
  EXPECT_EQ(stats_retry_delay(40, false), 10s);
  EXPECT_EQ(stats_retry_delay(1, true), 5s);
  for (std::uint32_t n = 1; n < 8; ++n) {
    EXPECT_GE(stats_retry_delay(n, true), stats_retry_delay(n, false)) << n;
    EXPECT_LE(stats_retry_delay(n, true), kMaxStatsAttemptGap) << n;
    EXPECT_LE(stats_retry_delay(n, false), kMaxStatsAttemptGap) << n;
  }
}

// One account the service fails on: the failed batch is asked again in halves at once, the
// failing half one player at a time, so the other thirteen are drawn within the same moment;
// the failing player alone is asked again after 2 s, 5 s, then every 10 s, and the warning,
// up from the first failure, stays until he is answered.
TEST(BattleStats, AFailingAccountIsSplitOffAndAloneAskedAgainWithBackOff) {
  Sim sim;
  int alone_failures_left = 4;
  sim.answer_for = [&](const job::FetchStats& f) -> std::optional<wg_api::StatsLookup> {
    const bool holds = std::any_of(f.players.begin(), f.players.end(), [](const auto& p) { return p.first == "Pe3"; });
    if (!holds) return wg_api::StatsLookup{sim.stats_for(f.players), {}, false};
    if (f.players.size() > 1) return Sim::failed_lookup(f);
    if (alone_failures_left-- > 0) return Sim::failed_lookup(f);
    return wg_api::StatsLookup{sim.stats_for(f.players), {}, false};
  };
  start_battle(sim, roster("ARENA_00000002", 7, 7));
  EXPECT_TRUE(sim.overlay.network_warning);
  EXPECT_TRUE(sim.s().network_warning());
  ASSERT_TRUE(sim.run_until([&] { return saved_stats(sim).size() == 13; }, 1s));
  EXPECT_LT(sim.now - sim.fetch_times[0], 500ms) << "the others need no back-off";
  EXPECT_FALSE(saved_stats(sim).contains("Pe3"));
  ASSERT_GE(sim.fetches.size(), 10u);
  EXPECT_EQ(sim.fetches[0].size(), 14u);
  EXPECT_EQ(sim.fetches[1].size(), 7u) << "a half";
  EXPECT_EQ(sim.fetches[2].size(), 7u) << "the other half";
  for (std::size_t i = 3; i < 10; ++i) EXPECT_EQ(sim.fetches[i].size(), 1u) << "the failing half, alone: " << i;

  ASSERT_TRUE(sim.run_until([&] { return saved_stats(sim).size() == 14; }, 60s));
  std::vector<Clock::steady_time> alone;
  for (std::size_t i = 0; i < sim.fetches.size(); ++i)
    if (sim.fetches[i] == wg_api::PlayerList{{"Pe3", 2003}}) alone.push_back(sim.fetch_times[i]);
  ASSERT_EQ(alone.size(), 5u);
  const std::vector<std::chrono::milliseconds> expected = {2s, 5s, 10s, 10s};
  for (std::size_t i = 1; i < alone.size(); ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(alone[i] - alone[i - 1]);
    EXPECT_GE(gap, expected[i - 1]) << "retry " << i;
    EXPECT_LT(gap, expected[i - 1] + 300ms) << "retry " << i;
  }
  EXPECT_FALSE(sim.overlay.network_warning);
  EXPECT_EQ(sim.overlay.count("network_warning 1"), 1) << "raised once while the lookups kept failing";
  ASSERT_TRUE(saved_stats(sim).at("Pe3"));
  const std::size_t asked = sim.fetches.size();
  sim.run_for(60s);
  EXPECT_EQ(sim.fetches.size(), asked);
}

// A lookup that hangs until its time-out: the warning goes up with that first failure, the
// halves are asked the moment it fails, and a player failing alone after a hang is asked
// again at once, so no two of his attempts start more than 10 s apart.
TEST(BattleStats, AHangingLookupIsSplitTheMomentItFails) {
  Sim sim;
  sim.answer_for = [](const job::FetchStats&) { return std::nullopt; };
  start_battle(sim, roster("ARENA_00000010", 7, 7));
  ASSERT_EQ(sim.held.size(), 1u);
  sim.run_for(8s);
  EXPECT_FALSE(sim.overlay.network_warning) << "nothing failed yet";
  sim.answer_held(Sim::failed_lookup(sim.held.front()));
  EXPECT_TRUE(sim.overlay.network_warning);
  sim.run_for(100ms);
  ASSERT_EQ(sim.held.size(), 2u) << "both halves asked at once";
  EXPECT_EQ(sim.held[0].players.size() + sim.held[1].players.size(), 14u);
  EXPECT_TRUE(std::all_of(sim.fetch_regions.begin(), sim.fetch_regions.end(),
                          [](const std::string& r) { return r == "eu"; }));

  // The first half is answered; the second hangs 8 s as well and is asked player by player.
  sim.answer_held(wg_api::StatsLookup{sim.stats_for(sim.held.front().players), {}, false});
  EXPECT_EQ(saved_stats(sim).size(), 7u);
  sim.run_for(8s);
  sim.answer_held(Sim::failed_lookup(sim.held.front()));
  sim.run_for(200ms);
  ASSERT_EQ(sim.held.size(), 7u);
  for (const job::FetchStats& f : sim.held) EXPECT_EQ(f.players.size(), 1u);
  const Clock::steady_time asked_alone = sim.fetch_times.back();
  // Six answer, one hangs again until its time-out and is asked again at once.
  job::FetchStats stuck = sim.held.front();
  sim.held.pop_front();
  while (!sim.held.empty()) sim.answer_held(wg_api::StatsLookup{sim.stats_for(sim.held.front().players), {}, false});
  EXPECT_EQ(saved_stats(sim).size(), 13u);
  EXPECT_TRUE(sim.overlay.network_warning);
  sim.held.push_back(stuck);
  sim.run_for(8s);
  sim.answer_held(Sim::failed_lookup(sim.held.front()));
  sim.run_for(100ms);
  ASSERT_EQ(sim.held.size(), 1u);
  EXPECT_EQ(sim.held.front().players, stuck.players);
  EXPECT_LE(sim.fetch_times.back() - asked_alone, kMaxStatsAttemptGap);
}

// Each region's players are asked from their region: an account id's range decides, and an
// id outside the ranges goes with the "server" setting.
TEST(BattleStats, PlayersAreAskedInTheirAccountsRegionsOneBatchEach) {
  Sim sim;
  sim.settings->with([](settings::AppConfig& c) { c.server = "asia"; });
  ears::BattleRoster r = roster("ARENA_00000011", 7, 7);
  const std::uint32_t ids[] = {500'000'001, 999'999'999, 1'000'000'000, 1'999'999'999, 2'000'000'000,
                               2'999'999'999, 3'000'000'000, 499'999'999, 1'500'000'000, 600'000'000,
                               1'200'000'000, 2'500'000'000, 700'000'000, 1'300'000'000};
  for (std::size_t i = 0; i < 14; ++i) {
    ears::RosterPlayer& p = i < 7 ? r.allies[i] : r.enemies[i - 7];
    p.account_id = ids[i];
    r.names[i].account_id = ids[i];
  }
  start_battle(sim, std::move(r));
  ASSERT_TRUE(sim.run_until([&] { return sim.fetches.size() == 3; }, 1s));
  std::map<std::string, std::set<std::uint32_t>> asked;
  for (std::size_t i = 0; i < sim.fetches.size(); ++i)
    for (const auto& [name, id] : sim.fetches[i]) EXPECT_TRUE(asked[sim.fetch_regions[i]].insert(id).second) << id;
  EXPECT_EQ(asked["eu"], (std::set<std::uint32_t>{500'000'001, 999'999'999, 600'000'000, 700'000'000}));
  EXPECT_EQ(asked["na"], (std::set<std::uint32_t>{1'000'000'000, 1'999'999'999, 1'500'000'000, 1'200'000'000,
                                                  1'300'000'000}));
  EXPECT_EQ(asked["asia"], (std::set<std::uint32_t>{2'000'000'000, 2'999'999'999, 2'500'000'000, 3'000'000'000,
                                                    499'999'999}))
      << "ids outside the ranges go with the setting";
  EXPECT_EQ(saved_stats(sim).size(), 14u);
  EXPECT_EQ(lookup_region(3'000'000'000u, " NA "), "na");
  EXPECT_EQ(lookup_region(1'000'000'000u, "eu"), "na");
}

// The statistics line is logged when statistics are drawn, with how many players have them,
// never while none has.
TEST(BattleStats, TheStatisticsLineCountsThePlayersDrawnWithStatistics) {
  const std::string none_yet = "Статистика получена мгновенно из памяти и отображена в оверлее";
  const auto logged_lines = [&](const Sim& sim) {
    std::vector<std::string> lines;
    for (const std::string& l : sim.log)
      if (l.starts_with(none_yet)) lines.push_back(l);
    return lines;
  };
  {
    Sim sim;
    sim.answer_for = [](const job::FetchStats& f) { return std::optional(Sim::failed_lookup(f)); };
    start_battle(sim, roster("ARENA_00000012", 7, 7));
    sim.run_for(5s);
    EXPECT_TRUE(logged_lines(sim).empty()) << "nothing drawn, nothing logged";
  }
  {
    Sim sim;
    sim.answer_for = [&](const job::FetchStats& f) -> std::optional<wg_api::StatsLookup> {
      const bool holds = std::any_of(f.players.begin(), f.players.end(), [](const auto& p) { return p.first == "Pa0"; });
      if (holds) return Sim::failed_lookup(f);
      wg_api::StatsLookup l{sim.stats_for(f.players), {}, false};
      if (l.stats.contains("Pe6")) l.stats["Pe6"] = std::nullopt;  // unknown to the service
      return l;
    };
    start_battle(sim, roster("ARENA_00000013", 7, 7));
    sim.run_for(1s);
    // The half without Pa0 (one of them unknown), then his half's other players one by one.
    std::vector<std::string> expected;
    for (int n = 6; n <= 12; ++n) expected.push_back(none_yet + " (игроков: " + std::to_string(n) + " из 14).");
    EXPECT_EQ(logged_lines(sim), expected);
  }
}

TEST(BattleStats, RateLimitedLookupsWaitLonger) {
  Sim sim;
  int failures_left = 4;
  sim.answer_for = [&](const job::FetchStats& f) -> std::optional<wg_api::StatsLookup> {
    if (failures_left-- > 0) return Sim::failed_lookup(f, true);
    return wg_api::StatsLookup{sim.stats_for(f.players), {}, false};
  };
  start_battle(sim, roster("ARENA_00000003", 7, 7));
  ASSERT_TRUE(sim.run_until([&] { return sim.fetches.size() == 5; }, 180s));
  for (std::size_t i = 1; i < sim.fetches.size(); ++i) {
    const auto gap = sim.fetch_times[i] - sim.fetch_times[i - 1];
    EXPECT_GE(gap, stats_retry_delay(static_cast<std::uint32_t>(i), true)) << i;
    EXPECT_LT(gap, stats_retry_delay(static_cast<std::uint32_t>(i), true) + 300ms) << i;
    EXPECT_EQ(sim.fetches[i].size(), 14u);
  }
  EXPECT_FALSE(sim.overlay.network_warning);
  EXPECT_EQ(saved_stats(sim).size(), 14u);
}

// The warning belongs to the battle: it goes with the battle's end, and a lookup of the
// ended battle that answers late changes nothing of the next one.
TEST(BattleStats, WarningAndLateAnswersEndWithTheBattle) {
  Sim sim;
  // Refused for the request rate: the batch stays whole.
  sim.answer_for = [](const job::FetchStats& f) { return std::optional(Sim::failed_lookup(f, true)); };
  start_battle(sim, roster("ARENA_00000004", 7, 7));
  EXPECT_TRUE(sim.overlay.network_warning);
  sim.answer_for = [](const job::FetchStats&) { return std::nullopt; };
  ASSERT_TRUE(sim.run_until([&] { return sim.held.size() == 1; }));  // the retry, held

  sim.reader.end_checks = {false, false, false};
  ASSERT_TRUE(sim.run_until([&] { return !sim.has_battle(); }));
  EXPECT_FALSE(sim.overlay.network_warning);
  EXPECT_FALSE(sim.s().stats_lookup_in_flight());

  start_battle(sim, roster("ARENA_00000005", 7, 7, "Q"));
  ASSERT_EQ(sim.held.size(), 2u);
  const auto before = sim.overlay.calls.size();
  sim.answer_held(wg_api::StatsLookup{sim.stats_for(sim.held.front().players), {}, false});  // the old battle's
  EXPECT_EQ(sim.overlay.calls.size(), before);
  EXPECT_TRUE(saved_stats(sim).empty());
  EXPECT_TRUE(sim.s().stats_lookup_in_flight()) << "the new battle's lookup still counts";
  sim.answer_held(wg_api::StatsLookup{sim.stats_for(sim.held.front().players), {}, false});
  EXPECT_EQ(saved_stats(sim).size(), 14u);
  EXPECT_TRUE(saved_stats(sim).contains("Qa0"));
}

// A player who joins while the first lookup is under way is shown at once and asked for at
// once, alone, beside it; the rows already answered keep their numbers.
TEST(BattleStats, LatePlayerIsShownAndAskedForAtOnceBesideTheLookupUnderWay) {
  Sim sim;
  sim.answer_for = [](const job::FetchStats&) { return std::nullopt; };
  start_battle(sim, roster("ARENA_00000009", 7, 7));
  memreader::RefreshPassResult grown;
  grown.players = roster("ARENA_00000009", 8, 7);
  sim.reader.refreshes.push_back(std::move(grown));
  const int before = sim.reader.refresh_count;
  ASSERT_TRUE(sim.run_until([&] { return sim.reader.refresh_count > before; }));
  EXPECT_EQ(sim.overlay.count("begin_battle 8/7"), 1);
  EXPECT_EQ(sim.saved->copy()->allies.size(), 8u);
  sim.run_for(2s);
  ASSERT_EQ(sim.fetches.size(), 2u) << "the late player does not wait for the lookup under way";
  EXPECT_EQ(sim.fetches[1], (wg_api::PlayerList{{"Pa7", 1007}}));

  sim.answer_held(wg_api::StatsLookup{sim.stats_for(sim.fetches[0]), {}, false});
  EXPECT_EQ(saved_stats(sim).size(), 14u);
  sim.answer_held(wg_api::StatsLookup{sim.stats_for(sim.fetches[1]), {}, false});
  EXPECT_EQ(saved_stats(sim).size(), 15u);
  ASSERT_TRUE(sim.overlay.last_stats.at("Pa0"));
  ASSERT_TRUE(sim.overlay.last_stats.at("Pa7"));
  sim.run_for(2s);
  EXPECT_EQ(sim.fetches.size(), 2u);
}

TEST(BattleStats, ComparableNicknames) {
  const struct {
    const char* text;
    const char* comparable;
  } cases[] = {
      {"Player_One", "player_one"}, {"[RED] Player_One", "player_one"}, {"  [RED]player one\t", "playerone"},
      {"PLAYER_ONE", "player_one"}, {"[", "["},                         {"", ""},
      {"\xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB9", "\xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB9"},
  };
  for (const auto& c : cases) EXPECT_EQ(comparable_nickname(c.text), c.comparable) << c.text;
}

// With the account-id field misread, the service answers other accounts: their numbers are
// not drawn under the roster's names, the drop is counted, and those rows are not asked
// again (they were answered).
TEST(BattleStats, AnswersUnderAnotherAccountsNicknameAreDroppedAndCounted) {
  Sim sim;
  sim.stats_for = [](const wg_api::PlayerList& players) {
    StatsMap m;
    for (const auto& [name, id] : players) {
      std::string nick = name;
      if (name == "Pa2") nick = "SomebodyElse";
      if (name == "Pe1") nick = "[CLAN] pE1 ";  // the same player, as the service spells it
      if (name == "Pe2") nick = "";             // no nickname in the answer: kept
      m[name] = wg_api::PlayerStats{nick, 55.0, id, 1000};
    }
    return m;
  };
  start_battle(sim, roster("ARENA_00000006", 7, 7));
  const StatsMap stats = saved_stats(sim);
  ASSERT_EQ(stats.size(), 14u);
  EXPECT_FALSE(stats.at("Pa2"));
  EXPECT_TRUE(stats.at("Pe1"));
  EXPECT_TRUE(stats.at("Pe2"));
  EXPECT_TRUE(stats.at("Pa0"));
  EXPECT_FALSE(sim.overlay.last_stats.at("Pa2"));
  EXPECT_EQ(sim.s().nickname_mismatches(), 1u);
  EXPECT_FALSE(sim.overlay.network_warning);
  sim.run_for(60s);
  EXPECT_EQ(sim.fetches.size(), 1u);

  // The diagnostics report carries the count.
  sim.overlay.health.gdi_fallback = true;
  sim.run_for(3s);
  ASSERT_FALSE(sim.reports.empty());
  EXPECT_NE(sim.reports.back().details.find("nickname_mismatches_dropped=1"), std::string::npos)
      << sim.reports.back().details;
}

ears::BattleRoster roster_with_own(std::uint32_t own_id) {
  ears::BattleRoster r = roster("ARENA_00000007", 7, 7);
  r.allies[2].account_id = own_id;
  r.names[2].account_id = own_id;
  return r;
}

struct IdentitySim : Sim {
  std::vector<OwnIdentity> stored;
  IdentitySim() {
    // The first refresh opens the reader's session, where the game's mark is looked for.
    memreader::RefreshPassResult opened;
    opened.session.emplace();
    reader.refreshes.push_back(std::move(opened));
    store_identity = [this](const OwnIdentity& own) {
      stored.push_back(own);
      settings->with([&](settings::AppConfig& c) { apply_own_identity(c, own); });
    };
  }
};

TEST(BattleStats, TheGamesOwnMarkNamesTheUserOnceTheServiceAgrees) {
  IdentitySim sim;
  sim.reader.own_mark = ears::RosterName{"Pa2", 1'500'000'000};
  start_battle(sim, roster_with_own(1'500'000'000));
  ASSERT_TRUE(sim.run_until([&] { return !sim.stored.empty(); }));
  sim.run_for(3s);
  ASSERT_EQ(sim.stored.size(), 1u) << "one save";
  EXPECT_EQ(sim.stored[0], (OwnIdentity{"Pa2", 1'500'000'000}));
  const settings::AppConfig c = sim.settings->copy();
  EXPECT_EQ(c.player_nickname, "Pa2");
  EXPECT_EQ(c.player_account_id, 1'500'000'000u);
  EXPECT_EQ(c.server, "na") << "the id lies in the na range";
  EXPECT_EQ(sim.reader.own_mark_reads, 1) << "the mark is read until the user is known";

  // The next battle finds the same user by the stored id: nothing to store.
  sim.reader.end_checks = {false, false, false};
  ASSERT_TRUE(sim.run_until([&] { return !sim.has_battle(); }));
  ears::BattleRoster next = roster_with_own(1'500'000'000);
  next.arena_key = "ARENA_00000008";
  start_battle(sim, next);
  sim.run_for(3s);
  EXPECT_EQ(sim.stored.size(), 1u);
}

TEST(BattleStats, OwnNicknameTypedByTheUserGainsItsAccountIdAndSpelling) {
  IdentitySim sim;
  sim.settings->with([](settings::AppConfig& c) { c.player_nickname = " pa2 "; });
  start_battle(sim, roster_with_own(600'000'000));
  ASSERT_EQ(sim.stored.size(), 1u);
  EXPECT_EQ(sim.stored[0], (OwnIdentity{"Pa2", 600'000'000}));
  EXPECT_EQ(sim.settings->copy().server, "eu");
  EXPECT_TRUE(sim.settings->copy().extra_nicknames.empty()) << "the same name in other letters is no second name";
  EXPECT_EQ(sim.reader.own_mark_reads, 0) << "known from the settings: no mark is read";
}

TEST(BattleStats, NoIdentityFromAnUnconfirmedOrForeignAnswerOrAFurtherAccount) {
  {
    // The service names the marked account otherwise: its id is misread.
    IdentitySim sim;
    sim.reader.own_mark = ears::RosterName{"Pa2", 700'000'000};
    sim.stats_for = [](const wg_api::PlayerList& players) {
      StatsMap m;
      for (const auto& [name, id] : players) m[name] = wg_api::PlayerStats{name == "Pa2" ? "Stranger" : name, 50, 10, 1};
      return m;
    };
    start_battle(sim, roster_with_own(700'000'000));
    sim.run_for(3s);
    EXPECT_TRUE(sim.stored.empty());
    EXPECT_TRUE(sim.settings->copy().player_nickname.empty());
  }
  {
    // The lookups fail: nothing is confirmed, nothing stored.
    IdentitySim sim;
    sim.reader.own_mark = ears::RosterName{"Pa2", 700'000'000};
    sim.answer_for = [](const job::FetchStats& f) { return std::optional(Sim::failed_lookup(f)); };
    start_battle(sim, roster_with_own(700'000'000));
    sim.run_for(3s);
    EXPECT_TRUE(sim.stored.empty());
  }
  {
    // One of the user's further accounts: the primary one stays.
    IdentitySim sim;
    sim.settings->with([](settings::AppConfig& c) {
      c.player_nickname = "MainAccount";
      c.player_account_id = 555'000'000;
      c.extra_nicknames = {"Pa2"};
    });
    sim.reader.own_mark = ears::RosterName{"Pa2", 700'000'000};
    start_battle(sim, roster_with_own(700'000'000));
    sim.run_for(3s);
    EXPECT_TRUE(sim.stored.empty());
    EXPECT_EQ(sim.settings->copy().player_nickname, "MainAccount");
  }
}

TEST(BattleStats, ApplyingTheIdentityChangesOnlyWhatDiffers) {
  const struct {
    std::uint32_t id;
    const char* server_before;
    const char* server_after;
  } regions[] = {
      {499'999'999, "na", "na"},      {500'000'000, "na", "eu"},    {999'999'999, "asia", "eu"},
      {1'000'000'000, "eu", "na"},    {1'999'999'999, " NA ", " NA "}, {1'000'000'000, "com", "com"},
      {2'000'000'000, "eu", "asia"},  {4'294'967'295, "Asia", "Asia"}, {318'254'827, "eu", "eu"},
      {2'999'999'999, "na", "asia"},  {3'000'000'000, "na", "na"},
  };
  for (const auto& r : regions) {
    settings::AppConfig c;
    c.server = r.server_before;
    c.player_nickname = "Me";
    c.player_account_id = r.id;
    const bool changed = apply_own_identity(c, {"Me", r.id});
    EXPECT_EQ(c.server, r.server_after) << r.id;
    EXPECT_EQ(changed, std::string(r.server_before) != r.server_after) << r.id;
  }
  EXPECT_EQ(region_of_account_id(499'999'999), std::nullopt);
  EXPECT_EQ(region_of_account_id(2'999'999'999), std::optional<std::string_view>("asia"));
  EXPECT_EQ(region_of_account_id(3'000'000'000), std::nullopt);
  EXPECT_EQ(region_code("\tCOM "), "na");

  // A new name: the one the user had typed stays among the further nicknames, once.
  settings::AppConfig c;
  c.player_nickname = "OldName";
  c.extra_nicknames = {"Alt"};
  EXPECT_TRUE(apply_own_identity(c, {"NewName", 600'000'000}));
  EXPECT_EQ(c.player_nickname, "NewName");
  EXPECT_EQ(c.player_account_id, 600'000'000u);
  EXPECT_EQ(c.extra_nicknames, (std::vector<std::string>{"Alt", "OldName"}));
  EXPECT_FALSE(apply_own_identity(c, {"NewName", 600'000'000}));
  EXPECT_FALSE(apply_own_identity(c, {"", 600'000'000}));
  EXPECT_FALSE(apply_own_identity(c, {"NewName", 0}));
}

}  // namespace
}  // namespace kestrom::app::testing
