// voice_probe: runs the program's own voice connection (connect task, control frames, outbox,
// datagram loops) against any voice server and prints what happens as JSON lines.
//
//   voice_probe --server HOST:PORT --ca PEM_FILE --account ID --nickname NAME [--region eu]
//               [--join-room ROOM_ID] [--battle ARENA_KEY --team 1|2] [--tone SECONDS] [--seconds N]
//
// The PEM file is trusted as an extra root here only; the program trusts the system's roots.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "runtime/runtime.h"
#include "voice_client/voice_session.h"

namespace {

using namespace kestrom;
using namespace kestrom::voice;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Generations the probe's own wake-ups use in the session event queue.
constexpr std::uint64_t kDeadline = UINT64_MAX;
constexpr std::uint64_t kRetry = UINT64_MAX - 1;
constexpr auto kRetryDelay = 2s;
constexpr auto kTonePacketEvery = 20ms;

struct Args {
  VoiceServerAddress server;
  std::string ca_file;
  std::uint32_t account = 0;
  std::string nickname;
  std::string region = "eu";
  std::optional<std::uint32_t> join_room;
  std::optional<std::string> battle;
  std::optional<std::uint8_t> team;
  double tone_seconds = 0;
  double seconds = 5;
};

void print(const json& j) {
  std::cout << j.dump() << "\n" << std::flush;
}

void state(const char* status, const std::string* text = nullptr) {
  json j = {{"event", "state"}, {"status", status}};
  if (text) j["text"] = *text;
  print(j);
}

template <class T>
bool parse_number(const std::string& s, T& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

std::optional<Args> parse(int argc, char** argv, std::string& error) {
  Args a;
  bool have_server = false, have_ca = false, have_account = false, have_nick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (i + 1 >= argc) {
      error = "missing value for " + k;
      return std::nullopt;
    }
    const std::string v = argv[++i];
    if (k == "--server") {
      const auto colon = v.rfind(':');
      if (colon == std::string::npos || !parse_number(v.substr(colon + 1), a.server.port)) {
        error = "--server takes HOST:PORT";
        return std::nullopt;
      }
      a.server.host = v.substr(0, colon);
      if (a.server.host.size() > 2 && a.server.host.front() == '[' && a.server.host.back() == ']') {
        a.server.host = a.server.host.substr(1, a.server.host.size() - 2);
      }
      have_server = true;
    } else if (k == "--ca") {
      a.ca_file = v;
      have_ca = true;
    } else if (k == "--account") {
      if (!parse_number(v, a.account)) {
        error = "--account takes an unsigned 32-bit number";
        return std::nullopt;
      }
      have_account = true;
    } else if (k == "--nickname") {
      a.nickname = v;
      have_nick = true;
    } else if (k == "--region") {
      a.region = v;
    } else if (k == "--join-room") {
      std::uint32_t r = 0;
      if (!parse_number(v, r)) {
        error = "--join-room takes a room id";
        return std::nullopt;
      }
      a.join_room = r;
    } else if (k == "--battle") {
      a.battle = v;
    } else if (k == "--team") {
      unsigned t = 0;
      if (!parse_number(v, t) || (t != 1 && t != 2)) {
        error = "--team takes 1 or 2";
        return std::nullopt;
      }
      a.team = static_cast<std::uint8_t>(t);
    } else if (k == "--tone" || k == "--seconds") {
      double d = 0;
      std::istringstream in(v);
      if (!(in >> d) || !in.eof() || !std::isfinite(d) || d < 0) {
        error = k + " takes a number of seconds";
        return std::nullopt;
      }
      (k == "--tone" ? a.tone_seconds : a.seconds) = d;
    } else {
      error = "unknown option " + k;
      return std::nullopt;
    }
  }
  if (!have_server || !have_ca || !have_account || !have_nick) {
    error = "--server, --ca, --account and --nickname are required";
    return std::nullopt;
  }
  if (a.battle.has_value() != a.team.has_value()) {
    error = "--battle and --team go together";
    return std::nullopt;
  }
  return a;
}

json describe(const ServerMsg& m) {
  json j = {{"event", "server"}, {"type", std::string(m.type())}};
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, AuthOk>) {
          j["account_id"] = k.account_id;
          j["nickname"] = k.nickname;
        } else if constexpr (std::is_same_v<K, AuthErr> || std::is_same_v<K, ServerError>) {
          j["code"] = k.code;
          j["message"] = k.message;
        } else if constexpr (std::is_same_v<K, RoomJoined> || std::is_same_v<K, RoomUpdated>) {
          j["room_id"] = k.room.room_id;
          j["kind"] = room_kind_text(k.room.kind);
          j["members"] = k.room.members.size();
        } else if constexpr (std::is_same_v<K, RoomLeft>) {
          j["room_id"] = k.room_id;
          j["reason"] = k.reason;
        } else if constexpr (std::is_same_v<K, Pong>) {
          j["server_ts"] = k.server_ts;
        } else if constexpr (std::is_same_v<K, PeerVoiceState>) {
          j["room_id"] = k.room_id;
          j["account_id"] = k.account_id;
          j["is_speaking"] = k.is_speaking;
        } else if constexpr (std::is_same_v<K, OnlineAllies>) {
          j["arena_id"] = k.arena_id;
          j["online_allies"] = k.online_allies.size();
        }
      },
      m.kind);
  return j;
}

