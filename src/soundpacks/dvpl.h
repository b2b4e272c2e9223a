#pragma once
// The game's packed-file container: the payload (stored or compressed) followed by a
// 20-byte footer. Pure functions over bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace kestrom::soundpacks {

inline constexpr std::size_t kDvplFooterSize = 20;
inline constexpr std::uint32_t kDvplMagic = 0x4C505644;  // "DVPL" little-endian
inline constexpr std::uint32_t kDvplMinUnpacked = 64;
inline constexpr std::uint32_t kDvplMaxUnpacked = 262'144'000;  // 250 MiB

struct DvplFooter {
  std::uint32_t unpacked_size = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t type = 0;  // 0 stored; 1..3 compressed
  std::uint32_t magic = 0;
};

// The last 20 bytes read as a footer; none when the input is shorter.
std::optional<DvplFooter> dvpl_read_footer(std::span<const std::uint8_t> bytes);

// Well-formed container with a matching CRC-32 of its payload.
bool dvpl_footer_valid(std::span<const std::uint8_t> bytes);

// A size in MB (MiB) as the messages show it: whole, or with one decimal, rounded up (so a
// size over a limit never reads as the limit).
std::string size_mb_text(std::uint64_t bytes);

// A stored (type 0) container around `data`.
std::vector<std::uint8_t> dvpl_wrap_stored(std::span<const std::uint8_t> data);

// The data inside a valid container: type 0 as stored; types 1 and 2 as LZ4 blocks. The
// error's code says which step failed.
enum class DvplUnpackFailure : int {
  bad_footer = 1,
  unsupported_type,
  impossible_size,  // the footer claims more than an LZ4 block of that size can give
  damaged_block,    // liblz4 cannot decode the block
  size_mismatch,    // the block decodes to another size than the footer says
};
Result<std::vector<std::uint8_t>> dvpl_unpack(std::span<const std::uint8_t> bytes);

// The standard CRC-32 (IEEE 802.3).
std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes);

}  // namespace kestrom::soundpacks
