#pragma once
// Process-wide fault hooks: fatal signals / unhandled SEH exceptions and std::terminate.
#include <exception>
#include <string>

namespace kestrom::platform {

using FaultHandler = void (*)(const std::string& description);

// After the handler returns the process ends (see end_process_after_fault).
void install_fault_handlers(FaultHandler handler);

// Gives the calling thread its own signal stack, so that a stack overflow on it is still
// reported (Linux; the installing thread gets one by itself). Nothing to do on Windows.
void install_fault_stack_for_current_thread();

// Lets the program describe its own exception types when they reach std::terminate; an
// empty result keeps the generic description.
using ExceptionDescriber = std::string (*)(const std::exception_ptr& exception);
void set_exception_describer(ExceptionDescriber describer);

// The description of the exception std::terminate is handling (used by the OS hooks).
std::string terminate_description();

// The program's own description of `error` (set_exception_describer); empty when it has none.
std::string describe_exception(const std::exception_ptr& error);

// Ends the process the way a crash does (abnormal exit code), without running the
// fault handlers again.
[[noreturn]] void end_process_after_fault();

}  // namespace kestrom::platform
