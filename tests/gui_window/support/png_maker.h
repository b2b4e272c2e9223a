#pragma once
// Real PNG files for the decoder tests: grey pictures of any size, written row by row
// through zlib so even a huge one costs little memory.
#include <cstdint>
#include <string>

namespace kestrom::test {

// An 8-bit grey picture of one value, or (bits 1) a 1-bit black one.
std::string make_grey_png(std::uint32_t width, std::uint32_t height, int bits = 8, std::uint8_t value = 128);

}  // namespace kestrom::test
