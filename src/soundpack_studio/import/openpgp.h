#pragma once
// The small part of OpenPGP that checks a release's detached signature: RSA public keys
// read from a key block, and version 4 signatures of a binary document verified with them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kestrom::studio {

struct PgpRsaKey {
  std::vector<std::uint8_t> modulus;
  std::vector<std::uint8_t> exponent;
};

// The RSA keys (primary and subkeys) of an armored or binary public key block.
Result<std::vector<PgpRsaKey>> pgp_read_rsa_keys(std::string_view key_block);

// Succeeds when the detached signature (armored or binary) is a valid RSA signature of the
// bytes by one of the keys; the error names what did not hold.
Status pgp_verify_detached(std::span<const std::uint8_t> data, std::string_view signature,
                           const std::vector<PgpRsaKey>& keys);

}  // namespace kestrom::studio
