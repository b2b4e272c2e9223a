#include "platform/desktop/tray_icon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstring>
#include <string>

namespace kestrom::platform {

namespace {

constexpr long kRequestDock = 0;
constexpr int kIconSize = 22;
constexpr int kRowHeight = 22;
constexpr int kMenuWidth = 120;

struct Atoms {
  Atom selection, opcode, manager, xembed_info, remove, net_wm_name, utf8;
};

Atoms atoms_of(Display* d) {
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  return Atoms{XInternAtom(d, name.c_str(), False),
               XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False),
               XInternAtom(d, "MANAGER", False),
               XInternAtom(d, "_XEMBED_INFO", False),
               XInternAtom(d, "KESTROM_TRAY_REMOVE", False),
               XInternAtom(d, "_NET_WM_NAME", False),
               XInternAtom(d, "UTF8_STRING", False)};
}

void request_dock(Display* d, const Atoms& a, Window manager, Window icon) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = manager;
  ev.xclient.message_type = a.opcode;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = kRequestDock;
  ev.xclient.data.l[2] = static_cast<long>(icon);
  XSendEvent(d, manager, False, NoEventMask, &ev);
  XFlush(d);
}

void draw_icon(Display* d, Window w, GC gc) {
  XWindowAttributes attrs{};
  XGetWindowAttributes(d, w, &attrs);
  const int size = std::max(1, std::min(attrs.width, attrs.height));
  XSetForeground(d, gc, 0x2E3E56);
  XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height));
  XSetForeground(d, gc, 0x00E5FF);
  XFillArc(d, w, gc, size / 6, size / 6, static_cast<unsigned>(size * 2 / 3), static_cast<unsigned>(size * 2 / 3), 0,
           360 * 64);
}

// The two-entry menu as an override-redirect window at the pointer; returns 1 (Open),
// 2 (Exit) or 0.
int run_menu(Display* d, Window icon, const std::pair<std::string, std::string>& texts) {
  Window root = DefaultRootWindow(d), child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, icon, &root, &child, &x, &y, &wx, &wy, &mask);
  XSetWindowAttributes sa{};
  sa.override_redirect = True;
  sa.background_pixel = 0xF0F0F0;
  sa.event_mask = ExposureMask | ButtonReleaseMask | ButtonPressMask;
  const int height = 2 * kRowHeight + 5;
  Window menu = XCreateWindow(d, root, x, std::max(0, y - height), kMenuWidth, height, 1, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &sa);
  XMapRaised(d, menu);
  GC gc = XCreateGC(d, menu, 0, nullptr);
  XFontSet fonts = nullptr;
  {
    char** missing = nullptr;
    int missing_count = 0;
    char* fallback = nullptr;
    fonts = XCreateFontSet(d, "-*-*-medium-r-normal--*-120-*-*-*-*-*-*,*", &missing, &missing_count, &fallback);
    if (missing) XFreeStringList(missing);
  }
  auto draw = [&] {
    XSetForeground(d, gc, 0x202020);
    for (int row = 0; row < 2; ++row) {
      const std::string& t = row == 0 ? texts.first : texts.second;
      const int baseline = row * (kRowHeight + 5) + 15;
      if (fonts) {
        Xutf8DrawString(d, menu, fonts, gc, 8, baseline, t.c_str(), static_cast<int>(t.size()));
      } else {
        XDrawString(d, menu, gc, 8, baseline, t.c_str(), static_cast<int>(t.size()));
      }
    }
    XSetForeground(d, gc, 0xA0A0A0);
    XDrawLine(d, menu, gc, 4, kRowHeight + 2, kMenuWidth - 4, kRowHeight + 2);
  };
  XGrabPointer(d, menu, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None, None,
               CurrentTime);
  int chosen = 0;
  bool done = false;
  bool pressed_inside = false;
  while (!done) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == Expose && ev.xexpose.window == menu) draw();
    if (ev.type == ButtonPress) pressed_inside = ev.xbutton.window == menu;
    if (ev.type == ButtonRelease) {
      const bool inside = ev.xbutton.x >= 0 && ev.xbutton.x < kMenuWidth && ev.xbutton.y >= 0 && ev.xbutton.y < height;
      if (inside && (ev.xbutton.window == menu)) chosen = ev.xbutton.y < kRowHeight + 2 ? 1 : 2;
      if (inside || pressed_inside || ev.xbutton.window != menu) done = true;
    }
  }
  XUngrabPointer(d, CurrentTime);
  if (fonts) XFreeFontSet(d, fonts);
  XFreeGC(d, gc);
  XDestroyWindow(d, menu);
  XFlush(d);
  return chosen;
}

}  // namespace

