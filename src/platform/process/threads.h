#pragma once
// Every thread the program starts goes through start_thread: it carries its name, gets a
// fault stack of its own (a stack overflow on it is still reported, see fault.h), and an
// exception that escapes its body goes to the program's thread-fault handler (the crash
// hook) and ends that thread only.
#include <exception>
#include <functional>
#include <source_location>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"

namespace kestrom::platform {

// "file:line:column:" and the message on the next line: the description of a fault.
std::string fault_text(std::string_view message, std::source_location where);

using ThreadFaultHandler = void (*)(const std::string& description);
// Set once by the program; without one an escaping exception is logged.
void set_thread_fault_handler(ThreadFaultHandler handler);

// The description of an exception that ended thread `name` (started at `where`); the
// program's own exception types describe themselves (set_exception_describer).
std::string thread_fault_description(std::string_view name, const std::exception_ptr& error,
                                     std::source_location where);

// Starts a named thread; fails only when the system cannot start one.
Result<std::jthread> start_thread(std::string name, std::function<void()> body,
                                  std::source_location where = std::source_location::current());
Result<std::jthread> start_thread(std::string name, std::function<void(std::stop_token)> body,
                                  std::source_location where = std::source_location::current());

}  // namespace kestrom::platform
