// The full roster scan of a stand-in game with 512 MiB of heap in front of its 7 v 7
// battle, against a bare process_vm_readv of the same regions; the refresh of the known
// battle beside it. Last line: "roster_pass: <ratio> (...)".
#include <benchmark/benchmark.h>
#include <sys/uio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "memory_reader/process.h"
#include "memory_reader/roster.h"
#include "memory_reader/roster_cache.h"
#include "memory_reader/scan.h"
#include "platform/child_process.h"

namespace {

using namespace kestrom;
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
    if (!r || r->base + r->size <= a) break;
    if (r->state == platform::kMemCommit && r->type == platform::kMemPrivate &&
        (r->protect & 0x104) == platform::kPageReadWrite && r->size <= 0x20000000ULL)
      out.emplace_back(r->base, r->size);
    a = r->base + r->size;
  }
  return out;
}

void bare_read(benchmark::State& state) {
  std::vector<std::uint8_t> buf(ears::kScratchSize);
  const auto pid = static_cast<pid_t>(g_game->scan.pid);
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (auto [base, size] : g_game->regions) {
      for (std::uint64_t pos = base; pos < base + size; pos += buf.size()) {
        std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), base + size - pos));
        iovec local{buf.data(), len};
        iovec remote{reinterpret_cast<void*>(pos), len};
        total += static_cast<std::uint64_t>(process_vm_readv(pid, &local, 1, &remote, 1, 0));
      }
    }
    benchmark::DoNotOptimize(total);
  }
}

void full_scan_pass(benchmark::State& state) {
  std::size_t players = 0;
  for (auto _ : state) {
    ears::clear_session();  // nothing known: the whole space is scanned
    auto roster = ears::scan_battle(g_game->scan, {});
    players = roster ? roster->allies.size() + roster->enemies.size() : 0;
    benchmark::DoNotOptimize(players);
  }
  state.counters["players"] = static_cast<double>(players);
  if (players != 14) state.SkipWithError("the roster was not found");
}

void refresh_pass(benchmark::State& state) {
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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      double seconds = r.GetAdjustedRealTime();
      if (r.benchmark_name().find("bare_read") != std::string::npos) bare_ = seconds;
      if (r.benchmark_name().find("full_scan_pass") != std::string::npos) scan_ = seconds;
      if (r.benchmark_name().find("refresh_pass") != std::string::npos) refresh_ = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ratio() const { return bare_ > 0 ? scan_ / bare_ : 0; }
  double refresh_ms() const { return refresh_; }

 private:
  double bare_ = 0, scan_ = 0, refresh_ = 0;
};

}  // namespace

BENCHMARK(bare_read)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(full_scan_pass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(refresh_pass)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto exe = std::filesystem::canonical("/proc/self/exe").parent_path() / "fake_game";
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  opts.pipe_stdin = true;
  auto child = platform::spawn_child(exe, {"--bulk-mib", std::to_string(kBulkMiB), "--battle-high"}, opts);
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
  game.scan.pid = game.child->pid();
  game.scan.handle = memreader::open_game_process(game.scan.pid, platform::kProcessVmRead | platform::kProcessQueryInformation);
  if (!game.scan.handle) return 1;
  game.scan.scratch.assign(ears::kScratchSize, 0);
  game.regions = scanned_regions(*game.scan.handle);
  g_game = &game;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  game.child->write_stdin("Q\n");
  game.child->wait(std::chrono::seconds(10));
  std::printf("refresh pass of the known battle: %.3f ms (reads the 14 panels only)\n", reporter.refresh_ms());
  std::printf("roster_pass: %.3f (full-scan pass / bare read of the same bytes)\n", reporter.ratio());
  return 0;
}
