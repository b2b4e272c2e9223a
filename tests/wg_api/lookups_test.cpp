#include <gtest/gtest.h>

#include <sstream>

#include "wg_test_support.h"

namespace kestrom::wg_api {
namespace {

using namespace testing;
using test::StandInReply;

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

// Every requested id gets "battles" = id, "wins" = id / 2, "damage_dealt" = id * 100.
StandInReply stats_for(const Call& c) {
  std::string data;
  for (const std::string& id : split(c.request.query_value("account_id"))) {
    if (!data.empty()) data += ",";
    const unsigned long n = std::stoul(id);
    data += "\"" + id + "\":{\"nickname\":\"n" + id + "\",\"statistics\":{\"all\":{\"battles\":" + std::to_string(n) +
            ",\"wins\":" + std::to_string(n / 2) + ",\"damage_dealt\":" + std::to_string(n * 100) + "}}}";
  }
  return StandInReply::json(200, R"({"status":"ok","data":{)" + data + "}}");
}

TEST(WgStats, BatchesOfAHundredInInputOrder) {
  ApiFixture api(stats_for);
  const WgApiClient client(kFallback, "eu", kBuiltin);
  PlayerList players;
  for (std::uint32_t i = 1; i <= 150; ++i) players.emplace_back("p" + std::to_string(i), 1000 + i);
  players.emplace_back("twin", 1001);  // same id, other name: requested once
  players.emplace_back("zero", 0);     // never requested
  auto result = run(client.fetch_account_stats(players));
  const auto calls = api.calls();
  ASSERT_EQ(calls.size(), 2u);
  const auto first = split(calls[0].request.query_value("account_id"));
  const auto second = split(calls[1].request.query_value("account_id"));
  ASSERT_EQ(first.size(), 100u);
  ASSERT_EQ(second.size(), 50u);
  EXPECT_EQ(first.front(), "1001");
  EXPECT_EQ(second.front(), "1101");
  EXPECT_EQ(second.back(), "1150");
  EXPECT_EQ(calls[0].request.target.find("/wotb/account/info/?application_id=" + kFallback + "&account_id=1001%2C1002"),
            0u);
  EXPECT_EQ(calls[0].request.query_value("fields"),
            "statistics.all.battles,statistics.all.wins,statistics.all.damage_dealt,nickname");
  EXPECT_EQ(result.size(), 152u);
  ASSERT_TRUE(result.at("twin"));
  EXPECT_EQ(result.at("twin")->nickname, "n1001");
  EXPECT_EQ(result.at("p1"), result.at("twin"));
  EXPECT_FALSE(result.at("zero"));

  // All fresh now: no request at all.
  (void)run(client.fetch_account_stats(players));
  EXPECT_EQ(api.calls().size(), 2u);
  EXPECT_TRUE(run(client.fetch_account_stats({})).empty());
  EXPECT_EQ(api.calls().size(), 2u);
}

TEST(WgStats, ReplyEntriesAndArithmetic) {
  ApiFixture api([](const Call&) {
    return StandInReply::json(200, R"({"status":"ok","data":{
      "11":{"nickname":"a","statistics":{"all":{"battles":3,"wins":2,"damage_dealt":3000}}},
      "12":{"nickname":"b","statistics":{"all":{"battles":3,"damage_dealt":3001}}},
      "13":null,
      "14":{"nickname":"d"},
      "+15":{"nickname":"plus"},
      "016":{"nickname":"zero-led"},
      "-17":{"nickname":"minus"},
      "18a":{"nickname":"junk"},
      "4294967296":{"nickname":"big"}}})");
  });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  auto r = run(client.fetch_account_stats(
      {{"a", 11}, {"b", 12}, {"c", 13}, {"d", 14}, {"plus", 15}, {"lead", 16}, {"minus", 17}, {"junk", 18}}));
  ASSERT_TRUE(r.at("a"));
  EXPECT_DOUBLE_EQ(r.at("a")->win_rate, 66.67);
  EXPECT_EQ(r.at("a")->avg_damage, 1000u);
  EXPECT_EQ(r.at("a")->battles, 3u);
  EXPECT_DOUBLE_EQ(r.at("b")->win_rate, 0.0);
  EXPECT_EQ(r.at("b")->avg_damage, 1000u);
  EXPECT_FALSE(r.at("c"));
  ASSERT_TRUE(r.at("d"));
  EXPECT_EQ(*r.at("d"), (PlayerStats{"d", 0.0, 0, 0}));
  EXPECT_EQ(r.at("plus")->nickname, "plus");
  EXPECT_EQ(r.at("lead")->nickname, "zero-led");
  EXPECT_FALSE(r.at("minus"));
  EXPECT_FALSE(r.at("junk"));
  EXPECT_FALSE(player_stats_cache_lookup(0));

