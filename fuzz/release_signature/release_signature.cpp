// The release-signature reader never reads outside its input, and no bytes that are not a
// signature by the key pass for one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "soundpack_studio/import/openpgp.h"
#include "soundpack_studio/import/yt_dlp_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrom::studio;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The same bytes as a key block, as a checksum list and as a signature of a fixed list.
  (void)pgp_read_rsa_keys(text);
  (void)parse_sha256sums_entry(text, "yt-dlp.exe");
  static const PgpRsaKey key{std::vector<std::uint8_t>(256, 0xC3), {1, 0, 1}};
  static const std::uint8_t list[] = {'a', 'b', 'c', '\n'};
  if (pgp_verify_detached(list, text, {key})) __builtin_trap();
  return 0;
}
