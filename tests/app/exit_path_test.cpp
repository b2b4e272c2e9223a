// The exit path as a real process (the app harness): it runs once; a second request ends
// the process two seconds later with exit code 0 even while the first one is held up; the
// tray icon is removed exactly once.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;

struct HarnessRun {
  std::optional<int> code;
  std::string out;
  std::chrono::milliseconds took{0};
};

HarnessRun run_harness(const std::string& mode) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  const auto start = std::chrono::steady_clock::now();
  auto child = platform::spawn_child(test::program_path("app_harness"), {mode}, options);
  HarnessRun r;
  if (!child) {
    r.out = child.error().message;
    return r;
  }
  while (auto line = (*child)->read_stdout_line(60s)) r.out += *line + "\n";
  r.code = (*child)->wait(60s);
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return r;
}

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(ExitPath, SecondRequestEndsTheProcessTwoSecondsLaterWhileTheFirstIsHeldUp) {
  const HarnessRun r = run_harness("--exit-twice");
  ASSERT_EQ(r.code, std::optional<int>(0)) << r.out;
  EXPECT_EQ(count(r.out, "ICON REMOVED"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "ROSTER OFF"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "OVERLAY STOP"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "SECOND EXIT"), 1u) << r.out;
  // The held-up stop lasts 20 s; the second request ends the process after its 2 s wait.
  EXPECT_GE(r.took, 2400ms);
  EXPECT_LT(r.took, 15s);
}

TEST(ExitPath, TrayExitChosenTwiceRemovesTheIconOnceAndExits) {
  const HarnessRun r = run_harness("--tray-exit");
  ASSERT_EQ(r.code, std::optional<int>(0)) << r.out;
  EXPECT_EQ(count(r.out, "ICON REMOVED"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "SIGNAL 1"), 2u) << r.out;
  EXPECT_EQ(count(r.out, "OVERLAY STOP"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "STILL RUNNING"), 0u) << r.out;
}

}  // namespace
}  // namespace kestrom::app
