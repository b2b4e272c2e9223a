/*
 * Captures stderr around log calls and checks the lines written: their format, their time stamp
 * and that threads do not mix them. For the stamp, TimeZone switches the zone and days_from_civil
 * helps turn the printed local time back into UTC seconds, which must lie between two readings of
 * std::time.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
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

// "2027-01-01T14:05:09+02:00 "
constexpr std::size_t kStampLength = 26;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so the leap day falls at its end and January and February
  // belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: -1 gives era -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 31 for
  // April.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which thus
  // gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Sets TZ for its lifetime and then restores it. The variable belongs to the whole process, so no
// other thread may depend on it meanwhile.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // Copied at once, since changing the environment can invalidate the pointer.
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(tz);
  }
  ~TimeZone() { set(old_ ? old_->c_str() : nullptr); }

 private:
  static void set(const char* tz) {
#ifdef _WIN32
    // An empty value removes the variable on Windows.
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
#else
    if (tz) setenv("TZ", tz, 1); else unsetenv("TZ");
    // Makes the C library read the changed TZ.
    tzset();
#endif
  }
  std::optional<std::string> old_;
};

TEST(Log, OneFormattedLinePerCall) {
  testing::internal::CaptureStderr();
  log::info("started");
  log::warn("disk \xC3\xA9 low");
  log::error("first\nsecond\r\nthird");
  const std::string out = testing::internal::GetCapturedStderr();

  const auto lines = lines_of(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  const std::regex time_prefix(R"(^\d{4}-[01]\d-[0-3]\dT([01]\d|2[0-3]):[0-5]\d:[0-6]\d[+-]\d\d:\d\d )");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_search(line, time_prefix)) << line;
  EXPECT_EQ(lines[0].substr(kStampLength), "[info] started");
  EXPECT_EQ(lines[1].substr(kStampLength), "[warn] disk \xC3\xA9 low");
  // Line breaks in the text cannot forge further log lines.
  EXPECT_EQ(lines[2].substr(kStampLength), R"([error] first\nsecond\r\nthird)");
  // lines_of gives the same lines with or without a final line break, so it is checked here.
  EXPECT_EQ(out.back(), '\n');
}

// The stamp is the local date and time with the zone's offset, and names the moment of the
// call: local time minus the offset is UTC now.
TEST(Log, LinesCarryTheLocalDateAndTimeWithTheirOffset) {
  struct Case {
    const char* tz;
    const char* offset;
  };
  // POSIX zone strings: the number is the offset to add to local time to reach UTC.
  const Case cases[] = {{"UTC0", "+00:00"}, {"KST-9", "+09:00"}, {"IST-5:30", "+05:30"}, {"NST3:30", "-03:30"},
                        {"HST10", "-10:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    TimeZone zone(c.tz);
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    testing::internal::CaptureStderr();
    log::info("stamped");
    const std::string out = testing::internal::GetCapturedStderr();
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    std::smatch m;
    const std::regex stamp(R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)([+-])(\d\d):(\d\d) \[info\] stamped\n$)");
    ASSERT_TRUE(std::regex_match(out, m, stamp)) << out;
    EXPECT_EQ(m[7].str() + m[8].str() + ":" + m[9].str(), c.offset);
    auto num = [&](int i) { return std::stoi(m[i].str()); };
    const std::int64_t local = days_from_civil(num(1), static_cast<unsigned>(num(2)), static_cast<unsigned>(num(3))) * 86400 +
                               num(4) * 3600 + num(5) * 60 + num(6);
    // The sign covers hours and minutes: "-03:30" is -12600 seconds, and subtracting it moves
    // local time forward to UTC.
    const std::int64_t offset = (m[7].str() == "-" ? -1 : 1) * (num(8) * 3600 + num(9) * 60);
    const std::int64_t utc = local - offset;
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);
  }
}

TEST(Log, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  testing::internal::CaptureStderr();
  {
    // The jthreads join at the end of this block, so every line is written before the capture is
    // read.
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
  const std::regex whole(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d \[info\] thread ([0-3]) ([a-d]){100}$)");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    // A repeated group keeps its last match, here the 100th letter: thread 2 writes c.
    EXPECT_EQ(m[2].str()[0], static_cast<char>('a' + std::stoi(m[1].str())));
  }
}

}  // namespace
}  // namespace kestrom
