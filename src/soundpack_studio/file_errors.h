#pragma once
// The system's own text for a failed file step, for the studio's "... failed: {}" messages.
// write_file_synced carries the OS error code, read_file the C library's errno value.
#include <string>
#include <system_error>

#include "common/result.h"

namespace kestrom::studio {

inline std::string write_failure_text(const Error& e) {
  return e.code != 0 ? std::system_category().message(e.code) : e.message;
}

inline std::string read_failure_text(const Error& e) {
  return e.code != 0 ? std::generic_category().message(e.code) : e.message;
}

}  // namespace kestrom::studio
