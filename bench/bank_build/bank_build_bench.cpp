// The studio's bank build with clips for all 36 crew-voice events, against copying the same
// bytes: a synthetic stock bank of a crew bank's size (36 events x 4 variants of about 40 KB
// of media, about 6 MB), each event with one 1.5-second clip.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "soundpack_studio/bank/bank_builder.h"
#include "soundpack_studio/events.h"
#include "soundpacks/dvpl.h"
#include "support/timing_reporter.h"

namespace {

using namespace kestrom;
using namespace kestrom::studio;
using Bytes = std::vector<std::uint8_t>;

// Appends v low byte first, whatever the host's byte order: 134 becomes the bytes 86 00 00 00.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Built once in main before a benchmark runs; the timed loops only read it, so both work on the
// same bytes.
struct Fixture {
  Bytes stock;
  EventMediaMap media;
  StudioProject project;
  Fixture() {
    Bytes didx, data, hirc_body;
    std::uint32_t id = 1000, objects = 0;
    for (const auto& e : voice_events()) {
      // The id runs on across events instead of starting again: the first event holds 1000 to
      // 1003, the second 1004 to 1007, so no two variants share one.
      for (int v = 0; v < 4; ++v, ++id) {
        while (data.size() % 16) data.push_back(0);
        // Sizes cycle between 38 000 and 44 000 bytes: id 1000 leaves 6 and gives 44 000, id 1001
        // leaves 0 and gives 38 000.
        const std::uint32_t size = 38'000 + (id % 7) * 1000;
        put32(didx, id);
        // The offset counts from the start of the data body and must be taken after the padding
        // and before the media is appended.
        put32(didx, static_cast<std::uint32_t>(data.size()));
        put32(didx, size);
        for (std::uint32_t i = 0; i < size; ++i) data.push_back(static_cast<std::uint8_t>(id + i * 13));
        media[std::string(e.id)].push_back({"v" + std::to_string(v) + ".wem", id});
        Bytes s;
        put32(s, 0x7000000 + id);
        put32(s, 0x00040001);
        s.push_back(0);
        put32(s, id);
        put32(s, size);
        s.resize(s.size() + 40, 0);
        hirc_body.push_back(2);
        // The length covers the body alone, 57 bytes here (17 of fields and 40 of zeros), not the
        // type byte or the length itself.
        put32(hirc_body, static_cast<std::uint32_t>(s.size()));
        hirc_body.insert(hirc_body.end(), s.begin(), s.end());
        ++objects;
      }
      StudioClip c;
      c.meta.id = std::string(e.id);
      c.meta.wav_file = c.meta.id + ".wav";
      c.samples.resize(36'000);
      // The inner loop has already moved id on, so the first event's tone uses 1004: 1004 % 50 =
      // 4, a step of 0.054 radians per sample.
      for (std::size_t i = 0; i < c.samples.size(); ++i)
        c.samples[i] = 0.4f * static_cast<float>(std::sin(static_cast<double>(i) * (0.05 + 0.001 * (id % 50))));
      project.events[c.meta.id] = {c};
    }
    Bytes bank;
    // Tag, body length, body; tag + 4 leaves out the string's terminator.
    auto chunk = [&](const char* tag, const Bytes& body) {
      bank.insert(bank.end(), tag, tag + 4);
      put32(bank, static_cast<std::uint32_t>(body.size()));
      bank.insert(bank.end(), body.begin(), body.end());
    };
    Bytes bkhd;
    put32(bkhd, 134);
    put32(bkhd, 0x1234ABCD);
    put32(bkhd, 0);
    put32(bkhd, 0);
    Bytes hirc;
    // The object count comes first in the body but is known only after the loop, which is why the
    // objects are gathered apart.
    put32(hirc, objects);
    hirc.insert(hirc.end(), hirc_body.begin(), hirc_body.end());
    chunk("BKHD", bkhd);
    chunk("DIDX", didx);
    chunk("DATA", data);
    chunk("HIRC", hirc);
    stock = soundpacks::dvpl_wrap_stored(bank);
  }
};

// Benchmark functions receive nothing but the state, so main hands them the fixture here before
// the run.
Fixture* g_fixture = nullptr;
std::size_t g_out_size = 0;

void build(benchmark::State& state) {
  for (auto _ : state) {
    auto out = studio_build_bank_from(g_fixture->stock, g_fixture->media, g_fixture->project, UiLanguage::english);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      return;
    }
    // Keeps the last build's size for main's summary; it stays 0 if no build succeeds.
    g_out_size = out->size();
    benchmark::DoNotOptimize(out->data());
  }
}

void copy(benchmark::State& state) {
  const Bytes& src = g_fixture->stock;
  for (auto _ : state) {
    // The allocation is timed along with the copy. ClobberMemory makes the compiler treat the
    // copied bytes as read, so the copy can't be dropped.
    Bytes dst(src);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(build)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(copy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture fixture;
  g_fixture = &fixture;
  kestrom::bench::TimingReporter reporter({"build", "copy"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double b = reporter.time("build"), c = reporter.time("copy");
  std::printf("stock bank %.1f MB, built bank %.1f MB\n", static_cast<double>(fixture.stock.size()) / 1048576.0,
              static_cast<double>(g_out_size) / 1048576.0);
  std::printf("bank_build: %.1f (bank build with 36 clips / copying the stock bank's bytes)\n", c > 0 ? b / c : 0);
  return 0;
}
