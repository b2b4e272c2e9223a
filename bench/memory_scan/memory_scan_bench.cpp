// Heap scan for a class's table pointer over 1 GiB of the stand-in game's heap, against a
// bare process_vm_readv of the same bytes. Last line: "memory_scan: <ratio> (...)".
#include <benchmark/benchmark.h>
#include <sys/uio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fake_game/layout.h"
#include "memory_reader/process.h"
#include "memory_reader/scan.h"
#include "platform/child_process.h"

namespace {

using namespace kestrom;
constexpr std::uint64_t kBulkBase = 0x0000000800000000ULL;
constexpr std::uint64_t kBulkSize = 1ULL << 30;

struct Game {
  std::unique_ptr<platform::ChildProcess> child;
  std::unique_ptr<platform::ProcessMemory> handle;
  fake_game::Layout layout = fake_game::layout_for(8);
};
Game* g_game = nullptr;

void bare_read(benchmark::State& state) {
  std::vector<std::uint8_t> buf(memreader::kAllocationChunk);
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (std::uint64_t pos = kBulkBase; pos < kBulkBase + kBulkSize; pos += buf.size()) {
      iovec local{buf.data(), buf.size()};
      iovec remote{reinterpret_cast<void*>(pos), buf.size()};
      total += static_cast<std::uint64_t>(
          process_vm_readv(static_cast<pid_t>(g_game->handle->pid()), &local, 1, &remote, 1, 0));
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkSize));
}

void vtable_scan(benchmark::State& state) {
  memreader::ObjectScanOptions opts;
  opts.lowest = kBulkBase;
  opts.upper_limit = kBulkBase + kBulkSize;
  opts.max_region_size = 2 * kBulkSize;
  opts.max_results = 1 << 20;
  std::vector<std::uint8_t> scratch(memreader::kAllocationChunk);
  const std::uint64_t vt = g_game->layout.vtable(fake_game::Cls::TankPanelRandom);
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = memreader::find_objects_with_vtable(*g_game->handle, vt, memreader::TargetBitness::Bits64, opts, scratch).size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["objects"] = static_cast<double>(hits);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkSize));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      double seconds = r.GetAdjustedRealTime();
      if (r.benchmark_name().find("bare_read") != std::string::npos) bare_ = seconds;
      if (r.benchmark_name().find("vtable_scan") != std::string::npos) scan_ = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ratio() const { return scan_ > 0 ? bare_ / scan_ : 0; }

 private:
  double bare_ = 0, scan_ = 0;
};

}  // namespace

BENCHMARK(bare_read)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(vtable_scan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto exe = std::filesystem::canonical("/proc/self/exe").parent_path() / "fake_game";
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  opts.pipe_stdin = true;
  auto child = platform::spawn_child(exe, {"--bulk-mib", std::to_string(kBulkSize >> 20)}, opts);
  if (!child) {
    std::fprintf(stderr, "cannot start %s: %s\n", exe.c_str(), child.error().message.c_str());
    return 1;
  }
  Game game;
  game.child = std::move(*child);
  auto line = game.child->read_stdout_line(std::chrono::seconds(60));
  if (!line || !line->starts_with("READY ")) {
    std::fprintf(stderr, "the stand-in game did not start\n");
    return 1;
  }
  auto opened = platform::open_process(game.child->pid(), platform::kProcessVmRead | platform::kProcessQueryInformation);
  if (!opened) return 1;
  game.handle = std::move(*opened);
  g_game = &game;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  game.child->write_stdin("Q\n");
  game.child->wait(std::chrono::seconds(10));
  std::printf("memory_scan: %.3f (vtable scan throughput / process_vm_readv throughput)\n", reporter.ratio());
  return 0;
}