  const struct {
    std::uint32_t battles, wins;
    double rate;
  } rates[] = {{8, 1, 12.5}, {3, 1, 33.33}, {7, 5, 71.43}, {200000, 1, 0.0}, {2000, 1, 0.05}};
  for (const auto& c : rates) {
    WgPlayerInfoData info;
    info.statistics.emplace().all.emplace();
    info.statistics->all->battles = c.battles;
    info.statistics->all->wins = c.wins;
    EXPECT_DOUBLE_EQ(player_stats_from(info).win_rate, c.rate) << c.battles << "/" << c.wins;
  }
}

TEST(WgStats, CacheFreshnessAndCapacity) {
  ApiFixture api(stats_for);
  const WgApiClient client(kFallback, "eu", kBuiltin);
  (void)run(client.fetch_account_stats({{"x", 7}}));
  ASSERT_EQ(api.calls().size(), 1u);
  api.clock().advance(std::chrono::milliseconds(299'999));
  (void)run(client.fetch_account_stats({{"x", 7}}));
  EXPECT_EQ(api.calls().size(), 1u);  // 299 s: from the cache
  api.clock().advance(std::chrono::milliseconds(1));
  (void)run(client.fetch_account_stats({{"x", 7}}));
  EXPECT_EQ(api.calls().size(), 2u);  // 300 s: asked again

  // The 4097th account evicts the oldest; storing again refreshes the order.
  for (std::uint32_t id = 1; id <= 4096; ++id) player_stats_cache_insert(100000 + id, PlayerStats{});
  EXPECT_FALSE(player_stats_cache_lookup(7));  // 7 was the oldest and is gone
  player_stats_cache_insert(100001, PlayerStats{"again", 1.0, 1, 1});
  player_stats_cache_insert(200000, PlayerStats{});
  EXPECT_TRUE(player_stats_cache_lookup(100001));
  EXPECT_FALSE(player_stats_cache_lookup(100002));
  EXPECT_TRUE(player_stats_cache_lookup(200000));
}

TEST(WgStats, DuplicateNamesFollowTheLookupOrder) {
  ApiFixture api(stats_for);
  const WgApiClient client(kFallback, "eu", kBuiltin);
  player_stats_cache_insert(50, PlayerStats{"cached", 0, 0, 0});
  // A later cache hit wins in the first pass.
  auto hit = run(client.fetch_account_stats({{"same", 60}, {"same", 50}}));
  EXPECT_EQ(hit.at("same")->nickname, "cached");
  // Without a hit, the first player's id decides after the requests.
  auto first = run(client.fetch_account_stats({{"dup", 70}, {"dup", 80}}));
  EXPECT_EQ(first.at("dup")->nickname, "n70");
}

TEST(WgStats, FailedBatchIsReportedAndSkipped) {
  ApiFixture api;
  int call = 0;
  api.script([&](const Call& c) { return call++ == 0 ? stats_for(c) : html_404(); });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  PlayerList players;
  for (std::uint32_t i = 1; i <= 150; ++i) players.emplace_back("p" + std::to_string(i), i);
  auto r = run(client.fetch_account_stats(players));
  EXPECT_TRUE(r.at("p1"));
  EXPECT_TRUE(r.at("p100"));
  EXPECT_FALSE(r.at("p101"));
  ASSERT_EQ(api.reports().size(), 1u);
  const Report report = api.reports()[0];
  EXPECT_EQ(report.type, "error");
  EXPECT_EQ(report.message, "WG API HTTP 404 (JSON parse error)");
  EXPECT_TRUE(report.details.ends_with(", IDs count: 50")) << report.details;
  EXPECT_EQ(report.details.find("application_id"), std::string::npos);
}

// The battle loop asks again only for the players whose request failed: a player the service
// does not know (null), a cached one and one without an account id count as answered.
TEST(WgStats, LookupTellsAnsweredPlayersFromFailedOnes) {
  ApiFixture api;
  int call = 0;
  api.script([&](const Call& c) {
    if (call++ == 0) {
      return StandInReply::json(200, R"({"status":"ok","data":{"1":{"nickname":"n1"},"2":null}})");
    }
    (void)c;
    return html_404();
  });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  auto first = run(client.lookup_account_stats({{"one", 1}, {"two", 2}, {"zero", 0}}));
  EXPECT_TRUE(first.unanswered.empty());
  EXPECT_FALSE(first.rate_limited);
  EXPECT_TRUE(first.stats.at("one"));
  EXPECT_FALSE(first.stats.at("two"));
  EXPECT_FALSE(first.stats.at("zero"));

  // Player one comes from the cache; three's request fails (twice: the attempt sequence).
  auto second = run(client.lookup_account_stats({{"one", 1}, {"three", 3}, {"three again", 3}}));
  EXPECT_EQ(second.unanswered, (std::vector<std::string>{"three", "three again"}));
  EXPECT_FALSE(second.rate_limited);
  EXPECT_TRUE(second.stats.at("one"));
  EXPECT_FALSE(second.stats.at("three"));
}

TEST(WgStats, RequestLimitRefusalIsMarkedAsSuch) {
  const std::string limited =
      R"({"status":"error","error":{"field":null,"message":"REQUEST_LIMIT_EXCEEDED","code":407,"value":null}})";
  const std::string other = R"({"status":"error","error":{"field":"account_id","message":"INVALID_ACCOUNT_ID","code":407}})";
  for (const auto& [body, rate] : {std::pair{limited, true}, std::pair{other, false}}) {
    ApiFixture api([&](const Call&) { return StandInReply::json(200, body); });
    const WgApiClient client(kFallback, "eu", kBuiltin);
    const auto r = run(client.lookup_account_stats({{"one", 1}}));
    EXPECT_EQ(r.unanswered, (std::vector<std::string>{"one"})) << body;
    EXPECT_EQ(r.rate_limited, rate) << body;
  }
}

// For the battle loop, which asks a failed batch again on its own schedule: one attempt per
// identifier, with or without a fallback; a refusal of the configured identifier still moves
// to the fallback, and a refusal for the request rate is met as the full sequence meets it.
TEST(WgStats, OneAttemptEachLeavesTheRepeatToTheCaller) {
  const std::string limited =
      R"({"status":"error","error":{"field":null,"message":"REQUEST_LIMIT_EXCEEDED","code":407,"value":null}})";
  const std::string refused = R"({"status":"error","error":{"message":"INVALID_APPLICATION_ID","code":407}})";
  const struct {
    const char* what;
    std::string configured;
    std::function<StandInReply(const Call&)> reply;
    std::size_t sequence_calls, once_calls;
    bool answered;
  } cases[] = {
      {"500, with a fallback", kOther, [](const Call&) { return StandInReply::json(500, "internal error"); }, 3, 1,
       false},
      {"500, no fallback", kFallback, [](const Call&) { return StandInReply::json(500, "internal error"); }, 2, 1,
       false},
      {"rate refusal, no fallback", kFallback, [&](const Call&) { return StandInReply::json(200, limited); }, 2, 2,
       false},
      {"identifier refused, then the fallback answers", kOther,
       [&](const Call& c) { return c.app_id == kOther ? StandInReply::json(200, refused) : stats_for(c); }, 2, 2,
       true},
  };
  for (const auto& c : cases) {
    for (const WgAttempts attempts : {WgAttempts::sequence, WgAttempts::once}) {
      ApiFixture api(c.reply);
      const WgApiClient client(c.configured, "eu", kBuiltin);
      const StatsLookup r = run(client.lookup_account_stats({{"one", 1}}, attempts));
      EXPECT_EQ(api.calls().size(), attempts == WgAttempts::once ? c.once_calls : c.sequence_calls) << c.what;
      EXPECT_EQ(r.unanswered.empty(), c.answered) << c.what;
      if (attempts == WgAttempts::once && c.once_calls == 1) {
        EXPECT_TRUE(api.waits().empty()) << c.what;
      }
    }
  }
}

std::string clan(std::uint32_t id, const std::string& tag, const std::string& name, std::uint32_t members) {
  return R"({"clan_id":)" + std::to_string(id) + R"(,"tag":")" + tag + R"(","name":")" + name +
         R"(","members_count":)" + std::to_string(members) + "}";
}

