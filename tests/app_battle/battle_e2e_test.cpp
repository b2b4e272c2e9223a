// The battle loop and the action loop on the real runtime, with the real memory reader
// reading the stand-in game process, real statistics requests to the API stand-in process
// on 127.0.0.1, the overlay's shared state behind its handle (no overlay windows) and the
// system clipboard, read back by another process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/startup/main_worker.h"
#include "app/overlay/overlay_adapter.h"
#include "common/game_profile.h"
#include "fixtures/fake_game/layout.h"
#include "memory_reader/game_child.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/roster_cache.h"
#include "overlay/overlay_handle.h"
#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "battle_support.h"
#include "private_display.h"
#include "support/temp_dir.h"
#include "wg_api/client.h"

namespace kestrom::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string hex_decode(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

class BattleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // The clipboard needs an X server of this test's own.
    xvfb_ = test::start_private_xvfb(display_);
    ASSERT_TRUE(xvfb_) << "no free X display in :88-:91";
    setenv("DISPLAY", display_.c_str(), 1);
#endif
    std::string why;
    const auto started = start_api_standin(api_, why);
    ASSERT_TRUE(started) << why;
    const int port = *started;
    port_ = port;

    exe_ = test::install_game(test::program_path("fake_game"), dir_.path(), "E2E", ".exe");
    GameProfile p = game_profile();
    p.wg_host_eu = p.wg_host_na = p.wg_host_asia = "127.0.0.1";
    p.wg_scheme = "http";
    p.wg_port = port;
    set_game_profile_for_test(p);
    wg_api::wg_reset_for_test();
    layout_ = fake_game::layout_for(8);
    layout_.battle = true;

    settings::AppConfig config;
    config.wg_application_id = std::string(32, 'a');
    config.server = "eu";
    config.player_nickname = "Player_One";
    settings_ = settings::make_shared_settings(config);
    overlay_ = std::make_shared<OverlayHandleAdapter>(overlay::make_overlay_handle(settings_, overlay::OverlayContext{}));

    auto rt = runtime::Runtime::create();
    ASSERT_TRUE(rt);
    runtime_ = std::move(*rt);

    handover_.gui = [this](gui::GuiEvent e) {
      if (const std::string* text = log_text(e)) log_.with([&](auto& l) { l.push_back(*text); });
    };
    handover_.settings = settings_;
    // The user found in a battle is stored in the test's own folder, never the machine's.
    handover_.store_identity = identity_store(settings_, dir_.path() / "config.json");
    handover_.active = make_battle_active_flag();
    handover_.overlay = overlay_;
    handover_.saved = make_saved_battle();
    handover_.saved_key = make_saved_battle_key();
    handover_.actions = std::make_shared<ActionChannel>(kActionChannelCapacity);
    handover_.reader = std::make_shared<SystemBattleReader>();
    handover_.inputs = [this] { return CycleInputs{numpad_.load(), true}; };
  }

  void TearDown() override {
    if (handover_.actions) handover_.actions->close();
    if (runtime_) runtime_->shutdown();
    for (auto& g : games_) g.stop();
    if (api_) {
      api_->close_stdin();
      api_->wait(5s);
    }
    set_game_profile_for_test(GameProfile::defaults());
    memreader::reset_all_caches();
    if (xvfb_) xvfb_->stop();
  }

  test::Game& start_game(std::vector<std::string> args = {"--battle"}) {
    test::Game g;
    EXPECT_TRUE(test::start_game(exe_, args, g));
    games_.push_back(std::move(g));
    return games_.back();
  }

  // account/info/ requests seen so far, as their account id lists.
  std::vector<std::string> stats_requests() {
    while (auto line = api_->read_stdout_line(50ms)) {
      if (line->find("/wotb/account/info/") == std::string::npos) continue;
      targets_.push_back(line->substr(line->find(' ') + 1));
      const auto at = line->find("account_id=");
      std::string ids = line->substr(at + 11);
      ids = ids.substr(0, ids.find('&'));
      std::string decoded;
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == '%' && i + 2 < ids.size()) {
          decoded.push_back(static_cast<char>(std::stoi(ids.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          decoded.push_back(ids[i]);
        }
      }
      requests_.push_back(decoded);
    }
    return requests_;
  }

  // The API stand-in again, with its options, and the client pointed at it.
  void restart_api(std::vector<std::string> args) {
    std::string why;
    const auto port = restart_api_standin(api_, why, std::move(args));
    ASSERT_TRUE(port) << why;
    port_ = *port;
    GameProfile p = game_profile();
    p.wg_port = *port;
    set_game_profile_for_test(p);
  }
  // The targets of the account/info/ requests the stand-in saw so far.
  std::vector<std::string> stats_targets() {
    stats_requests();
    return targets_;
  }
  bool has_stats(const std::string& name) {
    const overlay::OverlayShared s = shown();
    const auto it = s.player_stats.find(name);
    return it != s.player_stats.end() && it->second.has_value();
  }
  static std::string nick(const fake_game::BattlePlayer& p) { return p.nickname ? p.nickname : "Spaced"; }
  bool warning_up() { return overlay_->handle().signals()->want_network_warning.load() != 0; }

  overlay::OverlayShared shown() { return overlay_->handle().shared()->copy(); }

  // config.json as the program left it once `holds` is true of it (the shared settings change
  // before the file is written, and a save may be replacing it right now), or none.
  std::optional<settings::AppConfig> wait_for_config(const std::function<bool(const settings::AppConfig&)>& holds) {
    const fs::path file = dir_.path() / "config.json";
    std::optional<settings::AppConfig> written;
    const bool ok = wait_until([&] {
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) return false;
      std::string text;
      try {
        text = test::read_text(file);
      } catch (const std::exception&) {
        return false;
      }
      auto read = settings::parse_app_config(text);
      if (read) written = *read;
      return read && holds(*read);
    });
    return ok ? written : std::nullopt;
  }
  std::vector<std::string> log() { return log_.copy(); }
  int log_count(const std::string& line) {
    int n = 0;
    for (const auto& l : log()) n += l == line ? 1 : 0;
    return n;
  }

  std::optional<std::string> clipboard_from_other_process() {
    platform::ChildOptions o;
    o.capture_stdout = true;
#ifndef _WIN32
    o.set_env = {{"DISPLAY", display_}};
#endif
    auto probe = platform::spawn_child(test::program_path("clip_probe"), {"get"}, o);
    if (!probe) return std::nullopt;
    auto line = (*probe)->read_stdout_line(20s);
    (*probe)->wait(10s);
    if (!line || !line->starts_with("TEXT ")) return std::nullopt;
    return hex_decode(line->substr(5));
  }

  test::TempDir dir_;
  fs::path exe_;
  fake_game::Layout layout_;
  std::vector<test::Game> games_;
  std::unique_ptr<platform::ChildProcess> api_;
  std::unique_ptr<test::PrivateXvfb> xvfb_;
  std::string display_;
  std::vector<std::string> requests_, targets_;
  int port_ = 0;
  settings::SharedSettings settings_;
  std::shared_ptr<OverlayHandleAdapter> overlay_;
  std::unique_ptr<runtime::Runtime> runtime_;
  MainWorkerHandover handover_;
  Locked<std::vector<std::string>> log_;
  std::atomic<bool> numpad_{false};
};

