#pragma once
// Emoji inside text: which characters start an emoji, how far one emoji cluster reaches, and
// a text cut into its emoji clusters and the plain runs between them (views that draw emoji
// as pictures and the text around them with a font).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::text {

bool is_emoji_base(char32_t c);
// A keycap's first character ('#', '*', '0'..'9'), an emoji only with U+20E3 after it.
bool is_keycap_base(char32_t c);
// U+1F3FB..U+1F3FF, which join the emoji before them.
bool is_skin_tone(char32_t c);

// The end (one past) of the emoji cluster that starts at `at`: the base, variation
// selectors, keycap, up to three joined emoji, a flag's second indicator, skin tone, tag
// characters, at most the piece that crosses 27 bytes; `at` itself when no cluster starts
// there.
std::size_t emoji_cluster_end(std::u32string_view cps, std::size_t at);

struct EmojiRun {
  std::string text;  // UTF-8
  bool emoji = false;
};
// The text in order as plain runs and single emoji clusters (no empty runs).
std::vector<EmojiRun> split_emoji_runs(std::string_view utf8);

}  // namespace kestrom::text
