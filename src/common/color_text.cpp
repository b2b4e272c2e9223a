/*
 * Reads a colour setting as six hex digits in either case, ignoring outer trimming and leading '#'
 * characters; a bad text falls back to the default text, then to a value-initialised ColorRgb.
 */
#include "common/color_text.h"

#include "common/text.h"

namespace kestrom {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<ColorRgb> parse_color_text(std::string_view text) {
  text = text::trim(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t channel[3]{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit of a pair is the high half: "1f" gives 1 * 16 + 15 = 31.
    channel[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return ColorRgb{channel[0], channel[1], channel[2]};
}

ColorRgb color_setting(std::string_view text, std::string_view default_text) {
  if (const auto c = parse_color_text(text)) return *c;
  return parse_color_text(default_text).value_or(ColorRgb{});
}

}  // namespace kestrom
