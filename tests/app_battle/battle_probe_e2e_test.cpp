// The battle as the player sees it, read back as text: the program's battle-session loop
// against the stand-in game process, the real API client against the API stand-in process on
// 127.0.0.1, and the overlay's render pass into the recording rasteriser. Through the tool
// battle_probe (its interface and exit codes) and in this process (the own row, a destroyed
// row).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "app/battle/battle_probe.h"
#include "common/game_profile.h"
#include "fixtures/fake_game/layout.h"
#include "fixtures/fake_game/targeting_layout.h"
#include "memory_reader/game_child.h"
#include "memory_reader/process.h"
#include "platform/process/child_process.h"
#include "battle_support.h"
#include "support/temp_dir.h"
#include "wg_api/client.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string rate_text(std::uint32_t id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", standin_win_rate(id));
  return buf;
}

bool has(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// "7.4s", "~18.2s", "1.3s [2/3]".
bool is_reload_label(const std::string& t) {
  static const std::regex label(R"(~?[0-9]+\.[0-9]s( \[[0-9]+/[0-9]+\])?)");
  return std::regex_match(t, label);
}

class BattleProbeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const auto port = start_api_standin(api_, why);
    ASSERT_TRUE(port) << why;
    base_url_ = "http://127.0.0.1:" + std::to_string(*port) + "/wotb";
    exe_ = test::install_game(test::program_path("fake_game"), dir_.path(), "PRB", ".exe");
    wg_api::wg_reset_for_test();
    layout_ = fake_game::layout_for(8);
    layout_.battle = true;
    targeting_ = fake_game::targeting_layout_for(8);
  }

  void TearDown() override {
    stop_firing();
    game_.stop();
    if (api_) {
      api_->close_stdin();
      api_->wait(5s);
    }
    set_game_profile_for_test(GameProfile::defaults());
    memreader::reset_all_caches();
  }

  // The players of recoil nodes `nodes` fire again and again (a new shot every 300 ms).
  void keep_firing(std::vector<int> nodes) {
    firing_ = std::jthread([this, nodes](std::stop_token stop) {
      while (!stop.stop_requested()) {
        for (int k : nodes) game_.put<std::uint8_t>(targeting_.node_active(k), 0);
        std::this_thread::sleep_for(100ms);
        for (int k : nodes) game_.put<std::uint8_t>(targeting_.node_active(k), 1);
        std::this_thread::sleep_for(200ms);
      }
    });
  }
  void stop_firing() {
    if (firing_.joinable()) {
      firing_.request_stop();
      firing_.join();
    }
  }

  // The API stand-in again, with its options.
  void restart_api(std::vector<std::string> args) {
    std::string why;
    const auto port = restart_api_standin(api_, why, std::move(args));
    ASSERT_TRUE(port) << why;
    base_url_ = "http://127.0.0.1:" + std::to_string(*port) + "/wotb";
  }
  // account/info/ requests the stand-in saw so far.
  int stats_requests() {
    while (auto line = api_->read_stdout_line(50ms)) {
      if (line->find("/account/info/") == std::string::npos) continue;
      ++stats_seen_;
      targets_.push_back(line->substr(line->find(' ') + 1));
    }
    return stats_seen_;
  }

  // Runs the tool; its exit code and everything it printed (its error output in `err_`).
  std::pair<std::optional<int>, std::string> run_probe(std::vector<std::string> args) {
    platform::ChildOptions o;
    o.capture_stdout = true;
    o.separate_stderr = true;
    // The tool draws with the user's config.json: none here, so the defaults.
    o.set_env.emplace_back("XDG_DATA_HOME", dir_.path().string());
    auto child = platform::spawn_child(test::program_path("battle_probe"), args, o);
    if (!child) return {std::nullopt, child.error().message};
    std::string out;
    while (auto line = (*child)->read_stdout_line(40s)) out += *line + "\n";
    const std::optional<int> code = (*child)->wait(10s);
    err_.clear();
    while (auto part = (*child)->read_stderr(2s)) {
      if (part->empty()) break;
      err_ += *part;
    }
    return {code, out};
  }
  std::string err_;
  std::vector<std::string> targets_;

  std::unique_ptr<platform::ChildProcess> api_;
  std::string base_url_;
  test::TempDir dir_;
  std::filesystem::path exe_;
  test::Game game_;
  fake_game::Layout layout_;
  fake_game::TargetingLayout targeting_;
  std::jthread firing_;
  int stats_seen_ = 0;
};

