#include "common/text/text.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace kestrom::text {

namespace {

#include "common/unicode_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t cp;      // kReplacement when !valid
  std::size_t len;  // bytes consumed: the sequence, or the maximal invalid subpart (>= 1)
  bool valid;
};

// One code point at the start of `s` (not empty). An invalid sequence consumes its maximal
// subpart: the longest prefix that could still begin a well-formed sequence, at least one byte.
Decoded decode_one(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need;         // continuation bytes
  unsigned char lo = 0x80;  // range of the second byte; it excludes overlongs and surrogates
  unsigned char hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }

  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return {kReplacement, i, false};
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return {kReplacement, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Walks UTF-16 code points; an unpaired surrogate is reported as invalid.
template <class F>
bool for_each_utf16(std::u16string_view s, F&& f) {
  bool all_valid = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      f(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00U), true);
      ++i;
    } else if (is_surrogate(u)) {
      all_valid = false;
      f(kReplacement, false);
    } else {
      f(u, true);
    }
  }
  return all_valid;
}

const char32_t* lower_mapping(char32_t c) {
  const auto* first = std::begin(kLowerCase);
  const auto* last = std::end(kLowerCase);
  const auto* it = std::lower_bound(first, last, c, [](const auto& row, char32_t key) { return row[0] < key; });
  if (it == last || (*it)[0] != c) return nullptr;
  return &(*it)[1];
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto d = decode_one(bytes);
    if (!d.valid) return false;
    bytes.remove_prefix(d.len);
  }
  return true;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto d = decode_one(utf8);
    append_utf16(out, d.cp);
    utf8.remove_prefix(d.len);
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for_each_utf16(utf16, [&](char32_t c, bool) { append_utf8(out, c); });
  return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  if (!for_each_utf16(utf16, [&](char32_t c, bool) { append_utf8(out, c); })) return std::nullopt;
  return out;
}

std::string to_lower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto d = decode_one(utf8);
    if (d.cp < 0x80) {
      out.push_back(ascii_lower(static_cast<char>(d.cp)));
    } else if (const char32_t* lower = lower_mapping(d.cp)) {
      for (int i = 0; i < 3 && lower[i] != 0; ++i) append_utf8(out, lower[i]);
    } else {
      append_utf8(out, d.cp);
    }
    utf8.remove_prefix(d.len);
  }
  return out;
}

bool is_white_space(char32_t c) {
  const auto* first = std::begin(kWhiteSpaceRanges);
  const auto* last = std::end(kWhiteSpaceRanges);
  // First range whose end is not below c.
  const auto* it = std::lower_bound(first, last, c, [](const auto& range, char32_t key) { return range[1] < key; });
  return it != last && (*it)[0] <= c;
}

std::string_view trim(std::string_view utf8) {
  // One forward pass: the kept part runs from the first to the end of the last code point
  // that is not white space (invalid bytes count as text).
  std::size_t begin = utf8.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto d = decode_one(utf8.substr(pos));
    if (!d.valid || !is_white_space(d.cp)) {
      begin = std::min(begin, pos);
      end = pos + d.len;
    }
    pos += d.len;
  }
  if (begin >= end) return utf8.substr(0, 0);
  return utf8.substr(begin, end - begin);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto d = decode_one(utf8);
    out.push_back(d.cp);
    utf8.remove_prefix(d.len);
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Surrogates and values above U+10FFFF are not characters: they are written as U+FFFD.
void append_utf8(std::string& out, char32_t c) {
  if (is_surrogate(c) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Each invalid subpart counts as one character, as it does when decoded.
std::string_view utf8_prefix(std::string_view utf8, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < utf8.size(); ++n) pos += decode_one(utf8.substr(pos)).len;
  return utf8.substr(0, pos);
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return encode_utf8(decode_utf8(bytes));
}

namespace {
std::string fill_from(std::string_view templ, fmt::dynamic_format_arg_store<fmt::format_context>& args) {
  try {
    return fmt::vformat(fmt::string_view(templ.data(), templ.size()), args);
  } catch (const fmt::format_error&) {
    return std::string(templ);  // a pattern fmt cannot read is shown as it stands
  }
}
}  // namespace

std::string fill_placeholders(std::string_view templ, std::initializer_list<std::string_view> values) {
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  for (const std::string_view v : values) args.push_back(v);
  return fill_from(templ, args);
}

std::string fill_placeholders_list(std::string_view templ, std::span<const std::string> values) {
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  for (const std::string& v : values) args.push_back(std::string_view(v));
  return fill_from(templ, args);
}

}  // namespace kestrom::text
