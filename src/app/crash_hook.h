#pragma once
// The one process-wide fault hook: removes what would outlive the process visibly, writes
// crash.log beside the executable, stores the crash report for the next start and tells
// the user.
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrom::app {

void crash_panic_hook(std::string_view description);
void crash_panic_hook_thunk(const std::string& description);

// Installs the hook for fatal signals, unhandled exceptions and std::terminate.
void install_crash_hook();

// Where the hook writes; beside the executable.
std::string crash_log_text(std::string_view description);

}  // namespace kestrom::app