const std::string kWaiting = "Автоматизация боя активна: ожидание старта матча (чтение оперативной памяти)...";
const std::string kHangar = "Автоматизация (память): обнаружен выход в ангар. Оверлей скрыт.";

TEST_F(BattleEndToEnd, BattleOnTheOverlayKillsClipboardEndAndNewGame) {
  test::Game& game = start_game();
  start_main_tasks(runtime_->handle(), handover_);

  // Battle start: one request with every account, the stand-in's numbers on the overlay.
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; })) << ::testing::PrintToString(log());
  EXPECT_TRUE(handover_.active->load());
  ASSERT_TRUE(wait_until([&] { return stats_requests().size() == 1; }));
  std::string ids = stats_requests()[0];
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i) {
    EXPECT_NE(ids.find(std::to_string(fake_game::kBattlePlayers[i].account_id)), std::string::npos) << i;
  }
  EXPECT_EQ(std::count(ids.begin(), ids.end(), ','), fake_game::kBattlePlayerCount - 1);
  const overlay::OverlayShared view = shown();
  ASSERT_TRUE(view.player_stats.contains("Enemy_A"));
  ASSERT_TRUE(view.player_stats.at("Enemy_A"));
  EXPECT_DOUBLE_EQ(view.player_stats.at("Enemy_A")->win_rate, standin_win_rate(2001));
  EXPECT_EQ(view.player_stats.at("Enemy_A")->battles, 101u);
  EXPECT_EQ(view.allies.size(), 7u);
  EXPECT_EQ(log_count("Автоматизация (память): обнаружен бой! Союзников: 7, противников: 7. Запрос к WG API..."), 1);
  // The nickname the user gave is in the battle: its account id is stored beside it.
  const auto written = wait_for_config([](const settings::AppConfig& c) { return c.player_account_id == 1001; });
  ASSERT_TRUE(written) << "config.json holds the account id";
  EXPECT_EQ(written->player_nickname, "Player_One");
  EXPECT_EQ(written->player_account_id, 1001u);

  // A kill reaches the lists.
  ASSERT_TRUE(game.put<std::uint8_t>(layout_.player(9) + layout_.player_alive_offset(), 0));
  ASSERT_TRUE(wait_until([&] {
    const overlay::OverlayShared now = shown();
    for (const auto& r : now.enemies)
      if (r.nickname == "Enemy_C") return r.dead == 1;
    return false;
  }));
  EXPECT_EQ(log_count("Уши боя: синхронизация слотов и уничтожений (убито: 0 союзн. / 1 враг.)."), 1);

  // Numpad 6: the enemy list for the chat on the clipboard, as another process sees it.
  numpad_ = true;
  std::string expected;
  const std::optional<SavedBattleRecord> saved = handover_.saved->copy();
  ASSERT_TRUE(saved);
  for (const auto& e : saved->enemies) {
    std::u32string label = text::decode_utf8(text::trim(e.vehicle_name.value_or(e.nickname)));
    if (label.size() > 4) label.resize(4);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f%%", standin_win_rate(e.account_id));
    if (!expected.empty()) expected += ", ";
    expected += text::encode_utf8(label) + " " + rate;
  }
  ASSERT_TRUE(wait_until([&] {
    for (const auto& l : log())
      if (l.starts_with("В буфер обмена скопирована техника противника для чата (7 танков): ")) return true;
    return false;
  }));
  numpad_ = false;
  EXPECT_TRUE(expected.starts_with("JgTi ")) << expected;
  EXPECT_EQ(clipboard_from_other_process(), expected);
  EXPECT_EQ(log_count("В буфер обмена скопирована техника противника для чата (7 танков): " + expected), 1)
      << "one press, one copy";

  // The battle ends: every panel loses its marker.
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i)
    ASSERT_TRUE(game.put<std::uint32_t>(layout_.panel(i) + layout_.panel_marker_offset(), 0));
  ASSERT_TRUE(wait_until([&] { return log_count(kHangar) == 1; }));
  EXPECT_EQ(shown().active, 0);
  EXPECT_FALSE(handover_.active->load());
  EXPECT_FALSE(handover_.saved->copy());
  ASSERT_TRUE(wait_until([&] { return log_count(kWaiting) == 2; }));

  // The game goes away, a new game process comes with a battle: shown again; its accounts
  // are still in the client's statistics cache, so no request is needed.
  const std::uint32_t first_pid = game.pid;
  game.stop();
  ASSERT_TRUE(wait_until([&] { return memreader::find_game_process_ids().empty(); }));
  std::this_thread::sleep_for(2500ms);  // more than 15 window searches
  test::Game& second = start_game();
  ASSERT_NE(second.pid, first_pid);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1; }));
  EXPECT_EQ(log_count(kWaiting), 3) << "the game was gone: waiting is logged once more";
  EXPECT_EQ(stats_requests().size(), 1u);
  EXPECT_TRUE(wg_api::player_stats_cache_lookup(2001));

  // The reset action empties the saved battle and every cache; the loop then finds the
  // battle again and asks for all its accounts once more.
  ASSERT_EQ(handover_.actions->try_send(kActionResetBattle), SendResult::sent);
  ASSERT_TRUE(wait_until([&] { return log_count("Кеш сохраненного боя сброшен.") == 1; }));
  EXPECT_EQ(handover_.saved_key->copy(), std::optional<std::uint64_t>(0));
  ASSERT_TRUE(wait_until([&] { return stats_requests().size() == 2; }));
  const std::string again = stats_requests()[1];
  EXPECT_EQ(std::count(again.begin(), again.end(), ','), fake_game::kBattlePlayerCount - 1);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && handover_.saved->copy().has_value(); }));
}

