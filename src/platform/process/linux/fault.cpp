#include "platform/process/fault.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace kestrom::platform {

namespace {

std::atomic<FaultHandler> g_handler{nullptr};
// Thread id of the one thread that runs the handler; 0 while none does.
std::atomic<long> g_handling_thread{0};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// A signal stack of its own per thread, so that a stack overflow can still be reported.
class AltStack {
 public:
  AltStack() : memory_(new char[kSize]) {
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = kSize;
    installed_ = ::sigaltstack(&stack, nullptr) == 0;
  }
  ~AltStack() {
    if (installed_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    delete[] memory_;
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  // The hook writes files, builds the report and may show an X11 box: room for all of it.
  static constexpr std::size_t kSize = 256 * 1024;
  char* memory_;
  bool installed_ = false;
};

long thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

std::string hex_address(const void* p) {
  static const char digits[] = "0123456789abcdef";
  auto v = reinterpret_cast<std::uintptr_t>(p);
  std::string s;
  do {
    s.insert(s.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return "0x" + s;
}

// Runs the handler once per process. A fault inside the handler, or on a second thread
// while the first still reports, must not start another report.
void report_and_end(const std::string& description) {
  const long self = thread_id();
  long expected = 0;
  if (!g_handling_thread.compare_exchange_strong(expected, self)) {
    if (expected == self) end_process_after_fault();
    for (;;) ::pause();  // the first report ends the process
  }
  if (FaultHandler handler = g_handler.load()) handler(description);
  end_process_after_fault();
}

void on_signal(int sig, siginfo_t* info, void*) {
  std::string description = "unknown location\nfatal signal ";
  description += signal_name(sig);
  description += " (" + std::to_string(sig) + ")";
  if (info != nullptr && info->si_code <= 0) {
    // Sent by kill(), sigqueue() or tgkill(): si_addr is not filled, the sender's pid is.
    // abort() sends SIGABRT to its own process; that is the program's own fault.
    if (sig != SIGABRT || info->si_pid != ::getpid()) {
      description += " sent by process " + std::to_string(static_cast<long long>(info->si_pid));
    }
  } else if (sig != SIGABRT && info != nullptr) {
    description += " at address " + hex_address(info->si_addr);
  }
  report_and_end(description);
}

void on_terminate() { report_and_end(terminate_description()); }

}  // namespace

void install_fault_handlers(FaultHandler handler) {
  g_handler.store(handler);

  install_fault_stack_for_current_thread();

  struct sigaction action {};
  action.sa_sigaction = on_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);  // one fault at a time per thread
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);

  std::set_terminate(on_terminate);
}

void install_fault_stack_for_current_thread() {
  thread_local AltStack stack;
  (void)stack;
}

void end_process_after_fault() {
  // The default action of SIGABRT ends the process as a crash; our handler must not run again.
  ::signal(SIGABRT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGABRT);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGABRT);
  ::_exit(134);
}

}  // namespace kestrom::platform
