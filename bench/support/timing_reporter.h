#pragma once
// The console report of a benchmark program that also keeps the time of the runs it names, so
// the program can print its ratio line last.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrom::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  explicit TimingReporter(std::vector<std::string> names) : names_(std::move(names)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // With repetitions the median stands for the benchmark; a single run stands for itself.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const double t = r.GetAdjustedRealTime();
      const std::string full = r.benchmark_name();  // carries suffixes such as "/min_time:2.000"
      for (const auto& name : names_) {
        if (full.find(name) == std::string::npos) continue;
        if (median) medians_[name] = true;
        if (median || !medians_[name]) times_[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Adjusted real time of the last run reported under `name`; 0 when none was.
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::vector<std::string> names_;
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

// The program's arguments with the repetitions of all benchmarks run in a random interleaved
// order, so that the load of a shared machine falls on the measured code and its baseline
// alike (unless the caller chose otherwise).
inline std::vector<char*> interleaved_arguments(int argc, char** argv) {
  static char flag[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> out(argv, argv + argc);
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).starts_with("--benchmark_enable_random_interleaving");
  if (!given) out.push_back(flag);
  return out;
}

}  // namespace kestrom::bench
