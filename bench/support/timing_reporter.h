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
      const double t = r.GetAdjustedRealTime();
      const std::string full = r.benchmark_name();  // carries suffixes such as "/min_time:2.000"
      for (const auto& name : names_)
        if (full.find(name) != std::string::npos) times_[name] = t;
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
};

}  // namespace kestrom::bench
