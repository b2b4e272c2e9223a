// Waiting for a battle in the garage: the program's battle-session loop, with the system's
// reader, against a stand-in game with 1 GiB of heap (16 regions of noise that holds a panel
// class's table every 64 KiB) and no battle. Measures the process's CPU share over 10 s once
// the first full pass is done (baseline: a thread that spins, one whole core), and the time
// from the stand-in entering a battle to the loop's reader handing over its 14-player roster
// (worst of three battles, each entered from the garage). Last line:
// "garage_idle_bench: <ratio> (...)".
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "app/battle/battle_task.h"
#include "app/overlay/null_overlay.h"
#include "common/game_profile.h"
#include "common/locked.h"
#include "memory_reader/process.h"
#include "runtime/runtime.h"
#include "settings/config_store.h"
#include "support/fake_game_process.h"
#include "support/timing_reporter.h"

namespace {

using namespace std::chrono_literals;
using namespace kestrom;
using Steady = std::chrono::steady_clock;

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The system's reader with the stand-in taken as found and in front; notes each pass.
class GarageReader final : public app::SystemBattleReader {
 public:
  explicit GarageReader(std::uint32_t pid)
      : app::SystemBattleReader(app::known_game_window_search(pid), [] { return true; }) {}
  memreader::ScanPassResult scan_pass(memreader::ScanPassRequest request) override {
    memreader::ScanPassResult r = app::SystemBattleReader::scan_pass(std::move(request));
    passes.fetch_add(1);
    if (r.roster && r.roster->allies.size() + r.roster->enemies.size() == 14) {
      std::lock_guard lock(mutex);
      if (!found_at) found_at = Steady::now();
    }
    return r;
  }

