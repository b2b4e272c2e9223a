// The session supervisor and the server-message handling on virtual time, with fake sessions
// whose outboxes the tests read: back-off and jitter, stale events, both command tables, the
// room messages, and the team room key.
#include <gtest/gtest.h>

#include "voice_client/supervisor.h"
#include "voice_client/team_key.h"
#include "voice_client/voice_client.h"

namespace kestrom::voice {
namespace {

using namespace std::chrono_literals;

struct FakeSession {
  std::shared_ptr<AsyncQueue<ClientMsg>> outbox = std::make_shared<AsyncQueue<ClientMsg>>(kOutboxCapacity);
  std::shared_ptr<AsyncQueue<CapturedPacket>> packets = std::make_shared<AsyncQueue<CapturedPacket>>(4);
  std::shared_ptr<VoiceSession> session = std::make_shared<VoiceSession>();
  FakeSession() {
    session->outbox = VoiceOutbox(outbox);
    session->packets = VoicePacketQueue(packets);
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto m = outbox->try_recv()) out.push_back(m->json());
    return out;
  }
};

struct Rig {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SharedVoiceState state = std::make_shared<Locked<VoiceState>>();
  VoiceRevision revision = std::make_shared<std::atomic<std::uint64_t>>(1);
  std::shared_ptr<Channel<AudioEngineMsg>> engine_rx;
  AudioEngine engine;
  std::vector<std::uint64_t> attempts;
  int aborts = 0;
  std::unique_ptr<SessionSupervisor> sup;

  Rig() {
    auto [e, rx] = AudioEngine::make_queue();
    engine = e;
    engine_rx = rx;
    sup = std::make_unique<SessionSupervisor>(state, engine, revision, clock, [this](VoiceSignIn, std::uint64_t g) {
      attempts.push_back(g);
      return std::function<void()>([this] { ++aborts; });
    });
  }
  void configure(bool enabled = true, std::string hwid = " hw-1 ", std::string out = "") {
    sup->on_command(command::Configure{hwid, "Nick", "eu", "v1.4.5", 42, enabled, "", out});
    sup->on_time();
  }
  FakeSession connect() {
    FakeSession f;
    sup->on_event(session_event::ConnectResult{sup->generation(), f.session, ""});
    return f;
  }
  void msg(const std::string& json) {
    auto m = voice_parse_server_msg(std::string_view(json));
    ASSERT_TRUE(m.has_value()) << json;
    sup->on_event(session_event::Message{sup->generation(), std::move(*m)});
  }
  std::vector<std::string> engine_msgs() {
    std::vector<std::string> out;
    while (auto m = engine_rx->try_recv()) {
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, engine::Start>) out.push_back("start");
            if constexpr (std::is_same_v<V, engine::Stop>) out.push_back("stop");
            if constexpr (std::is_same_v<V, engine::SetDevices>) out.push_back("devices:" + v.output_device);
            if constexpr (std::is_same_v<V, engine::PeerRemoved>) out.push_back("removed:" + std::to_string(v.account_id));
            if constexpr (std::is_same_v<V, engine::Cue>) out.push_back("cue:" + std::to_string(int(v.cue)));
          },
          *m);
    }
    return out;
  }
  VoiceState st() { return state->copy(); }
  // Signed in, in room `room`, the engine's messages so far taken.
  FakeSession in_room(std::uint32_t room);
};

std::string room_json(std::uint32_t id, const char* kind, std::vector<std::uint32_t> members = {42}) {
  std::string m;
  for (auto a : members) {
    if (!m.empty()) m += ",";
    m += R"({"account_id":)" + std::to_string(a) +
         R"(,"nickname":"n","role":"member","is_connected":true,"is_speaking":false,"is_muted":false})";
  }
  return R"({"room_id":)" + std::to_string(id) + R"(,"kind":")" + kind +
         R"(","title":"t","owner_account_id":1,"is_locked":false,"members":[)" + m + R"(],"allowed_account_ids":[]})";
}
std::string joined(std::uint32_t id, const char* kind = "team", std::vector<std::uint32_t> members = {42}) {
  return R"({"type":"room_joined","room":)" + room_json(id, kind, std::move(members)) + "}";
}
std::string left(std::uint32_t id, const char* reason = "left") {
  return R"({"type":"room_left","room_id":)" + std::to_string(id) + R"(,"reason":")" + reason + R"("})";
}
const char* kAuthOk =
    R"({"type":"auth_ok","account_id":42,"nickname":"Nick","active_room_ids":[],"contacts":[],"saved_groups":[]})";

