// CPU time of the overlay thread per second of wall time on a private X server: with a battle
// shown and nothing changing, and with the preview battle's countdown animating. The baseline
// is a thread that spins for the same second (one whole core).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/game_profile.h"
#include "overlay/overlay_start.h"
#include "platform/process/child_process.h"
#include "settings/config_store.h"
#include "support/timing_reporter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using namespace kestrom;

// Run time of one thread of this process in nanoseconds (the scheduler's own account).
std::uint64_t thread_cpu_ns(long tid) {
  // The first field of schedstat is the time spent on the CPU. If the thread is gone the file
  // can't be opened and the result is 0.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  std::uint64_t ns = 0;
  in >> ns;
  return ns;
}

// Returns the id of the first thread whose name matches, or 0 if there is none. Linux keeps at
// most 15 characters of a thread's name, so a longer name would never match.
long find_thread(const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm == name) return std::stol(e.path().filename().string());
  }
  return 0;
}

// The display connection is kept for the whole run because the server destroys a client's windows
// when its connection closes.
struct Scene {
  std::unique_ptr<platform::ChildProcess> server;
  Display* game_display = nullptr;
  settings::SharedSettings settings;
  std::shared_ptr<overlay::OverlayOwner> owner;
  long overlay_tid = 0;
  std::string error;
};

// Set up on the first call and shared from then on. A failure is left in error with the later
// members unset, so callers must look at error before they use owner.
Scene& scene() {
  static Scene s = [] {
    Scene sc;
    // Tries display 68, then 69 if the first doesn't come up, for instance because another server
    // holds that number.
    for (int n = 68; n <= 69 && !sc.server; ++n) {
      platform::ChildOptions o;
      // With "-displayfd 1" the server writes its display number to standard output once it
      // accepts connections, so the captured line tells both that it is ready and which display it
      // has.
      o.capture_stdout = true;
      auto child = platform::spawn_child("/usr/bin/Xvfb", {":" + std::to_string(n), "-displayfd", "1", "-screen", "0",
                                                           "1280x800x24", "-nolisten", "tcp"},
                                         o);
      // The program itself could not be started, so another display number would not help.
      if (!child) break;
      auto line = (*child)->read_stdout_line(5000ms);
      if (line && *line == std::to_string(n)) {
        sc.server = std::move(*child);
        // Must come before XOpenDisplay(nullptr), which takes the display's name from this
        // variable.
        setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
      }
    }
    if (!sc.server) {
      sc.error = "no X server";
      return sc;
    }
    // The stand-in game window belongs to this process.
    Display* d = XOpenDisplay(nullptr);
    sc.game_display = d;
    // The window lies wholly on the 1280 x 800 screen: its right edge is at 60 + 1152 = 1212 and
    // its bottom edge at 40 + 700 = 740.
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 60, 40, 1152, 700, 0, 0, 0x285aa0);
    XStoreName(d, w, game_profile().window_titles.front().c_str());
    // Xlib takes format 32 property data as an array of longs, even where a long has 64 bits,
    // hence this type and not a 32-bit one.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, w);
    // Waits until the server has handled the requests above, so the window exists with its title
    // and process id before the overlay starts.
    XSync(d, False);
    sc.settings = settings::make_shared_settings(settings::AppConfig::defaults());
    const auto own = static_cast<std::uint32_t>(getpid());
    auto owner = overlay::overlay_start(sc.settings, [own] { return std::vector<std::uint32_t>{own}; }, nullptr);
    if (!owner) {
      sc.error = owner.error().message;
      return sc;
    }
    sc.owner = *owner;
    sc.overlay_tid = find_thread("overlay-win32");
    // Without this check a missing thread would read as 0 ns each time and pass for a perfectly
    // idle overlay.
    if (sc.overlay_tid == 0) sc.error = "no overlay thread";
    return sc;
  }();
  return s;
}

// One iteration: the overlay thread's CPU seconds during one wall second.
void measure_overlay(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    const std::uint64_t before = thread_cpu_ns(s.overlay_tid);
    std::this_thread::sleep_for(1s);
    // Nanoseconds to seconds: 2 500 000 ns of CPU in the interval is recorded as 0.0025 s.
    state.SetIterationTime(static_cast<double>(thread_cpu_ns(s.overlay_tid) - before) / 1e9);
  }
}

void busy_core(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<long> tid{0};
    std::uint64_t spent = 0;
    // The thread reads its own account from inside, since its entry under /proc goes away when it
    // ends. The join below makes spent safe to read.
    std::thread spinner([&] {
      tid = static_cast<long>(gettid());
      const std::uint64_t before = thread_cpu_ns(tid);
      const auto end = std::chrono::steady_clock::now() + 1s;
      // Volatile keeps the compiler from removing the additions.
      volatile std::uint64_t x = 0;
      while (std::chrono::steady_clock::now() < end) x = x + 1;
      spent = thread_cpu_ns(tid) - before;
    });
    spinner.join();
    state.SetIterationTime(static_cast<double>(spent) / 1e9);
  }
}

void idle_battle(benchmark::State& state) {
  Scene& s = scene();
  // On an error owner may be null, so this test must come before the handle is taken.
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  overlay::OverlayHandle h = s.owner->handle();
  h.set_preview_mode(false);
  overlay::PreviewBattle b = overlay::preview_battle();  // its rosters, without the spotted ally
  h.begin_battle(b.allies, b.enemies, b.stats);
  h.set_roster_active(true);
  std::this_thread::sleep_for(500ms);  // first passes done
  measure_overlay(state);
  // Shows whether a window was really up; a low CPU figure means little if the overlay had nothing
  // on screen.
  state.counters["windows_shown"] = h.signals()->any_window_shown.load();
}

void animating_preview(benchmark::State& state) {
  Scene& s = scene();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  overlay::OverlayHandle h = s.owner->handle();
  // Ends the roster that idle_battle may have left active, so that the preview is what gets
  // measured.
  h.set_roster_active(false);
  // The preview's spotted ally keeps the sixth-sense countdown (and the render tick) running.
  h.set_preview_mode(true);
  // Keeps the work of switching over out of the first measured second.
  std::this_thread::sleep_for(500ms);
  measure_overlay(state);
  state.counters["windows_shown"] = h.signals()->any_window_shown.load();
}

}  // namespace

// The iteration counts are fixed because each one takes a second of wall time while the recorded
// time can be close to zero; left to choose, the library would ask for a huge number.
BENCHMARK(busy_core)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(idle_battle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(animating_preview)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestrom::bench::TimingReporter reporter({"busy_core", "idle_battle", "animating_preview"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double core = reporter.time("busy_core");
  const double idle = reporter.time("idle_battle");
  const double animating = reporter.time("animating_preview");
  // Stop the overlay (and its X connection) before the server goes.
  scene().owner.reset();
  if (scene().game_display) XCloseDisplay(scene().game_display);
  if (scene().server) scene().server->kill();
  // Tested only after the clean-up, so that the server is killed on a failed run too.
  if (core <= 0 || !scene().error.empty()) return 1;
  std::printf("overlay_idle animating preview: %.5f (animating preview overlay thread CPU / one core)\n",
              animating / core);
  // Both times are CPU per wall second, so the quotient is a share of one core: 5 ms against 1000
  // ms prints 0.00500.
  std::printf("overlay_idle: %.5f (idle battle overlay thread CPU / one core)\n", idle / core);
  return 0;
}
