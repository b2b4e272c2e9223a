// The state file reader: any text is read or refused, and what is read is written back and
// read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "soundpacks/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto store = kestrom::soundpacks::state_parse(text);
  if (!store) return 0;
  const auto again = kestrom::soundpacks::state_parse(kestrom::soundpacks::state_serialize(*store));
  if (!again || !(*again == *store)) __builtin_trap();
  return 0;
}
