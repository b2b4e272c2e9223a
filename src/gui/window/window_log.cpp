// localtime_r is POSIX; asking for POSIX makes mingw-w64's <time.h> declare it as well.
#define _POSIX_C_SOURCE 200809L

#include "gui/window/window_log.h"

#include <ctime>
#include <utility>

#include "common/log.h"

namespace kestrom::gui {

namespace {

void append_two_digits(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

}  // namespace

std::string local_clock_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return "00:00:00";
  std::string out;
  out.reserve(8);
  append_two_digits(out, local.tm_hour);
  out.push_back(':');
  append_two_digits(out, local.tm_min);
  out.push_back(':');
  append_two_digits(out, local.tm_sec);
  return out;
}

WindowLog::WindowLog(std::size_t capacity, TimeText time_text)
    : capacity_(capacity == 0 ? 1 : capacity), time_text_(std::move(time_text)) {
  if (!time_text_) time_text_ = &local_clock_text;
}

void WindowLog::push(std::string_view text, bool in_file) {
  while (lines_.size() >= capacity_) lines_.pop_front();
  std::string line;
  const std::string time = time_text_();
  line.reserve(text.size() + time.size() + 3);
  line += '[';
  line += time;
  line += "] ";
  line += text;
  lines_.push_back(std::move(line));
  // The log file holds what the window's log holds (it carries its own time stamps).
  if (!in_file) log::file_only(text);
}

std::string WindowLog::joined() const {
  std::string out;
  for (const auto& line : lines_) {
    if (&line != &lines_.front()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace kestrom::gui
