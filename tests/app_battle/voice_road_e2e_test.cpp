// The voice road of a battle, through the program's own loops: the stand-in game in a
// battle (its memory), the stand-in game window on a private X server, the real overlay, the
// voice client pointed at the stand-in voice server on 127.0.0.1 and voice_probe run as an
// ally. The program joins the team room computed from the roster by itself, the ally lands
// in the same room and hears it (and it hears the ally), an enemy with the same key lands
// elsewhere, the voice banner is on screen over the game with the room, and a click on its
// leave button leaves the room.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <nlohmann/json.hpp>
#include <thread>

#include "voice_client/voice_client.h"
#include "voice_standin.h"
#include "real_overlay_battle.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint32_t kOwnAccount = 1001;    // Player_One, allied side of the stand-in game
constexpr std::uint32_t kAllyAccount = 1005;   // Delta
constexpr std::uint32_t kEnemyAccount = 2001;  // Enemy_A

struct ProbeRun {
  std::vector<json> events;
  std::optional<int> exit_code;
  const json* last(const std::string& event) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if ((*it)["event"] == event) return &*it;
    return nullptr;
  }
};

class VoiceRoad : public RealOverlayBattle {
 protected:
  void configure(settings::AppConfig& config) override {
    config.language = "en";
    config.player_account_id = kOwnAccount;
    config.voice_enabled = true;
    config.voice_team_auto_join = true;
  }

  void SetUp() override {
    // The voice server: the program's own endpoint, pointed at the stand-in for this test.
    voice::standin::Options vo;
    vo.auto_reply = true;
    vo.team_room_id = 900;
    auto server = voice::standin::VoiceStandin::start(vo);
    ASSERT_TRUE(server) << server.error().message;
    voice_ = std::move(*server);
    voice::set_voice_server_for_test(voice::VoiceServerAddress{"localhost", voice_->port()},
                                     voice::standin::test_ca_pem());
    RealOverlayBattle::SetUp();
    if (HasFatalFailure()) return;
    test::write_text(dir_.path() / "ca.pem", voice::standin::test_ca_pem());

    auto [engine, engine_rx] = voice::AudioEngine::make_queue();
    engine_rx_ = engine_rx;
    handover_.overlay_handle = owner_->handle();
    handover_.voice = voice::VoiceClient::start(runtime_->handle(), engine, voice::voice_default_endpoint());
    handover_.voice->apply_audio_settings(settings_->copy());
    handover_.voice_account = std::make_shared<Locked<std::optional<VoiceActiveAccountRecord>>>();
    auto tracker = tracker_;
    handover_.game_foreground = [tracker] { return tracker->is_game_foreground(); };

    // The audio engine's stand-in: while started it "captures" a 40-byte packet every 20 ms,
    // and it keeps who the peers' packets came from.
    engine_thread_ = std::jthread([this](std::stop_token stop) {
      std::optional<voice::QueueSender<voice::CapturedPacket>> packets;
      std::uint32_t seq = 0;
      while (!stop.stop_requested()) {
        while (auto m = engine_rx_->try_recv()) {
          if (auto* s = std::get_if<voice::engine::Start>(&*m)) packets = s->packets;
          if (std::holds_alternative<voice::engine::Stop>(*m)) packets.reset();
          if (auto* d = std::get_if<voice::engine::PeerDatagram>(&*m))
            heard_.with([&](auto& h) { h.push_back(d->sender_account_id); });
        }
        if (packets) (void)packets->try_send({++seq, std::vector<std::uint8_t>(40, 0x5a)});
        std::this_thread::sleep_for(20ms);
      }
    });
  }

  void TearDown() override {
    engine_thread_ = {};
    RealOverlayBattle::TearDown();
    voice::set_voice_server_for_test(std::nullopt);
    voice_.reset();
  }