struct Probe {
  Probe(Args a, std::string pem, runtime::RuntimeHandle handle)
      : args(std::move(a)), ca_pem(std::move(pem)), rt(handle), strand(asio::make_strand(handle.io())) {}

  Args args;
  std::string ca_pem;
  runtime::RuntimeHandle rt;
  quic::Strand strand;
  std::shared_ptr<AsyncQueue<SessionEvent>> events = std::make_shared<AsyncQueue<SessionEvent>>(kSessionEventCapacity);
  // The probe's own sending end keeps the queue open between attempts.
  SessionEventSender event_sender{events};
  AudioEngine engine;
  std::shared_ptr<Channel<AudioEngineMsg>> engine_rx;
  std::shared_ptr<DatagramCounters> counters = std::make_shared<DatagramCounters>();
  std::shared_ptr<VoiceSession> session;
  std::uint64_t generation = 0;
  std::uint32_t room = 0;
  bool connected_ever = false;
  std::string last_error;

  void connect() {
    ++generation;
    state("Connecting");
    VoiceConnectInputs in;
    in.server = args.server;
    in.sign_in = {"voice-probe", args.account, args.nickname, args.region, KESTROM_PROBE_VERSION};
    in.generation = generation;
    in.events = event_sender;
    in.engine = engine;
    in.extra_root_pem = ca_pem;
    in.counters = counters;
    auto h = rt;
    asio::co_spawn(strand, voice_connect_task(h, std::move(in)), asio::detached);
  }

  void wake_after(std::chrono::steady_clock::duration d, std::uint64_t gen) {
    auto timer = std::make_shared<asio::steady_timer>(strand, d);
    auto q = events;
    timer->async_wait([timer, q, gen](const asio::error_code&) {
      q->try_send(SessionEvent{session_event::Closed{gen, std::nullopt}});
    });
  }

  void send(ClientMsg m) {
    if (session) (void)session->outbox.try_send(std::move(m));
  }

  void signed_in() {
    if (args.battle) {
      send(ClientMsg{client::Heartbeat{true, *args.battle, *args.team, {}}});
      send(ClientMsg{client::JoinTeamRoom{*args.battle, *args.team}});
    }
    if (args.join_room) send(ClientMsg{client::JoinRoom{*args.join_room}});
  }

