#include "common/build_text.h"

#include <cstdint>

namespace kestrom {

std::string unmask_build_text(const build::MaskedText& masked) {
  // The same generator stream as tools/gen/build_settings.py; only the low 31 bits matter,
  // so wrapping 32-bit arithmetic gives the same values.
  std::string out;
  out.reserve(masked.size);
  std::uint32_t state = masked.seed;
  for (std::size_t i = 0; i < masked.size; ++i) {
    state = (state * 1103515245U + 12345U) & 0x7FFFFFFFU;
    out.push_back(static_cast<char>(masked.bytes[i] ^ static_cast<unsigned char>((state >> 16) & 0xFFU)));
  }
  return out;
}

}  // namespace kestrom
