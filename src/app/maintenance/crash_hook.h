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

// An exception that escaped a program thread: the hook's steps with the box, then the exit
// path, which releases the guard as the process ends with kCrashExitCode.
[[noreturn]] void crash_thread_fault(const std::string& description);
inline constexpr int kCrashExitCode = 1;

// Installs the hook for fatal signals, unhandled exceptions and std::terminate, and
// crash_thread_fault for exceptions that escape a program thread.
void install_crash_hook();

// Where the hook writes; beside the executable.
std::string crash_log_text(std::string_view description);

}  // namespace kestrom::app
