#pragma once
// Helpers for the platform tests: environment changes undone at the end of a test, unique
// names, and the instance_probe stand-in process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrom::test {

using namespace std::chrono_literals;

// Different in every test and every run, so parallel runs never share a lock or an entry.
inline std::string unique_name(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  return std::string(prefix) + "_" + std::to_string(platform::current_process_id()) + "_" +
         std::to_string(counter++) + "_" + std::to_string(rd() % 1000000);
}

// The probe escapes "\\", "\n" and "\r" so that each value is one line.
inline std::string probe_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

inline std::unique_ptr<platform::ChildProcess> start_probe(const std::vector<std::string>& args,
                                                           platform::ChildOptions options = {}) {
  options.capture_stdout = true;
  auto child = platform::spawn_child(program_path("instance_probe"), args, options);
  EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message);
  if (!child) return nullptr;
  return std::move(*child);
}

// Every line until the output ends (or nothing more came for a long while).
inline std::vector<std::string> read_all_lines(platform::ChildProcess& child,
                                               std::chrono::milliseconds patience = 20s) {
  std::vector<std::string> lines;
  while (auto line = child.read_stdout_line(patience)) lines.push_back(*line);
  return lines;
}

// The next line, waiting long enough for a slow Wine start.
inline std::string next_line(platform::ChildProcess& child, std::chrono::milliseconds patience = 30s) {
  return child.read_stdout_line(patience).value_or("<no line>");
}

// What the fault descriptions say on this system (defined in linux/ and win32/).
struct FaultTexts {
  std::string null_write;   // part of the description of a write through a null pointer
  std::string abort_call;   // part of the description of abort()
  int fault_exit_code;      // exit code of a process ended after a fault
};
FaultTexts fault_texts();

}  // namespace kestrom::test
