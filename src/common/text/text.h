#pragma once
// UTF-8 / UTF-16 conversion and the few Unicode text rules the program relies on
// (full lower-case mapping and White_Space trimming, from tables generated at build time).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrom::text {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::u16string utf8_to_utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);
// Empty when the input is not well-formed UTF-16.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view utf16);

// Invalid input bytes are replaced by U+FFFD before the rule is applied.
std::string to_lower(std::string_view utf8);
bool is_white_space(char32_t c);
std::string_view trim(std::string_view utf8);

// ASCII-only helpers.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (the text itself when it
// is well-formed).
std::string to_valid_utf8(std::string_view bytes);

// Code points of a UTF-8 text (invalid bytes as U+FFFD) and back.
std::u32string decode_utf8(std::string_view utf8);
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// The first `max_chars` code points of a UTF-8 text, never splitting a character.
std::string_view utf8_prefix(std::string_view utf8, std::size_t max_chars);

// `templ` with its "{}" places filled by `values` in order, through fmt (as fill_text); a
// pattern fmt cannot read is given back as it stands.
std::string fill_placeholders(std::string_view templ, std::initializer_list<std::string_view> values);
// The same with values kept in a list (a status line stored with its values).
std::string fill_placeholders_list(std::string_view templ, std::span<const std::string> values);

}  // namespace kestrom::text
