#include "common/text/color_text.h"

#include "common/formats/hex.h"
#include "common/text/text.h"

namespace kestrom {

std::optional<ColorRgb> parse_color_text(std::string_view text) {
  text = text::trim(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  const auto channel = hex_decode_array<3>(text);
  if (!channel) return std::nullopt;
  return ColorRgb{(*channel)[0], (*channel)[1], (*channel)[2]};
}

ColorRgb color_setting(std::string_view text, std::string_view default_text) {
  if (const auto c = parse_color_text(text)) return *c;
  return parse_color_text(default_text).value_or(ColorRgb{});
}

}  // namespace kestrom
