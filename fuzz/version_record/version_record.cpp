// The update description and metadata-block readers and the version text parser on any
// bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrom::updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto info = parse_remote_version_info(text)) {
    (void)compare_versions(updater_parse_version(info->version), updater_parse_version("v1.4.5"));
    (void)hex_decode_64(info->signature_ed25519);
  }
  (void)parse_embedded_exe_meta(text);
  (void)updater_parse_version(text);
  return 0;
}