FakeSession Rig::in_room(std::uint32_t room) {
  configure();
  auto s = connect();
  msg(kAuthOk);
  msg(joined(room));
  (void)engine_msgs();
  return s;
}

TEST(VoiceSupervisor, JitterOfTheFirstGenerations) {
  const std::pair<std::uint64_t, std::int64_t> rows[] = {{1, 706}, {2, 1413}, {3, 71}, {4, 778}, {5, 1484}};
  for (auto [g, ms] : rows) EXPECT_EQ(voice_reconnect_jitter(g).count(), ms) << g;
}

TEST(VoiceSupervisor, FailingServerBacksOffTo30SecondsAndSignInResets) {
  Rig r;
  r.configure();
  EXPECT_EQ(r.st().status, VoiceConnStatus{status::Connecting{}});
  ASSERT_EQ(r.attempts, (std::vector<std::uint64_t>{2}));
  const std::int64_t delays[] = {2, 4, 8, 16, 30, 30};
  for (auto d : delays) {
    const auto gen = r.sup->generation();
    r.sup->on_event(session_event::ConnectResult{gen, nullptr, "Voice server unreachable"});
    EXPECT_EQ(r.st().status, VoiceConnStatus{status::Failed{"Voice server unreachable"}});
    const auto expect = std::chrono::seconds(d) + voice_reconnect_jitter(gen);
    ASSERT_EQ(*r.sup->reconnect_deadline() - r.clock->now(), expect) << d;
    r.clock->advance(expect - 1ms);
    r.sup->on_time();
    EXPECT_EQ(r.attempts.size(), std::size_t(gen - 1)) << "not before the deadline";
    r.clock->advance(1ms);
    r.sup->on_time();
    ASSERT_EQ(r.attempts.back(), gen + 1);
  }
  auto s = r.connect();
  r.msg(kAuthOk);
  EXPECT_EQ(r.st().status, VoiceConnStatus{status::Connected{}});
  EXPECT_EQ(r.sup->backoff(), 2s);
  r.sup->on_event(session_event::Closed{r.sup->generation(), std::nullopt});
  EXPECT_EQ(r.st().status, VoiceConnStatus{status::Reconnecting{}});
  EXPECT_EQ(*r.sup->reconnect_deadline() - r.clock->now(), 2s + voice_reconnect_jitter(r.sup->generation()));
}

TEST(VoiceSupervisor, StaleEventsAreDiscardedAndStaleSessionsClosed) {
  Rig r;
  r.configure();
  const auto old_gen = r.sup->generation();
  r.configure(true, "hw-2");  // sign-in changed: the running attempt is aborted
  EXPECT_EQ(r.aborts, 1);
  r.sup->on_time();
  FakeSession stale;
  r.sup->on_event(session_event::ConnectResult{old_gen, stale.session, ""});
  EXPECT_FALSE(r.sup->session().has_value());
  EXPECT_TRUE(stale.outbox->is_closed()) << "stale_connect tears it down";
  auto s = r.connect();
  // Messages and closes of another generation change nothing.
  auto m = voice_parse_server_msg(std::string_view(kAuthOk));
  r.sup->on_event(session_event::Message{old_gen, *m});
  EXPECT_EQ(r.st().status, VoiceConnStatus{status::Connecting{}});
  r.sup->on_event(session_event::Closed{old_gen, std::string("x")});
  EXPECT_TRUE(r.sup->session().has_value());
}

TEST(VoiceSupervisor, ConfigureTable) {
  Rig r;
  auto s = r.in_room(7);
  // Only the output device: the connection stays.
  r.configure(true, " hw-1 ", "Speakers");
  EXPECT_EQ(r.engine_msgs(), (std::vector<std::string>{"devices:Speakers"}));
  EXPECT_TRUE(r.sup->session().has_value());
  // Voice off while connected.
  r.configure(false, " hw-1 ", "Speakers");
  EXPECT_TRUE(s.outbox->is_closed());
  EXPECT_EQ(r.st().status, VoiceConnStatus{status::Disabled{}});
  EXPECT_FALSE(r.st().current_room.has_value());
  EXPECT_FALSE(r.sup->reconnect_deadline().has_value());
  EXPECT_EQ(r.engine_msgs(), (std::vector<std::string>{"stop"}));
}

