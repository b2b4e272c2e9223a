// One 20 ms frame through capture (resample, RNNoise, gate, Opus) and through playout for
// five speakers (jitter buffer, decode, mix, device conversion), as shares of the 20 ms
// budget; then the mouth-to-ear latency on loopback through a private PulseAudio daemon:
// a tone burst into a null sink whose monitor the engine captures, the engine's packets fed
// back as a speaker's datagrams, and the tone's onset timed on both sinks' monitors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "support/timing_reporter.h"
#include "voice_audio/capture.h"
#include "voice_audio/engine.h"
#include "voice_audio/playout.h"
#include "voice_audio_pulse/pulse_server.h"

namespace kestrom::voice_audio {
namespace {

using namespace std::chrono_literals;

class CountingSink final : public PacketSink {
 public:
  SendResult try_send(VoicePacket) override {
    ++count;
    return SendResult::sent;
  }
  std::size_t count = 0;
};

// Speech-like test signal: two partials with a slow amplitude swing.
float voice_like(std::size_t t, float rate) {
  const float s = static_cast<float>(t) / rate;
  return 0.25F * (0.6F + 0.4F * std::sin(6.2831853F * 3.0F * s)) *
         (std::sin(6.2831853F * 180.0F * s) + 0.5F * std::sin(6.2831853F * 720.0F * s));
}

void BM_CaptureFrame(benchmark::State& state) {
  auto settings = std::make_shared<AudioSettings>();
  // Push-to-talk held: every frame is encoded (the gate's most expensive path).
  settings->ptt_enabled = true;
  settings->ptt_held = true;
  auto sink = std::make_shared<CountingSink>();
  CaptureProcessor capture(44100, settings, sink, std::make_shared<SharedMixer>(), *VoiceEncoder::create());
  std::vector<std::vector<float>> blocks(50, std::vector<float>(882));
  std::size_t t = 0;
  for (auto& b : blocks)
    for (auto& x : b) x = voice_like(t++, 44100.0F);
  std::size_t i = 0;
  for (auto _ : state) {
    capture.process_block(blocks[i++ % blocks.size()]);  // 20 ms at 44.1 kHz
  }
  state.counters["packets"] = static_cast<double>(sink->count);
}
BENCHMARK(BM_CaptureFrame)->MinTime(2.0);

void BM_PlayoutFrame5Speakers(benchmark::State& state) {
  constexpr int kSpeakers = 5;
  auto enc = VoiceEncoder::create();
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<float> frame(960);
  std::size_t t = 0;
  for (int p = 0; p < 50; ++p) {
    for (auto& x : frame) x = voice_like(t++, 48000.0F);
    std::vector<std::uint8_t> buf(512);
    buf.resize(*enc->encode(frame, buf));
    packets.push_back(std::move(buf));
  }
  auto mixer = std::make_shared<SharedMixer>();
  auto settings = std::make_shared<AudioSettings>();
  OutputPath output(mixer, settings, 48000, 2);
  PlayoutTable table;
  DecodeScratch scratch;
  std::vector<float> device(960 * 2);
  auto now = std::chrono::steady_clock::time_point{};
  std::uint32_t seq = 1;
  for (auto _ : state) {
    now += 20ms;
    for (std::uint32_t s = 0; s < kSpeakers; ++s)
      handle_datagram(table, *mixer, *settings, 100 + s, packets[seq % packets.size()], seq, now, scratch);
    ++seq;
    output.fill(device.data(), device.size(), platform::SampleFormat::f32);
    benchmark::DoNotOptimize(device.data());
  }
}
BENCHMARK(BM_PlayoutFrame5Speakers)->MinTime(2.0);

// Watches one capture device for the tone's first sample above 0.1: its time is the time of
// the block that carried it, less the samples that followed it in the block.
class OnsetProbe {
 public:
  bool open(platform::AudioHost& host, const std::string& device) {
    auto devices = host.input_devices();
    if (!devices) return false;
    for (auto& d : *devices) {
      if (d->name() != device) continue;
      auto s = d->build_input_stream(
          {48000, 1, platform::SampleFormat::f32},
          [this](const void* data, std::size_t n) {
            const auto now = std::chrono::steady_clock::now();
            const auto* x = static_cast<const float*>(data);
            for (std::size_t i = 0; i < n && !found_.load(); ++i) {
              if (std::abs(x[i]) > 0.1F) {
                at_ = now - std::chrono::microseconds(static_cast<long>((n - i) * 1e6 / 48000.0));
                found_.store(true);
              }
            }
          },
          nullptr);
      if (!s || !(*s)->play()) return false;
      stream_ = std::move(*s);
      return true;
    }
    return false;
  }
  std::optional<std::chrono::steady_clock::time_point> onset() const {
    if (!found_.load()) return std::nullopt;
    return at_;
  }

