// The studio's decoding of a wide, high-rate file: 30 s of 8-channel 192 kHz PCM (a WAV of
// about 88 MB in memory, through the FFmpeg decoder), against copying the same bytes. Beside
// the time it reports the peak memory the decode adds (the high-water mark of the resident
// set, reset before each decode) against the size of the 24 kHz mono result: a decoder that
// mixes down and resamples as it goes stays near the result, one that keeps every channel at
// the source rate needs sixteen times the input's samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "soundpack_studio/audio/audio.h"
#include "support/timing_reporter.h"

namespace {

using namespace kestrom;
using namespace kestrom::studio;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRate = 192000;
constexpr std::uint16_t kChannels = 8;
constexpr std::uint32_t kSeconds = 30;

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes wide_wav() {
  const std::uint32_t frames = kRate * kSeconds;
  const std::uint32_t data = frames * kChannels * 2;
  Bytes b;
  b.reserve(44 + data);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(b, 36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);
  put16(b, kChannels);
  put32(b, kRate);
  put32(b, kRate * kChannels * 2);
  put16(b, kChannels * 2);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, data);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (std::uint16_t c = 0; c < kChannels; ++c)
      put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000.0 * std::sin(f * 0.01 * (c + 1)))));
  return b;
}

// A size from /proc/self/status in bytes: "VmHWM:" the resident set's high-water mark,
// "VmRSS:" its size now.
long long status_bytes(const std::string& wanted) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == wanted) {
      long long kb = 0;
      status >> kb;
      return kb * 1024;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}
// Resets the high-water mark to the current size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

Bytes* g_wav = nullptr;
long long g_added = 0;
std::size_t g_result = 0;

void decode(benchmark::State& state) {
  for (auto _ : state) {
    reset_peak();
    const long long before = status_bytes("VmRSS:");
    auto mono = studio_decode_audio(*g_wav, "wav", kSeconds, UiLanguage::english);
    const long long added = status_bytes("VmHWM:") - before;
    if (!mono) {
      state.SkipWithError(mono.error().message.c_str());
      return;
    }
    g_added = std::max(g_added, added);
    g_result = mono->size() * sizeof(float);
    benchmark::DoNotOptimize(mono->data());
  }
}

void copy(benchmark::State& state) {
  for (auto _ : state) {
    Bytes dst(*g_wav);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(copy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bytes wav = wide_wav();
  g_wav = &wav;
  kestrom::bench::TimingReporter reporter({"decode", "copy"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double d = reporter.time("decode"), c = reporter.time("copy");
  std::printf("input %.1f MB; decode %.1f ms, copy %.1f ms; peak memory added by the decode %.1f MB, result %.1f MB\n",
              static_cast<double>(wav.size()) / 1048576.0, d, c, static_cast<double>(g_added) / 1048576.0,
              static_cast<double>(g_result) / 1048576.0);
  std::printf("studio_decode: %.2f (peak memory added by decoding 30 s of 8-channel 192 kHz / the 24 kHz mono result)\n",
              g_result > 0 ? static_cast<double>(g_added) / static_cast<double>(g_result) : 0.0);
  return 0;
}
