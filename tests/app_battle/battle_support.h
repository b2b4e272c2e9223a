#pragma once
// Shared by the battle end-to-end tests.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>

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

}  // namespace kestrom::app
