/*
 * Returns the first line of the first machine-id file where that line is readable and not empty.
 */
#include <fstream>
#include <string>

#include "telemetry/machine_id.h"

namespace kestrom::telemetry {

std::string os_machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    if (in && std::getline(in, id) && !id.empty()) return id;
  }
  return {};
}

}  // namespace kestrom::telemetry
