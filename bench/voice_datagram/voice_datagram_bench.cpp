// Voice datagrams client -> stand-in voice server -> client on loopback (the server relays each
// one back as a peer's voice), against a bare UDP echo of datagrams of the same size in the
// same run: round trips per second in batches of 32, and the time of one round trip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "runtime/runtime.h"
#include "support/timing_reporter.h"
#include "voice_client/voice_session.h"
#include "voice_standin.h"

namespace {

using namespace kestrom;
using namespace kestrom::voice;
using namespace std::chrono_literals;
using asio::ip::udp;

// Measures what the voice client adds to plain loopback UDP. VoicePath and UdpEcho offer the same
// round_trip(n), which sends n packets and then collects the replies, so the benchmark functions
// differ only in the path they call. main starts both, shares them through g_voice and g_udp, and
// stops them after the last run, before it works out the ratios.
constexpr std::size_t kBatch = 32;
constexpr std::size_t kPacket = 40;  // a typical 20 ms Opus frame at voice bit rates

struct VoicePath {
  std::unique_ptr<standin::VoiceStandin> server;
  std::unique_ptr<runtime::Runtime> rt;
  std::shared_ptr<AsyncQueue<SessionEvent>> events = std::make_shared<AsyncQueue<SessionEvent>>(kSessionEventCapacity);
  // Built from events, which must therefore stay declared above it.
  SessionEventSender sender{events};
  // The receiving end of the engine's queue: no audio is played here, and round_trip counts the
  // messages that arrive.
  std::shared_ptr<Channel<AudioEngineMsg>> engine_rx;
  std::shared_ptr<VoiceSession> session;
  std::uint32_t seq = 1;
  std::uint64_t lost = 0;

  // Brings the path up step by step: server, runtime, connection, then room. The server comes
  // first because the connection needs its port.
  bool start() {
    standin::Options o;
    o.relay_sender = 9;
    auto s = standin::VoiceStandin::start(o);
    if (!s) return false;
    server = std::move(*s);
    rt = std::move(*runtime::Runtime::create());
    auto [engine, rx] = AudioEngine::make_queue();
    engine_rx = rx;
    VoiceConnectInputs in;
    in.server = {"localhost", server->port()};
    in.sign_in = {"bench", 1, "bench", "eu", "1"};
    in.generation = 1;
    in.events = sender;
    in.engine = engine;
    in.extra_root_pem = standin::test_ca_pem();
    auto h = rt->handle();
    auto result = std::make_shared<std::promise<std::shared_ptr<VoiceSession>>>();
    auto q = events;
    h.spawn([h, in]() -> asio::awaitable<void> { return voice_connect_task(h, in); });
    // The first event must be a ConnectResult that carries a session; a closed queue or any other
    // event fails the start.
    auto first = runtime::block_on(next_event(q));
    auto* r = first ? std::get_if<session_event::ConnectResult>(&*first) : nullptr;
    if (!r || !r->session) {
      std::fprintf(stderr, "voice connection failed: %s\n", r ? r->error.c_str() : "no result");
      return false;
    }
    session = r->session;
    // Waits for a frame from the client before announcing the room, then for the resulting Message
    // event, so that no packet is sent before the client has taken in the room.
    server->wait_frames(1);
    server->send_frame(
        R"({"type":"room_joined","room":{"room_id":77,"kind":"team","title":"t","owner_account_id":1,"is_locked":false,"members":[],"allowed_account_ids":[]}})");
    auto joined = runtime::block_on(next_event(q));
    return joined && std::holds_alternative<session_event::Message>(*joined);
  }

  // Takes the queue pointer by value: the coroutine frame then holds a share of the queue while it
  // is suspended.
  static asio::awaitable<std::optional<SessionEvent>> next_event(std::shared_ptr<AsyncQueue<SessionEvent>> q) {
    auto receiving = q->recv();
    co_return co_await std::move(receiving);
  }

  // Sends n packets and waits until they came back (or 1 s passed); the number back.
  std::size_t round_trip(std::size_t n) {
    // The result of try_send is dropped, since a refused packet never comes back and so is counted
    // as lost below.
    for (std::size_t i = 0; i < n; ++i) {
      (void)session->packets.try_send(CapturedPacket{seq++, std::vector<std::uint8_t>(kPacket, 0x42)});
    }
    std::size_t back = 0;
    // One deadline covers the whole batch. The 10 ms waits let the loop notice it soon even when
    // nothing arrives.
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (back < n && std::chrono::steady_clock::now() < deadline) {
      if (engine_rx->recv_for(10ms)) ++back;
    }
    // If 30 of 32 come back, 2 are added. The total runs over both voice benchmarks.
    lost += n - back;
    return back;
  }

