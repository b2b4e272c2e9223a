/*
 * Converts between bytes and hex text with libsodium, whose encoder also writes a terminating NUL
 * that must be dropped.
 */
#include "common/formats/hex.h"

#include <sodium.h>

namespace kestrom {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();  // the terminating NUL
  return out;
}

std::string hex_lower(std::string_view bytes) {
  return hex_lower(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool hex_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  // Checked first, so an odd or wrong length fails before anything is written: four bytes of `out`
  // need exactly eight digits.
  if (text.size() != out.size() * 2) return false;
  std::size_t got = 0;
  return sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &got, nullptr) == 0 &&
         got == out.size();
}

}  // namespace kestrom
