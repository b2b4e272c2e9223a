#pragma once
// The Clans tab's text rules: clan tags as the user types them, and the one emoji a clan
// carries (the first emoji cluster of a text, the field's one-emoji rule, the presets).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::gui {

// Trims, drops "[" and "]" at both ends, trims again ("[ ANM ]" is "ANM").
std::string normalize_clan_tag(std::string_view tag);
// The same clan: normalised tags equal with only ASCII letters folded.
bool same_clan_tag(std::string_view a, std::string_view b);
// Unicode scalar values of the normalised text.
std::size_t clan_text_chars(std::string_view text);

// The value shown and stored when a text holds no emoji: U+2620 U+FE0F.
inline constexpr std::string_view kDefaultClanEmoji = "\u2620\uFE0F";
inline constexpr std::array<std::string_view, 24> kClanEmojiPresets = {
    "\u2620\uFE0F", "\U0001F480", "\U0001F525", "\u2694\uFE0F", "\U0001F3AF", "\U0001F921",
    "\U0001F4A9",   "\U0001F40D", "\u26A1",     "\U0001F4A2",   "\U0001F6A9", "\U0001F4A3",
    "\U0001FA93",   "\U0001F43A", "\U0001F988", "\U0001F982",   "\U0001F47A", "\U0001F479",
    "\U0001F441\uFE0F", "\u26A0\uFE0F", "\U0001F6A8", "\U0001F494", "\u2623\uFE0F", "\U0001F9E8"};

// The first emoji cluster of the text (base, variation selectors, keycap, up to three joined
// emoji, a flag's second indicator, skin tone, tag characters; at most the piece that
// crosses 27 bytes), or an empty text.
std::string extract_emoji(std::string_view text);

// The emoji field's rule for an edit from `old_value` to `edited`: the value the field
// keeps (a further emoji replaces the one there, a modifier joins it, a blank field is the
// default emoji, other text is refused).
std::string apply_emoji_edit(std::string_view old_value, std::string_view edited);

// Bitmap pixels for a drawn size in points: round(points x 1.5), at least 20.
std::uint32_t emoji_pixel_size(float points);

// Premultiplied B, G, R, A to straight R, G, B, A (the toolkit's textures).
std::vector<std::uint8_t> bgra_premultiplied_to_rgba(std::span<const std::uint8_t> bgra);

}  // namespace kestrom::gui
