/*
 * Builds the report line from uname, or a fixed text when that call fails.
 */
#include "platform/process/system_info.h"

#include <sys/utsname.h>

namespace kestrom::platform {

std::string os_info_line() {
  utsname u{};
  if (uname(&u) != 0) return "linux (x86_64)";
  return std::string("Linux (") + u.release + ", " + u.machine + ")";
}

}  // namespace kestrom::platform
