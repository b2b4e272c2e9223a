/*
 * Hashes bytes with 64-bit FNV-1a, from text or from a byte span; passing an earlier result as
 * `hash` continues it over the next piece, as if both were one input.
 */
#pragma once
// FNV-1a 64: the change-detection hash of the program.
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrom {

inline constexpr std::uint64_t fnv1a64_offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv1a64_prime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = fnv1a64_offset) {
  // unsigned char matters: a signed byte from 0x80 up would be sign-extended and flip the high
  // bits too.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= fnv1a64_prime;
  }
  return hash;
}

inline std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t hash = fnv1a64_offset) {
  for (std::uint8_t c : bytes) {
    hash ^= c;
    hash *= fnv1a64_prime;
  }
  return hash;
}

}  // namespace kestrom
