#pragma once
// Hex text of bytes (lower case) and back (either case), through libsodium.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrom {

std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);
// Exactly 2 x out.size() hex digits, nothing else; false leaves `out` unspecified.
bool hex_decode_into(std::string_view text, std::span<std::uint8_t> out);

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> hex_decode_array(std::string_view text) {
  std::array<std::uint8_t, N> out{};
  if (!hex_decode_into(text, out)) return std::nullopt;
  return out;
}

}  // namespace kestrom