// Two clients of the game side by side: one in the garage holds the window, the other is in a
// battle. The loop reads the battle's process for as long as that battle lasts (the overlay
// stays up, the battle is found once), and turns to the other client only once it has none.
// The reader is given exactly these two processes, so nothing else on the machine counts.
TEST_F(BattleEndToEnd, TheBattleStaysWithItsProcessWhileAnotherClientHoldsTheWindow) {
  const std::uint32_t window_pid = start_game({}).pid;
  const std::uint32_t battle_pid = start_game({"--battle"}).pid;
  auto games = std::make_shared<memreader::PidDiscovery>(memreader::DiscoveryBackend::system_among({window_pid, battle_pid}));
  // The game window found is always the garage client's.
  handover_.reader = std::make_shared<SystemBattleReader>(
      [games, window_pid] {
        WindowSearchResult r = process_list_window_search(*games);
        if (r.running) r.pid = window_pid;
        memreader::set_game_window_pid(r.pid);
        return r;
      },
      std::function<bool()>{}, games);
  start_main_tasks(runtime_->handle(), handover_);
  const std::string found = "Автоматизация (память): обнаружен бой! Союзников: 7, противников: 7. Запрос к WG API...";
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }))
      << ::testing::PrintToString(log());
  EXPECT_EQ(ears::active_game_pid(), battle_pid);

  // Five seconds of battle: shown throughout, found once, its statistics asked for once.
  const auto until = std::chrono::steady_clock::now() + 5s;
  int hidden = 0;
  while (std::chrono::steady_clock::now() < until) {
    hidden += shown().active == 1 ? 0 : 1;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(hidden, 0) << ::testing::PrintToString(log());
  EXPECT_EQ(log_count(found), 1) << ::testing::PrintToString(log());
  EXPECT_EQ(log_count(kHangar), 0);
  EXPECT_EQ(stats_requests().size(), 1u);

  // The battle ends in its client; then the garage client enters one, and that one is shown.
  ASSERT_TRUE(games_[1].command("E"));
  ASSERT_TRUE(wait_until([&] { return log_count(kHangar) == 1 && shown().active == 0; }));
  ASSERT_TRUE(games_[0].command("B"));
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && log_count(found) == 2; })) << ::testing::PrintToString(log());
  EXPECT_TRUE(wait_until([&] { return ears::active_game_pid() == window_pid; }));
}

