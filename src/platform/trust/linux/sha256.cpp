/*
 * Streams bytes through libsodium's SHA-256: the constructor starts the state, update feeds it and
 * finish writes out the 32 bytes.
 */
#include "platform/trust/sha256.h"

#include <sodium.h>

namespace kestrom::platform {

// The destructor has to stay below this definition, because unique_ptr needs the complete type.
struct Sha256::State {
  crypto_hash_sha256_state s;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { crypto_hash_sha256_init(&state_->s); }
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  crypto_hash_sha256_update(&state_->s, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256_final(&state_->s, out.data());
  return out;
}

}  // namespace kestrom::platform
