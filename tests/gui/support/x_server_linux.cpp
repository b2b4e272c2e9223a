/*
 * Starts Xvfb, and openbox on request, as child processes and points this process's DISPLAY at the
 * new server. `start` goes in a fixed order: find a display, save and replace DISPLAY, then wait
 * until the window manager has taken over the screen. The object owns both children, and its
 * destructor kills them and puts the saved DISPLAY back. DISPLAY belongs to the whole process, so
 * code that connects to X while the object lives reaches this server.
 */
#include "gui/support/x_server.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kestrom::test {

namespace {

using namespace std::chrono_literals;

// By X convention a window manager owns the selection WM_S0 while it manages screen 0, so an owner
// means it is ready. A display that cannot be opened counts as not running.
bool window_manager_running(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != 0;
  XCloseDisplay(d);
  return owned;
}

}  // namespace

Result<std::unique_ptr<XServer>> XServer::start(const std::vector<int>& displays, bool window_manager) {
  std::unique_ptr<XServer> s(new XServer);
  std::string why = "no display number given";
  // Other test programs may hold every display of the list for a while: wait for one.
  const auto give_up = std::chrono::steady_clock::now() + 90s;
  // Each round tries the whole list, then sleeps 250 ms. The deadline is checked just between
  // rounds, so a long list can overrun the 90 s.
  while (!s->server_) {
    for (int n : displays) {
      const std::string name = ":" + std::to_string(n);
      platform::ChildOptions o;
      o.capture_stdout = true;
      // -displayfd 1: the server writes its number to our pipe once it accepts clients.
      auto child = platform::spawn_child("/usr/bin/Xvfb",
                                         {name, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                                          "tcp", "-noreset"},
                                         o);
      // A failed spawn ends the search at once; the retries are for displays that are taken.
      if (!child) return std::unexpected(child.error());
      auto line = (*child)->read_stdout_line(10s);
      // The number must be the one asked for. With no line within 10 s, or another text, the child
      // is killed and the next number tried.
      if (line && *line == std::to_string(n)) {
        s->display_ = name;
        s->server_ = std::move(*child);
        break;
      }
      (*child)->kill();
      why = "display " + name + " is taken";
    }
    if (s->server_ || displays.empty() || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(250ms);
  }
  if (!s->server_) return fail("Xvfb did not start: " + why);
  if (const char* old = std::getenv("DISPLAY")) {
    s->had_display_ = true;
    s->previous_display_ = old;
  }
  ::setenv("DISPLAY", s->display_.c_str(), 1);
  if (window_manager) {
    platform::ChildOptions o;
    o.set_env = {{"DISPLAY", s->display_}};
    auto wm = platform::spawn_child("/usr/bin/openbox", {"--sm-disable"}, o);
    if (!wm) return std::unexpected(wm.error());
    s->window_manager_ = std::move(*wm);
    const auto end = std::chrono::steady_clock::now() + 10s;
    // A successful spawn only means that the process exists, so poll until openbox really manages
    // the screen.
    while (!window_manager_running(s->display_)) {
      if (std::chrono::steady_clock::now() > end) return fail("openbox did not take the screen");
      std::this_thread::sleep_for(20ms);
    }
  }
  return s;
}

XServer::~XServer() {
  // The window manager goes first, while the server it is connected to still runs.
  if (window_manager_) window_manager_->kill();
  if (server_) server_->kill();
  if (had_display_) {
    ::setenv("DISPLAY", previous_display_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

bool XServer::xdotool(const std::vector<std::string>& args) const {
  platform::ChildOptions o;
  o.set_env = {{"DISPLAY", display_}};
  auto child = platform::spawn_child("/usr/bin/xdotool", args, o);
  if (!child) return false;
  const auto code = (*child)->wait(10s);
  // No exit code within the 10 s counts as failure, like a non-zero one.
  return code && *code == 0;
}

}  // namespace kestrom::test