// A 15th player joins after the battle is shown: the statistics are asked for once more,
// and only his account goes out (the others are in the client's cache); he reaches the lists.
TEST_F(BattleEndToEnd, LateJoiningPlayerIsAskedForOnceMore) {
  test::Game& game = start_game({"--battle", "--late-player"});
  start_main_tasks(runtime_->handle(), handover_);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }))
      << ::testing::PrintToString(log());
  EXPECT_EQ(shown().allies.size(), 7u);
  ASSERT_TRUE(wait_until([&] { return stats_requests().size() == 1; }));
  const std::string late_id = std::to_string(fake_game::kLatePlayer.account_id);
  EXPECT_EQ(stats_requests()[0].find(late_id), std::string::npos);

  ASSERT_TRUE(game.put<std::uint32_t>(layout_.panel(fake_game::kLatePanel) + layout_.panel_marker_offset(), 1));
  ASSERT_TRUE(wait_until([&] { return shown().allies.size() == 8; })) << ::testing::PrintToString(log());
  ASSERT_TRUE(wait_until([&] { return stats_requests().size() == 2; }));
  EXPECT_EQ(stats_requests()[1], late_id) << "only the new player is asked for";
  ASSERT_TRUE(wait_until([&] { return shown().player_stats.contains("Late_Joiner"); }));
  ASSERT_TRUE(shown().player_stats.at("Late_Joiner"));
  EXPECT_DOUBLE_EQ(shown().player_stats.at("Late_Joiner")->win_rate, standin_win_rate(fake_game::kLatePlayer.account_id));
  EXPECT_EQ(log_count("Уши боя: дозагружены недостающие игроки (8 / 7)."), 1);
  const std::optional<SavedBattleRecord> saved = handover_.saved->copy();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->allies.size(), 8u);

  // Nothing more is asked for while the battle goes on.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(stats_requests().size(), 2u);
  EXPECT_EQ(shown().allies.size(), 8u);
}

