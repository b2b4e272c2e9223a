/*
 * Edits one number through a drag box or a slider, both working in double whatever the caller's
 * type. A mouse or typed value passes through snap_to_step, then through the store_value overload
 * for the target type, which narrows it. The two templates hold the widget code, and the public
 * overloads at the end instantiate them for float and two unsigned types. The changed flag is set
 * to true on an edit and not cleared, so one flag can serve several widgets.
 */
#include "gui/theme/numeric.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/toolkit/item_hooks.h"
#include "gui/theme/theme.h"

namespace kestrom::gui::theme {

double snap_to_step(double v, const NumericRange& range) {
  // The grid counts from zero, not from the minimum. Clamping comes last, so a limit off the grid
  // can still be reached: with step 4 and maximum 10, 10 rounds to 12 and is clamped back to 10.
  if (range.step > 0) v = std::round(v / range.step) * range.step;  // std::round: halves away from zero
  return std::clamp(v, range.min, range.max);
}

void store_value(float& target, double v) { target = static_cast<float>(v); }

void store_value(std::uint8_t& target, double v) {
  // Clamped before the cast, because converting an out-of-range double to an integer is undefined.
  // The fraction is dropped, not rounded: 7.6 is stored as 7.
  target = static_cast<std::uint8_t>(std::trunc(std::clamp(v, 0.0, 255.0)));
}

void store_value(std::uint32_t& target, double v) {
  target = static_cast<std::uint32_t>(std::trunc(std::clamp(v, 0.0, 4294967295.0)));
}

// Units per pixel of drag; the floor of 0.5 lets a range without a step, or with a tiny one, still
// move at a useful rate.
double drag_speed(const NumericRange& range) { return std::max(range.step, 0.5); }

bool shows_one_decimal(const NumericRange& range) { return range.step - std::trunc(range.step) != 0.0; }

std::string value_format(const NumericRange& range, std::string_view suffix, bool integer_value) {
  // These are floating-point formats even for integer targets, since the box edits a double. Step
  // 0.5 with suffix "%" gives "%.1f%%", so 2.5 is shown as "2.5%".
  std::string f = shows_one_decimal(range) ? "%.1f" : (range.step == 0 && !integer_value ? "%.2f" : "%.0f");
  for (char c : suffix) {
    if (c == '%') f += '%';
    f += c;
  }
  return f;
}

namespace {

template <class T>
void value_box(const NumericRange& range, std::string_view suffix, float width, T& value, bool& changed) {
  double v = static_cast<double>(value);
  const std::string format = value_format(range, suffix, std::is_integral_v<T>);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 area = window->DC.CursorPos;
  constexpr float area_h = 22.0f;
  constexpr float font_size = 12.5f;
  ImGui::BeginGroup();
  // The label id below is a constant, so the caller must push a distinct ImGui id for each box in
  // a window, or the boxes would share their state.
  FontScope font(FontFamily::proportional, font_size);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, (area_h - font_size) * 0.5f));
  ImGui::SetNextItemWidth(width);
  const double lo = range.min, hi = range.max;
  // AlwaysClamp also holds typed input to the limits. NoRoundToFormat keeps digits the format
  // hides, so the rounding is left to snap_to_step.
  const bool edited = ImGui::DragScalar("##value", ImGuiDataType_Double, &v, static_cast<float>(drag_speed(range)), &lo, &hi,
                                        format.c_str(), ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
  report_item_label(ImGui::GetItemID(), "value_box", GImGui->LastItemData.StatusFlags);
  ImGui::PopStyleVar();
  // EndGroup sizes the group from CursorMaxPos, so this has to come first; it makes the group at
  // least width x 22.
  window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, area.x + width);
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, area.y + area_h);
  ImGui::EndGroup();
  if (edited) {
    store_value(value, snap_to_step(v, range));
    changed = true;
  }
}

template <class T>
void slider(const NumericRange& range, float length, T& value, bool& changed) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const Style& style = current_style();
  const float height = style.spacing.interact_size.y;
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + length, pos.y + height));
  const ImGuiID id = window->GetID("##slider");
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, id)) return;
  report_item_label(id, "slider", GImGui->LastItemData.StatusFlags);
  bool hovered = false, held = false;
  ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);

  const float handle_r = height * 0.5f * 0.75f;
  // The handle's centre travels between these ends, one radius inside the box, so the handle stays
  // within it. With length 118 and height 24 the radius is 9 and the travel 9..109: a mouse at 34
  // gives f = 0.25, which on 0..10 with step 1 is 2.5 and snaps to 3.
  const float x0 = bb.Min.x + handle_r, x1 = bb.Max.x - handle_r;
  if (held && x1 > x0 && range.max > range.min) {
    const double f = std::clamp((ImGui::GetIO().MousePos.x - x0) / static_cast<double>(x1 - x0), 0.0, 1.0);
    const double before = static_cast<double>(value);
    store_value(value, snap_to_step(range.min + f * (range.max - range.min), range));
    // Compared after storing, so holding the mouse still, or moving within one step, does not
    // report a change.
    if (static_cast<double>(value) != before) changed = true;
  }

  // Read again after the edit, so the handle is drawn at the stored, snapped value in the same
  // frame.
  const double current = static_cast<double>(value);
  // An empty range puts the handle at the left end; a value outside the range is pinned for
  // drawing but left as it is.
  const double f = range.max > range.min ? std::clamp((current - range.min) / (range.max - range.min), 0.0, 1.0) : 0.0;
  const float hx = x0 + static_cast<float>(f) * (x1 - x0);
  const float cy = (bb.Min.y + bb.Max.y) * 0.5f;
  const float rail = style.spacing.slider_rail_height;
  const Visuals& vis = style.visuals;
  const WidgetVisuals& state = held ? vis.active : (hovered ? vis.hovered : vis.inactive);
  ImDrawList* painter = window->DrawList;
  const ImVec2 rail_min(bb.Min.x, cy - rail * 0.5f), rail_max(bb.Max.x, cy + rail * 0.5f);
  painter->AddRectFilled(rail_min, rail_max, to_u32(vis.extreme_bg), vis.inactive.corner_radius);
  if (vis.slider_trailing_fill) {
    painter->AddRectFilled(rail_min, ImVec2(hx, rail_max.y), to_u32(vis.selection_fill), vis.inactive.corner_radius);
  }
  painter->AddCircleFilled(ImVec2(hx, cy), handle_r, to_u32(state.bg_fill), 20);
  painter->AddCircle(ImVec2(hx, cy), handle_r, to_u32(state.fg_stroke.colour), 20, state.fg_stroke.width);
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

}  // namespace

void numeric_value_box(const NumericRange& r, std::string_view s, float w, float& v, bool& c) { value_box(r, s, w, v, c); }
void numeric_value_box(const NumericRange& r, std::string_view s, float w, std::uint8_t& v, bool& c) {
  value_box(r, s, w, v, c);
}
void numeric_value_box(const NumericRange& r, std::string_view s, float w, std::uint32_t& v, bool& c) {
  value_box(r, s, w, v, c);
}

void numeric_slider(const NumericRange& r, float l, float& v, bool& c) { slider(r, l, v, c); }
void numeric_slider(const NumericRange& r, float l, std::uint8_t& v, bool& c) { slider(r, l, v, c); }
void numeric_slider(const NumericRange& r, float l, std::uint32_t& v, bool& c) { slider(r, l, v, c); }

}  // namespace kestrom::gui::theme
