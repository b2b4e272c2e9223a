/*
 * Reads, checks, builds and unpacks containers whose footer sits behind the payload as five
 * little-endian 32-bit numbers. Unpacking first runs the whole footer and checksum check, so its
 * later steps can rely on the sizes, then copies the payload out or decodes it as one LZ4 block.
 * Wrapping writes the five fields in the order the reader expects.
 */
#include "soundpacks/dvpl.h"

#include <lz4.h>
#include <zlib.h>

#include <cstring>
#include <limits>

namespace kestrom::soundpacks {

namespace {

// Each byte is widened before its shift, since a byte promoted to int could reach the sign bit at
// 24. The bytes 44 56 50 4C give 0x4C505644, which is kDvplMagic.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  // zlib takes a 32-bit length per call.
  while (left > 0) {
    // 3 GiB of input takes three rounds, each going on from the last crc. Empty input skips the
    // loop and gives 0.
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

std::optional<DvplFooter> dvpl_read_footer(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kDvplFooterSize) return std::nullopt;
  const std::uint8_t* f = bytes.data() + bytes.size() - kDvplFooterSize;
  return DvplFooter{le32(f), le32(f + 4), le32(f + 8), le32(f + 12), le32(f + 16)};
}

bool dvpl_footer_valid(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < 24) return false;
  const auto footer = dvpl_read_footer(bytes);
  if (!footer || footer->magic != kDvplMagic) return false;
  if (footer->type >= 4) return false;
  // Summed in 64 bits, as a stored_size near 2^32 would wrap. Equality also keeps the first()
  // below within the input.
  if (static_cast<std::uint64_t>(footer->stored_size) + kDvplFooterSize != n) return false;
  // One unsigned comparison covers both limits: 63 - 64 wraps to a huge number and fails, while
  // 262,144,000 - 64 = 262,143,936 is the largest that passes.
  if (static_cast<std::uint32_t>(footer->unpacked_size - kDvplMinUnpacked) >= 262'143'937u) return false;
  if (footer->type == 0 && footer->unpacked_size != footer->stored_size) return false;
  return crc32_ieee(bytes.first(footer->stored_size)) == footer->crc32;
}

std::string size_mb_text(std::uint64_t bytes) {
  // 262,144,001 bytes give 2501 tenths, so "250.1"; exactly 262,144,000 give "250".
  const std::uint64_t tenths = (bytes * 10 + 1'048'575) / 1'048'576;
  std::string out = std::to_string(tenths / 10);
  if (tenths % 10 != 0) out += "." + std::to_string(tenths % 10);
  return out;
}

std::vector<std::uint8_t> dvpl_wrap_stored(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + kDvplFooterSize);
  out.assign(data.begin(), data.end());
  const auto n = static_cast<std::uint32_t>(data.size());
  // Written twice because the validity check demands equal unpacked and stored sizes for type 0.
  put_le32(out, n);
  put_le32(out, n);
  put_le32(out, crc32_ieee(data));
  put_le32(out, 0);
  put_le32(out, kDvplMagic);
  return out;
}

namespace {
std::unexpected<Error> unpack_failed(DvplUnpackFailure why, std::string text) {
  return fail(std::move(text), static_cast<int>(why));
}
}  // namespace

Result<std::vector<std::uint8_t>> dvpl_unpack(std::span<const std::uint8_t> bytes) {
  using F = DvplUnpackFailure;
  if (!dvpl_footer_valid(bytes)) return unpack_failed(F::bad_footer, "Corrupted .dvpl container (footer or checksum)");
  const DvplFooter footer = *dvpl_read_footer(bytes);
  const auto payload = bytes.first(footer.stored_size);
  if (footer.type == 0) return std::vector<std::uint8_t>(payload.begin(), payload.end());
  // Type 3 passes the footer check but is refused here.
  if (footer.type != 1 && footer.type != 2)
    return unpack_failed(F::unsupported_type, "Unsupported .dvpl compression type " + std::to_string(footer.type));
  // LZ4 cannot expand a block more than 255-fold: a larger claim is refused before the
  // output is allocated.
  if (payload.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      footer.unpacked_size > static_cast<std::uint64_t>(payload.size()) * 255 + 16)
    return unpack_failed(F::impossible_size, "LZ4 block of " + std::to_string(payload.size()) + " bytes cannot unpack to " +
                                                 std::to_string(footer.unpacked_size));
  std::vector<std::uint8_t> out(footer.unpacked_size);
  const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(payload.data()), reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(payload.size()), static_cast<int>(out.size()));
  if (got < 0) return unpack_failed(F::damaged_block, "LZ4 block is damaged");
  // The decoder never writes past out, so a mismatch means a shorter result; a block too big for
  // it already came back negative.
  if (static_cast<std::uint32_t>(got) != footer.unpacked_size)
    return unpack_failed(F::size_mismatch, "LZ4 block unpacks to " + std::to_string(got) + " bytes, the footer says " +
                                               std::to_string(footer.unpacked_size));
  return out;
}

}  // namespace kestrom::soundpacks
