#pragma once
// Update executables for tests: an image body carrying a version block, signed at test
// time with a key pair made for the test run (no key is kept anywhere).
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrom::test {

// Some bytes, the metadata block with `version` and `build_ts`, more bytes.
inline std::string image_body(std::string_view version, std::uint64_t build_ts, std::size_t padding = 4096) {
  std::string out = "MZ";
  out.append(padding, '\x90');
  out += "DRAVEL_META:{\"version\":\"" + std::string(version) + "\",\"build_ts\":" + std::to_string(build_ts) +
         "}:END_DRAVEL_META";
  out.append(padding / 2, '\xCC');
  return out;
}

}  // namespace kestrom::test
