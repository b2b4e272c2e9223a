#pragma once
// Threads of the program. An exception escaping a thread's body is a fault: it runs the
// crash hook and ends that thread only, so the rest of the program (the settings window)
// stays up.
#include <functional>
#include <source_location>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"

namespace kestrom::app {

// A fault raised on purpose: carries where it was raised. what() is the whole fault
// description, the location line first.
class Fault : public std::runtime_error {
 public:
  Fault(std::string_view message, std::source_location where);
};

std::string fault_description(std::string_view message, std::source_location where);

[[noreturn]] void raise_fault(std::string_view message,
                              std::source_location where = std::source_location::current());

// Starts a named thread (platform::start_thread: its own fault stack, escaping exceptions to
// the crash hook). A thread that cannot be started is the fault "failed to spawn thread".
std::jthread spawn_thread(std::string name, std::function<void()> body,
                          std::source_location where = std::source_location::current());
std::jthread spawn_thread(std::string name, std::function<void(std::stop_token)> body,
                          std::source_location where = std::source_location::current());

}  // namespace kestrom::app
