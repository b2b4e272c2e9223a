#pragma once
// The settings window's own log: the last 500 lines, oldest first, each stored with its
// local-time prefix "[HH:MM:SS] ". Every line also goes to the program's log file.
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::gui {

// "HH:MM:SS" of the local time now.
std::string local_clock_text();

class WindowLog {
 public:
  static constexpr std::size_t kCapacity = 500;
  using TimeText = std::function<std::string()>;

  explicit WindowLog(std::size_t capacity = kCapacity, TimeText time_text = {});

  // Drops the oldest line when full, then appends "[" + time + "] " + text; the text goes to
  // the log file too unless it is there already.
  void push(std::string_view text, bool in_file = false);
  void clear() { lines_.clear(); }

  const std::deque<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  std::size_t capacity() const { return capacity_; }
  // Every line, oldest first, joined by "\n" without a trailing one.
  std::string joined() const;

 private:
  std::size_t capacity_;
  TimeText time_text_;
  std::deque<std::string> lines_;
};

}  // namespace kestrom::gui