std::map<std::string, json> rows_by_name(const json& j) {
  std::map<std::string, json> rows;
  for (const char* side : {"allies", "enemies"})
    for (const json& r : j[side]) rows[r["nickname"].get<std::string>()] = r;
  return rows;
}

// A statistics service that never answers: the rows are there at once, without statistics.
TEST_F(BattleProbeEndToEnd, UntilRowsPrintsEveryPlayerWhileTheServiceHangs) {
  restart_api({"--hang-stats"});
  ASSERT_TRUE(test::start_game(exe_, {"--battle"}, game_));
  const auto started = std::chrono::steady_clock::now();
  const auto [code, out] = run_probe({std::to_string(game_.pid), "--api", base_url_, "--until", "rows", "--seconds", "6"});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(code, 0) << out;
  EXPECT_LT(took, 20s) << "the tool does not wait for the hanging lookup to end";
  const json j = json::parse(out);
  ASSERT_EQ(j["allies"].size(), 7u);
  ASSERT_EQ(j["enemies"].size(), 7u);
  const auto rows = rows_by_name(j);
  for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers) {
    const std::string nick = p.nickname ? p.nickname : "Spaced";
    ASSERT_TRUE(rows.contains(nick)) << nick << ":\n" << out;
    const json& r = rows.at(nick);
    EXPECT_EQ(r["stats"], false) << r.dump();
    // "usa:" names no vehicle: that row has none to draw.
    EXPECT_EQ(r["vehicle"].is_null(), std::string(p.vehicle).ends_with(':')) << r.dump();
    const auto texts = r["texts"].get<std::vector<std::string>>();
    EXPECT_TRUE(has(texts, "--.--%")) << r.dump();
  }
  EXPECT_EQ(j["battle"]["network_warning"], false) << "no lookup has failed yet";
  EXPECT_GE(stats_requests(), 1);

  // Waiting for the statistics of a service that never answers fails within --seconds; the
  // tool still prints the battle as far as it got, and why it fell short on its error output.
  const auto [waited, waited_out] = run_probe({std::to_string(game_.pid), "--api", base_url_, "--seconds", "3"});
  EXPECT_EQ(waited, 1) << waited_out;
  const json partial = json::parse(waited_out);
  EXPECT_FALSE(partial.contains("error"));
  EXPECT_TRUE(partial["battle"]["arena_key"].get<std::string>().starts_with("ARENA_")) << waited_out;
  EXPECT_TRUE(partial["battle"]["region"].is_null());
  ASSERT_EQ(partial["allies"].size(), 7u) << waited_out;
  ASSERT_EQ(partial["enemies"].size(), 7u);
  for (const auto& [name, r] : rows_by_name(partial)) EXPECT_EQ(r["stats"], false) << name;
  EXPECT_NE(err_.find("not every player's statistics were answered within 3 s"), std::string::npos) << err_;
}

// A battle of Asian accounts, with BASE_URL naming the region: every lookup goes to the Asian
// path (where the stand-in answers Asian accounts only) and every row has its statistics;
// once the user's account is confirmed, the battle names its region.
TEST_F(BattleProbeEndToEnd, RegionInTheBaseUrlServesEachRegionsAccounts) {
  constexpr std::uint32_t kAsia = 2'000'000'000;
  ASSERT_TRUE(test::start_game(exe_, {"--battle", "--account-base", std::to_string(kAsia)}, game_));
  const std::string base = base_url_.substr(0, base_url_.rfind("/wotb")) + "/{region}/wotb";
  const auto [code, out] = run_probe({std::to_string(game_.pid), "--api", base, "--seconds", "20"});
  ASSERT_EQ(code, 0) << out << err_;
  const json j = json::parse(out);
  EXPECT_TRUE(j["battle"].contains("region"));
  const auto rows = rows_by_name(j);
  ASSERT_EQ(rows.size(), 14u) << out;
  for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers) {
    const json& r = rows.at(p.nickname ? p.nickname : "Spaced");
    EXPECT_EQ(r["stats"], true) << r.dump();
    EXPECT_TRUE(has(r["texts"].get<std::vector<std::string>>(), rate_text(p.account_id + kAsia))) << r.dump();
  }
  stats_requests();
  ASSERT_FALSE(targets_.empty());
  for (const std::string& t : targets_) EXPECT_TRUE(t.starts_with("/asia/wotb/account/info/")) << t;

  BattleProbeOptions o;
  o.pid = game_.pid;
  o.api_base_url = base;
  o.config.player_nickname = "Player_One";
  o.config.server = "eu";
  const BattleProbeResult r = run_battle_probe(o);
  ASSERT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(r.region, std::optional<std::string>("asia"));
  EXPECT_EQ(battle_probe_json(r)["battle"]["region"], "asia");
}

