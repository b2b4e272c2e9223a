#include "gui/tabs/clans/clan_rules.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"

namespace kestrom::gui {

namespace {

bool is_ascii_iequal(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_skin_tone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool is_keycap_base(char32_t c) { return c == '#' || c == '*' || (c >= '0' && c <= '9'); }

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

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

bool is_emoji_base(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x231A, 0x231B}, {0x23E9, 0x23F3}, {0x23F8, 0x23FA}, {0x25AA, 0x25AB}, {0x25B6, 0x25B6},
      {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2600, 0x27BF}, {0x2934, 0x2935}, {0x2B05, 0x2B07},
      {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x3030, 0x3030}, {0x303D, 0x303D},
      {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F000, 0x1FAFF}};
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

std::string extract_emoji(std::string_view input) {
  const std::u32string cps = text::decode_utf8(text::trim(input));
  const std::size_t n = cps.size();
  std::size_t i = 0;
  for (; i < n; ++i) {
    const char32_t c = cps[i];
    if (is_keycap_base(c)) {
      if (i + 1 < n && cps[i + 1] == 0x20E3) return text::encode_utf8(std::u32string_view(cps).substr(i, 2));
      if (i + 2 < n && cps[i + 1] == 0xFE0F && cps[i + 2] == 0x20E3)
        return text::encode_utf8(std::u32string_view(cps).substr(i, 3));
      continue;
    }
    if (is_emoji_base(c)) break;
  }
  if (i >= n) return {};
  const char32_t base = cps[i];
  std::u32string cluster(1, base);
  std::size_t bytes = utf8_length(base);
  int joiners = 0;
  std::size_t j = i + 1;
  while (j < n && bytes <= 27) {
    const char32_t c = cps[j];
    std::size_t taken = 0;
    if (c == 0xFE0E || c == 0xFE0F || c == 0x20E3) {
      taken = 1;
    } else if (c == 0x200D) {
      if (joiners < 3 && j + 1 < n && is_emoji_base(cps[j + 1])) {
        taken = 2;
        ++joiners;
      }
    } else if (is_regional_indicator(c)) {
      if (is_regional_indicator(base) && cluster.size() == 1) taken = 1;
    } else if (is_skin_tone(c)) {
      taken = 1;
    } else if (c >= 0xE0020 && c <= 0xE007F) {
      if (base == 0x1F3F4) taken = 1;
    }
    if (taken == 0) break;
    for (std::size_t k = 0; k < taken; ++k) {
      cluster.push_back(cps[j + k]);
      bytes += utf8_length(cps[j + k]);
    }
    j += taken;
  }
  return text::encode_utf8(cluster);
}

std::string apply_emoji_edit(std::string_view old_value, std::string_view edited) {
  if (!old_value.empty() && edited.size() > old_value.size() && edited.starts_with(old_value)) {
    const std::string_view appended = edited.substr(old_value.size());
    const std::u32string first = text::decode_utf8(text::utf8_prefix(appended, 1));
    const char32_t c = first.empty() ? 0 : first.front();
    const bool modifier = c == 0xFE0E || c == 0xFE0F || c == 0x200D || c == 0x20E3 || is_skin_tone(c);
    std::string e = extract_emoji(modifier ? edited : appended);
    return e.empty() ? std::string(old_value) : e;
  }
  std::string e = extract_emoji(edited);
  if (!e.empty()) return e;
  if (text::trim(edited).empty()) return std::string(kDefaultClanEmoji);
  return std::string(old_value);
}

std::uint32_t emoji_pixel_size(float points) {
  const double px = std::round(static_cast<double>(points) * 1.5);
  return static_cast<std::uint32_t>(std::max(px, 20.0));
}

std::vector<std::uint8_t> bgra_premultiplied_to_rgba(std::span<const std::uint8_t> bgra) {
  std::vector<std::uint8_t> out(bgra.size(), 0);
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned b = bgra[i], g = bgra[i + 1], r = bgra[i + 2], a = bgra[i + 3];
    if (a == 0) continue;
    auto un = [a](unsigned c) { return static_cast<std::uint8_t>(a == 255 ? c : std::min(c * 255u / a, 255u)); };
    out[i] = un(r);
    out[i + 1] = un(g);
    out[i + 2] = un(b);
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

}  // namespace kestrom::gui
