// voice_probe as a real process against the stand-in voice server: what a developer sees.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "support/temp_dir.h"
#include "voice_standin.h"

namespace kestrom::voice {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct ProbeRun {
  std::vector<json> events;
  std::vector<std::string> other;  // lines that are no JSON (standard error)
  std::optional<int> exit_code;
};

ProbeRun run_probe(const std::vector<std::string>& args) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto child = platform::spawn_child(test::program_path("voice_probe"), args, options);
  if (!child) {
    ADD_FAILURE() << "cannot start voice_probe: " << child.error().message;
    return {};
  }
  ProbeRun run;
  while (auto line = (*child)->read_stdout_line(30s)) {
    auto j = json::parse(*line, nullptr, false);
    if (j.is_discarded()) {
      run.other.push_back(*line);
    } else {
      run.events.push_back(std::move(j));
    }
  }
  run.exit_code = (*child)->wait(30s);
  return run;
}

// A stand-in server and the CA file the probe is given.
struct ProbeSetup {
  explicit ProbeSetup(standin::Options o) {
    auto s = standin::VoiceStandin::start(o);
    EXPECT_TRUE(s);
    if (s) server = std::move(*s);
    test::write_text(dir / "ca.pem", standin::test_ca_pem());
  }
  // The connection options, then `more`.
  std::vector<std::string> args(const std::string& account, std::vector<std::string> more) const {
    std::vector<std::string> a{"--server", "localhost:" + std::to_string(server->port()), "--ca",
                               (dir / "ca.pem").string(), "--account", account, "--nickname", "N" + account};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  test::TempDir dir;
  std::unique_ptr<standin::VoiceStandin> server;
};

std::vector<std::string> statuses(const ProbeRun& r) {
  std::vector<std::string> out;
  for (const auto& e : r.events) {
    if (e["event"] == "state") out.push_back(e["status"]);
  }
  return out;
}

// The statuses without "Reconnecting": under Wine a refused attempt can also show it before
// the next one; the attempts and their failures are what counts.
std::vector<std::string> attempt_statuses(const ProbeRun& r) {
  std::vector<std::string> out;
  for (const std::string& s : statuses(r)) {
    if (s != "Reconnecting") out.push_back(s);
  }
  return out;
}

TEST(VoiceProbe, JoinsARoomAndHearsItsOwnVoiceRelayed) {
  standin::Options o;
  o.auto_reply = true;
  o.relay_sender = 555;
  ProbeSetup setup(o);
  ASSERT_TRUE(setup.server);
  auto& server = setup.server;
  const auto run = run_probe(setup.args("42", {"--join-room", "77", "--tone", "1", "--seconds", "3"}));
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(statuses(run), (std::vector<std::string>{"Connecting", "Connected", "Disabled"}));
  std::vector<std::string> server_types;
  for (const auto& e : run.events) {
    if (e["event"] == "server") server_types.push_back(e["type"]);
  }
  EXPECT_EQ(server_types, (std::vector<std::string>{"auth_ok", "room_joined"}));
  const auto& done = run.events.back();
  ASSERT_EQ(done["event"], "done");
  const auto sent = done["datagrams_sent"].get<std::uint64_t>();
  EXPECT_GT(sent, 20u);  // about 50 packets of 20 ms in one second, fewer before the room is joined
  EXPECT_LE(done["datagrams_received"].get<std::uint64_t>(), sent);
  EXPECT_GT(done["datagrams_received"].get<std::uint64_t>(), sent / 2);
  const auto frames = server->frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0],
            R"({"type":"auth","hwid":"voice-probe","active_account_id":42,"active_nickname":"N42","server_region":"eu","client_version":")" KESTROM_TEST_VERSION R"("})");
  // The supervisor's heartbeat after the sign-in, then the probe's own join.
  EXPECT_EQ(frames[1], R"({"type":"heartbeat","in_battle":false,"arena_id":null,"team_side":null,"ally_account_ids":[]})");
  EXPECT_EQ(frames[2], R"({"type":"join_room","room_id":77})");
  EXPECT_TRUE(server->wait_closed());
  EXPECT_EQ(server->close_text(), "closed by peer: client_exit (code 0)");
  const auto datagrams = server->datagrams();
  ASSERT_FALSE(datagrams.empty());
  // Room, sequence from 1, then a real Opus packet of the tone.
  EXPECT_GT(datagrams[0].size(), 9u);
  EXPECT_LE(datagrams[0].size(), 520u);
  EXPECT_EQ(datagrams[0][3], 77);
  EXPECT_EQ(datagrams[0][7], 1);
  // Its own tone came back through the playout: the default 440 Hz, for most of its second.
  ASSERT_TRUE(done["heard_hz"].is_number()) << done.dump();
  EXPECT_NEAR(done["heard_hz"].get<double>(), 440.0, 5.0);
  EXPECT_GE(done["heard_ms"].get<std::uint64_t>(), 800u);
}