// The service refuses the first lookups for their rate: the rosters are shown at once, the
// network warning goes up, the lookup is asked again, and with the statistics the warning
// goes away.
TEST_F(BattleEndToEnd, RefusedLookupsRaiseTheNetworkWarningUntilTheRetryIsAnswered) {
  restart_api({"--limit-first", "3"});
  start_game();
  start_main_tasks(runtime_->handle(), handover_);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }));
  ASSERT_TRUE(wait_until([&] { return warning_up(); })) << "the failed lookup raises the warning";
  EXPECT_TRUE(shown().player_stats.empty()) << "nothing answered yet";
  ASSERT_TRUE(wait_until([&] { return shown().player_stats.size() == 14; }, 30s));
  ASSERT_TRUE(wait_until([&] { return !warning_up(); }));
  ASSERT_TRUE(shown().player_stats.at("Enemy_A"));
  EXPECT_DOUBLE_EQ(shown().player_stats.at("Enemy_A")->win_rate, standin_win_rate(2001));
  EXPECT_GE(stats_requests().size(), 4u);
}

// A battle of North American accounts while the settings say "eu": every player is asked
// for from the North American service (here its own path) and gets his statistics; once the
// user's own account is confirmed, config.json holds its region.
TEST_F(BattleEndToEnd, AnotherRegionsAccountsAreAskedThereAndTheServerSettingFollows) {
  constexpr std::uint32_t kNa = 1'000'000'000;
  const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/{region}/wotb";
  handover_.fetch_stats = [base](job::FetchStats request) { return fetch_stats_at(base, std::move(request)); };
  start_game({"--battle", "--account-base", std::to_string(kNa)});
  start_main_tasks(runtime_->handle(), handover_);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }));
  ASSERT_TRUE(wait_until([&] {
    for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers)
      if (!has_stats(nick(p))) return false;
    return true;
  })) << ::testing::PrintToString(stats_targets());
  const overlay::OverlayShared view = shown();
  for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers) {
    EXPECT_DOUBLE_EQ(view.player_stats.at(nick(p))->win_rate, standin_win_rate(p.account_id + kNa)) << nick(p);
  }
  const std::vector<std::string> targets = stats_targets();
  ASSERT_FALSE(targets.empty());
  for (const std::string& t : targets) EXPECT_TRUE(t.starts_with("/na/wotb/account/info/")) << t;

  ASSERT_TRUE(wait_until([&] { return settings_->copy().server == "na"; }));
  const auto written = wait_for_config([](const settings::AppConfig& c) { return c.server == "na"; });
  ASSERT_TRUE(written) << "config.json holds the region";
  EXPECT_EQ(written->server, "na");
  EXPECT_EQ(written->player_nickname, "Player_One");
  EXPECT_EQ(written->player_account_id, 1001u + kNa);
  EXPECT_FALSE(warning_up());
}

