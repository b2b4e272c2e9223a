/*
 * Streams bytes into a CNG SHA-256 hash. A failed start is not reported: the constructor leaves
 * the hash handle null, and update and finish test it before each use.
 */
#include "platform/trust/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <limits>

namespace kestrom::platform {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
    state_->algorithm = nullptr;
    return;
  }
  if (BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0) state_->hash = nullptr;
}

Sha256::~Sha256() {
  // The hash goes first because it was created from the provider closed next.
  if (state_->hash) BCryptDestroyHash(state_->hash);
  if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!state_->hash) return;
  while (!bytes.empty()) {
    // BCryptHashData takes a 32-bit length, so larger input goes in pieces: 5368709120 bytes
    // become 4294967295 and then 1073741825.
    const std::size_t take = bytes.size() < std::numeric_limits<ULONG>::max() ? bytes.size()
                                                                              : std::numeric_limits<ULONG>::max();
    BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(take), 0);
    bytes = bytes.subspan(take);
  }
}

// All zeros when the system's provider could not be opened: no checksum will match it.
std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> out{};
  if (state_->hash) BCryptFinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0);
  return out;
}

}  // namespace kestrom::platform
