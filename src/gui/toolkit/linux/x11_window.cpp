#include "gui/toolkit/linux/x11_window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>

namespace kestrom::gui::x11 {

namespace {

bool supports(Display* dpy, Atom wanted) {
  const Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  const Window root = DefaultRootWindow(dpy);
  if (XGetWindowProperty(dpy, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &rest, &data) !=
          Success ||
      data == nullptr) {
    return false;
  }
  // Any client may set the property: only 32-bit atom lists are read as atoms.
  if (type != XA_ATOM || format != 32) {
    XFree(data);
    return false;
  }
  bool found = false;
  const auto* atoms = reinterpret_cast<const Atom*>(data);
  for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
  XFree(data);
  return found;
}

}  // namespace

bool begin_moveresize(GLFWwindow* window, int direction) {
  Display* dpy = glfwGetX11Display();
  const Window win = glfwGetX11Window(window);
  if (dpy == nullptr || win == 0) return false;
  const Atom moveresize = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
  if (!supports(dpy, moveresize)) return false;

  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  XQueryPointer(dpy, win, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);

  // The press gave this client an implicit grab; the window manager needs the pointer.
  XUngrabPointer(dpy, CurrentTime);

  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = moveresize;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = root_x;
  ev.xclient.data.l[1] = root_y;
  ev.xclient.data.l[2] = direction;
  ev.xclient.data.l[3] = Button1;
  ev.xclient.data.l[4] = 1;  // source: a normal application
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);

  // The release now goes to the window manager; without one of our own GLFW would keep the
  // button down and the next frame would see a press that never ends.
  XEvent up{};
  up.xbutton.type = ButtonRelease;
  up.xbutton.display = dpy;
  up.xbutton.window = win;
  up.xbutton.root = root;
  up.xbutton.x = win_x;
  up.xbutton.y = win_y;
  up.xbutton.x_root = root_x;
  up.xbutton.y_root = root_y;
  up.xbutton.state = mask;
  up.xbutton.button = Button1;
  up.xbutton.same_screen = True;
  up.xbutton.time = CurrentTime;
  XSendEvent(dpy, win, False, ButtonReleaseMask, &up);
  XFlush(dpy);
  return true;
}

std::uintptr_t window_id(GLFWwindow* window) { return static_cast<std::uintptr_t>(glfwGetX11Window(window)); }

void set_diagonal_cursor(GLFWwindow* window, Cursors& cursors, bool nwse) {
  Display* dpy = glfwGetX11Display();
  const Window win = glfwGetX11Window(window);
  if (dpy == nullptr || win == 0) return;
  if (cursors.nwse == 0) cursors.nwse = XCreateFontCursor(dpy, XC_bottom_right_corner);
  if (cursors.nesw == 0) cursors.nesw = XCreateFontCursor(dpy, XC_bottom_left_corner);
  XDefineCursor(dpy, win, nwse ? cursors.nwse : cursors.nesw);
  XFlush(dpy);
}

void free_cursors(Cursors& cursors) {
  Display* dpy = glfwGetX11Display();
  if (dpy == nullptr) return;
  if (cursors.nwse != 0) XFreeCursor(dpy, cursors.nwse);
  if (cursors.nesw != 0) XFreeCursor(dpy, cursors.nesw);
  cursors = {};
}

}  // namespace kestrom::gui::x11