// The first three requests are refused for their rate: the lookup is asked again and every
// player's statistics are drawn in the end, the warning gone.
TEST_F(BattleProbeEndToEnd, StatisticsRefusedForTheRequestRateArriveOnARetry) {
  restart_api({"--limit-first", "3"});
  ASSERT_TRUE(test::start_game(exe_, {"--battle"}, game_));
  const auto [code, out] = run_probe({std::to_string(game_.pid), "--api", base_url_, "--seconds", "30"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_GT(stats_requests(), 3);
  const json j = json::parse(out);
  const auto rows = rows_by_name(j);
  ASSERT_EQ(rows.size(), 14u) << out;
  for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers) {
    const std::string nick = p.nickname ? p.nickname : "Spaced";
    ASSERT_TRUE(rows.contains(nick)) << nick;
    const json& r = rows.at(nick);
    EXPECT_EQ(r["stats"], true) << r.dump();
    const auto texts = r["texts"].get<std::vector<std::string>>();
    EXPECT_TRUE(has(texts, rate_text(p.account_id))) << r.dump();
  }
  EXPECT_EQ(j["battle"]["network_warning"], false);
}

TEST_F(BattleProbeEndToEnd, TheToolPrintsEveryPlayersStatisticsAndTheReloadOfAnEnemyWhoFired) {
  ASSERT_TRUE(test::start_game(exe_, {"--battle", "--targeting"}, game_));
  keep_firing({0});  // Enemy_A ("JgTig.8,8 cm" in the vehicle table)
  const auto [code, out] = run_probe({std::to_string(game_.pid), "--api", base_url_, "--seconds", "20", "--lang", "1"});
  stop_firing();
  ASSERT_EQ(code, 0) << out;
  const json j = json::parse(out);
  EXPECT_TRUE(j["battle"]["arena_key"].get<std::string>().starts_with("ARENA_"));
  EXPECT_TRUE(j["battle"]["win_chance"].is_number());
  EXPECT_FALSE(j["battle"]["balance"].empty());
  EXPECT_FALSE(j["battle"]["ally_average"].empty());
  ASSERT_EQ(j["allies"].size(), 7u);
  ASSERT_EQ(j["enemies"].size(), 7u);

  std::map<std::string, json> rows;
  for (const char* side : {"allies", "enemies"})
    for (const json& r : j[side]) rows[r["nickname"].get<std::string>()] = r;
  for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers) {
    const std::string nick = p.nickname ? p.nickname : "Spaced";
    ASSERT_TRUE(rows.contains(nick)) << nick << " is not drawn:\n" << out;
    const json& r = rows[nick];
    const auto texts = r["texts"].get<std::vector<std::string>>();
    const std::uint32_t battles = 100 + p.account_id % 1000;
    EXPECT_TRUE(has(texts, rate_text(p.account_id))) << nick << ": " << r.dump();
    EXPECT_TRUE(has(texts, std::to_string(battles))) << nick << ": " << r.dump();
    EXPECT_TRUE(has(texts, "(1000)")) << nick << ": " << r.dump();
    const std::string tag = p.clan;
    if (tag.empty() || tag == "   ") {
      EXPECT_TRUE(r["clan_tag"].is_null()) << nick;
    } else {
      EXPECT_EQ(r["clan_tag"], tag) << nick;
    }
  }
  // Enemy_A's vehicle is known to the gun table by its display name only through the
  // vehicle table; the others never fired.
  const auto a = rows["Enemy_A"]["texts"].get<std::vector<std::string>>();
  EXPECT_TRUE(is_reload_label(a.back())) << rows["Enemy_A"].dump();
  for (const char* quiet : {"Enemy_B", "Enemy_D", "Enemy_G"}) {
    const auto t = rows[quiet]["texts"].get<std::vector<std::string>>();
    EXPECT_FALSE(std::any_of(t.begin(), t.end(), is_reload_label)) << rows[quiet].dump();
  }
}

