#include "common/text/emoji_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/text/text.h"

namespace kestrom::text {

namespace {

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

bool is_emoji_base(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x231A, 0x231B}, {0x23E9, 0x23F3}, {0x23F8, 0x23FA}, {0x25AA, 0x25AB}, {0x25B6, 0x25B6},
      {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2600, 0x27BF}, {0x2934, 0x2935}, {0x2B05, 0x2B07},
      {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x3030, 0x3030}, {0x303D, 0x303D},
      {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F000, 0x1FAFF}};
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

bool is_keycap_base(char32_t c) { return c == '#' || c == '*' || (c >= '0' && c <= '9'); }
bool is_skin_tone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

std::size_t emoji_cluster_end(std::u32string_view cps, std::size_t at) {
  const std::size_t n = cps.size();
  if (at >= n) return at;
  const char32_t base = cps[at];
  if (is_keycap_base(base)) {
    if (at + 1 < n && cps[at + 1] == 0x20E3) return at + 2;
    if (at + 2 < n && cps[at + 1] == 0xFE0F && cps[at + 2] == 0x20E3) return at + 3;
    return at;
  }
  if (!is_emoji_base(base)) return at;
  std::size_t bytes = utf8_length(base);
  int joiners = 0;
  std::size_t j = at + 1;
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
      if (is_regional_indicator(base) && j == at + 1) taken = 1;
    } else if (is_skin_tone(c)) {
      taken = 1;
    } else if (c >= 0xE0020 && c <= 0xE007F) {
      if (base == 0x1F3F4) taken = 1;
    }
    if (taken == 0) break;
    for (std::size_t k = 0; k < taken; ++k) bytes += utf8_length(cps[j + k]);
    j += taken;
  }
  return j;
}

std::vector<EmojiRun> split_emoji_runs(std::string_view utf8) {
  const std::u32string cps = decode_utf8(utf8);
  std::vector<EmojiRun> runs;
  std::u32string plain;
  auto flush = [&] {
    if (plain.empty()) return;
    runs.push_back({encode_utf8(plain), false});
    plain.clear();
  };
  for (std::size_t i = 0; i < cps.size();) {
    const std::size_t end = emoji_cluster_end(cps, i);
    if (end == i) {
      plain.push_back(cps[i++]);
      continue;
    }
    flush();
    runs.push_back({encode_utf8(std::u32string_view(cps).substr(i, end - i)), true});
    i = end;
  }
  flush();
  return runs;
}

}  // namespace kestrom::text
