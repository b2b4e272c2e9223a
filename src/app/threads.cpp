/*
 * Starts named threads whose bodies run inside a catch-all, so an escaping exception ends in the
 * crash hook and not in std::terminate. Fault texts are built in one format, with the location
 * ahead of the message.
 */
#include "app/threads.h"

#include <system_error>

#include "app/crash_hook.h"
#include "platform/process.h"

namespace kestrom::app {

std::string fault_description(std::string_view message, std::source_location where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
         std::to_string(where.column()) + ":\n" + std::string(message);
}

Fault::Fault(std::string_view message, std::source_location where)
    : std::runtime_error(fault_description(message, where)) {}

void raise_fault(std::string_view message, std::source_location where) { throw Fault(message, where); }

std::jthread spawn_thread(std::string name, std::function<void()> body, std::source_location where) {
  try {
    return std::jthread([name, body = std::move(body), where] {
      platform::set_current_thread_name(name);
      try {
        body();
      } catch (const Fault& f) {
        // A Fault's text already starts with the place it was raised, so it is passed on
        // unchanged.
        crash_panic_hook(f.what());
      } catch (const std::exception& e) {
        // Other exceptions carry no location; the place that spawned the thread stands in for it.
        crash_panic_hook(fault_description("thread '" + name + "' failed: " + e.what(), where));
      } catch (...) {
        crash_panic_hook(fault_description("thread '" + name + "' failed", where));
      }
    });
  } catch (const std::system_error&) {
    // Thrown in the caller's thread, since no new thread exists to report it.
    raise_fault("failed to spawn thread", where);
  }
}

}  // namespace kestrom::app
