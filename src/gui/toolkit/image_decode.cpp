/*
 * Decodes a PNG or JPEG held in memory into an Image of four bytes per pixel. Checks run from
 * cheap to costly: length, header, side limit, and only then the full decode, whose result is
 * copied into a buffer the Image owns.
 */
#include "gui/toolkit/image_decode.h"

#include <climits>
#include <cstring>
#include <string>

// Only the two formats covers come in; private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// The decoder's own ceiling per side, which holds whatever max_side a caller passes.
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kestrom::gui {

Result<Image> decode_image(std::span<const std::uint8_t> bytes, int max_side) {
  if (bytes.empty()) return fail("empty image");
  // The decoder takes its length as an int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("image too large");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) return fail("not a PNG or JPEG image");
  if (width <= 0 || height <= 0) return fail("image without pixels");
  if (width > max_side || height > max_side) {
    return fail("image of " + std::to_string(width) + "x" + std::to_string(height) + " is larger than " +
                std::to_string(max_side) + " per side");
  }
  int w = 0, h = 0;
  // The final 4 asks for RGBA whatever the file holds; `channels` reports the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
  if (pixels == nullptr) return fail(std::string("image does not decode: ") + stbi_failure_reason());
  // The decoder read the same header; a picture that grew since the check is refused too.
  if (w != width || h != height) {
    stbi_image_free(pixels);
    return fail("image header changed while decoding");
  }
  Image image;
  image.width = w;
  image.height = h;
  // At the default limit of 2048 per side this is at most 16,777,216 bytes.
  const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  image.rgba.resize(size);
  std::memcpy(image.rgba.data(), pixels, size);
  stbi_image_free(pixels);
  return image;
}

}  // namespace kestrom::gui