// One account on which the service hangs, or fails with HTTP 500: the other thirteen players
// get their statistics within 20 s all the same, the network warning is up, and that one
// row stays without numbers.
class OneBadAccount : public BattleEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(OneBadAccount, HoldsBackNobodyElse) {
  restart_api({GetParam(), "2003"});  // Enemy_C
  start_game();
  start_main_tasks(runtime_->handle(), handover_);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }));
  const auto shown_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return warning_up(); }, 12s)) << "the first failed attempt raises the warning";
  const bool others = wait_until(
      [&] {
        for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers)
          if (p.account_id != 2003 && !has_stats(nick(p))) return false;
        return true;
      },
      20s);
  const auto took = std::chrono::steady_clock::now() - shown_at;
  ASSERT_TRUE(others) << ::testing::PrintToString(stats_requests());
  EXPECT_LT(took, 20s);
  for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers) {
    if (p.account_id == 2003) continue;
    EXPECT_DOUBLE_EQ(shown().player_stats.at(nick(p))->win_rate, standin_win_rate(p.account_id)) << nick(p);
  }
  EXPECT_FALSE(has_stats("Enemy_C"));
  EXPECT_TRUE(warning_up()) << "that account's lookups keep failing";
  const std::vector<std::string> asked = stats_requests();
  EXPECT_NE(std::find(asked.begin(), asked.end(), std::string("2003")), asked.end()) << "that account asked alone";
  EXPECT_NE(asked.front().find("2003"), std::string::npos) << "first in the battle's one batch";
}

INSTANTIATE_TEST_SUITE_P(HangOr500, OneBadAccount, ::testing::Values("--hang-account", "--fail-account"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).find("hang") != std::string::npos ? std::string("Hang")
                                                                                          : std::string("Http500");
                         });

// A battle list that says 13 players: the reader takes it, the loop does not show it. The
// loop keeps the reader's session of it, so later passes only re-read those 13 panels (the
// roster cache is not rebuilt by a fresh whole-space scan every 200 ms); once the 14th
// player is there, the battle is shown.
TEST_F(BattleEndToEnd, ThirteenPlayerBattleIsNotShownAndNotRescannedForAgain) {
  test::Game& game = start_game();
  ASSERT_TRUE(game.put<std::uint32_t>(layout_.battle_list(0) + layout_.list_count_offset(), 13));
  ASSERT_TRUE(game.put<std::uint32_t>(layout_.panel(13) + layout_.panel_marker_offset(), 0));
  start_main_tasks(runtime_->handle(), handover_);

  ASSERT_TRUE(wait_until([&] {
    auto s = ears::game_session_copy();
    return s && s->records.size() == 13;
  }));
  const std::uint64_t rebuilds = ears::roster_rebuilds();
  std::this_thread::sleep_for(1500ms);  // several passes
  EXPECT_EQ(ears::roster_rebuilds(), rebuilds);
  EXPECT_TRUE(ears::game_session_copy());
  EXPECT_TRUE(stats_requests().empty());
  EXPECT_EQ(shown().active, 0);
  EXPECT_FALSE(handover_.active->load());

  ASSERT_TRUE(game.put<std::uint32_t>(layout_.panel(13) + layout_.panel_marker_offset(), 1));
  ASSERT_TRUE(game.put<std::uint32_t>(layout_.battle_list(0) + layout_.list_count_offset(), 14));
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }));
  EXPECT_EQ(stats_requests().size(), 1u);
}

// A game update moved the panels' fields: the loop says once that this game version is not
// supported yet (log line, the settings window's flag), nothing is drawn and no statistics
// are asked for.
TEST_F(BattleEndToEnd, MovedPanelFieldsRaiseTheGameVersionNoticeOnce) {
  const std::string drift =
      "Автоматизация (память): панели боя найдены, но не читаются — эта версия игры пока не поддерживается. "
      "Поиск боя замедлен до одного раза в 2 с.";
  handover_.game_version_unsupported = std::make_shared<std::atomic<bool>>(false);
  start_game({"--battle", "--moved-fields"});
  start_main_tasks(runtime_->handle(), handover_);
  ASSERT_TRUE(wait_until([&] { return handover_.game_version_unsupported->load(); }, 60s));
  ASSERT_TRUE(wait_until([&] { return log_count(drift) == 1; }));
  EXPECT_EQ(shown().active, 0);
  EXPECT_TRUE(stats_requests().empty());
}

}  // namespace
}  // namespace kestrom::app
