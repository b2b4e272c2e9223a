/*
 * Connects the emoji cache to the overlay: the runtime's constructor installs a callback that
 * fetches or renders one emoji at the requested size. A missing bitmap becomes nullopt, not an
 * empty image.
 */
#include "emoji_render/emoji_render.h"
#include "overlay/overlay_runtime.h"
#include "overlay/views/side_lists.h"

namespace kestrom::overlay {

EmojiRenderer system_emoji_renderer() {
  return [](std::string_view emoji, std::int32_t size) -> std::optional<EmojiImage> {
    auto bitmap = emoji_render::emoji_cache_get_or_render(emoji, size);
    if (!bitmap) return std::nullopt;
    EmojiImage image;
    image.size = bitmap->size;
    image.pixels = std::move(bitmap->pixels);
    return image;
  };
}

OverlayRuntime::OverlayRuntime() { side_caches.emoji.set_renderer(system_emoji_renderer()); }

}  // namespace kestrom::overlay