  ProbeRun run_probe(std::uint32_t account, const std::string& nickname, const std::string& key, int team) {
    platform::ChildOptions options;
    options.capture_stdout = true;
    options.capture_stderr = true;
    auto child = platform::spawn_child(
        test::program_path("voice_probe"),
        {"--server", "localhost:" + std::to_string(voice_->port()), "--ca", (dir_.path() / "ca.pem").string(),
         "--account", std::to_string(account), "--nickname", nickname, "--battle", key, "--team",
         std::to_string(team), "--tone", "4", "--seconds", "5"},
        options);
    ProbeRun run;
    if (!child) {
      ADD_FAILURE() << "cannot start voice_probe: " << child.error().message;
      return run;
    }
    while (auto line = (*child)->read_stdout_line(30s)) {
      auto j = json::parse(*line, nullptr, false);
      if (!j.is_discarded()) run.events.push_back(std::move(j));
    }
    run.exit_code = (*child)->wait(30s);
    return run;
  }

  // The program's frames to the voice server (the first connection's, in order).
  std::vector<json> frames_of_type(const std::string& type) {
    std::vector<json> out;
    for (const auto& f : voice_->frames()) {
      auto j = json::parse(f, nullptr, false);
      if (!j.is_discarded() && j.value("type", "") == type) out.push_back(std::move(j));
    }
    return out;
  }

  bool xdotool(const std::vector<std::string>& args) {
    platform::ChildOptions o;
    o.set_env = {{"DISPLAY", display_}};
    auto c = platform::spawn_child("/usr/bin/xdotool", args, o);
    return c && (*c)->wait(10s) == 0;
  }

  std::size_t heard_from(std::uint32_t account) {
    std::size_t n = 0;
    for (auto a : heard_.copy()) n += a == account ? 1 : 0;
    return n;
  }

  std::unique_ptr<voice::standin::VoiceStandin> voice_;
  std::shared_ptr<Channel<voice::AudioEngineMsg>> engine_rx_;
  Locked<std::vector<std::uint32_t>> heard_;
  std::jthread engine_thread_;
};