TEST(WgClans, RankingAndTopFifteen) {
  ApiFixture api;
  api.script([](const Call&) {
    std::string list = clan(1, "xABCx", "zz", 2000) + "," + clan(2, "abc", "zz", 5) + "," + clan(3, "AbCd", "zz", 10) +
                       "," + clan(4, "q", "ABC", 1) + "," + clan(5, "r", "abc club", 1) + "," +
                       clan(6, "s", "the abc", 1) + "," + clan(7, "ss", "the abc", 1) + "," + clan(8, "tt", "the abc", 1);
    for (int i = 0; i < 32; ++i) list += "," + clan(100 + static_cast<std::uint32_t>(i), "none", "none", 99999);
    return StandInReply::json(200, R"({"status":"ok","data":[)" + list + "]}");
  });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  auto r = run(client.search_clans("  [ABC]] "));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 15u);
  std::vector<std::uint32_t> ids;
  for (const auto& c : *r) ids.push_back(c.clan_id);
  EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.begin() + 8), (std::vector<std::uint32_t>{2, 3, 1, 4, 5, 6, 7, 8}));
  const auto calls = api.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "clans/list/");
  EXPECT_EQ(calls[0].request.query,
            (std::vector<std::pair<std::string, std::string>>{{"application_id", kFallback},
                                                              {"search", "ABC"},
                                                              {"limit", "100"},
                                                              {"fields", "clan_id,tag,name,members_count"}}));
}

