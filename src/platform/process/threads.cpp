/*
 * Starts named threads and routes any exception their body throws to one process-wide handler or,
 * while none is set, to the error log. Both start_thread overloads hand the body to run_thread and
 * turn a failed spawn into a failed Result. The handler is looked up when a fault occurs, so
 * setting it also covers threads already running.
 */
#include "platform/process/threads.h"

#include <atomic>
#include <system_error>

#include "common/log.h"
#include "platform/process/fault.h"
#include "platform/process/process.h"

namespace kestrom::platform {

namespace {

std::atomic<ThreadFaultHandler> g_thread_fault_handler{nullptr};

// Runs in the new thread: name, fault stack, body, and the handler for what escapes.
template <class Body>
void run_thread(const std::string& name, const std::source_location& where, Body&& body) {
  set_current_thread_name(name);
  install_fault_stack_for_current_thread();
  // An exception that left the thread's function would end the process through std::terminate.
  try {
    body();
  } catch (...) {
    const std::string description = thread_fault_description(name, std::current_exception(), where);
    if (ThreadFaultHandler handler = g_thread_fault_handler.load()) {
      handler(description);
    } else {
      log::error(description);
    }
  }
}

}  // namespace

std::string fault_text(std::string_view message, std::source_location where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
         ":\n" + std::string(message);
}

void set_thread_fault_handler(ThreadFaultHandler handler) { g_thread_fault_handler.store(handler); }

std::string thread_fault_description(std::string_view name, const std::exception_ptr& error,
                                     std::source_location where) {
  // A non-empty text from describe_exception is returned as it is, without thread name or
  // location.
  if (std::string own = describe_exception(error); !own.empty()) return own;
  try {
    // Rethrowing gives access to what(); error must not be null here.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return fault_text("thread '" + std::string(name) + "' failed: " + e.what(), where);
  } catch (...) {
    return fault_text("thread '" + std::string(name) + "' failed", where);
  }
}

Result<std::jthread> start_thread(std::string name, std::function<void()> body, std::source_location where) {
  try {
    // The closure owns name and body, so both outlive this call. An empty body still starts a
    // thread and surfaces there as std::bad_function_call.
    return std::jthread([name = std::move(name), body = std::move(body), where] { run_thread(name, where, body); });
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
}

Result<std::jthread> start_thread(std::string name, std::function<void(std::stop_token)> body,
                                  std::source_location where) {
  try {
    // std::jthread passes its own stop token; its destructor requests stop and then joins, so a
    // body that ignores the token blocks the owner.
    return std::jthread([name = std::move(name), body = std::move(body), where](std::stop_token stop) {
      run_thread(name, where, [&] { body(stop); });
    });
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
}

}  // namespace kestrom::platform
