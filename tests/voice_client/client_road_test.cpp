// The voice client as the program holds it, against the stand-in voice server on 127.0.0.1
// with a recording audio engine: configure, sign-in, heartbeat, battle, team room, audio
// start, datagrams both ways, room left, audio stop.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/runtime.h"
#include "voice_client/voice_client.h"
#include "eventually.h"
#include "voice_standin.h"

namespace kestrom::voice {
namespace {

using namespace std::chrono_literals;

bool has_frame(const standin::VoiceStandin& s, const std::string& needle) {
  for (const auto& f : s.frames()) {
    if (f.find(needle) != std::string::npos) return true;
  }
  return false;
}

// The stand-in as the program's voice server, its test CA trusted.
VoiceEndpoint endpoint_of(const standin::VoiceStandin& server) {
  VoiceEndpoint ep;
  ep.server = {"localhost", server.port()};
  ep.extra_root_pem = standin::test_ca_pem();
  return ep;
}

TEST(VoiceClientRoad, TeamRoomAudioBothWaysAndStop) {
  standin::Options opt;
  opt.auto_reply = true;
  opt.team_room_id = 900;
  opt.relay_sender = 77;
  auto server = standin::VoiceStandin::start(opt);
  ASSERT_TRUE(server.has_value()) << server.error().message;
  auto rt = std::move(*runtime::Runtime::create());
  auto [engine, engine_rx] = AudioEngine::make_queue();
  const VoiceEndpoint ep = endpoint_of(**server);
  {
    auto client = VoiceClient::start(rt->handle(), engine, ep);
    EXPECT_EQ(client.snapshot().status, VoiceConnStatus{status::Reconnecting{}});
    client.send(command::Configure{"hw-1", "Tester", "eu", "v1.4.5", 4242, true, "", ""});
    ASSERT_TRUE(eventually([&] { return client.snapshot().status == VoiceConnStatus{status::Connected{}}; }));
    EXPECT_EQ(client.snapshot().own_account_id, 4242u);
    ASSERT_TRUE(eventually([&] { return has_frame(**server, R"("type":"heartbeat","in_battle":false)"); }));

    client.send(command::BattleUpdate{"MATCH_0000000000000001_0000000000000002", {{5, "Ally"}}, true, true, 1});
    ASSERT_TRUE(eventually([&] {
      return has_frame(**server,
                       R"({"type":"join_team_room","arena_id":"MATCH_0000000000000001_0000000000000002","team_side":1})");
    }));
    ASSERT_TRUE(eventually([&] { return client.snapshot().current_room.has_value(); }));
    EXPECT_EQ(client.snapshot().current_room->room_id, 900u);
    EXPECT_FALSE(client.is_active()) << "a team room is not a private call";

    // The engine is started with the session's packet queue, then the joined cue.
    std::optional<engine::Start> start;
    std::vector<std::string> seen;
    ASSERT_TRUE(eventually([&] {
      while (auto m = engine_rx->try_recv()) {
        if (auto* s = std::get_if<engine::Start>(&*m)) start = *s;
        if (auto* c = std::get_if<engine::Cue>(&*m)) seen.push_back("cue" + std::to_string(int(c->cue)));
      }
      return start && !seen.empty();
    }));
    EXPECT_EQ(seen.front(), "cue5");
    // Captured audio goes out stamped with the room; the relay sends it back from account 77.
    ASSERT_EQ(start->packets.try_send({1, std::vector<std::uint8_t>(40, 0x11)}), SendResult::sent);
    ASSERT_TRUE((*server)->wait_datagrams(1));
    std::optional<engine::PeerDatagram> back;
    ASSERT_TRUE(eventually([&] {
      while (auto m = engine_rx->try_recv()) {
        if (auto* d = std::get_if<engine::PeerDatagram>(&*m)) back = *d;
      }
      return back.has_value();
    }));
    EXPECT_EQ(back->sender_account_id, 77u);
    EXPECT_EQ(back->packet, std::vector<std::uint8_t>(40, 0x11));

    (*server)->send_frame(R"({"type":"room_left","room_id":900,"reason":"left"})");
    bool stopped = false, left_cue = false;
    ASSERT_TRUE(eventually([&] {
      while (auto m = engine_rx->try_recv()) {
        stopped = stopped || std::holds_alternative<engine::Stop>(*m);
        if (auto* c = std::get_if<engine::Cue>(&*m)) left_cue = left_cue || c->cue == AudioCue::room_left;
      }
      return stopped && left_cue;
    }));
    EXPECT_FALSE(client.snapshot().current_room.has_value());
  }
  // Every handle gone: the supervisor ends and closes with "client_exit".
  EXPECT_TRUE((*server)->wait_closed());
  EXPECT_NE((*server)->close_text().find("client_exit"), std::string::npos) << (*server)->close_text();
  rt->shutdown();
}

// A server that never answers keeps every attempt in "Connecting"; whatever cuts the attempt
// short (voice off, a new nickname, the battle's account, the last handle going) must leave
// the real connector's attempt to end by itself, not crash the program.
TEST(VoiceClientRoad, CuttingAnAttemptShortNeverCrashes) {
  standin::Options opt;
  opt.mode = standin::Mode::silent;
  auto server = standin::VoiceStandin::start(opt);
  ASSERT_TRUE(server.has_value()) << server.error().message;
  auto rt = std::move(*runtime::Runtime::create());
  auto [engine, engine_rx] = AudioEngine::make_queue();
  const VoiceEndpoint ep = endpoint_of(**server);
  const auto connecting = VoiceConnStatus{status::Connecting{}};
  {
    auto client = VoiceClient::start(rt->handle(), engine, ep);
    auto configure = [&](bool enabled, const std::string& nickname, std::uint32_t account,
                         const std::string& region = "eu") {
      client.send(command::Configure{"hw-1", nickname, region, "v1.4.5", account, enabled, "", ""});
    };
    auto generation_seen = [&](std::uint64_t rev) {
      return eventually([&] { return client.revision()->load() > rev && client.snapshot().status == connecting; });
    };
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(round);
      auto rev = client.revision()->load();
      configure(true, "Tester", 4242);
      ASSERT_TRUE(generation_seen(rev));
      // A nickname change during the attempt starts a new one.
      rev = client.revision()->load();
      configure(true, "Tester" + std::to_string(round), 4242);
      ASSERT_TRUE(generation_seen(rev));
      // A battle start brings the in-battle account.
      rev = client.revision()->load();
      configure(true, "Tester" + std::to_string(round), 5000 + round);
      ASSERT_TRUE(generation_seen(rev));
      // Another region.
      rev = client.revision()->load();
      configure(true, "Tester" + std::to_string(round), 5000 + round, "na");
      ASSERT_TRUE(generation_seen(rev));
      // Voice switched off while connecting.
      configure(false, "Tester" + std::to_string(round), 5000 + round, "na");
      ASSERT_TRUE(eventually([&] { return client.snapshot().status == VoiceConnStatus{status::Disabled{}}; }));
    }
    configure(true, "Tester", 4242);
    ASSERT_TRUE(eventually([&] { return client.snapshot().status == connecting; }));
    // The handle goes away mid-attempt.
  }
  rt->shutdown();
}

TEST(VoiceClientRoad, AServerThatTakesNoDatagramsShowsVoiceUnavailable) {
  for (const bool datagrams : {false, true}) {
    SCOPED_TRACE(datagrams);
    standin::Options opt;
    opt.auto_reply = true;
    if (!datagrams) opt.mode = standin::Mode::datagrams_off;
    auto server = standin::VoiceStandin::start(opt);
    ASSERT_TRUE(server.has_value()) << server.error().message;
    auto rt = std::move(*runtime::Runtime::create());
    auto [engine, engine_rx] = AudioEngine::make_queue();
    {
      auto client = VoiceClient::start(rt->handle(), engine, endpoint_of(**server));
      client.send(command::Configure{"hw-1", "Tester", "eu", "v1.4.5", 4242, true, "", ""});
      ASSERT_TRUE(eventually([&] { return client.snapshot().status == VoiceConnStatus{status::Connected{}}; }));
      EXPECT_EQ(client.snapshot().datagrams_unavailable, !datagrams);
    }
    rt->shutdown();
  }
}

}  // namespace
}  // namespace kestrom::voice