TEST(VoiceSupervisor, ADeviceChangeReachesTheEngineOnceWhicheverCommandComesFirst) {
  // The tab sends SetDevices and the main worker's next Configure carries the same names; each
  // SetDevices restarts the audio runtime, so only the first one tells the engine.
  for (const bool tab_first : {true, false}) {
    SCOPED_TRACE(tab_first ? "tab first" : "configure first");
    Rig r;
    auto s = r.in_room(7);
    if (tab_first) r.sup->on_command(command::SetDevices{"", "Headset"});
    r.configure(true, " hw-1 ", "Headset");
    if (!tab_first) r.sup->on_command(command::SetDevices{"", "Headset"});
    EXPECT_EQ(r.engine_msgs(), (std::vector<std::string>{"devices:Headset"}));
    // A real change later still goes through.
    r.sup->on_command(command::SetDevices{"", "Speakers"});
    EXPECT_EQ(r.engine_msgs(), (std::vector<std::string>{"devices:Speakers"}));
  }
}

TEST(VoiceSupervisor, AServerWithoutDatagramsIsMarkedUntilTheConnectionEnds) {
  Rig r;
  r.configure();
  FakeSession f;
  f.session->datagrams = false;
  r.sup->on_event(session_event::ConnectResult{r.sup->generation(), f.session, ""});
  r.msg(kAuthOk);
  EXPECT_EQ(r.st().status, VoiceConnStatus{status::Connected{}});
  EXPECT_TRUE(r.st().datagrams_unavailable);
  r.sup->on_event(session_event::Closed{r.sup->generation(), std::nullopt});
  EXPECT_FALSE(r.st().datagrams_unavailable);
  // The next server takes datagrams.
  r.clock->advance(40s);
  r.sup->on_time();
  auto g = r.connect();
  r.msg(kAuthOk);
  EXPECT_FALSE(r.st().datagrams_unavailable);
}

TEST(VoiceSupervisor, CommandsThatNeedASessionOrARoom) {
  Rig r;
  // No session: nothing can be sent anywhere, nothing breaks.
  r.sup->on_command(command::LeaveRoom{});
  r.sup->on_command(command::CreateRoom{"x", {}, std::nullopt});
  r.configure();
  auto s = r.connect();
  r.msg(kAuthOk);
  (void)s.sent();
  struct Row {
    VoiceCommand cmd;
    std::vector<std::string> without_room, in_room;
  } rows[] = {
      {command::LeaveRoom{}, {}, {R"({"type":"leave_room","room_id":7})"}},
      {command::KickMember{5}, {}, {R"({"type":"kick_member","room_id":7,"target_account_id":5})"}},
      {command::SetRoomLock{true}, {}, {R"({"type":"set_room_lock","room_id":7,"locked":true})"}},
      {command::CallPlayer{5},
       {R"({"type":"create_room","kind":"private","title":"","initial_member_ids":[5],"saved_group_id":null})"},
       {R"({"type":"invite_player","room_id":7,"target_account_id":5})"}},
      {command::RefreshContacts{}, {R"({"type":"get_contacts_and_history"})"}, {R"({"type":"get_contacts_and_history"})"}},
      {command::DeleteGroup{3}, {R"({"type":"delete_group","group_id":3})"}, {R"({"type":"delete_group","group_id":3})"}},
      {command::JoinTeamRoom{}, {}, {}},  // not in battle
  };
  for (auto& row : rows) {
    r.sup->on_command(row.cmd);
    EXPECT_EQ(s.sent(), row.without_room) << row.cmd.index();
  }
  r.msg(joined(7, "private"));
  (void)s.sent();
  for (auto& row : rows) {
    r.sup->on_command(row.cmd);
    EXPECT_EQ(s.sent(), row.in_room) << row.cmd.index();
  }
}

TEST(VoiceSupervisor, RespondInviteTakesTheNewestWhenNoIdIsGiven) {
  Rig r;
  r.configure();
  auto s = r.connect();
  r.msg(kAuthOk);
  r.sup->on_command(command::RespondInvite{0, true});
  for (int i = 1; i <= 3; ++i) {
    r.msg(R"({"type":"incoming_invite","invite_id":)" + std::to_string(i) +
          R"(,"room_id":1,"room_title":"r","from_account_id":2,"from_nickname":"f","expires_in_secs":30})");
  }
  (void)s.sent();
  r.sup->on_command(command::RespondInvite{0, true});
  EXPECT_EQ(s.sent(), (std::vector<std::string>{R"({"type":"respond_invite","invite_id":3,"accept":true})"}));
  EXPECT_EQ(r.st().invites.size(), 2u);
}

