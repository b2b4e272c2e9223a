#pragma once
// The X11 side of the GLFW shell, kept apart because Xlib's macros clash with our names.
#include <cstdint>

struct GLFWwindow;

namespace kestrom::gui::x11 {

// _NET_WM_MOVERESIZE directions.
constexpr int kMoveResizeTopLeft = 0, kMoveResizeTop = 1, kMoveResizeTopRight = 2, kMoveResizeRight = 3,
              kMoveResizeBottomRight = 4, kMoveResizeBottom = 5, kMoveResizeBottomLeft = 6,
              kMoveResizeLeft = 7, kMoveResizeMove = 8;

// Asks the window manager to move or resize the window from the pointer's current position,
// with the primary button. Returns false when the window manager does not support it.
bool begin_moveresize(GLFWwindow* window, int direction);

std::uintptr_t window_id(GLFWwindow* window);

// GLFW 3.3 has no diagonal resize cursors; these set X's corner cursors on the window until
// GLFW sets its own again. nwse: north-west to south-east, else north-east to south-west.
// The cursors are made on first use and belong to the window's owner.
struct Cursors {
  unsigned long nwse = 0;
  unsigned long nesw = 0;
};
void set_diagonal_cursor(GLFWwindow* window, Cursors& cursors, bool nwse);
void free_cursors(Cursors& cursors);

}  // namespace kestrom::gui::x11
