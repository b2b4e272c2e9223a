/*
 * Turns the platform layer's failure results into exceptions: a thread that cannot start becomes a
 * Fault thrown in the caller's thread. The caller's source location travels through each step, so
 * the fault text points at the spawning line and not at this wrapper.
 */
#include "app/startup/threads.h"

#include "platform/process/threads.h"

namespace kestrom::app {

std::string fault_description(std::string_view message, std::source_location where) {
  return platform::fault_text(message, where);
}

Fault::Fault(std::string_view message, std::source_location where)
    : std::runtime_error(fault_description(message, where)) {}

void raise_fault(std::string_view message, std::source_location where) { throw Fault(message, where); }

std::jthread spawn_thread(std::string name, std::function<void()> body, std::source_location where) {
  auto thread = platform::start_thread(std::move(name), std::move(body), where);
  if (!thread) raise_fault("failed to spawn thread", where);
  return std::move(*thread);
}

// The returned std::jthread requests stop and joins when destroyed, so a body that loops must
// watch its token or the owner's destructor blocks.
std::jthread spawn_thread(std::string name, std::function<void(std::stop_token)> body, std::source_location where) {
  auto thread = platform::start_thread(std::move(name), std::move(body), where);
  if (!thread) raise_fault("failed to spawn thread", where);
  return std::move(*thread);
}

}  // namespace kestrom::app