TEST(VoiceSupervisor, BattleUpdatesJoinSwitchAndLeaveTheTeamRoom) {
  Rig r;
  r.configure();
  auto s = r.connect();
  r.sup->on_command(command::BattleUpdate{"MATCH_A", {{7, "Ally"}}, true, true, 2});
  (void)s.sent();
  // The sign-in confirmed while in battle with auto join: heartbeat, then the team room.
  r.msg(kAuthOk);
  EXPECT_EQ(s.sent(), (std::vector<std::string>{
                          R"({"type":"heartbeat","in_battle":true,"arena_id":"MATCH_A","team_side":2,"ally_account_ids":[7]})",
                          R"({"type":"join_team_room","arena_id":"MATCH_A","team_side":2})"}));
  r.msg(joined(900));
  // A new arena while in a team room switches even without auto join.
  r.sup->on_command(command::BattleUpdate{"MATCH_B", {}, true, false, 1});
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], R"({"type":"join_team_room","arena_id":"MATCH_B","team_side":1})");
  r.sup->on_command(command::BattleUpdate{"", {}, false, false, 0});
  sent = s.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"type":"heartbeat","in_battle":false,"arena_id":null,"team_side":null,"ally_account_ids":[]})");
  EXPECT_EQ(sent[1], R"({"type":"leave_room","room_id":900})");
}

TEST(VoiceSupervisor, SpeakingStateIsSentOnceOnChange) {
  Rig r;
  r.configure();
  auto s = r.connect();
  r.msg(kAuthOk);
  r.msg(joined(7));
  (void)s.sent();
  r.clock->advance(80ms);
  r.sup->on_time();
  EXPECT_EQ(s.sent(), (std::vector<std::string>{R"({"type":"speaking_state","room_id":7,"is_speaking":false,"muted":false})"}));
  voice_audio::store(r.engine.control().transmitting, true);
  r.clock->advance(80ms);
  r.sup->on_time();
  r.clock->advance(80ms);
  r.sup->on_time();
  EXPECT_EQ(s.sent(), (std::vector<std::string>{R"({"type":"speaking_state","room_id":7,"is_speaking":true,"muted":false})"}));
}

TEST(VoiceServerMessages, RoomLeftActsOnlyOnTheRoomItNames) {
  // Old room's "room_left" after the new room's "room_joined": the new room keeps its audio.
  {
    Rig r;
    r.configure();
    auto s = r.connect();
    r.msg(kAuthOk);
    r.msg(joined(1));
    r.msg(joined(2));
    (void)r.engine_msgs();
    r.msg(left(1));
    EXPECT_EQ(r.engine_msgs(), std::vector<std::string>{});
    EXPECT_EQ(r.st().current_room->room_id, 2u);
    EXPECT_EQ(*r.sup->session()->joined_room, 2u);
    r.msg(left(2, "kicked"));
    EXPECT_EQ(r.engine_msgs(), (std::vector<std::string>{"stop", "cue:6"}));
    EXPECT_FALSE(r.st().current_room.has_value());
    EXPECT_EQ(r.st().notice->kind, VoiceNotice::Kind::kicked);
  }
  // The other order: the old room's "room_left" first, then the new room.
  {
    Rig r;
    r.configure();
    auto s = r.connect();
    r.msg(kAuthOk);
    r.msg(joined(1));
    (void)r.engine_msgs();
    r.msg(left(1, "Kicked"));
    EXPECT_EQ(r.engine_msgs(), (std::vector<std::string>{"stop", "cue:6"}));
    EXPECT_FALSE(r.st().notice.has_value()) << "the reason is compared exactly";
    r.msg(joined(2));
    EXPECT_EQ(r.engine_msgs(), (std::vector<std::string>{"start", "cue:5"}));
    r.msg(joined(2));
    EXPECT_EQ(r.engine_msgs(), std::vector<std::string>{}) << "the same room starts nothing again";
  }
}

