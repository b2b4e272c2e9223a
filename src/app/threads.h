#pragma once
// Threads of the program. An exception escaping a thread's body is a fault: it runs the
// crash hook and ends that thread only, so the rest of the program (the settings window)
// stays up.
#include <functional>
#include <source_location>
#include <stdexcept>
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

// Starts a named thread. A thread that cannot be started is the fault "failed to spawn thread".
std::jthread spawn_thread(std::string name, std::function<void()> body,
                          std::source_location where = std::source_location::current());

}  // namespace kestrom::app