void tray_host_run(const TrayHostConfig& config, TrayHostEvents events, const std::function<void(TrayWindow)>& ready) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    ready(0);
    return;
  }
  const Atoms a = atoms_of(d);
  Window manager = XGetSelectionOwner(d, a.selection);
  if (manager == None) {
    XCloseDisplay(d);
    ready(0);
    return;
  }
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, StructureNotifyMask);
  Window icon = XCreateSimpleWindow(d, root, 0, 0, kIconSize, kIconSize, 0, 0, 0x2E3E56);
  XSelectInput(d, icon, ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  const long info[2] = {0, 1};  // XEmbed version 0, mapped
  XChangeProperty(d, icon, a.xembed_info, a.xembed_info, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XChangeProperty(d, icon, a.net_wm_name, a.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(config.tooltip.data()), static_cast<int>(config.tooltip.size()));
  XStoreName(d, icon, config.window_title.c_str());
  XClassHint hint{const_cast<char*>(config.window_class.c_str()), const_cast<char*>(config.window_class.c_str())};
  XSetClassHint(d, icon, &hint);
  request_dock(d, a, manager, icon);
  GC gc = XCreateGC(d, icon, 0, nullptr);
  ready(static_cast<TrayWindow>(icon));

  for (bool running = true; running;) {
    XEvent ev;
    XNextEvent(d, &ev);
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.window == icon && ev.xexpose.count == 0) draw_icon(d, icon, gc);
        break;
      case ButtonRelease:
        if (ev.xbutton.window != icon) break;
        if (ev.xbutton.button == Button1) {
          if (events.show) events.show();
        } else if (ev.xbutton.button == Button3) {
          std::pair<std::string, std::string> texts{"Open", "Exit"};
          if (events.menu_texts) texts = events.menu_texts();
          const int chosen = run_menu(d, icon, texts);
          if (chosen == 1 && events.show) events.show();
          if (chosen == 2 && events.exit_chosen) events.exit_chosen();
        }
        break;
      case ClientMessage:
        if (ev.xclient.window == icon && ev.xclient.message_type == a.remove) {
          XDestroyWindow(d, icon);
          XFlush(d);
          running = false;
        } else if (ev.xclient.message_type == a.manager && static_cast<Atom>(ev.xclient.data.l[1]) == a.selection) {
          // A tray manager (re)started: dock again unless the icon was removed for good.
          manager = static_cast<Window>(ev.xclient.data.l[2]);
          if (!(events.icon_deleted && events.icon_deleted())) request_dock(d, a, manager, icon);
        }
        break;
      default:
        break;
    }
  }
  XFreeGC(d, gc);
  XCloseDisplay(d);
}

void tray_remove_icon(TrayWindow window, std::string_view) {
  if (window == 0) return;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(window);
  ev.xclient.message_type = XInternAtom(d, "KESTROM_TRAY_REMOVE", False);
  ev.xclient.format = 32;
  XSendEvent(d, static_cast<Window>(window), False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
}

// XEmbed trays have no balloons; notices stay in the settings window's log.
void tray_show_balloon(TrayWindow, std::string_view, std::string_view, std::string_view) {}

bool tray_takes_show_signal() { return false; }

}  // namespace kestrom::platform