TEST(VoiceServerMessages, AuthErrInvitesRoomUpdatesAndNotices) {
  Rig r;
  r.configure();
  auto s = r.connect();
  r.msg(kAuthOk);
  r.msg(joined(7, "team", {5, 42, 9}));
  (void)r.engine_msgs();
  r.msg(R"({"type":"room_updated","room":)" + room_json(7, "team", {42}) + "}");
  EXPECT_EQ(r.engine_msgs(), (std::vector<std::string>{"removed:5", "removed:9"}));
  r.msg(R"({"type":"room_updated","room":)" + room_json(8, "team", {}) + "}");
  EXPECT_EQ(r.st().current_room->members.size(), 1u);
  for (int i = 1; i <= 17; ++i) {
    r.msg(R"({"type":"incoming_invite","invite_id":)" + std::to_string(i) +
          R"(,"room_id":1,"room_title":"r","from_account_id":2,"from_nickname":"f","expires_in_secs":30})");
  }
  auto st = r.st();
  ASSERT_EQ(st.invites.size(), 16u);
  EXPECT_EQ(st.invites.front().invite_id, 2);
  r.msg(R"({"type":"invite_result","invite_id":1,"target_account_id":2,"accepted":true,"reason":"declined"})");
  EXPECT_FALSE(r.st().notice.has_value());
  r.msg(R"({"type":"invite_result","invite_id":1,"target_account_id":2,"accepted":false,"reason":"declined"})");
  EXPECT_EQ(r.st().notice->kind, VoiceNotice::Kind::invitation_declined);
  r.msg(R"({"type":"invite_result","invite_id":1,"target_account_id":2,"accepted":false,"reason":"timeout"})");
  EXPECT_EQ(r.st().notice->kind, VoiceNotice::Kind::invitation_expired);
  r.msg(R"({"type":"auth_err","code":"X","message":"Y"})");
  EXPECT_EQ(r.st().status, VoiceConnStatus{status::Failed{"X: Y"}});
  EXPECT_EQ(r.st().notice->text, "Y");
  EXPECT_EQ(r.st().notice->kind, VoiceNotice::Kind::server_text);
  EXPECT_TRUE(s.outbox->is_closed());
  EXPECT_FALSE(r.sup->session().has_value());
}

TEST(VoiceClientState, InvitationCountsAndSnapshot) {
  VoiceState s;
  const SteadyTime t0{std::chrono::seconds(100)};
  s.invites.push_back({"r", "f", t0, 1, 30});
  s.invites.push_back({"r", "f", t0, 2, 0});
  EXPECT_EQ(voice_invite_count_of(s, t0 + 29900ms).pending, 1u);
  EXPECT_EQ(voice_snapshot_of(s, t0 + 29900ms).invites.size(), 1u);
  EXPECT_EQ(voice_invite_count_of(s, t0 + 30s).pending, 0u);
  EXPECT_EQ(voice_snapshot_of(s, t0 + 30s).invites.size(), 0u);
  EXPECT_EQ(voice_invite_count_of(s, t0 - 5s).pending, 1u) << "an arrival in the future counts as now";
}

TEST(TeamKey, Vectors) {
  const std::vector<BattlePlayerEntry> empty;
  const auto e = voice_team_fingerprint(empty, {});
  EXPECT_EQ(e, (TeamFingerprint{0xFFFFFFFFU, 0xCBF29CE484222325ULL}));
  const auto k = voice_team_key(e, e);
  EXPECT_EQ(k.key, "MATCH_CBF29CE484222325_CBF29CE484222325");
  EXPECT_EQ(k.side, 1);
  const std::vector<BattlePlayerEntry> ab = {{"Alice", "", 7}, {"BOB", "", 5}};
  EXPECT_EQ(voice_team_fingerprint(ab, {}), (TeamFingerprint{5, 0xEDEB4662E68C8CF0ULL}));

  const std::vector<BattlePlayerEntry> player = {{"Player", "", 0}};
  struct Row {
    std::string known;
    std::size_t matched;
  } rows[] = {{"PLAYER", 1}, {"Player ", 0}, {"Pl\xD0\xB0yer", 0}, {"Other", 0}};
  for (const auto& row : rows) {
    EXPECT_EQ(voice_match_team_accounts(player, {{row.known, 11}}).size(), row.matched) << row.known;
  }
  EXPECT_EQ(voice_match_team_accounts({{"A", "", 3}, {"a2", "", 3}}, {}).size(), 1u);
  // An unmatched name still enters the hash.
  EXPECT_NE(voice_team_fingerprint(player, {}).hash, e.hash);

  const TeamFingerprint own{10, 1}, enemy{9, 2};
  const auto k2 = voice_team_key(own, enemy);
  EXPECT_EQ(k2.side, 2);
  EXPECT_EQ(k2.key, "MATCH_0000000000000002_0000000000000001");
  EXPECT_EQ(voice_team_key(enemy, own).key, k2.key) << "both sides compute one key";
  EXPECT_EQ(voice_team_key(enemy, own).side, 1);
  EXPECT_EQ(voice_team_key({9, 5}, {9, 5}).side, 1);
  EXPECT_EQ(voice_team_key({9, 6}, {9, 5}).side, 2);
}

}  // namespace
}  // namespace kestrom::voice
