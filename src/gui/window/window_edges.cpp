#include "gui/window/window_edges.h"

#include <imgui_internal.h>

#include "gui/window/settings_window.h"
#include "gui/theme/theme.h"

namespace kestrom::gui {

std::optional<ResizeDirection> resize_zone(ImVec2 min, ImVec2 max, ImVec2 p) {
  const bool left = p.x <= min.x + kResizeBand;
  const bool right = !left && p.x >= max.x - kResizeBand;
  const bool top = p.y <= min.y + kResizeBand;
  const bool bottom = !top && p.y >= max.y - kResizeBand;
  if (left) {
    if (top) return ResizeDirection::north_west;
    if (bottom) return ResizeDirection::south_west;
    return ResizeDirection::west;
  }
  if (right) {
    if (top) return ResizeDirection::north_east;
    if (bottom) return ResizeDirection::south_east;
    return ResizeDirection::east;
  }
  if (top) return ResizeDirection::north;
  if (bottom) return ResizeDirection::south;
  return std::nullopt;
}

ImGuiMouseCursor resize_cursor(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::north_west:
    case ResizeDirection::south_east: return ImGuiMouseCursor_ResizeNWSE;
    case ResizeDirection::north_east:
    case ResizeDirection::south_west: return ImGuiMouseCursor_ResizeNESW;
    case ResizeDirection::west:
    case ResizeDirection::east: return ImGuiMouseCursor_ResizeEW;
    case ResizeDirection::north:
    case ResizeDirection::south: return ImGuiMouseCursor_ResizeNS;
  }
  return ImGuiMouseCursor_Arrow;
}

bool widget_uses_pointer() {
  ImGuiContext& g = *GImGui;
  if (g.ActiveId == 0) return false;
  // The toolkit makes a press on a window's background the active "move" of that window,
  // even for windows that cannot move.
  if (g.ActiveIdWindow && g.ActiveId == g.ActiveIdWindow->MoveId) return false;
  return true;
}

bool any_popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

namespace {

bool widget_dragged() { return widget_uses_pointer() && ImGui::IsMouseDragging(ImGuiMouseButton_Left); }

bool pointer_claimed() { return widget_uses_pointer() || widget_dragged() || any_popup_open(); }

}  // namespace

bool window_edge_resize(SettingsWindowApp& app) {
  if (pointer_claimed()) return false;
  if (!ImGui::IsMousePosValid()) return false;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const auto zone = resize_zone(ImVec2(0, 0), display, ImGui::GetIO().MousePos);
  if (!zone) return false;
  ImGui::SetMouseCursor(resize_cursor(*zone));
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && app.host()) app.host()->begin_resize(*zone);
  return true;
}

void window_background_drag(SettingsWindowApp& app, bool on_edge) {
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    app.window_drag_origin.reset();
    return;
  }
  const ImVec2 press = io.MouseClickedPos[0];
  const bool press_known = press.x > -FLT_MAX * 0.5f && press.y > -FLT_MAX * 0.5f;
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    if (on_edge || pointer_claimed() || !press_known) {
      app.window_drag_origin.reset();
    } else {
      app.window_drag_origin = press;
    }
    return;
  }
  if (on_edge || pointer_claimed()) {
    app.window_drag_origin.reset();
    return;
  }
  if (!app.window_drag_origin || !press_known || !ImGui::IsMousePosValid()) return;
  const ImVec2 origin = *app.window_drag_origin;
  if (press.x != origin.x || press.y != origin.y) return;
  const float dx = io.MousePos.x - origin.x, dy = io.MousePos.y - origin.y;
  if (dx * dx + dy * dy < 4.0f) return;
  app.window_drag_origin.reset();
  if (app.host()) app.host()->begin_move();
}

void paint_window_border() {
  ImDrawList* painter = ImGui::GetForegroundDrawList();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The stroke lies inside the rectangle: its centre half a point in from every side.
  painter->AddRect(ImVec2(0.5f, 0.5f), ImVec2(display.x - 0.5f, display.y - 0.5f), IM_COL32(63, 72, 92, 255), 0.0f, 0,
                   1.0f);
}

}  // namespace kestrom::gui
