// localtime_r is POSIX; asking for POSIX makes mingw-w64's <time.h> declare it as well.
#define _POSIX_C_SOURCE 200809L

#include "common/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace kestrom::log {

namespace {

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

void append_two_digits(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void write(std::string_view level, std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::string line;
  line.reserve(text.size() + 20);
  if (localtime_r(&now, &local)) {
    append_two_digits(line, local.tm_hour);
    line.push_back(':');
    append_two_digits(line, local.tm_min);
    line.push_back(':');
    append_two_digits(line, local.tm_sec);
  } else {
    line += "??:??:??";
  }
  line += " [";
  line += level;
  line += "] ";
  // One call is one line: line breaks inside the text (which may come from outside input)
  // are written as escapes so they cannot start a line of their own.
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line.push_back(c);
    }
  }
  line.push_back('\n');

  std::lock_guard lock(log_mutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void info(std::string_view line) { write("info", line); }
void warn(std::string_view line) { write("warn", line); }
void error(std::string_view line) { write("error", line); }

}  // namespace kestrom::log
