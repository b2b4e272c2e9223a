#pragma once
// A private X server for one test: Xvfb on the first free display of :64-:69, a window manager
// (openbox) for the EWMH properties and a compositing manager (xcompmgr) that blends the ARGB
// overlay windows, plus helpers to start the stand-in game window and to run xdotool.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"

namespace kestrom::test {

struct GameWindowOptions {
  std::string title;  // empty: the game's first title
  int x = 100, y = 80, width = 1024, height = 640;
  std::uint32_t color = 0x285aa0;  // 0xRRGGBB
};

class XSession {
 public:
  // Null with a reason in `why` when no server could be started.
  static std::unique_ptr<XSession> start(std::string& why, bool with_window_manager = true);
  ~XSession();

  const std::string& display() const { return display_; }
  std::vector<std::pair<std::string, std::string>> env() const { return {{"DISPLAY", display_}}; }

  // Starts the stand-in game window and waits until it is mapped; its window id in `window`.
  std::unique_ptr<platform::ChildProcess> start_game_window(const GameWindowOptions& options, std::uint64_t& window);
  // Ends the X server (and the managers), as a crash or a log-out would.
  void stop_server();
  // Runs xdotool with the arguments; true on exit code 0.
  bool xdotool(const std::vector<std::string>& args);

 private:
  XSession() = default;
  std::string display_;
  std::unique_ptr<platform::ChildProcess> server_;
  std::unique_ptr<platform::ChildProcess> wm_;
  std::unique_ptr<platform::ChildProcess> compositor_;
};

// Waits until `done` holds, polling every 10 ms; false after the time-out (generous: CI's
// machine is shared, and a condition that holds returns at once).
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kestrom::test