  asio::awaitable<void> tone(std::chrono::steady_clock::time_point until) {
    // Until the audio engine lands: numbered placeholder packets, one per 20 ms frame.
    asio::steady_timer timer(strand);
    std::uint32_t seq = 1;
    while (std::chrono::steady_clock::now() < until) {
      timer.expires_after(kTonePacketEvery);
      auto waiting = timer.async_wait(asio::use_awaitable);
      co_await std::move(waiting);
      if (!session || room == 0) continue;
      std::vector<std::uint8_t> payload(40, static_cast<std::uint8_t>(seq));
      (void)session->packets.try_send(CapturedPacket{seq, std::move(payload)});
      seq = seq == UINT32_MAX ? 1 : seq + 1;
    }
  }

  asio::awaitable<void> run() {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(args.seconds));
    wake_after(deadline - start, kDeadline);
    if (args.tone_seconds > 0) {
      const auto until = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(args.tone_seconds));
      asio::co_spawn(strand, tone(until), asio::detached);
    }
    connect();
    for (;;) {
      auto receiving = events->recv();
      auto ev = co_await std::move(receiving);
      if (!ev) break;
      if (auto* c = std::get_if<session_event::Closed>(&*ev)) {
        if (c->generation == kDeadline) break;
        if (c->generation == kRetry) {
          connect();
          continue;
        }
        if (c->generation != generation) continue;
        session.reset();
        room = 0;
        if (c->reason) last_error = *c->reason;
        state("Reconnecting");
        wake_after(kRetryDelay, kRetry);
      } else if (auto* r = std::get_if<session_event::ConnectResult>(&*ev)) {
        if (r->generation != generation) continue;
        if (r->session) {
          session = r->session;
          connected_ever = true;
          state("Connected");
        } else {
          last_error = r->error;
          state("Failed", &r->error);
          state("Reconnecting");
          wake_after(kRetryDelay, kRetry);
        }
      } else if (auto* m = std::get_if<session_event::Message>(&*ev)) {
        if (m->generation != generation) continue;
        print(describe(m->msg));
        if (std::holds_alternative<AuthOk>(m->msg.kind)) signed_in();
        if (const auto* j = std::get_if<RoomJoined>(&m->msg.kind)) room = j->room.room_id;
        if (const auto* l = std::get_if<RoomLeft>(&m->msg.kind); l && l->room_id == room) room = 0;
      }
    }
    // The client goes away: its session closes with "client_exit".
    if (session) session->close("client_exit");
    session.reset();
    state("Disabled");
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto args = parse(argc, argv, error);
  if (!args) {
    std::cerr << "voice_probe: " << error << "\n";
    return 2;
  }
  std::ifstream in(args->ca_file, std::ios::binary);
  std::stringstream ca;
  ca << in.rdbuf();
  if (!in) {
    std::cerr << "voice_probe: cannot read " << args->ca_file << "\n";
    return 1;
  }
  auto rt = runtime::Runtime::create();
  if (!rt) {
    std::cerr << "voice_probe: " << rt.error().message << "\n";
    return 1;
  }
  auto probe = std::make_shared<Probe>(*args, ca.str(), (*rt)->handle());
  auto [engine, engine_rx] = AudioEngine::make_queue();
  probe->engine = engine;
  probe->engine_rx = engine_rx;
  // Stands in for the audio engine: takes what the datagram loop hands it.
  std::jthread drain([engine_rx = engine_rx] {
    while (engine_rx->recv()) {
    }
  });
  auto done = asio::co_spawn(probe->strand, probe->run(), asio::use_future);
  done.get();
  // Let the close leave before the runtime stops.
  std::this_thread::sleep_for(200ms);
  print(json{{"event", "done"},
             {"datagrams_sent", probe->counters->sent.load()},
             {"datagrams_received", probe->counters->received.load()}});
  engine_rx->close();
  const bool ok = probe->connected_ever;
  const std::string last = probe->last_error;
  (*rt)->shutdown();
  if (!ok) {
    std::cerr << "voice_probe: " << (last.empty() ? std::string("no connection was made") : last) << "\n";
    return 1;
  }
  return 0;
}