TEST(VoiceProbe, ANonLatinNicknameArrivesIntact) {
  standin::Options o;
  o.auto_reply = true;
  ProbeSetup setup(o);
  ASSERT_TRUE(setup.server);
  auto args = setup.args("42", {"--seconds", "1"});
  args[7] = "Дід Тарас";  // the --nickname value
  const auto run = run_probe(args);
  ASSERT_EQ(run.exit_code, 0);
  const auto frames = setup.server->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames[0].find(R"("active_nickname":"Дід Тарас")"), std::string::npos) << frames[0];
  bool echoed = false;
  for (const auto& e : run.events) {
    if (e["event"] == "server" && e["type"] == "auth_ok") echoed = e["nickname"] == "Дід Тарас";
  }
  EXPECT_TRUE(echoed);
}

// A server that turned datagrams off takes none: the probe's tone leaves no datagram, and
// the count says so.
TEST(VoiceProbe, DatagramsSentCountsOnlyWhatWentOnTheWire) {
  standin::Options o;
  o.auto_reply = true;
  o.mode = standin::Mode::datagrams_off;
  ProbeSetup setup(o);
  ASSERT_TRUE(setup.server);
  const auto run = run_probe(setup.args("42", {"--join-room", "77", "--tone", "1", "--seconds", "2"}));
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_FALSE(run.events.empty());
  const auto& done = run.events.back();
  ASSERT_EQ(done["event"], "done");
  EXPECT_EQ(done["datagrams_sent"], 0) << done.dump();
  EXPECT_TRUE(setup.server->datagrams().empty());
  bool joined = false;
  for (const auto& e : run.events) joined = joined || (e["event"] == "server" && e["type"] == "room_joined");
  EXPECT_TRUE(joined) << "the tone only goes out in a room";
}

TEST(VoiceProbe, BattleUpdateSendsHeartbeatAndTeamRoomJoin) {
  standin::Options o;
  o.auto_reply = true;
  ProbeSetup setup(o);
  ASSERT_TRUE(setup.server);
  auto& server = setup.server;
  const auto run = run_probe(setup.args("7", {"--battle", "MATCH_A_B", "--team", "2", "--seconds", "1"}));
  ASSERT_EQ(run.exit_code, 0);
  const auto frames = server->frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[1],
            R"({"type":"heartbeat","in_battle":true,"arena_id":"MATCH_A_B","team_side":2,"ally_account_ids":[]})");
  EXPECT_EQ(frames[2], R"({"type":"join_team_room","arena_id":"MATCH_A_B","team_side":2})");
}

