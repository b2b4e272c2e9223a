#pragma once
// Shared by the battle end-to-end tests.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::app {

// Polls until `pred` holds or the time is up; answers the last result.
inline bool wait_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// The stand-in's numbers for an account id (tests/fixtures/battle_api_standin).
inline double standin_win_rate(std::uint32_t id) {
  const unsigned long battles = 100 + id % 1000;
  const unsigned long wins = battles * (40 + id % 20) / 100;
  return std::round(static_cast<double>(wins) / static_cast<double>(battles) * 10000.0) / 100.0;
}

// Starts the API stand-in (with its options, such as "--hang-stats"); its port, or none
// (with the reason in `why`).
inline std::optional<int> start_api_standin(std::unique_ptr<platform::ChildProcess>& api, std::string& why,
                                            std::vector<std::string> args = {}) {
  platform::ChildOptions so;
  so.capture_stdout = true;
  so.pipe_stdin = true;
  auto started = platform::spawn_child(test::program_path("battle_api_standin"), args, so);
  if (!started) {
    why = started.error().message;
    return std::nullopt;
  }
  api = std::move(*started);
  auto ready = api->read_stdout_line(std::chrono::seconds(30));
  if (!ready || !ready->starts_with("READY ")) {
    why = ready.value_or("(no READY line)");
    return std::nullopt;
  }
  return std::stoi(ready->substr(6));
}

// Ends the running API stand-in and starts it again with `args`; the new port, or none.
inline std::optional<int> restart_api_standin(std::unique_ptr<platform::ChildProcess>& api, std::string& why,
                                              std::vector<std::string> args) {
  if (api) {
    api->close_stdin();
    api->wait(std::chrono::seconds(5));
  }
  return start_api_standin(api, why, std::move(args));
}

}  // namespace kestrom::app