  // Closes the session while the runtime still runs, and the pause gives it time to act on that
  // before shutdown. The server goes last, so the client never outlives its peer.
  void stop() {
    if (session) session->close("client_exit");
    session.reset();
    std::this_thread::sleep_for(50ms);
    rt->shutdown();
    server.reset();
  }
};

// The baseline: blocking calls on two loopback sockets, so io is never run. Port 0 lets the system
// pick free ports. The thread is declared last, so it is joined before the sockets it uses are
// destroyed.
struct UdpEcho {
  asio::io_context io;
  udp::socket echo{io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  udp::socket client{io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::jthread thread;

  void start() {
    thread = std::jthread([this](std::stop_token stop) {
      std::vector<std::uint8_t> buf(2048);
      udp::endpoint from;
      while (!stop.stop_requested()) {
        asio::error_code ec;
        const auto n = echo.receive_from(asio::buffer(buf), from, 0, ec);
        if (ec) break;
        // receive_from blocks, so a stop request alone would not wake the thread; a single 0xFF
        // byte ends it. Measured datagrams are 52 bytes of 0x42 and cannot be mistaken for it.
        if (n == 1 && buf[0] == 0xFF) break;
        echo.send_to(asio::buffer(buf.data(), n), from, 0, ec);
      }
    });
  }

  std::size_t round_trip(std::size_t n) {
    // 40 + 12 = 52 bytes on the wire, against the 40-byte payload VoicePath hands to the session.
    std::vector<std::uint8_t> d(kPacket + 12, 0x42), back(2048);
    for (std::size_t i = 0; i < n; ++i) client.send_to(asio::buffer(d), echo.local_endpoint());
    udp::endpoint from;
    // Waits without a deadline, so the whole batch has to fit in the socket buffers.
    for (std::size_t i = 0; i < n; ++i) client.receive_from(asio::buffer(back), from);
    return n;
  }

  void stop() {
    std::uint8_t quit = 0xFF;
    // Must come before the join, which would otherwise wait on a blocked receive.
    client.send_to(asio::buffer(&quit, 1), echo.local_endpoint());
    thread.join();
  }
};

VoicePath* g_voice = nullptr;
UdpEcho* g_udp = nullptr;

void voice_batch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_voice->round_trip(kBatch));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
void udp_batch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_udp->round_trip(kBatch));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
void voice_single(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_voice->round_trip(1));
}
void udp_single(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_udp->round_trip(1));
}

// Real time is used because much of the work happens on other threads, which the calling thread's
// CPU time would miss.
BENCHMARK(udp_batch)->UseRealTime()->MinTime(1.0);
BENCHMARK(voice_batch)->UseRealTime()->MinTime(1.0);
BENCHMARK(udp_single)->UseRealTime()->MinTime(1.0);
BENCHMARK(voice_single)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  VoicePath voice;
  if (!voice.start()) return 1;
  UdpEcho udp;
  udp.start();
  g_voice = &voice;
  g_udp = &udp;
  kestrom::bench::TimingReporter reporter({"udp_batch", "voice_batch", "udp_single", "voice_single"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  udp.stop();
  const auto lost = voice.lost;
  voice.stop();
  const double ub = reporter.time("udp_batch"), vb = reporter.time("voice_batch");
  const double us = reporter.time("udp_single"), vs = reporter.time("voice_single");
  // Google Benchmark reports nanoseconds per iteration here.
  std::printf("voice datagrams lost on the way: %llu\n", static_cast<unsigned long long>(lost));
  // With 90000 ns for voice and 20000 ns for UDP this prints 70.0 us added and a ratio of 4.50.
  std::printf("added latency per datagram: %.1f us (one round trip %.1f us voice, %.1f us bare UDP; ratio %.2f)\n",
              (vs - us) / 1000.0, vs / 1000.0, us / 1000.0, us > 0 ? vs / us : 0);
  // Both batches carry 32 packets, so the throughput ratio is the inverse of the time ratio: 100
  // us for UDP and 200 us for voice give 0.500.
  std::printf("voice_datagram: %.3f (voice datagram round trips per second / bare UDP echo)\n", vb > 0 ? ub / vb : 0);
  return 0;
}
