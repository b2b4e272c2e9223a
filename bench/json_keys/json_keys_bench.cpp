// The strict readers on files of 100 000 keys: a studio project whose "events" object names
// 100 000 events, and a catalogue whose one pack record carries 100 000 members (with a
// duplicate at the end, so the reader refuses it after checking every key). Each is set
// against the bare JSON parse of the same text: the duplicate-key check must cost about as
// much as the parse, not grow with the square of the keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "common/formats/json_tree.h"
#include "soundpack_studio/project.h"
#include "soundpacks/catalog.h"
#include "support/timing_reporter.h"

namespace {

using namespace kestrom;

constexpr int kKeys = 100'000;

std::string project_text() {
  std::string s = R"({"pack_name":"p","events":{)";
  for (int i = 0; i < kKeys; ++i) s += (i ? ",\"" : "\"") + std::string("ev_") + std::to_string(i) + "\":[]";
  return s + "}}";
}

std::string catalogue_text() {
  std::string s = R"({"packs":[{"id":"pack")";
  for (int i = 0; i < kKeys; ++i) s += ",\"x" + std::to_string(i) + "\":0";
  return s + R"(,"x0":1}]})";
}

const std::string& project() {
  static const std::string t = project_text();
  return t;
}
const std::string& catalogue() {
  static const std::string t = catalogue_text();
  return t;
}

void project_read(benchmark::State& state) {
  for (auto _ : state) {
    auto r = studio::studio_project_parse(project());
    if (!r || r->events.size() != static_cast<std::size_t>(kKeys)) state.SkipWithError("project not read");
    benchmark::DoNotOptimize(r);
  }
}

void project_parse_only(benchmark::State& state) {
  for (auto _ : state) {
    auto r = json::parse(project());
    benchmark::DoNotOptimize(r);
  }
}

void catalogue_read(benchmark::State& state) {
  for (auto _ : state) {
    auto r = soundpacks::parse_catalog(catalogue());
    if (r) state.SkipWithError("duplicate not refused");
    benchmark::DoNotOptimize(r);
  }
}

void catalogue_parse_only(benchmark::State& state) {
  for (auto _ : state) {
    auto r = json::parse(catalogue());
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(project_read)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(project_parse_only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(catalogue_read)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(catalogue_parse_only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  auto args = kestrom::bench::interleaved_arguments(argc, argv);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  kestrom::bench::TimingReporter reporter({"project_read", "project_parse_only", "catalogue_read", "catalogue_parse_only"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double pr = reporter.time("project_read"), pp = reporter.time("project_parse_only");
  const double cr = reporter.time("catalogue_read"), cp = reporter.time("catalogue_parse_only");
  std::printf("100000-key project read in %.1f ms, 100000-key catalogue refused in %.1f ms\n", pr, cr);
  std::printf("json_keys: %.2f (project read / bare parse), %.2f (catalogue read / bare parse)\n", pp > 0 ? pr / pp : 0,
              cp > 0 ? cr / cp : 0);
  return 0;
}