TEST_F(VoiceRoad, TheProgramJoinsItsTeamRoomAnAllyHearsItAndTheBannerShowsAndLeaves) {
  start_main_tasks(runtime_->handle(), handover_);

  // The program signs in as the user and, with the roster read, joins the team room by itself.
  ASSERT_TRUE(wait_until([&] { return !frames_of_type("join_team_room").empty(); }, 30s))
      << ::testing::PrintToString(voice_->frames());
  const json auth = frames_of_type("auth").at(0);
  EXPECT_EQ(auth["active_account_id"], kOwnAccount);
  EXPECT_EQ(auth["active_nickname"], "Player_One");
  EXPECT_EQ(auth["client_version"], "v1.4.5");
  const json join = frames_of_type("join_team_room").at(0);
  const std::string key = join["arena_id"];
  const int side = join["team_side"];
  EXPECT_TRUE(key.starts_with("MATCH_")) << key;
  ASSERT_TRUE(side == 1 || side == 2) << side;
  // The heartbeat of the battle names the same key and side, and the allies the roster knows.
  bool battle_heartbeat = false;
  for (const json& h : frames_of_type("heartbeat")) {
    if (h["in_battle"] != true) continue;
    battle_heartbeat = true;
    EXPECT_EQ(h["arena_id"], key);
    EXPECT_EQ(h["team_side"], side);
    const auto allies = h["ally_account_ids"].get<std::vector<std::uint32_t>>();
    EXPECT_NE(std::find(allies.begin(), allies.end(), kAllyAccount), allies.end()) << h.dump();
    EXPECT_EQ(std::find(allies.begin(), allies.end(), kEnemyAccount), allies.end()) << h.dump();
  }
  EXPECT_TRUE(battle_heartbeat);
  ASSERT_TRUE(wait_until([&] { return handover_.voice->snapshot().current_room.has_value(); }));
  EXPECT_EQ(handover_.voice->snapshot().current_room->room_id, 900u);

  // The banner is drawn over the game: the room with its member count, in the default place
  // at the bottom right of the game window.
  ASSERT_TRUE(wait_until([&] { return shown().voice_banner.room_title == std::optional<std::string>("Team • 1"); }))
      << shown().voice_banner.room_title.value_or("(no title)");
  ASSERT_TRUE(wait_until([&] {
    const auto w = window_named("Dravel Voice");
    return w && has_content(*w);
  })) << "the voice banner window is not drawn";
  {
    const ShownWindow w = *window_named("Dravel Voice");
    EXPECT_GE(w.width, 196);
    EXPECT_EQ(w.x + w.width, kGameWidth - 14);
    EXPECT_GT(w.y, kGameHeight / 2);
    EXPECT_EQ(w.y + w.height, kGameHeight - 32);
  }

  // An ally with the key and side lands in the same room and hears the program; the program
  // hears the ally. An enemy computing the same key with the other side lands elsewhere.
  std::optional<ProbeRun> enemy;
  std::thread enemy_thread([&] { enemy = run_probe(kEnemyAccount, "Enemy_A", key, 3 - side); });
  const ProbeRun ally = run_probe(kAllyAccount, "Delta", key, side);
  enemy_thread.join();
  ASSERT_EQ(ally.exit_code, 0);
  bool ally_in_900 = false;
  for (const json& e : ally.events)
    ally_in_900 = ally_in_900 || (e["event"] == "server" && e["type"] == "room_joined" && e["room_id"] == 900);
  EXPECT_TRUE(ally_in_900);
  ASSERT_NE(ally.last("done"), nullptr);
  EXPECT_GT(ally.last("done")->at("datagrams_received").get<std::uint64_t>(), 10u) << "the ally hears the program";
  EXPECT_GT(heard_from(kAllyAccount), 10u) << "the program hears the ally";
  ASSERT_TRUE(enemy);
  ASSERT_EQ(enemy->exit_code, 0);
  for (const json& e : enemy->events) {
    if (e["event"] == "server" && e["type"] == "room_joined") {
      EXPECT_NE(e["room_id"], 900) << e.dump();
    }
  }
  ASSERT_NE(enemy->last("done"), nullptr);
  EXPECT_EQ(enemy->last("done")->at("datagrams_received"), 0) << "the enemy hears the allies' room";
  EXPECT_EQ(heard_from(kEnemyAccount), 0u);

  // The ally came into the program's room: the banner counts him.
  EXPECT_TRUE(wait_until([&] { return shown().voice_banner.room_title == std::optional<std::string>("Team • 2"); }))
      << shown().voice_banner.room_title.value_or("(no title)");
  EXPECT_TRUE(frames_of_type("leave_room").empty());
  // The side list's markers: the user in the room (6, silent), the ally a silent member (2).
  const overlay::OverlayShared view = shown();
  ASSERT_TRUE(view.voice_speaking_ids.contains(kOwnAccount));
  ASSERT_TRUE(view.voice_speaking_ids.contains(kAllyAccount));
  EXPECT_EQ(view.voice_speaking_ids.at(kOwnAccount).state, 6);
  EXPECT_EQ(view.voice_speaking_ids.at(kAllyAccount).state, 2);
  EXPECT_EQ(view.voice_speaking_names.at("delta").user_id, kAllyAccount);
  EXPECT_FALSE(view.voice_speaking_ids.contains(kEnemyAccount));

  // A click on the banner's leave button (the rightmost of its three) leaves the room.
  const ShownWindow w = *window_named("Dravel Voice");
  focus_game();
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w.x + w.width - 20), std::to_string(w.y + 17)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(wait_until([&] { return !frames_of_type("leave_room").empty(); }))
      << ::testing::PrintToString(voice_->frames());
  EXPECT_EQ(frames_of_type("leave_room").at(0)["room_id"], 900);
}

}  // namespace
}  // namespace kestrom::app

#endif  // _WIN32
