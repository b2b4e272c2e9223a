// The battle's statistics beside the loop: rosters shown before any answer, failed lookups
// asked again with back-off for the players still without an answer, the network warning
// while they fail, answers under another account's nickname dropped, and the user's
// identity taken from the battle. All on virtual time.
#include <gtest/gtest.h>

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
  EXPECT_EQ(stats_retry_delay(4, false), 30s);
  EXPECT_EQ(stats_retry_delay(40, false), 30s);
  for (std::uint32_t n = 1; n < 8; ++n) EXPECT_GT(stats_retry_delay(n, true), stats_retry_delay(n, false)) << n;
}

// The lookup answers ten players and fails for four; the four are asked again, alone, after
// 2 s, 5 s, 10 s, then every 30 s, and the warning stays up until the first success.
TEST(BattleStats, FailedPlayersAreAskedAgainWithBackOffAndTheWarningFollows) {
  Sim sim;
  const std::vector<std::string> failing = {"Pa1", "Pa4", "Pe0", "Pe6"};
  int failures_left = 6;
  sim.answer_for = [&](const job::FetchStats& f) -> std::optional<wg_api::StatsLookup> {
    wg_api::StatsLookup l{sim.stats_for(f.players), {}, false};
    if (failures_left-- <= 0) return l;
    for (const auto& [name, id] : f.players) {
      if (std::find(failing.begin(), failing.end(), name) == failing.end()) continue;
      l.stats[name] = std::nullopt;
      l.unanswered.push_back(name);
    }
    return l;
  };
  start_battle(sim, roster("ARENA_00000002", 7, 7));
  EXPECT_TRUE(sim.overlay.network_warning);
  EXPECT_TRUE(sim.s().network_warning());
  EXPECT_EQ(saved_stats(sim).size(), 10u) << "the answered players are drawn at once";

  ASSERT_TRUE(sim.run_until([&] { return sim.fetches.size() == 7; }, 180s));
  const std::vector<std::chrono::milliseconds> expected = {2s, 5s, 10s, 30s, 30s, 30s};
  for (std::size_t i = 1; i < sim.fetches.size(); ++i) {
    wg_api::PlayerList asked;
    for (const std::string& name : failing) {
      const std::uint32_t id = (name[1] == 'a' ? 1000u : 2000u) + static_cast<std::uint32_t>(name[2] - '0');
      asked.emplace_back(name, id);
    }
    EXPECT_EQ(sim.fetches[i], asked) << "lookup " << i << " asks for the failed players only";
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(sim.fetch_times[i] - sim.fetch_times[i - 1]);
    EXPECT_GE(gap, expected[i - 1]) << "lookup " << i;
    EXPECT_LT(gap, expected[i - 1] + 300ms) << "lookup " << i;
  }
  // The seventh lookup succeeded: warning down, every row answered, nothing more asked.
  EXPECT_FALSE(sim.overlay.network_warning);
  EXPECT_EQ(sim.overlay.count("network_warning 1"), 1) << "raised once while the lookups kept failing";
  EXPECT_EQ(saved_stats(sim).size(), 14u);
  ASSERT_TRUE(saved_stats(sim).at("Pe6"));
  sim.run_for(120s);
  EXPECT_EQ(sim.fetches.size(), 7u);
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
  sim.answer_for = [](const job::FetchStats& f) { return std::optional(Sim::failed_lookup(f)); };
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

// A player who joins while the first lookup is under way is shown at once and asked for as
// soon as that lookup is answered, alone; the rows already answered keep their numbers.
TEST(BattleStats, LatePlayerIsShownAtOnceAndAskedForAfterTheLookupUnderWay) {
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
  EXPECT_EQ(sim.fetches.size(), 1u) << "one lookup at a time";

  sim.answer_held(wg_api::StatsLookup{sim.stats_for(sim.fetches[0]), {}, false});
  EXPECT_EQ(saved_stats(sim).size(), 14u);
  sim.answer_for = [&](const job::FetchStats& f) { return std::optional(wg_api::StatsLookup{sim.stats_for(f.players), {}, false}); };
  ASSERT_TRUE(sim.run_until([&] { return sim.fetches.size() == 2; }));
  EXPECT_EQ(sim.fetches[1], (wg_api::PlayerList{{"Pa7", 1007}}));
  EXPECT_EQ(saved_stats(sim).size(), 15u);
  ASSERT_TRUE(sim.overlay.last_stats.at("Pa0"));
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
