#pragma once
// The window's own widgets, shared by every tab and by the window's frame. They paint with
// the palette and explicit colours, so their look does not depend on the toolkit's states.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/theme/theme.h"

namespace kestrom::gui::theme {

// primary: copper; confirm: add/confirm, green; current: the current choice, blue;
// neutral; danger: reset/remove/close, red.
enum class ButtonKind : std::uint8_t { primary = 0, confirm = 1, current = 2, neutral = 3, danger = 4 };

struct ButtonColours {
  Rgba fill, border, text;
};
ButtonColours button_colours(ButtonKind kind, bool enabled);
FontFamily button_family(ButtonKind kind);

// What `styled_button` describes; `show` adds it to the current row.
struct StyledButton {
  std::string text;
  ButtonKind kind = ButtonKind::neutral;
  float min_width = 0;
  float height = 0;
  float font_size = 13.5f;
  bool enabled = true;
  ButtonColours colours;
  FontFamily family = FontFamily::proportional;
};
StyledButton styled_button(std::string_view text, ButtonKind kind, float min_width, float height, float font_size,
                           bool enabled);
// The button's size for a text width: the theme's padding around the text, at least the
// minimum size.
ImVec2 styled_button_size(float text_width, float text_height, float min_width, float height);
// The width the button takes in a row (its text's size through styled_button_size).
float styled_button_width(const StyledButton& button);
// Adds the button to the layout. Disabled buttons draw at the disabled opacity and ignore
// the pointer.
Response show(const StyledButton& button);

// A one-of-N choice.
struct SegmentedItem {
  std::string_view value;
  std::string_view label;
  std::string_view tooltip;  // empty: none
};
float segment_width(float label_width);            // max(width + 16, 52)
float segmented_strip_width(std::span<const float> segment_widths);  // + 3 per gap
Response segmented_row(std::string& current, std::span<const SegmentedItem> items);

// The 38 x 20 animated switch and the labelled row built on it.
Response toggle_switch(bool& value);
Response toggle_row(std::string_view label, std::optional<std::string_view> badge_text,
                    std::optional<std::string_view> hint, bool& value);

// Toggle geometry and colours for an animation value t in 0..1.
Rgba toggle_track_fill(float t);
float toggle_knob_left(float left, float right, float t);
float toggle_label_column_width(float row_width);  // max(row - 46, 90)
// The hover text of a toggle row: bracket hint and hint text, either, or none.
std::optional<std::string> toggle_row_hover_text(const std::optional<std::string>& bracket_hint,
                                                 std::optional<std::string_view> hint);

// A small framed label.
Response badge(std::string_view text, Rgba text_colour, Rgba fill, Rgba border, float font_size);
// Paints a badge with its top-left corner at `pos` without taking layout; returns its size.
ImVec2 paint_badge(ImDrawList* painter, ImVec2 pos, std::string_view text, Rgba text_colour, Rgba fill, Rgba border,
                   float font_size);
ImVec2 badge_size(std::string_view text, float font_size);

// The two bevel lines of a raised surface.
float bevel_inset(float width, float radius);  // min(width / 4, max(radius, 3))
void paint_bevel(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius);

// A section's title line: a 3 x 14 accent bar, then the title.
void section_title_row(std::string_view title, Rgba accent);

// Two equal columns 10 points apart, each run top-down.
float two_column_width(float available);
void two_columns(const std::function<void()>& left, const std::function<void()>& right);

// Text painted at a position without taking layout.
void paint_text(ImDrawList* painter, ImVec2 pos, std::string_view text, FontFamily family, float size, Rgba colour,
                float wrap_width = 0.0f);

// A hover area of the current window (no layout, no id of its own).
bool hovering(ImVec2 min, ImVec2 max);

// An invisible clickable item that tests can find by `label`.
Response interact(std::string_view id, ImVec2 size, std::string_view label);

}  // namespace kestrom::gui::theme
