#pragma once
#include <string>

namespace kestrom::telemetry {

// The operating system's own id of this machine (raw; never sent as it is). Empty if none.
std::string os_machine_id();

}  // namespace kestrom::telemetry
