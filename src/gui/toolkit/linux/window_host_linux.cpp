// The settings window's system calls on X11: raising goes through the window manager's
// _NET_ACTIVE_WINDOW and _NET_WM_STATE; X11 has no corner preference, and no capture
// exclusion (reported once in the log).
#include <atomic>
#include <string>

#include "common/log.h"
#include "gui/toolkit/window_host.h"
#include "platform/process/child_process.h"

// Last: Xlib's macros clash with the names above.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace kestrom::gui {

namespace {

std::atomic<bool> g_capture_reported{false};

void send_wm_message(Display* dpy, Window win, const char* type, long a, long b, long c) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, type, False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = a;
  ev.xclient.data.l[1] = b;
  ev.xclient.data.l[2] = c;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

class ShellHost final : public ShellHostBase {
 public:
  using ShellHostBase::ShellHostBase;

  void style_frame() override {}

  CaptureExclusion set_capture_excluded(bool) override {
    if (!g_capture_reported.exchange(true)) log::info("capture exclusion is not supported on X11; the setting is kept");
    return CaptureExclusion::unsupported;
  }

  void raise(bool topmost, bool exclude_capture) override {
    shell_.show();
    if (exclude_capture) (void)set_capture_excluded(true);
    Display* dpy = glfwGetX11Display();
    const auto win = static_cast<Window>(shell_.native_handle());
    if (dpy == nullptr || win == 0) return;
    constexpr long kRemove = 0, kAdd = 1;
    const Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    send_wm_message(dpy, win, "_NET_WM_STATE", topmost ? kAdd : kRemove, static_cast<long>(above), 0);
    const Atom attention = XInternAtom(dpy, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    send_wm_message(dpy, win, "_NET_WM_STATE", kAdd, static_cast<long>(attention), 0);
    // Source 1: a normal application asks for the focus.
    send_wm_message(dpy, win, "_NET_ACTIVE_WINDOW", 1, CurrentTime, 0);
    XRaiseWindow(dpy, win);
    XFlush(dpy);
  }

  void drop_topmost() override {
    Display* dpy = glfwGetX11Display();
    const auto win = static_cast<Window>(shell_.native_handle());
    if (dpy == nullptr || win == 0) return;
    constexpr long kRemove = 0;
    send_wm_message(dpy, win, "_NET_WM_STATE", kRemove,
                    static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False)), 0);
    XFlush(dpy);
  }

  void open_url(std::string_view url) override {
    // Only the window's fixed links come here; the browser is started from an argument
    // vector, never through a shell.
    if (auto started = platform::start_detached("/usr/bin/xdg-open", {std::string(url)}); !started)
      log::warn("the browser could not be started: " + started.error().message);
  }

  void send_emoji_picker_keys() override {}
};

}  // namespace

std::unique_ptr<WindowHost> make_shell_window_host(WindowShell& shell) { return std::make_unique<ShellHost>(shell); }

}  // namespace kestrom::gui
