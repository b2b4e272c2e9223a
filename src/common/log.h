#pragma once
// The process log: one line per call on the standard error stream, stamped with the local
// date and time in ISO 8601 with the UTC offset ("2027-01-01T14:05:09+02:00"), and in
// the log file once one is open (the Windows program has no standard error stream a user
// could send).
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrom::log {

void info(std::string_view line);
void warn(std::string_view line);
void error(std::string_view line);

// A line for the log file only: the settings window already shows it.
void file_only(std::string_view line);

inline constexpr std::uintmax_t kLogFileLimit = 1024 * 1024;

// From now on every line is appended to `path` too. A line that would take the file past
// `limit` bytes goes to a new file: the full one becomes "<path>.1" and the one before that
// "<path>.2"; older ones go. A file that cannot be written or renamed loses nothing else.
void open_log_file(const std::filesystem::path& path, std::uintmax_t limit = kLogFileLimit);
void close_log_file();

}  // namespace kestrom::log
