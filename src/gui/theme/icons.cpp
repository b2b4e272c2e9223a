/*
 * Builds icon outlines as lists of stroke elements and replays such a list onto an ImGui draw
 * list. Each geometry function fills a local Builder, which places coordinates around a centre,
 * and returns the list by value without touching ImGui state. The paint wrappers rebuild their
 * shape on each call and pass it to paint_shape, which turns elements into draw calls. The divider
 * stands apart: it takes space in the current window's layout and draws there directly.
 */
#include "gui/theme/icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

namespace kestrom::gui::theme {

namespace {

using Kind = IconElement::Kind;

// p() maps coordinates of roughly -1..1 to screen points, with y growing downwards; the other
// helpers expect points already mapped. Radii and stroke widths are stored as given, so callers
// multiply a radius by s where it should scale, while strokes keep their thickness at any icon
// size.
struct Builder {
  float cx, cy, s;
  IconShape out;
  ImVec2 p(float a, float b) const { return ImVec2(cx + a * s, cy + b * s); }
  void line(ImVec2 a, ImVec2 b, float w) { out.push_back({Kind::line, {a, b}, 0, w}); }
  void poly(std::vector<ImVec2> pts, bool closed, float w) {
    out.push_back({closed ? Kind::polygon : Kind::polyline, std::move(pts), 0, w});
  }
  void circle(ImVec2 c, float r, float w) { out.push_back({Kind::circle, {c}, r, w}); }
  void rect(ImVec2 a, ImVec2 b, float radius, float w) { out.push_back({Kind::rect, {a, b}, radius, w}); }
};

}  // namespace

IconShape gear_shape(float cx, float cy, float s) {
  Builder b{cx, cy, s, {}};
  for (int k = 0; k < 8; ++k) {
    // Eight teeth, 45 degrees apart, each starting just outside the 0.52 ring: with s = 10 the
    // first runs from 5.6 to 9.2 right of the centre.
    const double a = k * std::numbers::pi / 4.0;
    const float c = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
    b.line(b.p(0.56f * c, 0.56f * sn), b.p(0.92f * c, 0.92f * sn), 1.8f);
  }
  b.circle(ImVec2(cx, cy), 0.52f * s, 1.6f);
  b.circle(ImVec2(cx, cy), 0.18f * s, 1.4f);
  return b.out;
}

// An item outside 0 to 4 gives an empty shape, for which paint_shape draws nothing.
IconShape nav_icon_shape(int item, float cx, float cy, float s) {
  Builder b{cx, cy, s, {}};
  constexpr float w = 1.45f;
  switch (item) {
    case 0:
      b.rect(b.p(-0.925f, -0.785f), b.p(0.925f, 0.465f), 2.0f, w);
      b.line(b.p(0, 0.465f), b.p(0, 0.88f), w);
      b.line(b.p(-0.48f, 0.88f), b.p(0.48f, 0.88f), w);
      break;
    case 1: {
      const float radius = static_cast<float>(std::clamp(std::lround(0.32f * s), 0L, 255L));
      b.rect(b.p(-0.32f, -0.76f), b.p(0.32f, 0.24f), radius, w);
      std::vector<ImVec2> arc;
      for (int i = 0; i <= 8; ++i) {
        // The angle falls from 180 to 0 degrees, and as y points down the curve hangs below its
        // centre: i = 0 gives (-0.64, -0.06), i = 4 gives (0, 0.58), where the stem begins, and i
        // = 8 gives (0.64, -0.06).
        const double th = (180.0 - 22.5 * i) * std::numbers::pi / 180.0;
        arc.push_back(b.p(static_cast<float>(0.64 * std::cos(th)), static_cast<float>(-0.06 + 0.64 * std::sin(th))));
      }
      b.poly(std::move(arc), false, w);
      b.line(b.p(0, 0.58f), b.p(0, 0.92f), w);
      b.line(b.p(-0.42f, 0.92f), b.p(0.42f, 0.92f), w);
      break;
    }
    case 2: {
      b.poly({b.p(-0.88f, -0.32f), b.p(-0.42f, -0.32f), b.p(0.06f, -0.78f), b.p(0.06f, 0.78f), b.p(-0.42f, 0.32f),
              b.p(-0.88f, 0.32f)},
             true, w);
      for (const double radius : {0.44, 0.78}) {
        std::vector<ImVec2> arc;
        for (int k = 0; k <= 6; ++k) {
          // Seven points from -0.82 to 0.82 radians, with k = 3 at 0, so both arcs are symmetrical
          // about the horizontal axis.
          const double a = -0.82 + k * 0.82 / 3.0;
          arc.push_back(b.p(static_cast<float>(0.16 + radius * std::cos(a)), static_cast<float>(radius * std::sin(a))));
        }
        b.poly(std::move(arc), false, 1.3f);
      }
      break;
    }
    case 3: return gear_shape(cx, cy, s);
    case 4:
      b.poly({b.p(0, -0.94f), b.p(0.78f, -0.56f), b.p(0.68f, 0.2f), b.p(0, 0.96f), b.p(-0.68f, 0.2f), b.p(-0.78f, -0.56f)},
             true, w);
      break;
    default: break;
  }
  return b.out;
}

IconShape globe_shape(float cx, float cy, float r) {
  Builder b{cx, cy, r, {}};
  b.circle(ImVec2(cx, cy), r, 1.35f);
  b.line(b.p(-1, 0), b.p(1, 0), 1.1f);
  b.line(b.p(0, -1), b.p(0, 1), 1.1f);
  const float h = 0.48f;
  // Half the chord of the unit circle at height h: sqrt(1 - 0.2304) is about 0.877, so both
  // parallels end on the outline.
  const float w = std::sqrt(std::max(1.0f - h * h, 0.0f));
  b.line(b.p(-w, -h), b.p(w, -h), 1.1f);
  b.line(b.p(-w, h), b.p(w, h), 1.1f);
  for (const float side : {-1.0f, 1.0f}) {
    std::vector<ImVec2> m;
    for (int i = 0; i <= 8; ++i) {
      // From -90 to 90 degrees: the cosine is 0 at both ends, so each curve joins the poles and
      // bulges 0.46 to its side at i = 4.
      const double th = i * std::numbers::pi / 8.0 - std::numbers::pi / 2.0;
      m.push_back(b.p(static_cast<float>(side * 0.46 * std::cos(th)), static_cast<float>(std::sin(th))));
    }
    b.poly(std::move(m), false, 1.1f);
  }
  return b.out;
}

IconShape corner_marks_shape(ImVec2 min, ImVec2 max, float arm_length, float stroke_width) {
  const float x0 = min.x + 1, y0 = min.y + 1, x1 = max.x - 1, y1 = max.y - 1;
  // The cap of a quarter side keeps at least half of each side open between two marks: a 42 x 22
  // area insets to 40 x 20, so an arm of 12 becomes min(12, 10, 5) = 5.
  const float a = std::min({arm_length, (x1 - x0) / 4.0f, (y1 - y0) / 4.0f});
  Builder b{0, 0, 1, {}};
  b.line(ImVec2(x0, y0), ImVec2(x0 + a, y0), stroke_width);
  b.line(ImVec2(x0, y0), ImVec2(x0, y0 + a), stroke_width);
  b.line(ImVec2(x1, y0), ImVec2(x1 - a, y0), stroke_width);
  b.line(ImVec2(x1, y0), ImVec2(x1, y0 + a), stroke_width);
  b.line(ImVec2(x0, y1), ImVec2(x0 + a, y1), stroke_width);
  b.line(ImVec2(x0, y1), ImVec2(x0, y1 - a), stroke_width);
  b.line(ImVec2(x1, y1), ImVec2(x1 - a, y1), stroke_width);
  b.line(ImVec2(x1, y1), ImVec2(x1, y1 - a), stroke_width);
  return b.out;
}

void paint_shape(ImDrawList* painter, const IconShape& shape, Rgba colour) {
  if (colour.a == 0) return;  // a transparent stroke draws nothing
  const ImU32 c = to_u32(colour);
  // Points are read by index, so an element must carry what its kind needs: two for line and rect,
  // one for circle.
  for (const IconElement& e : shape) {
    switch (e.kind) {
      case Kind::line: painter->AddLine(e.points[0], e.points[1], c, e.stroke); break;
      case Kind::polyline:
        painter->AddPolyline(e.points.data(), static_cast<int>(e.points.size()), c, ImDrawFlags_None, e.stroke);
        break;
      case Kind::polygon:
        painter->AddPolyline(e.points.data(), static_cast<int>(e.points.size()), c, ImDrawFlags_Closed, e.stroke);
        break;
      case Kind::circle: painter->AddCircle(e.points[0], e.radius, c, 0, e.stroke); break;
      case Kind::rect: painter->AddRect(e.points[0], e.points[1], c, e.radius, 0, e.stroke); break;
    }
  }
}

void paint_nav_icon(ImDrawList* painter, int item, float cx, float cy, float s, Rgba colour) {
  paint_shape(painter, nav_icon_shape(item, cx, cy, s), colour);
}
void paint_gear(ImDrawList* painter, float cx, float cy, float s, Rgba colour) {
  paint_shape(painter, gear_shape(cx, cy, s), colour);
}
void paint_globe(ImDrawList* painter, float cx, float cy, float r, Rgba colour) {
  paint_shape(painter, globe_shape(cx, cy, r), colour);
}
void paint_corner_marks(ImDrawList* painter, ImVec2 min, ImVec2 max, Rgba colour, float arm_length, float stroke_width) {
  paint_shape(painter, corner_marks_shape(min, max, arm_length, stroke_width), colour);
}

float divider_width(float width) { return std::max(width, 20.0f); }

void divider(float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + divider_width(width), pos.y + 2));
  // The strip joins the layout before the clipping test, so a divider scrolled out of view still
  // takes its height and the content below stays in place.
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, 0)) return;
  // Half-point offsets put each 1-point line on exactly one pixel row.
  window->DrawList->AddLine(ImVec2(bb.Min.x, bb.Min.y + 0.5f), ImVec2(bb.Max.x, bb.Min.y + 0.5f), to_u32(premul(0, 0, 0, 195)),
                            1.0f);
  window->DrawList->AddLine(ImVec2(bb.Min.x, bb.Min.y + 1.5f), ImVec2(bb.Max.x, bb.Min.y + 1.5f),
                            to_u32(premul(16, 16, 16, 16)), 1.0f);
}

}  // namespace kestrom::gui::theme