 private:
  std::unique_ptr<platform::AudioStream> stream_;
  std::atomic<bool> found_{false};
  std::chrono::steady_clock::time_point at_{};
};

// Mouth-to-ear latency in ms, or a negative value when it could not be measured.
double measure_latency() {
  test::PulseServer pa({"speaker", "mic"});
  if (!pa.running()) {
    std::fprintf(stderr, "latency: %s\n", pa.error().c_str());
    return -1;
  }
  AudioEngine engine = voice_audio_spawn_supervisor();
  engine.settings()->noise_suppression = false;  // a tone is not a voice
  auto packets = make_packet_channel(256);
  engine.send(msg::Start{"Monitor of Kestrom mic", "Kestrom speaker", packets.sender});
  std::atomic<bool> done{false};
  std::jthread relay([&] {
    while (!done)
      if (auto p = packets.receiver->recv_for(20ms)) engine.offer(msg::Datagram{std::move(p->bytes), 7, p->sequence});
  });
  auto host = platform::default_audio_host();
  OnsetProbe mouth;
  OnsetProbe ear;
  if (!mouth.open(*host, "Monitor of Kestrom mic") || !ear.open(*host, "Monitor of Kestrom speaker")) return -1;
  std::this_thread::sleep_for(700ms);
  pa.run("sox", {"-q", "-n", "-t", "pulseaudio", "mic", "synth", "0.4", "sine", "440", "vol", "0.4"});
  std::this_thread::sleep_for(300ms);
  done = true;
  if (!mouth.onset() || !ear.onset()) {
    std::fprintf(stderr, "latency: tone not found (mouth %d, ear %d)\n", mouth.onset().has_value(),
                 ear.onset().has_value());
    return -1;
  }
  return std::chrono::duration<double, std::milli>(*ear.onset() - *mouth.onset()).count();
}

}  // namespace
}  // namespace kestrom::voice_audio

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestrom::bench::TimingReporter reporter({"BM_CaptureFrame", "BM_PlayoutFrame5Speakers"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double budget_ns = 20e6;
  const double capture = reporter.time("BM_CaptureFrame") / budget_ns;
  const double playout = reporter.time("BM_PlayoutFrame5Speakers") / budget_ns;
  std::printf("voice_pipeline capture: %.5f (one 20 ms frame / 20 ms budget)\n", capture);
  std::printf("voice_pipeline playout, 5 speakers: %.5f (one 20 ms frame / 20 ms budget)\n", playout);
  // The median of five bursts: one onset can land anywhere in a 5 ms device block.
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const double ms = kestrom::voice_audio::measure_latency();
    if (ms >= 0) runs.push_back(ms);
  }
  std::sort(runs.begin(), runs.end());
  if (!runs.empty()) {
    std::printf("voice_pipeline mouth-to-ear latency: %.1f ms median of %zu (%.1f..%.1f; loopback through PulseAudio "
                "null sinks, goal 60 ms)\n",
                runs[runs.size() / 2], runs.size(), runs.front(), runs.back());
  } else {
    std::printf("voice_pipeline mouth-to-ear latency: not measured\n");
  }
  std::printf("voice_pipeline: %.5f (slower direction's 20 ms frame / 20 ms budget)\n", std::max(capture, playout));
  benchmark::Shutdown();
  return 0;
}
