#include "common/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrom {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Log, OneFormattedLinePerCall) {
  testing::internal::CaptureStderr();
  log::info("started");
  log::warn("disk \xC3\xA9 low");
  log::error("first\nsecond\r\nthird");
  const std::string out = testing::internal::GetCapturedStderr();

  const auto lines = lines_of(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  const std::regex time_prefix(R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] )");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_search(line, time_prefix)) << line;
  EXPECT_EQ(lines[0].substr(9), "[info] started");
  EXPECT_EQ(lines[1].substr(9), "[warn] disk \xC3\xA9 low");
  // Line breaks in the text cannot forge further log lines.
  EXPECT_EQ(lines[2].substr(9), R"([error] first\nsecond\r\nthird)");
  EXPECT_EQ(out.back(), '\n');
}

TEST(Log, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  testing::internal::CaptureStderr();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        const std::string text = "thread " + std::to_string(t) + " " + std::string(100, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) log::info(text);
      });
    }
  }
  const auto lines = lines_of(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  const std::regex whole(R"(^\d\d:\d\d:\d\d \[info\] thread ([0-3]) ([a-d]){100}$)");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    EXPECT_EQ(m[2].str()[0], static_cast<char>('a' + std::stoi(m[1].str())));
  }
}

}  // namespace
}  // namespace kestrom
