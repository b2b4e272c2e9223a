#pragma once
// SHA-256 through the system's crypto (libsodium on Linux, CNG on Windows).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kestrom::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // Ends the hash; the object is spent afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrom::platform
