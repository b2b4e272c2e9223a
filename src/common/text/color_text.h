#pragma once
// Colour settings are stored as text ("#00e5ff"). The settings tab and the overlay read them
// through this one rule, so the colour a row's button shows is the colour the overlay paints.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrom {

struct ColorRgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const ColorRgb&, const ColorRgb&) = default;
};

// White space around the text and every leading '#' are dropped; the rest must be exactly six
// hexadecimal digits (red, green, blue). Anything else is no colour.
std::optional<ColorRgb> parse_color_text(std::string_view text);

// The colour a setting stands for: its text, or the setting's default text while the text is
// no colour (half typed, empty, wrong length). A default that is no colour itself gives black.
ColorRgb color_setting(std::string_view text, std::string_view default_text);

}  // namespace kestrom
