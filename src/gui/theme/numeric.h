#pragma once
// The value box and the slider that edit one number of a setting row. Both keep the value
// on the step grid and inside the range, and report whether they changed it.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrom::gui::theme {

// Minimum, maximum and step as the row converted them; a step of 0 means none.
struct NumericRange {
  double min = 0;
  double max = 0;
  double step = 0;
};

// Onto the step grid (halves away from zero), then into the range.
double snap_to_step(double v, const NumericRange& range);

// The caller's variable from a 64-bit result.
void store_value(float& target, double v);
void store_value(std::uint8_t& target, double v);
void store_value(std::uint32_t& target, double v);

// Value box configuration.
double drag_speed(const NumericRange& range);         // max(step, 0.5)
bool shows_one_decimal(const NumericRange& range);    // the step has a fractional part
// printf-style format of the field: the number and the suffix ("%" doubled). One decimal
// for a fractional step; none for whole steps and integer values; two for a float without
// a step.
std::string value_format(const NumericRange& range, std::string_view suffix, bool integer_value = false);

void numeric_value_box(const NumericRange& range, std::string_view suffix, float width, float& value, bool& changed);
void numeric_value_box(const NumericRange& range, std::string_view suffix, float width, std::uint8_t& value,
                       bool& changed);
void numeric_value_box(const NumericRange& range, std::string_view suffix, float width, std::uint32_t& value,
                       bool& changed);

void numeric_slider(const NumericRange& range, float length, float& value, bool& changed);
void numeric_slider(const NumericRange& range, float length, std::uint8_t& value, bool& changed);
void numeric_slider(const NumericRange& range, float length, std::uint32_t& value, bool& changed);

}  // namespace kestrom::gui::theme
