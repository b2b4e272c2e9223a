// The full roster scan of a stand-in game with 512 MiB of heap in front of its 7 v 7
// battle, against a bare process_vm_readv of the same regions; the refresh of the known
// battle beside it. Last line: "roster_pass: <ratio> (...)".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "memory_reader/process.h"
#include "memory_reader/battle/roster.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/scan.h"
#include "platform/process/child_process.h"
#include "support/fake_game_process.h"
#include "support/timing_reporter.h"

namespace {

using namespace kestrom;
// Runs a child game process and times two ways of reading its memory, plus a cheaper pass that
// reuses a roster already found. main fills one Game with the child, its handle, the scratch
// buffer and the region list, then publishes it through g_game, which the benchmark functions
// read. They depend on that order and on the child staying alive until the last run ends.
constexpr std::uint64_t kBulkMiB = 512;

struct Game {
  std::unique_ptr<platform::ChildProcess> child;
  ears::ScanSession scan;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;  // what the roster scan reads
};
Game* g_game = nullptr;

// The committed private read-write regions of at most 512 MiB: the roster scan's bytes.
std::vector<std::pair<std::uint64_t, std::uint64_t>> scanned_regions(const platform::ProcessMemory& h) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  std::uint64_t a = 0x10000;
  while (a < memreader::kScanLimit64) {
    auto r = h.query(a);
    // A region that does not end past the current address would keep the walk in place forever, so
    // it ends the walk just as a failed query does.
    if (!r || r->base + r->size <= a) break;
    // The mask compares just two protection bits and ignores the rest. The size limit is
    // inclusive, so a region of exactly 512 MiB still counts.
    if (r->state == platform::kMemCommit && r->type == platform::kMemPrivate &&
        (r->protect & 0x104) == platform::kPageReadWrite && r->size <= 0x20000000ULL)
      out.emplace_back(r->base, r->size);
    a = r->base + r->size;
  }
  return out;
}

void bare_read(benchmark::State& state) {
  // Allocated once, outside the timed loop, so that only the reading is measured.
  std::vector<std::uint8_t> buf(ears::kScratchSize);
  for (auto _ : state) {
    std::uint64_t total = bench::bare_read(g_game->scan.pid, g_game->regions, buf);
    benchmark::DoNotOptimize(total);
  }
}

void full_scan_pass(benchmark::State& state) {
  std::size_t players = 0;
  for (auto _ : state) {
    ears::clear_session();  // nothing known: the whole space is scanned
    g_game->scan.regions.forget();
    auto roster = ears::scan_battle(g_game->scan, {});
    // Overwritten in each iteration, so the counter and the check against 14 (7 allies + 7
    // enemies) judge the last scan; no roster counts as 0.
    players = roster ? roster->allies.size() + roster->enemies.size() : 0;
    benchmark::DoNotOptimize(players);
  }
  state.counters["players"] = static_cast<double>(players);
  if (players != 14) state.SkipWithError("the roster was not found");
}

void refresh_pass(benchmark::State& state) {
  // The one full scan happens before the timed loop and leaves the known battle that open_session
  // picks up.
  ears::clear_session();
  if (!ears::scan_battle(g_game->scan, {})) {
    state.SkipWithError("no roster to refresh");
    return;
  }
  auto session = ears::open_session(g_game->scan.pid);
  for (auto _ : state) {
    auto records = ears::refresh(session);
    benchmark::DoNotOptimize(records);
  }
  state.counters["players"] = static_cast<double>(session.records.size());
}

}  // namespace

// Seven repetitions reported as aggregates make TimingReporter keep the median; refresh_pass has
// no repetitions and keeps its single time.
BENCHMARK(bare_read)->Unit(benchmark::kMillisecond)->MinTime(0.25)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(full_scan_pass)->Unit(benchmark::kMillisecond)->MinTime(0.25)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(refresh_pass)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  std::vector<char*> args = bench::interleaved_arguments(argc, argv);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Game game;
  game.child = bench::start_fake_game({"--bulk-mib", std::to_string(kBulkMiB), "--battle-high"});
  if (!game.child) return 1;
  game.scan.pid = game.child->pid();
  game.scan.handle = memreader::open_game_process(game.scan.pid, platform::kProcessVmRead | platform::kProcessQueryInformation);
  if (!game.scan.handle) return 1;
  game.scan.scratch.assign(ears::kScratchSize, 0);
  // Listed once before timing, so each bare read covers the same addresses.
  game.regions = scanned_regions(*game.scan.handle);
  g_game = &game;

  bench::TimingReporter reporter({"bare_read", "full_scan_pass", "refresh_pass"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::stop_fake_game(*game.child);
  const double bare = reporter.time("bare_read"), scan = reporter.time("full_scan_pass");
  std::printf("refresh pass of the known battle: %.3f ms (reads the 14 panels only)\n", reporter.time("refresh_pass"));
  // A scan of 60 ms over a bare read of 50 ms prints 1.200; a missing baseline prints 0.
  std::printf("roster_pass: %.3f (full-scan pass / bare read of the same bytes)\n", bare > 0 ? scan / bare : 0);
  return 0;
}
