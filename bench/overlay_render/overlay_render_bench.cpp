// Side-list redraw cost for a 15 v 15 battle at 1920 x 1080: a full redraw (empty caches, every
// cell's text drawn) and an unchanged frame (cache hits), each against a plain fill of surfaces
// of the same sizes in the same run; and the classic table's full redraw and its redraw after a
// crosshair move (only the changed rows). Last line: "overlay_render: <ratio> (full redraw / fill)".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "overlay/text/box_text.h"
#include "overlay/views/classic_table.h"
#include "overlay/views/side_lists.h"
#include "support/timing_reporter.h"

namespace {

using namespace kestrom::overlay;
using namespace std::chrono_literals;

// The input that the benchmarks share, with the sizes of both lists as one real draw produced
// them.
struct Scene {
  RenderSnapshot snap;
  SideListSettings settings;
  EarsStyle style;
  std::unique_ptr<TextRasterizer> text;
  std::int32_t left_w = 0, left_h = 0, right_w = 0, right_h = 0;
};

// Built on the first call. Each benchmark calls it ahead of its loop, so the set-up and its trial
// draw are not timed.
Scene& scene() {
  static Scene s = [] {
    Scene sc;
    const char* tanks[] = {"MS-1", "A-20", "GB83_FV4005", "T-34", "PzIV", "T14", "A150_MBT_B"};
    for (int i = 0; i < 15; ++i) {
      for (int side = 0; side < 2; ++side) {
        RosterRow r;
        r.name = (side == 0 ? "ally_" : "enemy_") + std::to_string(i);
        r.vehicle_id = i;
        // The shift by side gives opposite rows different vehicles: row 0 has "MS-1" for the ally
        // and "A-20" for the enemy. The seven names repeat from row 7 on.
        r.vehicle_name = tanks[(i + side) % 7];
        // Rows 5 and 11 are dead on each side, so the lists mix both states.
        r.dead = i % 6 == 5 ? 1 : 0;
        // Rows 2, 7 and 12 get a key, 77 for allies and 78 for enemies; the others keep 0.
        r.stat_key = i % 5 == 2 ? 77 + side : 0;
        (side == 0 ? sc.snap.allies : sc.snap.enemies).push_back(r);
        // Keyed by name, and the two prefixes keep the sides apart, so all 30 players have an
        // entry of their own. Row 14 gets 64.2, 14 678 and 1654.
        sc.snap.player_stats[r.name] = PlayerStats{46.0 + i * 1.3, 1000u + i * 977u, 800u + i * 61u};
      }
    }
    sc.settings.show_clip_indicator = true;
    sc.text = make_system_text_rasterizer();
    // The system rasterizer may be unavailable; the fallback keeps text non-null, as the draws
    // below dereference it.
    if (!sc.text) sc.text = std::make_unique<BoxTextRasterizer>();
    ListFonts fonts;
    ensure_list_fonts(fonts, *sc.text, 9, 1080);
    sc.style.f0 = fonts.fonts[1];
    sc.style.f1 = fonts.fonts[3];
    sc.style.f2 = fonts.fonts[4];
    sc.style.w = 1920;
    sc.style.h = 1080;
    sc.style.bg = {8, 12, 18};
    sc.style.vehicle = {0, 229, 255};
    SideListCaches caches;
    // Drawn once just to learn the sizes that the fill baseline needs; the caches it filled are
    // dropped.
    const auto out = draw_ears_view(sc.snap, sc.settings, sc.style, Instant{}, caches, *sc.text, true, true);
    sc.left_w = out.left->width(), sc.left_h = out.left->height();
    sc.right_w = out.right->width(), sc.right_h = out.right->height();
    return sc;
  }();
  return s;
}

void fill_baseline(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    // Sized like the drawn lists and created inside the loop, so the baseline includes allocating
    // the buffers as well as filling them.
    PixelBuffer left(s.left_w, s.left_h), right(s.right_w, s.right_h);
    fill_rect(left.surface(), 0, 0, s.left_w, s.left_h, 0x8c120c08);
    fill_rect(right.surface(), 0, 0, s.right_w, s.right_h, 0x8c120c08);
    benchmark::DoNotOptimize(left.bytes.data());
    benchmark::DoNotOptimize(right.bytes.data());
  }
}

void full_redraw(benchmark::State& state) {
  Scene& s = scene();
  SideListCaches caches;
  for (auto _ : state) {
    // Emptying the cells before each draw forces all the text to be drawn again. Without it,
    // iterations after the first would hit the cache and measure an unchanged frame.
    caches.clear_cells();
    auto out = draw_ears_view(s.snap, s.settings, s.style, Instant{}, caches, *s.text, true, true);
    benchmark::DoNotOptimize(out.left->pixels.bytes.data());
  }
}

