/*
 * Turns typed clan text and emoji input into the forms that are compared, stored and drawn. Tag
 * comparison and character counting share normalize_clan_tag, so "[ANM]" and "anm" are one clan
 * and count three characters each. Emoji edits go through extract_emoji, which keeps a field at
 * one cluster.
 */
#include "gui/tabs/clans/clan_rules.h"

#include <algorithm>
#include <cmath>

#include "common/text/emoji_text.h"
#include "common/text/text.h"

namespace kestrom::gui {

namespace {

bool is_ascii_iequal(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

}  // namespace

std::string normalize_clan_tag(std::string_view tag) {
  tag = text::trim(tag);
  while (!tag.empty() && (tag.front() == '[' || tag.front() == ']')) tag.remove_prefix(1);
  while (!tag.empty() && (tag.back() == '[' || tag.back() == ']')) tag.remove_suffix(1);
  return std::string(text::trim(tag));
}

bool same_clan_tag(std::string_view a, std::string_view b) {
  return is_ascii_iequal(normalize_clan_tag(a), normalize_clan_tag(b));
}

std::size_t clan_text_chars(std::string_view text) { return text::decode_utf8(normalize_clan_tag(text)).size(); }

std::string extract_emoji(std::string_view input) {
  const std::u32string cps = text::decode_utf8(text::trim(input));
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const std::size_t end = text::emoji_cluster_end(cps, i);
    if (end != i) return text::encode_utf8(std::u32string_view(cps).substr(i, end - i));
  }
  return {};
}

std::string apply_emoji_edit(std::string_view old_value, std::string_view edited) {
  if (!old_value.empty() && edited.size() > old_value.size() && edited.starts_with(old_value)) {
    const std::string_view appended = edited.substr(old_value.size());
    const std::u32string first = text::decode_utf8(text::utf8_prefix(appended, 1));
    const char32_t c = first.empty() ? 0 : first.front();
    // A variation selector, joiner, keycap or skin tone belongs to the emoji before it, so the
    // whole text is read again. Otherwise the appended part alone is read, which lets a new emoji
    // replace the old one.
    const bool modifier = c == 0xFE0E || c == 0xFE0F || c == 0x200D || c == 0x20E3 || text::is_skin_tone(c);
    std::string e = extract_emoji(modifier ? edited : appended);
    return e.empty() ? std::string(old_value) : e;
  }
  std::string e = extract_emoji(edited);
  if (!e.empty()) return e;
  if (text::trim(edited).empty()) return std::string(kDefaultClanEmoji);
  return std::string(old_value);
}

std::uint32_t emoji_pixel_size(float points) {
  // 22 points give 33 pixels; 11 points give 17, raised to 20.
  const double px = std::round(static_cast<double>(points) * 1.5);
  return static_cast<std::uint32_t>(std::max(px, 20.0));
}

std::vector<std::uint8_t> bgra_premultiplied_to_rgba(std::span<const std::uint8_t> bgra) {
  std::vector<std::uint8_t> out(bgra.size(), 0);
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned b = bgra[i], g = bgra[i + 1], r = bgra[i + 2], a = bgra[i + 3];
    // The output starts as zeros, so a fully transparent pixel is already right, and the division
    // below never sees zero.
    if (a == 0) continue;
    // Undoes the premultiplying: 64 at alpha 128 becomes 64 * 255 / 128 = 127. The cap holds a
    // channel larger than its alpha at 255.
    auto un = [a](unsigned c) { return static_cast<std::uint8_t>(a == 255 ? c : std::min(c * 255u / a, 255u)); };
    out[i] = un(r);
    out[i + 1] = un(g);
    out[i + 2] = un(b);
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

}  // namespace kestrom::gui
