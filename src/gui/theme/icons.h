#pragma once
// Small pictograms drawn as strokes in one caller-chosen colour: the side-bar icons, the
// gear, the globe, the corner marks of a card and the engraved divider.
#include <vector>

#include <imgui.h>

#include "gui/theme/theme.h"

namespace kestrom::gui::theme {

// One stroke element of an icon, in drawing order.
struct IconElement {
  enum class Kind { line, polyline, polygon, circle, rect } kind = Kind::line;
  std::vector<ImVec2> points;  // line: 2; polyline/polygon: all; circle: centre; rect: min, max
  float radius = 0;            // circle radius or rect corner radius
  float stroke = 1.0f;
};
using IconShape = std::vector<IconElement>;

// Geometry of each shape at a centre and size (see the paint functions).
IconShape nav_icon_shape(int item, float cx, float cy, float s);
IconShape gear_shape(float cx, float cy, float s);
IconShape globe_shape(float cx, float cy, float r);
IconShape corner_marks_shape(ImVec2 min, ImVec2 max, float arm_length, float stroke_width);

void paint_shape(ImDrawList* painter, const IconShape& shape, Rgba colour);

// `item` is the side-bar item's tab value: 0 overlay, 1 voice, 2 voice packs, 3 system, 4 clans.
void paint_nav_icon(ImDrawList* painter, int item, float cx, float cy, float s, Rgba colour);
void paint_gear(ImDrawList* painter, float cx, float cy, float s, Rgba colour);
void paint_globe(ImDrawList* painter, float cx, float cy, float r, Rgba colour);
void paint_corner_marks(ImDrawList* painter, ImVec2 min, ImVec2 max, Rgba colour, float arm_length, float stroke_width);

// Takes a max(width, 20) x 2 strip of the layout and engraves a line in it.
float divider_width(float width);
void divider(float width);

}  // namespace kestrom::gui::theme
