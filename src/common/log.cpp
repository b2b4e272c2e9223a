// localtime_r is POSIX; asking for POSIX makes mingw-w64's <time.h> declare it as well.
#define _POSIX_C_SOURCE 200809L

#include "common/log.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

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

namespace fs = std::filesystem;

struct LogFile {
  fs::path path;
  std::uintmax_t limit = kLogFileLimit;
  std::uintmax_t size = 0;
  std::ofstream out;
};

std::optional<LogFile>& log_file() {
  static std::optional<LogFile> file;
  return file;
}

fs::path numbered(const fs::path& path, int n) {
  fs::path p = path;
  p += "." + std::to_string(n);
  return p;
}

void open_current(LogFile& f) {
  f.out.close();
  f.out.clear();
  f.out.open(f.path, std::ios::binary | std::ios::app);
  std::error_code ec;
  const auto size = fs::file_size(f.path, ec);
  f.size = ec ? 0 : size;
}

// The full file becomes .1, .1 becomes .2. Closed first: an open file cannot be renamed on
// Windows.
void rotate(LogFile& f) {
  f.out.close();
  std::error_code ec;
  fs::remove(numbered(f.path, 2), ec);
  fs::rename(numbered(f.path, 1), numbered(f.path, 2), ec);
  fs::rename(f.path, numbered(f.path, 1), ec);
  open_current(f);
}

// Under the log's lock.
void append_to_file(const std::string& line) {
  std::optional<LogFile>& file = log_file();
  if (!file) return;
  if (file->size > 0 && file->size + line.size() > file->limit) rotate(*file);
  if (!file->out.is_open()) return;
  file->out.write(line.data(), static_cast<std::streamsize>(line.size()));
  file->out.flush();
  if (file->out) file->size += line.size();
  file->out.clear();
}

// ISO 8601 local time with its offset from UTC ("2027-01-01T14:05:09+02:00"), worked out
// from the two broken-down times: Windows' strftime has no numeric %z.
void append_local_time(std::string& line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  if (!localtime_r(&now, &local) || !gmtime_r(&now, &utc)) {
    line += "0000-00-00T00:00:00+00:00";
    return;
  }
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  line.append(stamp, n);
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  const int offset_min = days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
  const int magnitude = offset_min < 0 ? -offset_min : offset_min;
  line.push_back(offset_min < 0 ? '-' : '+');
  append_two_digits(line, magnitude / 60);
  line.push_back(':');
  append_two_digits(line, magnitude % 60);
}

std::string format_line(std::string_view level, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 40);
  append_local_time(line);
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
  return line;
}

void write(std::string_view level, std::string_view text) {
  const std::string line = format_line(level, text);
  std::lock_guard lock(log_mutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  append_to_file(line);
}

}  // namespace

void info(std::string_view line) { write("info", line); }
void warn(std::string_view line) { write("warn", line); }
void error(std::string_view line) { write("error", line); }

void file_only(std::string_view text) {
  const std::string line = format_line("info", text);
  std::lock_guard lock(log_mutex());
  append_to_file(line);
}

void open_log_file(const fs::path& path, std::uintmax_t limit) {
  std::lock_guard lock(log_mutex());
  std::optional<LogFile>& file = log_file();
  file.emplace();
  file->path = path;
  file->limit = limit == 0 ? 1 : limit;
  open_current(*file);
}

void close_log_file() {
  std::lock_guard lock(log_mutex());
  log_file().reset();
}

}  // namespace kestrom::log
