#include "platform/process/fault.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <string>

namespace kestrom::platform {

namespace {

std::atomic<FaultHandler> g_handler{nullptr};
std::atomic<DWORD> g_handling_thread{0};

std::string hex(std::uint64_t v, int min_digits) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  while (v != 0 || static_cast<int>(s.size()) < min_digits) {
    s.insert(s.begin(), digits[v & 0xF]);
    v >>= 4;
  }
  return "0x" + s;
}

// Runs the handler once per process; a fault inside it, or on another thread while it
// runs, must not start a second report.
[[noreturn]] void report_and_end(const std::string& description) {
  const DWORD self = GetCurrentThreadId();
  DWORD expected = 0;
  if (!g_handling_thread.compare_exchange_strong(expected, self)) {
    if (expected == self) end_process_after_fault();
    for (;;) Sleep(INFINITE);  // the first report ends the process
  }
  if (FaultHandler handler = g_handler.load()) handler(description);
  end_process_after_fault();
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  std::string description = "unknown location\nunhandled exception";
  if (info != nullptr && info->ExceptionRecord != nullptr) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    description += " " + hex(record.ExceptionCode, 8) + " at address " +
                   hex(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress), 1);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
      const ULONG_PTR kind = record.ExceptionInformation[0];
      description += kind == 0 ? " (reading " : kind == 1 ? " (writing " : " (executing ";
      description += hex(record.ExceptionInformation[1], 1) + ")";
    }
  }
  report_and_end(description);
}

void on_terminate() { report_and_end(terminate_description()); }

// abort() (a failed assertion, for one) raises SIGABRT in the C runtime.
void on_abort(int) { report_and_end("unknown location\nfatal signal SIGABRT (22)"); }

}  // namespace

void install_fault_handlers(FaultHandler handler) {
  g_handler.store(handler);
  SetUnhandledExceptionFilter(on_unhandled_exception);
  std::set_terminate(on_terminate);
  std::signal(SIGABRT, on_abort);
}

// Room on the thread's own stack for the exception filter after a stack overflow.
void install_fault_stack_for_current_thread() {
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
}

void end_process_after_fault() {
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) Sleep(INFINITE);
}

}  // namespace kestrom::platform