  std::atomic<std::uint64_t> passes{0};
  std::mutex mutex;
  std::optional<Steady::time_point> found_at;
};

struct Garage {
  std::filesystem::path dir;
  std::unique_ptr<platform::ChildProcess> game;
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<GarageReader> reader;
  app::SavedBattle saved = app::make_saved_battle();
  std::string error;
  double worst_detection = 0;
};

// The stand-in under a name of its own, so that no other stand-in on the machine is taken
// for the game.
bool start_game(Garage& g) {
  std::mt19937 rng(std::random_device{}());
  const std::string name = "gidle" + std::to_string(rng() % 100000000);
  g.dir = std::filesystem::temp_directory_path() / ("kestrom-" + name);
  std::filesystem::create_directories(g.dir);
  const auto source = std::filesystem::canonical("/proc/self/exe").parent_path() / "fake_game";
  std::filesystem::copy_file(source, g.dir / name);
  GameProfile profile = GameProfile::defaults();
  profile.executable_names = {name};
  set_game_profile_for_test(profile);
  memreader::reset_all_caches();
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  opts.pipe_stdin = true;
  auto child = platform::spawn_child(g.dir / name, {"--bulk-mib", "1024", "--bulk-split", "16"}, opts);
  if (!child) return false;
  auto line = (*child)->read_stdout_line(60s);
  if (!line || !line->starts_with("READY ")) return false;
  g.game = std::move(*child);
  return true;
}

bool command(Garage& g, const char* line) {
  g.game->write_stdin(std::string(line) + "\n");
  return g.game->read_stdout_line(20s) == std::optional<std::string>("OK");
}

void start_loop(Garage& g) {
  auto made = runtime::Runtime::create();
  if (!made) {
    g.error = "the runtime cannot start";
    return;
  }
  g.runtime = std::move(*made);
  g.reader = std::make_shared<GarageReader>(g.game->pid());
  auto overlay = std::make_shared<app::NullOverlay>();
  app::BattleTaskContext ctx;
  ctx.runtime = g.runtime->handle();
  ctx.overlay = overlay;
  ctx.reader = g.reader;
  ctx.inputs = [] { return app::CycleInputs{false, true}; };
  // No statistics service: every lookup answers at once with nothing.
  ctx.fetch_stats = [](app::job::FetchStats) -> asio::awaitable<wg_api::StatsLookup> { co_return wg_api::StatsLookup{}; };
  ctx.ports.overlay = overlay.get();
  ctx.ports.reader = g.reader.get();
  ctx.ports.gui = [](gui::GuiEvent) {};
  ctx.ports.saved = g.saved;
  ctx.ports.saved_key = app::make_saved_battle_key();
  ctx.ports.active_flag = app::make_battle_active_flag();
  ctx.ports.actions = std::make_shared<app::ActionChannel>(app::kActionChannelCapacity);
  ctx.ports.settings = settings::make_shared_settings(settings::AppConfig::defaults());
  g.runtime->handle().spawn([ctx]() mutable { return app::battle_session_task(std::move(ctx)); });
}

template <class Pred>
bool wait_for(Pred pred, std::chrono::seconds limit) {
  const auto until = Steady::now() + limit;
  while (!pred()) {
    if (Steady::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Garage& garage() {
  static Garage g = [] {
    Garage made;
    if (!start_game(made)) {
      made.error = "the stand-in game did not start";
      return made;
    }
    start_loop(made);
    // The first passes read the whole heap; the garage is measured after them.
    if (made.error.empty() && !wait_for([&] { return made.reader->passes.load() >= 3; }, 120s))
      made.error = "the loop ran no full-scan pass";
    return made;
  }();
  return g;
}

void busy_core(benchmark::State& state) {
  for (auto _ : state) {
    double spent = 0;
    std::thread spinner([&] {
      const double before = thread_cpu_seconds();
      const auto end = Steady::now() + 1s;
      volatile std::uint64_t x = 0;
      while (Steady::now() < end) x = x + 1;
      spent = thread_cpu_seconds() - before;
    });
    spinner.join();
    state.SetIterationTime(spent);
  }
}

// One iteration: the process's CPU seconds during 10 wall seconds of waiting.
void garage_idle(benchmark::State& state) {
  Garage& g = garage();
  if (!g.error.empty()) {
    state.SkipWithError(g.error.c_str());
    return;
  }
  std::uint64_t passes = 0;
  for (auto _ : state) {
    const std::uint64_t first = g.reader->passes.load();
    const double before = process_cpu_seconds();
    std::this_thread::sleep_for(10s);
    state.SetIterationTime((process_cpu_seconds() - before) / 10.0);
    passes = g.reader->passes.load() - first;
  }
  state.counters["passes_per_10s"] = static_cast<double>(passes);
}

// One iteration: a battle entered, found and left again.
void battle_detection(benchmark::State& state) {
  Garage& g = garage();
  if (!g.error.empty()) {
    state.SkipWithError(g.error.c_str());
    return;
  }
  for (auto _ : state) {
    {
      std::lock_guard lock(g.reader->mutex);
      g.reader->found_at.reset();
    }
    if (!command(g, "B")) {
      state.SkipWithError("the stand-in did not enter a battle");
      return;
    }
    const auto entered = Steady::now();
    const bool found = wait_for(
        [&] {
          std::lock_guard lock(g.reader->mutex);
          return g.reader->found_at.has_value();
        },
        30s);
    if (!found) {
      state.SkipWithError("the battle was not found");
      return;
    }
    double seconds = 0;
    {
      std::lock_guard lock(g.reader->mutex);
      seconds = std::chrono::duration<double>(*g.reader->found_at - entered).count();
    }
    state.SetIterationTime(seconds);
    g.worst_detection = std::max(g.worst_detection, seconds);
    // Back to the garage: the battle's region goes and the loop ends the battle.
    const bool shown = wait_for([&] { return g.saved->copy().has_value(); }, 30s);
    if (!command(g, "E") || !shown ||
        !wait_for([&] { return !g.saved->copy().has_value(); }, 30s)) {
      state.SkipWithError("the battle did not end");
      return;
    }
    const std::uint64_t passes = g.reader->passes.load();
    wait_for([&] { return g.reader->passes.load() >= passes + 3; }, 60s);  // settled in the garage again
  }
}

}  // namespace

BENCHMARK(busy_core)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(garage_idle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(battle_detection)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TimingReporter reporter({"busy_core", "garage_idle", "battle_detection"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Garage& g = garage();
  if (g.runtime) g.runtime->shutdown();
  if (g.game) bench::stop_fake_game(*g.game);
  std::error_code ec;
  if (!g.dir.empty()) std::filesystem::remove_all(g.dir, ec);
  const double core = reporter.time("busy_core"), idle = reporter.time("garage_idle");
  if (core <= 0 || !g.error.empty()) {
    std::fprintf(stderr, "garage_idle_bench: %s\n", g.error.empty() ? "no baseline" : g.error.c_str());
    return 1;
  }
  std::printf("garage_idle detection: %.3f s (stand-in entering a battle to the roster accepted, worst of 3)\n",
              g.worst_detection);
  std::printf("garage_idle_bench: %.4f (battle loop CPU while waiting in the garage / one core)\n", idle / core);
  return 0;
}
