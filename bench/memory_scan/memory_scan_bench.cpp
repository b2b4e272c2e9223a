// Heap scan for a class's table pointer over 1 GiB of the stand-in game's heap, against a
// bare process_vm_readv of the same bytes by as many reader threads as the scan reads with,
// so that the ratio is the scan's own cost. Last line: "memory_scan: <ratio> (...)".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/fake_game/layout.h"
#include "memory_reader/process.h"
#include "memory_reader/scan.h"
#include "platform/process/child_process.h"
#include "support/fake_game_process.h"
#include "support/timing_reporter.h"

namespace {

using namespace kestrom;
// Both benchmarks cover the same range, 0x800000000 up to but not including 0x840000000; a change
// to one of them alone would spoil the ratio.
constexpr std::uint64_t kBulkBase = 0x0000000800000000ULL;
constexpr std::uint64_t kBulkSize = 1ULL << 30;

// Members are destroyed in reverse order, so the memory handle goes before the child process it
// was opened on.
struct Game {
  std::unique_ptr<platform::ChildProcess> child;
  std::unique_ptr<platform::ProcessMemory> handle;
  fake_game::Layout layout = fake_game::layout_for(8);
};
Game* g_game = nullptr;

void bare_read(benchmark::State& state) {
  const std::pair<std::uint64_t, std::uint64_t> bulk[] = {{kBulkBase, kBulkSize}};
  // The scan's scratch split among its readers, as the scan splits it.
  constexpr std::size_t kChunk = memreader::kAllocationChunk / memreader::kScanReaders;
  for (auto _ : state) {
    std::uint64_t total = bench::bare_read_threads(g_game->handle->pid(), bulk, memreader::kScanReaders, kChunk);
    benchmark::DoNotOptimize(total);
  }
  state.counters["threads"] = static_cast<double>(memreader::kScanReaders);
  // Counts the bytes over all iterations, from which the library reports a rate beside the time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkSize));
}

void vtable_scan(benchmark::State& state) {
  memreader::ObjectScanOptions opts;
  opts.lowest = kBulkBase;
  opts.upper_limit = kBulkBase + kBulkSize;
  opts.max_region_size = 2 * kBulkSize;
  // 1 048 576 results: the scan would need a hit in every 1024 bytes of the gibibyte to reach this
  // cap and end early.
  opts.max_results = 1 << 20;
  // Allocated once outside the loop, so that the scan's time doesn't include getting and zeroing
  // the buffer.
  std::vector<std::uint8_t> scratch(memreader::kAllocationChunk);
  const std::uint64_t vt = g_game->layout.vtable(fake_game::Cls::TankPanelRandom);
  // Declared outside the loop so that the last iteration's count is still there for the "objects"
  // counter.
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = memreader::find_objects_with_vtable(*g_game->handle, vt, memreader::TargetBitness::Bits64, opts, scratch).size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["objects"] = static_cast<double>(hits);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkSize));
}

}  // namespace

// Seven repetitions of at least a quarter second each, with only their aggregates reported.
BENCHMARK(bare_read)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.25)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(vtable_scan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.25)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  std::vector<char*> args = bench::interleaved_arguments(argc, argv);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Game game;
  game.child = bench::start_fake_game({"--bulk-mib", std::to_string(kBulkSize >> 20)});
  if (!game.child) return 1;
  auto opened = platform::open_process(game.child->pid(), platform::kProcessVmRead | platform::kProcessQueryInformation);
  if (!opened) return 1;
  game.handle = std::move(*opened);
  // Must be set before the run: both benchmarks dereference it without a check.
  g_game = &game;

  bench::TimingReporter reporter({"bare_read", "vtable_scan"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::stop_fake_game(*game.child);
  const double bare = reporter.time("bare_read"), scan = reporter.time("vtable_scan");
  // Both sides handle the same bytes, so the ratio of throughputs is the inverse ratio of times:
  // 100 ms bare against 125 ms for the scan prints 0.800. Without a scan time it prints 0.
  std::printf("memory_scan: %.3f (vtable scan throughput / process_vm_readv throughput, %zu reader threads each)\n",
              scan > 0 ? bare / scan : 0, memreader::kScanReaders);
  return 0;
}