TEST(VoiceProbe, TwoProbesInOneRoomHearEachOthersTone) {
  standin::Options o;
  o.auto_reply = true;
  ProbeSetup setup(o);
  ASSERT_TRUE(setup.server);
  // Each sends 2 s of its own pitch once the other is in the team room with it.
  auto args = [&](const char* account, const char* hz) {
    return setup.args(account,
                      {"--battle", "MATCH_X_Y", "--team", "1", "--tone", "2", "--tone-hz", hz, "--seconds", "4"});
  };
  std::optional<ProbeRun> other;
  std::thread second([&] { other = run_probe(args("11", "660")); });
  const ProbeRun first = run_probe(args("10", "440"));
  second.join();
  ASSERT_TRUE(other);
  const std::pair<const ProbeRun*, double> heard_by[] = {{&first, 660.0}, {&*other, 440.0}};
  for (const auto& [run, hz] : heard_by) {
    SCOPED_TRACE(hz);
    ASSERT_EQ(run->exit_code, 0);
    const auto& done = run->events.back();
    ASSERT_EQ(done["event"], "done");
    EXPECT_GT(done["datagrams_sent"].get<std::uint64_t>(), 80u);  // 100 frames of 20 ms
    EXPECT_GT(done["datagrams_received"].get<std::uint64_t>(), 80u);
    ASSERT_TRUE(done["heard_hz"].is_number()) << done.dump();
    EXPECT_NEAR(done["heard_hz"].get<double>(), hz, 5.0) << "the other's pitch, not its own";
    EXPECT_GE(done["heard_ms"].get<std::uint64_t>(), 1600u) << "at least 80 % of the 2 s sent";
  }
}

TEST(VoiceProbe, WithoutAToneNothingIsHeardAndABadPitchIsRefused) {
  standin::Options o;
  o.auto_reply = true;
  ProbeSetup setup(o);
  ASSERT_TRUE(setup.server);
  const auto run = run_probe(setup.args("7", {"--join-room", "5", "--seconds", "1"}));
  ASSERT_EQ(run.exit_code, 0);
  const auto& done = run.events.back();
  ASSERT_EQ(done["event"], "done");
  EXPECT_EQ(done["heard_ms"], 0);
  EXPECT_TRUE(done["heard_hz"].is_null());
  for (const char* hz : {"0", "12", "9000", "x", "nan"}) {
    SCOPED_TRACE(hz);
    const auto bad = run_probe(setup.args("7", {"--tone", "1", "--tone-hz", hz}));
    EXPECT_EQ(bad.exit_code, 2);
    ASSERT_FALSE(bad.other.empty());
    EXPECT_EQ(bad.other.back(), "voice_probe: --tone-hz takes a frequency from 20 to 8000");
  }
}

TEST(VoiceProbe, NoServerMeansExitOneWithTheErrorText) {
  standin::Options o;
  o.mode = standin::Mode::wrong_name_cert;
  ProbeSetup setup(o);
  ASSERT_TRUE(setup.server);
  const auto run = run_probe(setup.args("1", {"--seconds", "6"}));
  EXPECT_EQ(run.exit_code, 1);
  const auto st = attempt_statuses(run);
  // Two attempts, the second after the supervisor's first back-off (2 s and 1413 ms of jitter).
  ASSERT_GE(st.size(), 4u);
  EXPECT_EQ(st[0], "Connecting");
  EXPECT_EQ(st[1], "Failed");
  EXPECT_EQ(st[2], "Connecting");
  EXPECT_EQ(st[3], "Failed");
  bool has_text = false;
  for (const auto& e : run.events) {
    if (e["event"] == "state" && e["status"] == "Failed") {
      has_text = e["text"].get<std::string>().starts_with("Voice server handshake failed: ");
    }
  }
  EXPECT_TRUE(has_text);
  ASSERT_FALSE(run.other.empty());
  EXPECT_TRUE(run.other.back().starts_with("voice_probe: Voice server handshake failed: ")) << run.other.back();
}

TEST(VoiceProbe, EndingMidAttemptAgainstASilentServerIsANormalEnd) {
  standin::Options o;
  o.mode = standin::Mode::silent;
  ProbeSetup setup(o);
  ASSERT_TRUE(setup.server);
  // The first attempt times out after 7 s, the second starts about 3.4 s later and is still
  // under way when the run ends at 12 s.
  const auto run = run_probe(setup.args("1", {"--seconds", "12"}));
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back()["event"], "done");
  EXPECT_EQ(attempt_statuses(run), (std::vector<std::string>{"Connecting", "Failed", "Connecting", "Disabled"}));
}

}  // namespace
}  // namespace kestrom::voice
