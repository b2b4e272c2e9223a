#pragma once
// SHA-256 as 64 lower-case hex digits, of bytes and of files; the pack-id file-name test.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestrom::soundpacks {

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// "Read error: {}" when the file cannot be read.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

// 1..64 bytes of ASCII letters, digits, '-', '.', '_' and no "..".
bool is_safe_pack_id(std::string_view id);

}  // namespace kestrom::soundpacks
