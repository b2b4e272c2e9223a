#pragma once
// A text's "{}" places filled in order, through fmt. The pattern is a program text chosen at
// run time (by language); one fmt cannot read (a stray brace, too few values) is shown as it
// stands rather than thrown out of a drawing or a job.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kestrom {

template <class... Args>
std::string fill_text(std::string_view pattern, const Args&... args) {
  try {
    return fmt::format(fmt::runtime(pattern), args...);
  } catch (const fmt::format_error&) {
    return std::string(pattern);
  }
}

}  // namespace kestrom
