#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace kestrom {

std::string base64_encode(std::string_view bytes);
// Empty optional on any character outside the alphabet or a wrong length/padding.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kestrom
