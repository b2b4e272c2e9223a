// The DVPL footer check and the unpacker never read outside their input, and agree.
#include <cstddef>
#include <cstdint>
#include <span>

#include "soundpacks/dvpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const bool valid = kestrom::soundpacks::dvpl_footer_valid(bytes);
  const auto unpacked = kestrom::soundpacks::dvpl_unpack(bytes);
  if (unpacked && !valid) __builtin_trap();
  if (unpacked && unpacked->size() != kestrom::soundpacks::dvpl_read_footer(bytes)->unpacked_size) __builtin_trap();
  return 0;
}
