#include "x_session.h"

#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

#include <X11/Xlib.h>

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

std::filesystem::path tool(const char* name) { return std::filesystem::path("/usr/bin") / name; }

// The selection a running manager owns (_NET_WM_CM_S0 for a compositor, WM_S0 for a window manager).
bool selection_owned(const std::string& display, const char* selection) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, selection, False)) != 0;
  XCloseDisplay(d);
  return owned;
}

// The window manager has published its check window (the end of its start-up).
bool wm_ready(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                                     False, AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
                  items == 1;
  if (data) XFree(data);
  XCloseDisplay(d);
  return ok;
}

}  // namespace

std::unique_ptr<XSession> XSession::start(std::string& why, bool with_window_manager) {
  std::unique_ptr<XSession> s(new XSession);
  // Tests running side by side share the six displays: wait a while for one to come free.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  for (int n = 64; !s->server_; n = n == 69 ? 64 : n + 1) {
    if (n == 64 && std::chrono::steady_clock::now() > give_up) break;
    const std::string name = ":" + std::to_string(n);
    platform::ChildOptions o;
    o.capture_stdout = true;
    // -displayfd 1: the server writes its display number to our pipe once it accepts clients.
    auto child = platform::spawn_child(tool("Xvfb"), {name, "-displayfd", "1", "-screen", "0", "1280x800x24",
                                                       "-nolisten", "tcp", "-noreset"},
                                       o);
    if (!child) {
      why = "Xvfb: " + child.error().message;
      return nullptr;
    }
    auto line = (*child)->read_stdout_line(5000ms);
    if (line && *line == std::to_string(n)) {
      s->display_ = name;
      s->server_ = std::move(*child);
    } else {
      (*child)->kill();
      if (n == 69) std::this_thread::sleep_for(200ms);
    }
  }
  if (!s->server_) {
    why = "no free display in :64-:69";
    return nullptr;
  }
  platform::ChildOptions o;
  o.set_env = s->env();
  if (with_window_manager) {
    auto wm = platform::spawn_child(tool("openbox"), {"--sm-disable"}, o);
    if (!wm) {
      why = "openbox: " + wm.error().message;
      return nullptr;
    }
    s->wm_ = std::move(*wm);
    if (!eventually([&] { return selection_owned(s->display_, "WM_S0"); }, 20000ms)) {
      why = "openbox did not take the screen";
      return nullptr;
    }
    // openbox owns the selection before it manages windows; a window mapped in between can be
    // left unmanaged, so wait for its check window and then a little more.
    if (!eventually([&] { return wm_ready(s->display_); }, 20000ms)) {
      why = "openbox did not finish starting";
      return nullptr;
    }
    std::this_thread::sleep_for(300ms);
  }
  auto cm = platform::spawn_child(tool("xcompmgr"), {}, o);
  if (!cm) {
    why = "xcompmgr: " + cm.error().message;
    return nullptr;
  }
  s->compositor_ = std::move(*cm);
  if (!eventually([&] { return selection_owned(s->display_, "_NET_WM_CM_S0"); }, 20000ms)) {
    why = "xcompmgr did not take the screen";
    return nullptr;
  }
  return s;
}

void XSession::stop_server() {
  if (compositor_) compositor_->kill();
  if (wm_) wm_->kill();
  if (server_) server_->kill();
  if (server_) server_->wait(5000ms);
}

XSession::~XSession() {
  // Clients before the server, so none of them sees its connection break mid-call.
  if (compositor_) compositor_->kill();
  if (wm_) wm_->kill();
  if (server_) server_->kill();
}

std::unique_ptr<platform::ChildProcess> XSession::start_game_window(const GameWindowOptions& g,
                                                                    std::uint64_t& window) {
  platform::ChildOptions o;
  o.set_env = env();
  o.capture_stdout = true;
  o.pipe_stdin = true;
  std::vector<std::string> args = {"--x",      std::to_string(g.x),     "--y",     std::to_string(g.y),
                                   "--width",  std::to_string(g.width), "--height", std::to_string(g.height),
                                   "--color",  [&] {
                                     char buf[16];
                                     std::snprintf(buf, sizeof buf, "%06x", g.color & 0xffffffu);
                                     return std::string(buf);
                                   }()};
  if (!g.title.empty()) {
    args.push_back("--title");
    args.push_back(g.title);
  }
  auto child = platform::spawn_child(program_path("game_window"), args, o);
  if (!child) return nullptr;
  for (;;) {
    auto line = (*child)->read_stdout_line(5000ms);
    if (!line) return nullptr;
    if (line->rfind("ready ", 0) == 0) {
      window = std::stoull(line->substr(6));
      return std::move(*child);
    }
  }
}

bool XSession::xdotool(const std::vector<std::string>& args) {
  platform::ChildOptions o;
  o.set_env = env();
  auto child = platform::spawn_child(tool("xdotool"), args, o);
  if (!child) return false;
  auto code = (*child)->wait(5000ms);
  return code && *code == 0;
}

}  // namespace kestrom::test
