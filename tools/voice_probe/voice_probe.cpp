// voice_probe: runs the program's own voice client (session supervisor, connect task, control
// frames, outbox, datagram loops) against any voice server and prints what happens as JSON lines.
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
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "runtime/runtime.h"
#include "voice_client/voice_client.h"

namespace {

using namespace kestrom;
using namespace kestrom::voice;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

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

// Stands in for the audio engine: keeps the packet queue of the last Start (the tone feeds
// it) and takes what the datagram loop hands over.
struct ProbeEngine {
  AudioEngine engine;
  std::shared_ptr<Channel<AudioEngineMsg>> rx;
  std::mutex lock;
  std::optional<VoicePacketQueue> packets;

  void run() {
    while (auto m = rx->recv()) {
      if (auto* s = std::get_if<engine::Start>(&*m)) {
        std::lock_guard g(lock);
        packets = s->packets;
      } else if (std::holds_alternative<engine::Stop>(*m)) {
        std::lock_guard g(lock);
        packets.reset();
      }
    }
  }
  // One numbered placeholder packet per 20 ms frame; only a joined room lets it out.
  void tone(std::chrono::steady_clock::time_point until) {
    std::uint32_t seq = 1;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kTonePacketEvery);
      std::lock_guard g(lock);
      if (!packets) continue;
      std::vector<std::uint8_t> payload(40, static_cast<std::uint8_t>(seq));
      (void)packets->try_send(CapturedPacket{seq, std::move(payload)});
      seq = seq == UINT32_MAX ? 1 : seq + 1;
    }
  }
};

const char* status_name(const VoiceConnStatus& s) {
  static const char* const names[] = {"Disabled", "Reconnecting", "Connecting", "Connected", "Failed"};
  return names[s.index()];
}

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
  auto [engine, engine_rx] = AudioEngine::make_queue();
  ProbeEngine probe_engine{engine, engine_rx, {}, {}};
  std::jthread drain([&probe_engine] { probe_engine.run(); });

  // Status and message lines are written from the supervisor task, one at a time.
  std::atomic<bool> connected_ever{false};
  std::atomic<bool> ends_failed{false};
  auto last_error = std::make_shared<Locked<std::string>>();
  VoiceEndpoint endpoint;
  endpoint.server = args->server;
  endpoint.extra_root_pem = ca.str();
  endpoint.counters = std::make_shared<DatagramCounters>();
  endpoint.on_status = [&connected_ever, &ends_failed, last_error](const VoiceConnStatus& st) {
    ends_failed = std::holds_alternative<status::Failed>(st);
    if (const auto* f = std::get_if<status::Failed>(&st)) {
      last_error->set(f->text);
      state("Failed", &f->text);
      return;
    }
    if (std::holds_alternative<status::Connected>(st)) connected_ever = true;
    state(status_name(st));
  };
  const auto join_room = args->join_room;
  endpoint.on_message = [join_room](const ServerMsg& m) {
    print(describe(m));
    std::vector<ClientMsg> replies;
    if (join_room && std::holds_alternative<AuthOk>(m.kind)) replies.push_back(ClientMsg{client::JoinRoom{*join_room}});
    return replies;
  };
  const auto counters = endpoint.counters;
  {
    auto client = VoiceClient::start((*rt)->handle(), engine, std::move(endpoint));
    client.send(command::Configure{"voice-probe", args->nickname, args->region, KESTROM_PROBE_VERSION, args->account,
                                   true, "", ""});
    if (args->battle) client.send(command::BattleUpdate{*args->battle, {}, true, true, *args->team});
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::jthread> tone;
    if (args->tone_seconds > 0) {
      const auto until = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(std::min(args->tone_seconds, args->seconds)));
      tone.emplace([&probe_engine, until] { probe_engine.tone(until); });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(args->seconds));
    // The client handle goes away: the supervisor closes the session with "client_exit".
  }
  // Let the close leave before the runtime stops.
  std::this_thread::sleep_for(300ms);
  state("Disabled");
  print(json{{"event", "done"},
             {"datagrams_sent", counters->sent.load()},
             {"datagrams_received", counters->received.load()}});
  engine_rx->close();
  // A run cut short while an attempt was still under way ends normally; one that never
  // connected and whose last attempt failed reports that failure.
  const bool ok = connected_ever || !ends_failed;
  const std::string last = last_error->copy();
  (*rt)->shutdown();
  if (!ok) {
    std::cerr << "voice_probe: " << (last.empty() ? std::string("no connection was made") : last) << "\n";
    return 1;
  }
  return 0;
}
