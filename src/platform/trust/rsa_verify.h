#pragma once
// RSA signatures with PKCS #1 v1.5 padding checked against a public key, through the
// system's crypto (OpenSSL's libcrypto on Linux, CNG on Windows).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrom::platform {

enum class DigestKind : std::uint8_t { sha256, sha384, sha512 };

// The digest of the bytes; none when the system cannot compute it.
std::optional<std::vector<std::uint8_t>> digest_of(DigestKind kind, std::span<const std::uint8_t> bytes);

// True when `signature` is the key's PKCS #1 v1.5 signature of the digest. Modulus and
// exponent are big-endian unsigned integers.
bool rsa_pkcs1_verify(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent,
                      DigestKind kind, std::span<const std::uint8_t> digest, std::span<const std::uint8_t> signature);

}  // namespace kestrom::platform