TEST(WgClans, QueriesWithoutRequestAndFailures) {
  ApiFixture api([](const Call&) { return StandInReply::json(200, R"({"status":"ok","data":null})"); });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  EXPECT_EQ(normalize_clan_query(" [ ab ] "), "ab");
  EXPECT_EQ(normalize_clan_query("[[x]y]]"), "x]y");
  for (const char* q : {"a", " [a] ", "[]", "", "ж"}) {
    auto r = run(client.search_clans(q));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
  }
  EXPECT_TRUE(api.calls().empty());
  auto two = run(client.search_clans("жж"));  // two characters, four bytes
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->empty());
  EXPECT_EQ(api.calls().size(), 1u);

  api.script([](const Call&) {
    StandInReply r;
    r.action = StandInReply::Action::close;
    return r;
  });
  auto failed = run(client.search_clans("abc"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Ошибка запроса к Wargaming API");

  // The background task hands one result with the query and the request number.
  std::vector<ClanSearchResult> delivered;
  run(clans_search_task([&](ClanSearchResult r) { delivered.push_back(std::move(r)); }, kFallback, "eu", "x", 42,
                        kBuiltin));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].request_id, 42u);
  EXPECT_EQ(delivered[0].query, "x");
  EXPECT_TRUE(delivered[0].result && delivered[0].result->empty());
}

TEST(WgAccounts, ByIdAndByExactName) {
  ApiFixture api([](const Call& c) {
    if (c.method == "account/info/") {
      const std::string id = c.request.query_value("account_id");
      const std::string nick = id == "123" ? "Tanker" : "  ";
      return StandInReply::json(200, R"({"status":"ok","data":{")" + id + R"(":{"nickname":")" + nick + R"("}}})");
    }
    return StandInReply::json(200, R"({"status":"ok","data":[
        {"nickname":"TankerX","account_id":1},{"nickname":"TANKER","account_id":2},
        {"nickname":"Ärger","account_id":3}]})");
  });
  const WgApiClient client(kFallback, "eu", kBuiltin);
  using Found = std::optional<std::pair<std::uint32_t, std::string>>;
  EXPECT_EQ(run(client.find_account("+123")), (Found{{123, "Tanker"}}));
  EXPECT_EQ(run(client.find_account(" 456 ")), (Found{{456, "ID: 456"}}));
  EXPECT_EQ(api.calls().size(), 2u);
  EXPECT_EQ(run(client.find_account("ab")), Found{});
  EXPECT_EQ(run(client.find_account(" a ")), Found{});
  EXPECT_EQ(api.calls().size(), 2u);

  EXPECT_EQ(run(client.find_account("  tAnKeR ")), (Found{{2, "TANKER"}}));
  auto calls = api.calls();
  EXPECT_EQ(calls.back().method, "account/list/");
  EXPECT_EQ(calls.back().request.query_value("search"), "tAnKeR");
  EXPECT_EQ(calls.back().request.query_value("type"), "exact");
  EXPECT_EQ(run(client.find_account("ärger")), Found{});  // non-ASCII letters are not folded
  // Too large for 32 bits: searched as a nickname.
  (void)run(client.find_account("4294967296"));
  EXPECT_EQ(api.calls().back().method, "account/list/");
}

}  // namespace
}  // namespace kestrom::wg_api
