#pragma once
// Colour emoji as pictures: the system's colour emoji font drawn into a square premultiplied
// B, G, R, A buffer (FreeType with HarfBuzz on Linux, DirectWrite + Direct2D + WIC on
// Windows). The renderer is made on a thread's first call and kept for that thread; the
// callers keep their own caches of the answers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrom::emoji_render {

struct EmojiBitmap {
  std::int32_t size = 0;             // width = height
  std::vector<std::uint8_t> pixels;  // B, G, R, A premultiplied, rows top to bottom
};

// The emoji drawn at size x size pixels; none when the renderer cannot be made on this
// thread, the text is blank, the size is not positive or the font has no picture for it.
std::optional<EmojiBitmap> emoji_cache_get_or_render(std::string_view emoji, std::int32_t size);

// Whether this thread's renderer could be made (the system has a colour emoji font).
bool emoji_renderer_available();

// A premultiplied B, G, R, A picture of w x h scaled (area average, aspect kept) and centred
// into a size x size square.
EmojiBitmap fit_into_square(const std::vector<std::uint8_t>& bgra, std::int32_t w, std::int32_t h,
                            std::int32_t size);

namespace detail {
// One renderer per thread, made by the system's file.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual std::optional<EmojiBitmap> render(std::string_view emoji, std::int32_t size) = 0;
};
// None when the system has no colour emoji font or the libraries fail.
std::unique_ptr<Renderer> make_renderer();
}  // namespace detail

}  // namespace kestrom::emoji_render
