#pragma once
// The running process: preparation at start, thread names, ids, ending.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::platform {

// Library search limited to the system folder, power throttling off, per-monitor DPI
// awareness. Every result is ignored; nothing to do on Linux.
void prepare_process();

std::uint32_t current_process_id();

// The command line as UTF-8 texts, program path first. Arguments that are not valid
// Unicode are kept with U+FFFD in place of the bad parts, so they match no option.
std::vector<std::string> command_line_arguments(int argc, char** argv);

void set_current_thread_name(std::string_view name);

// Raises the calling thread above normal priority (THREAD_PRIORITY_ABOVE_NORMAL; Linux: nice
// -1, which needs the privilege to lower a nice value). False when the system refused.
bool raise_current_thread_priority();

// Flushes the standard streams and ends the process at once, without running static
// destructors while other threads may still use them.
[[noreturn]] void exit_process(int code);

}  // namespace kestrom::platform
