/*
 * Hashes memory and files with the platform SHA-256 and tests whether a pack id can serve as a
 * file name. Files are read in 64 KiB pieces, so their size does not affect memory use.
 */
#include "soundpacks/digest.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/formats/hex.h"
#include "platform/trust/sha256.h"

namespace kestrom::soundpacks {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  platform::Sha256 h;
  h.update(bytes);
  return hex_lower(h.finish());
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::string> file_sha256_hex(const std::filesystem::path& path) {
  // Cleared so that a failure is not explained by an error left over from an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Read error: " + std::generic_category().message(errno != 0 ? errno : ENOENT));
  platform::Sha256 h;
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto got = in.gcount();
    // The last, short read sets the stream's fail state yet still delivers bytes, so they are
    // hashed before the loop tests the stream again.
    if (got > 0) h.update(std::span(reinterpret_cast<const std::uint8_t*>(buf.data()), static_cast<std::size_t>(got)));
  }
  if (in.bad()) return fail("Read error: " + std::generic_category().message(errno != 0 ? errno : EIO));
  return hex_lower(h.finish());
}

bool is_safe_pack_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  if (id == "." || id == ".." || id.find("..") != std::string_view::npos) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kestrom::soundpacks
