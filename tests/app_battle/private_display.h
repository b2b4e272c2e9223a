#pragma once
// An Xvfb of the test's own on the first free display of :88-:91, waiting while all are
// taken (Linux; on Windows the tests need no X server).
#ifndef _WIN32
#include <signal.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/process/child_process.h"

namespace kestrom::test {

namespace private_display_detail {
namespace fs = std::filesystem;
inline std::string lock_path(int n) { return "/tmp/.X" + std::to_string(n) + "-lock"; }
inline std::string socket_path(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }
// The process id a display's lock names (0: none or unreadable).
inline long lock_pid(int n) {
  std::ifstream in(lock_path(n));
  long pid = 0;
  if (!(in >> pid)) return 0;
  return pid;
}
// A lock whose server is gone (killed before it could clean up).
inline bool stale_lock(int n) {
#ifndef _WIN32
  std::ifstream in(lock_path(n));
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#else
  (void)n;
  return false;
#endif
}
inline void remove_files(int n) {
  std::error_code ec;
  fs::remove(lock_path(n), ec);
  fs::remove(socket_path(n), ec);
}
}  // namespace private_display_detail

struct PrivateXvfb {
  std::unique_ptr<platform::ChildProcess> server;
  std::string display;
  int number = 0;

  PrivateXvfb() = default;
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;
  ~PrivateXvfb() { stop(); }
  explicit operator bool() const { return server != nullptr; }

  // Kills the server and takes away its lock and socket, which a killed Xvfb leaves behind.
  void stop() {
    using namespace std::chrono_literals;
    if (!server) return;
    server->kill();
    server->wait(10s);
    server.reset();
    private_display_detail::remove_files(number);
  }
};

inline std::unique_ptr<PrivateXvfb> try_private_xvfb(std::string& display) {
  using namespace std::chrono_literals;
  namespace d = private_display_detail;
  for (int n = 88; n <= 91; ++n) {
    const std::string number = std::to_string(n);
    if (d::fs::exists(d::lock_path(n))) {
      if (!d::stale_lock(n)) continue;
      d::remove_files(n);
    }
    auto x = platform::spawn_child("/usr/bin/Xvfb", {":" + number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                   platform::ChildOptions{});
    if (!x) continue;
    auto server = std::make_unique<PrivateXvfb>();
    server->server = std::move(*x);
    server->number = n;
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < give_up) {
      // Ours only when the lock names our server: another test may have started one on the
      // same number a moment earlier, and then its socket appears while ours fails.
      if (d::fs::exists(d::socket_path(n)) && d::lock_pid(n) == static_cast<long>(server->server->pid())) {
        server->display = display = ":" + number;
        return server;
      }
      if (server->server->wait(50ms)) {
        server->server.reset();  // the display was taken after all: not ours to clean
        break;
      }
    }
    if (server->server) server->stop();
  }
  return nullptr;
}

// Waits for one of the displays while all are taken (other tests of the run hold them).
inline std::unique_ptr<PrivateXvfb> start_private_xvfb(std::string& display) {
  using namespace std::chrono_literals;
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  for (;;) {
    if (auto server = try_private_xvfb(display)) return server;
    if (std::chrono::steady_clock::now() >= give_up) return nullptr;
    std::this_thread::sleep_for(250ms);
  }
}

}  // namespace kestrom::test
