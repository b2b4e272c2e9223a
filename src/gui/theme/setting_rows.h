#pragma once
// Labelled numeric setting rows: label left; slider and value box right on one line, or the
// label and value box above the slider when the column is narrow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrom::gui::theme {

// A settings label without its trailing bracketed hints, and the hints joined with " · ".
struct SplitLabel {
  std::string label;
  std::optional<std::string> hint;
  bool operator==(const SplitLabel&) const = default;
};
SplitLabel split_label_hint(std::string_view text);

// Which form a slider row takes for an available width and a label width.
struct SliderRowLayout {
  bool one_line = false;
  float slider_length = 0;
  float label_area_width = 0;  // two-line form only
  bool operator==(const SliderRowLayout&) const = default;
};
SliderRowLayout slider_row_layout(float available, float label_width);

bool slider_row_f32(std::string_view label, float& value, float min, float max, std::string_view suffix, double step);
bool slider_row_u8(std::string_view label, std::uint8_t& value, std::pair<std::uint8_t, std::uint8_t> range,
                   std::string_view suffix);
bool slider_row_u32(std::string_view label, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                    std::string_view suffix, double step);

}  // namespace kestrom::gui::theme
