#include <atomic>

#include "platform/process/fault.h"

namespace kestrom::platform {

namespace {
std::atomic<ExceptionDescriber> g_describer{nullptr};
}

void set_exception_describer(ExceptionDescriber describer) { g_describer.store(describer); }

std::string describe_exception(const std::exception_ptr& error) {
  if (!error) return {};
  if (ExceptionDescriber describe = g_describer.load()) return describe(error);
  return {};
}

std::string terminate_description() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "unknown location\nterminate called without an active exception";
  if (ExceptionDescriber describe = g_describer.load()) {
    std::string own = describe(current);
    if (!own.empty()) return own;
  }
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return std::string("unknown location\nunhandled exception: ") + e.what();
  } catch (...) {
    return "unknown location\nunhandled exception of unknown type";
  }
}

}  // namespace kestrom::platform
