// voice_probe: runs the program's own voice client (session supervisor, connect task, control
// frames, outbox, datagram loops) against any voice server and prints what happens as JSON lines.
//
//   voice_probe --server HOST:PORT --ca PEM_FILE --account ID --nickname NAME [--region eu]
//               [--join-room ROOM_ID] [--battle ARENA_KEY --team 1|2] [--tone SECONDS [--tone-hz F]]
//               [--seconds N]
//
// --tone sends that long a sine (440 Hz unless --tone-hz) through the program's own capture
// path (the 48 kHz frame chain with the Opus encoder, no device) once the probe is in a room
// with someone to hear it; what the probe receives goes through the program's playout (jitter
// buffer and Opus decoder), and the done line tells how much of it was sound ("heard_ms":
// milliseconds above -40 dBFS) and at what pitch ("heard_hz": the strongest frequency of a
// plain DFT, null when nothing was heard).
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
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "runtime/runtime.h"
#include "voice_audio/capture.h"
#include "voice_audio/playout.h"
#include "voice_client/engine_bridge.h"
#include "voice_client/voice_client.h"

namespace {

using namespace kestrom;
using namespace kestrom::voice;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

constexpr auto kFrameEvery = 20ms;
constexpr std::size_t kFrame = 960;            // 20 ms at 48000 Hz
constexpr std::size_t kLevelBlock = 480;       // heard_ms counts 10 ms blocks
constexpr float kHeardThreshold = 0.01F;       // -40 dBFS as an rms
constexpr float kToneAmplitude = 0.3F;
constexpr double kRate = 48000.0;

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
  double tone_hz = 440;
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

std::optional<Args> parse(const std::vector<std::string>& argv, std::string& error) {
  Args a;
  bool have_server = false, have_ca = false, have_account = false, have_nick = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& k = argv[i];
    if (i + 1 >= argv.size()) {
      error = "missing value for " + k;
      return std::nullopt;
    }
    const std::string& v = argv[++i];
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
    } else if (k == "--tone-hz") {
      double d = 0;
      std::istringstream in(v);
      // Below half the sample rate, with room for the encoder's band.
      if (!(in >> d) || !in.eof() || !std::isfinite(d) || d < 20 || d > 8000) {
        error = "--tone-hz takes a frequency from 20 to 8000";
        return std::nullopt;
      }
      a.tone_hz = d;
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

// Stands in for the audio engine without devices: the tone goes through the program's capture
// processor into the packet queue of the last Start, and every datagram the session hands over
// goes through the program's playout; the decoded audio is kept per speaker for the done line.
struct ProbeEngine {
  ProbeEngine(std::shared_ptr<Channel<AudioEngineMsg>> queue, std::uint32_t account)
      : rx(std::move(queue)), own_account(account) {}

  std::shared_ptr<Channel<AudioEngineMsg>> rx;
  std::uint32_t own_account = 0;
  std::shared_ptr<voice_audio::AudioSettings> settings = quiet_settings();
  std::mutex lock;
  std::optional<VoicePacketQueue> packets;
  bool company = false;  // the joined room lists someone else, or lists nobody
  std::map<std::uint32_t, std::vector<float>> heard;

  static std::shared_ptr<voice_audio::AudioSettings> quiet_settings() {
    auto s = std::make_shared<voice_audio::AudioSettings>();
    // A steady tone is what a noise suppressor removes: it stays off for the probe.
    s->noise_suppression = false;
    return s;
  }

  void run() {
    voice_audio::PlayoutTable playout;
    voice_audio::SharedMixer mixer;
    voice_audio::DecodeScratch scratch;
    while (auto m = rx->recv()) {
      if (auto* s = std::get_if<engine::Start>(&*m)) {
        std::lock_guard g(lock);
        packets = s->packets;
      } else if (std::holds_alternative<engine::Stop>(*m)) {
        std::lock_guard g(lock);
        packets.reset();
      } else if (auto* d = std::get_if<engine::PeerDatagram>(&*m)) {
        voice_audio::handle_datagram(playout, mixer, *settings, d->sender_account_id, d->packet, d->sequence,
                                     std::chrono::steady_clock::now(), scratch);
        // Take the speaker's decoded audio as the mixer got it (nothing plays it here).
        std::lock_guard mix(mixer.mutex);
        auto it = mixer.state.speakers.find(d->sender_account_id);
        if (it == mixer.state.speakers.end()) continue;
        std::lock_guard g(lock);
        auto& out = heard[d->sender_account_id];
        while (!it->second.queue.empty()) out.push_back(it->second.queue.pop());
      }
    }
  }

  // Who is in the room, as the server last told it.
  void room_seen(const RoomInfo& room) {
    bool other = room.members.empty();
    for (const auto& m : room.members) other = other || m.account_id != own_account;
    std::lock_guard g(lock);
    company = other;
  }
  void room_left() {
    std::lock_guard g(lock);
    company = false;
  }

  // `seconds` of a sine at `hz`, 20 ms at a time, once a room has someone to hear it.
  void tone(double seconds, double hz, std::chrono::steady_clock::time_point run_end) {
    std::optional<VoicePacketQueue> queue;
    while (std::chrono::steady_clock::now() < run_end) {
      {
        std::lock_guard g(lock);
        if (packets && company) {
          queue = packets;
          break;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    if (!queue) return;
    auto encoder = voice_audio::VoiceEncoder::create();
    if (!encoder) {
      std::cerr << "voice_probe: Opus encoder: " << encoder.error().message << "\n";
      return;
    }
    voice_audio::CaptureProcessor capture(48000, settings, voice_session_packet_sink(*queue), nullptr,
                                          std::move(*encoder));
    const auto frames = static_cast<std::size_t>(std::llround(seconds * 1000.0 / 20.0));
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> block(kFrame);
    for (std::size_t f = 0; f < frames; ++f) {
      const auto due = start + f * kFrameEvery;
      if (due >= run_end) break;
      std::this_thread::sleep_until(due);
      for (std::size_t i = 0; i < kFrame; ++i) {
        const double t = static_cast<double>(f * kFrame + i) / kRate;
        block[i] = kToneAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t));
      }
      capture.process_block(block);
    }
  }
};

// Milliseconds of audio above -40 dBFS, in 10 ms blocks.
std::uint64_t heard_ms(const std::vector<float>& audio) {
  std::uint64_t ms = 0;
  for (std::size_t at = 0; at + kLevelBlock <= audio.size(); at += kLevelBlock) {
    double sum = 0;
    for (std::size_t i = at; i < at + kLevelBlock; ++i) sum += static_cast<double>(audio[i]) * audio[i];
    if (std::sqrt(sum / kLevelBlock) >= kHeardThreshold) ms += 10;
  }
  return ms;
}

// |DFT| of the windowed samples at frequency `hz` (the sum itself, no transform library).
double dft_magnitude(const std::vector<double>& x, double hz) {
  const double step = 2.0 * std::numbers::pi * hz / kRate;
  const double c = std::cos(step), sn = std::sin(step);
  double re = 0, im = 0, pr = 1, pi = 0;  // the phasor e^{-i step n}
  for (std::size_t n = 0; n < x.size(); ++n) {
    re += x[n] * pr;
    im -= x[n] * pi;
    const double nr = pr * c - pi * sn;
    pi = pr * sn + pi * c;
    pr = nr;
    if (n % 4096 == 4095) {  // keep the phasor on the unit circle
      const double norm = std::hypot(pr, pi);
      pr /= norm;
      pi /= norm;
    }
  }
  return std::hypot(re, im);
}

// The strongest frequency of what was heard loudest: half a second from after its start,
// Hann-windowed, scanned every 2 Hz from 20 to 8000 Hz and refined to 0.1 Hz.
std::optional<double> heard_hz(const std::vector<float>& audio) {
  constexpr std::size_t kSkip = 2400, kTake = 24000;
  if (audio.size() < 2 * kLevelBlock) return std::nullopt;
  const std::size_t from = audio.size() > kSkip + kTake ? kSkip : 0;
  const std::size_t n = std::min(kTake, audio.size() - from);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    x[i] = w * audio[from + i];
  }
  double best = 0, best_hz = 0;
  auto scan = [&](double lo, double hi, double step) {
    for (double f = lo; f <= hi; f += step) {
      const double m = dft_magnitude(x, f);
      if (m > best) {
        best = m;
        best_hz = f;
      }
    }
  };
  scan(20, 8000, 2);
  if (best <= 0) return std::nullopt;
  const double around = best_hz;
  scan(std::max(20.0, around - 2), around + 2, 0.1);
  return std::round(best_hz * 10) / 10;
}

const char* status_name(const VoiceConnStatus& s) {
  static const char* const names[] = {"Disabled", "Reconnecting", "Connecting", "Connected", "Failed"};
  return names[s.index()];
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  // UTF-8 on every system (on Windows from the UTF-16 command line, not the code page).
  auto args = parse(platform::command_line_arguments(argc, argv), error);
  if (!args) {
    std::cerr << "voice_probe: " << error << "\n";
    return 2;
  }
  std::ifstream in(platform::path_from_utf8(args->ca_file), std::ios::binary);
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
  ProbeEngine probe_engine(engine_rx, args->account);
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
  endpoint.on_message = [join_room, &probe_engine](const ServerMsg& m) {
    print(describe(m));
    if (const auto* j = std::get_if<RoomJoined>(&m.kind)) probe_engine.room_seen(j->room);
    if (const auto* u = std::get_if<RoomUpdated>(&m.kind)) probe_engine.room_seen(u->room);
    if (std::holds_alternative<RoomLeft>(m.kind)) probe_engine.room_left();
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
      const auto run_end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(args->seconds));
      tone.emplace([&probe_engine, &args, run_end] { probe_engine.tone(args->tone_seconds, args->tone_hz, run_end); });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(args->seconds));
    // The client handle goes away: the supervisor closes the session with "client_exit".
  }
  // Let the close leave before the runtime stops.
  std::this_thread::sleep_for(300ms);
  state("Disabled");
  engine_rx->close();
  drain.join();
  // What was heard: every speaker's sound counts; the pitch is the loudest speaker's.
  std::uint64_t ms = 0, loudest_ms = 0;
  const std::vector<float>* loudest = nullptr;
  for (const auto& [speaker, audio] : probe_engine.heard) {
    const auto m = heard_ms(audio);
    ms += m;
    if (!loudest || m > loudest_ms) {
      loudest = &audio;
      loudest_ms = m;
    }
  }
  const auto hz = loudest && loudest_ms > 0 ? heard_hz(*loudest) : std::nullopt;
  print(json{{"event", "done"},
             {"datagrams_sent", counters->sent.load()},
             {"datagrams_received", counters->received.load()},
             {"heard_ms", ms},
             {"heard_hz", hz ? json(*hz) : json(nullptr)}});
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
