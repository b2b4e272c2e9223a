#include <gtest/gtest.h>

#include "probe.h"

namespace kestrom::test {
namespace {

struct FaultCase {
  const char* kind;
  std::string expected;  // part of the description the handler received
};

TEST(FaultHandlers, EachFaultIsReportedOnceAndEndsTheProcess) {
  const FaultTexts texts = fault_texts();
  const std::vector<FaultCase> cases = {
      {"segv", texts.null_write},
      {"abort", texts.abort_call},
      {"throw", "unhandled exception: probe failure"},
      {"terminate", "terminate called without an active exception"},
      {"twice", texts.null_write},  // the handler itself aborts: no second report
  };
  for (const auto& c : cases) {
    auto child = start_probe({"fault", c.kind});
    ASSERT_TRUE(child);
    const auto lines = read_all_lines(*child);
    ASSERT_EQ(lines.size(), 2u) << c.kind;
    EXPECT_EQ(lines[0], "armed") << c.kind;
    // The first line stands where a source location would.
    EXPECT_TRUE(lines[1].starts_with("fault:unknown location\\n")) << c.kind << ": " << lines[1];
    EXPECT_NE(lines[1].find(c.expected), std::string::npos) << c.kind << ": " << lines[1];
    EXPECT_EQ(child->wait(30s), texts.fault_exit_code) << c.kind;
  }
}

}  // namespace
}  // namespace kestrom::test
