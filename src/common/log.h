#pragma once
// The process log: one line per call on the standard error stream, with local time.
#include <string_view>

namespace kestrom::log {

void info(std::string_view line);
void warn(std::string_view line);
void error(std::string_view line);

}  // namespace kestrom::log
