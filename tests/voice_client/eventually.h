#pragma once
// Waits on a condition of the client under test (polling), never on a fixed delay.
#include <chrono>
#include <functional>
#include <thread>

namespace kestrom::voice {

inline bool eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

}  // namespace kestrom::voice
