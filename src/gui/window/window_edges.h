#pragma once
// What a system frame would give the frameless window: resize bands along its edges, a drag
// on any passive surface that moves it, and a 1-point border over everything.
#include <optional>

#include <imgui.h>

#include "gui/toolkit/shell.h"

namespace kestrom::gui {

class SettingsWindowApp;

inline constexpr float kResizeBand = 5.0f;

// The zone of a pointer in a window rectangle: the resize direction and whether it is in a
// band at all (bounds inclusive; left before right, top before bottom).
std::optional<ResizeDirection> resize_zone(ImVec2 min, ImVec2 max, ImVec2 pointer);
ImGuiMouseCursor resize_cursor(ResizeDirection direction);

// Whether a widget holds the pointer (a press or drag that began on one). A press on a
// window's empty background does not count: that is a passive surface.
bool widget_uses_pointer();
bool any_popup_open();

// The resize step, first in the layout; returns the on-edge flag.
bool window_edge_resize(SettingsWindowApp& app);
// The drag step, after the layout.
void window_background_drag(SettingsWindowApp& app, bool on_edge);
// The border, over the panels and the dialog's backdrop.
void paint_window_border();

}  // namespace kestrom::gui