// Carries the count out to main. The library may call the function several times while it looks
// for an iteration count; the last call's value stands.
std::uint64_t g_unchanged_cells = 0;

void unchanged_frame(benchmark::State& state) {
  Scene& s = scene();
  SideListCaches caches;
  // Fills the caches untimed, so that the first timed frame already finds its cells.
  draw_ears_view(s.snap, s.settings, s.style, Instant{}, caches, *s.text, true, true);
  // Taken after the first draw, so the difference below counts only the cells inserted by the
  // timed frames; 0 means that they all came from the caches.
  const std::uint64_t before = caches.rows.inserts + caches.averages.inserts;
  for (auto _ : state) {
    // The same snapshot and the same fixed instant as in the first draw, so nothing differs that
    // could call for a new cell.
    auto out = draw_ears_view(s.snap, s.settings, s.style, Instant{}, caches, *s.text, true, true);
    benchmark::DoNotOptimize(out.left->pixels.bytes.data());
  }
  g_unchanged_cells = caches.rows.inserts + caches.averages.inserts - before;
  state.counters["cells_drawn"] = static_cast<double>(g_unchanged_cells);
}

ClassicStyle table_style(const Scene& s) {
  ClassicStyle st;
  ListFonts fonts;
  // The same size and screen height as for the side lists, so both views are measured at one text
  // scale.
  ensure_list_fonts(fonts, *s.text, 9, 1080);
  for (int i = 0; i < 5; ++i) st.fonts[i] = fonts.fonts[i];
  st.screen_w = 1920;
  st.screen_h = 1080;
  st.bg = {8, 12, 18};
  st.vehicle = {0, 229, 255};
  st.nick = {235, 235, 235};
  return st;
}

void table_full_redraw(benchmark::State& state) {
  Scene& s = scene();
  const ClassicStyle st = table_style(s);
  EmojiImageCache emoji;
  for (auto _ : state) {
    // No table cache is passed, unlike in table_crosshair_move, so rows can't be reused from the
    // frame before. The emoji cache does last across iterations.
    auto out = draw_classic_table(s.snap, {}, st, Instant{}, *s.text, emoji);
    benchmark::DoNotOptimize(out.pixels.bytes.data());
  }
}

double g_moved_rows = 0;

void table_crosshair_move(benchmark::State& state) {
  Scene& s = scene();
  const ClassicStyle st = table_style(s);
  EmojiImageCache emoji;
  ClassicTableCache cache;
  // A copy of its own, since the loop changes the target and the shared scene must stay as it is
  // for the other benchmarks.
  RenderSnapshot snap = s.snap;
  const std::string targets[] = {"enemy_1", "enemy_4"};
  std::size_t at = 0;
  (void)draw_classic_table(snap, {}, st, Instant{}, *s.text, emoji, &cache);
  // Leaves the rows of the untimed first draw out of the average.
  const std::uint64_t before = cache.row_draws;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    // The index flips between 1 and 0, so the target goes enemy_4, enemy_1, enemy_4 and so on; no
    // timed frame repeats the target of the one before.
    snap.crosshair_target = targets[at ^= 1];
    auto out = draw_classic_table(snap, {}, st, Instant{}, *s.text, emoji, &cache);
    benchmark::DoNotOptimize(out.pixels.bytes.data());
    ++frames;
  }
  // Rows drawn per frame: 2000 draws over 1000 frames give 2.0.
  g_moved_rows = frames == 0 ? 0 : static_cast<double>(cache.row_draws - before) / static_cast<double>(frames);
  state.counters["rows_drawn"] = g_moved_rows;
}

}  // namespace

// main prints the table's times as "us" without converting them, so this unit and that text belong
// together.
BENCHMARK(table_full_redraw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(table_crosshair_move)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(fill_baseline)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(full_redraw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(unchanged_frame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestrom::bench::TimingReporter reporter(
      {"fill_baseline", "full_redraw", "unchanged_frame", "table_full_redraw", "table_crosshair_move"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double fill = reporter.time("fill_baseline");
  // The fill time divides the ratios below, so a run without it, such as one filtered to other
  // benchmarks, ends here with a failure code.
  if (fill <= 0) return 1;
  std::printf("overlay_render unchanged frame: %.3f (unchanged frame / fill), cells drawn: %llu\n",
              reporter.time("unchanged_frame") / fill, static_cast<unsigned long long>(g_unchanged_cells));
  std::printf("overlay_render table: %.1f us full redraw, %.1f us after a crosshair move (%.1f half rows drawn)\n",
              reporter.time("table_full_redraw"), reporter.time("table_crosshair_move"),
              g_moved_rows);
  // Both times have the same unit, which cancels: 300 us for the redraw against 100 us for the
  // fill prints 3.000.
  std::printf("overlay_render: %.3f (full redraw / fill)\n", reporter.time("full_redraw") / fill);
  return 0;
}
