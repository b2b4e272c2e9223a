// The metadata-block search over any image bytes: it never reads past the bytes it is told
// to search (the search over the first half of the input gives what the search over a copy
// of just that half gives).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrom::updater;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  (void)find_embedded_meta(image, size);

  const std::size_t half = size / 2;
  const auto copy = std::make_unique<char[]>(half);  // exactly `half` bytes: ASan sees any overrun
  std::copy_n(image.data(), half, copy.get());
  const auto within = find_embedded_meta(std::string_view(copy.get(), half), half);
  const auto limited = find_embedded_meta(image, half);
  if (within.has_value() != limited.has_value()) __builtin_trap();
  if (within && (within->version != limited->version || within->build_ts != limited->build_ts)) __builtin_trap();
  return 0;
}