TEST_F(BattleProbeEndToEnd, TheToolsExitCodesTellNoBattleFromAnUnreadableGame) {
  ASSERT_TRUE(test::start_game(exe_, {}, game_));  // in the garage: no battle
  const auto [none, none_out] = run_probe({std::to_string(game_.pid), "--api", base_url_, "--seconds", "2"});
  EXPECT_EQ(none, 1) << none_out;
  const json garage = json::parse(none_out);
  EXPECT_FALSE(garage.contains("error"));
  EXPECT_EQ(garage["battle"]["arena_key"], "");
  EXPECT_TRUE(garage["battle"]["region"].is_null());
  EXPECT_TRUE(garage["allies"].empty());
  EXPECT_TRUE(garage["enemies"].empty());
  EXPECT_NE(err_.find("no battle shown within 2 s"), std::string::npos) << err_;
  const auto [gone, gone_out] = run_probe({"999999999", "--api", base_url_});
  EXPECT_EQ(gone, 2) << gone_out;
  const auto [bad, bad_out] = run_probe({std::to_string(game_.pid), "--lang", "1"});
  EXPECT_EQ(bad, 2) << "no --api";
}

// Two processes of the same game program, one in the garage and one in a battle: the tool
// reads the process it is given and no other.
TEST_F(BattleProbeEndToEnd, TheToolReadsOnlyTheProcessItIsGiven) {
  ASSERT_TRUE(test::start_game(exe_, {}, game_));  // in the garage
  test::Game other;
  ASSERT_TRUE(test::start_game(exe_, {"--battle"}, other));
  const auto [garage, garage_out] =
      run_probe({std::to_string(game_.pid), "--api", base_url_, "--until", "rows", "--seconds", "3"});
  EXPECT_EQ(garage, 1) << garage_out;
  const auto [battle, battle_out] =
      run_probe({std::to_string(other.pid), "--api", base_url_, "--until", "rows", "--seconds", "10"});
  EXPECT_EQ(battle, 0) << battle_out;
  EXPECT_EQ(json::parse(battle_out)["allies"].size(), 7u) << battle_out;
  other.stop();
}

TEST_F(BattleProbeEndToEnd, TheTaggedUsersOwnRowAndADestroyedEnemyAreDrawnAsSuch) {
  ASSERT_TRUE(test::start_game(exe_, {"--battle", "--targeting"}, game_));
  ASSERT_TRUE(game_.put<std::uint8_t>(layout_.player(9) + layout_.player_alive_offset(), 0));  // Enemy_C
  keep_firing({0, 2});  // Enemy_A and the destroyed Enemy_C
  BattleProbeOptions o;
  o.pid = game_.pid;
  o.api_base_url = base_url_;
  o.config.player_nickname = "player_one";  // the user's own name, letter case aside
  const BattleProbeResult r = run_battle_probe(o);
  stop_firing();
  ASSERT_EQ(r.exit_code, 0) << r.error;
  auto find = [](const overlay::DrawnList& list, const std::string& name) -> const overlay::DrawnRow* {
    for (const auto& row : list.rows)
      if (row.name == name) return &row;
    return nullptr;
  };
  const overlay::DrawnRow* me = find(r.battle.allies, "Player_One");
  ASSERT_NE(me, nullptr);
  EXPECT_TRUE(me->own) << "the tagged user is not drawn as himself";
  EXPECT_EQ(me->nickname, "[RED] Player_One");
  EXPECT_TRUE(has(me->texts, rate_text(1001))) << ::testing::PrintToString(me->texts);
  for (const auto& row : r.battle.allies.rows) {
    EXPECT_EQ(row.own, row.name == "Player_One") << row.name;
  }

  const overlay::DrawnRow* dead = find(r.battle.enemies, "Enemy_C");
  ASSERT_NE(dead, nullptr);
  EXPECT_TRUE(dead->dead);
  EXPECT_TRUE(has(dead->texts, rate_text(2003))) << ::testing::PrintToString(dead->texts);
  EXPECT_FALSE(std::any_of(dead->texts.begin(), dead->texts.end(), is_reload_label))
      << "a destroyed enemy shows no reload: " << ::testing::PrintToString(dead->texts);
  const overlay::DrawnRow* fired = find(r.battle.enemies, "Enemy_A");
  ASSERT_NE(fired, nullptr);
  EXPECT_TRUE(is_reload_label(fired->texts.back())) << ::testing::PrintToString(fired->texts);
}

}  // namespace
}  // namespace kestrom::app
