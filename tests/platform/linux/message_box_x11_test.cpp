#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "platform/desktop/message_box.h"
#include "probe.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

TEST(MessageBoxLinux, WithoutADisplayTheMessageGoesToStderr) {
  struct Case {
    const char* what;
    std::optional<std::string> display;
  };
  const std::vector<Case> cases = {{"no DISPLAY", std::nullopt}, {"empty DISPLAY", ""}, {"unreachable display", ":65000"}};
  for (const auto& c : cases) {
    platform::ChildOptions options;
    options.capture_stderr = true;
    if (c.display) {
      options.set_env = {{"DISPLAY", *c.display}};
    } else {
      options.unset_env = {"DISPLAY"};
    }
    auto child = start_probe({"box", "Kestrom Overlay — Уже запущена", "Программа уже запущена в фоне!"}, options);
    ASSERT_TRUE(child);
    EXPECT_EQ(read_all_lines(*child),
              std::vector<std::string>{"Kestrom Overlay — Уже запущена: Программа уже запущена в фоне!"})
        << c.what;
    EXPECT_EQ(child->wait(30s), 0) << c.what;
  }
}

fs::path find_xvfb() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    if (fs::exists(fs::path(dir) / "Xvfb")) return fs::path(dir) / "Xvfb";
  }
  return {};
}

std::string window_name(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return name;
}

std::vector<Atom> atom_list(Display* display, Window window, const char* property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> out;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    out.assign(atoms, atoms + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

Window find_window(Display* display, const std::string& caption) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        if (window_name(display, children[i]) == caption) found = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    if (found != 0) return found;
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

// Colours seen in the window once it is drawn (background, text, icon, button...).
std::size_t colours_in(Display* display, Window window) {
  XWindowAttributes attrs;
  if (XGetWindowAttributes(display, window, &attrs) == 0 || attrs.map_state != IsViewable) return 0;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> seen;
  for (int y = 0; y < attrs.height; y += 2) {
    for (int x = 0; x < attrs.width; x += 2) seen.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return seen.size();
}

class X11Box : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path xvfb = find_xvfb();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    platform::ChildOptions options;
    options.capture_stdout = true;
    auto server = platform::spawn_child(xvfb, {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                                        options);
    ASSERT_TRUE(server) << server.error().message;
    server_ = std::move(*server);
    const auto number = server_->read_stdout_line(30s);
    ASSERT_TRUE(number && !number->empty()) << "Xvfb did not say its display";
    display_name_ = ":" + *number;
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (server_) {
      server_->kill();
      server_->wait(10s);
    }
  }

  std::unique_ptr<platform::ChildProcess> show_box(const std::string& caption) {
    platform::ChildOptions options;
    options.set_env = {{"DISPLAY", display_name_}};
    options.capture_stderr = true;
    return start_probe({"box", caption, "Программа Kestrom Overlay уже запущена в фоне!\nSecond line"}, options);
  }

  std::unique_ptr<platform::ChildProcess> server_;
  std::string display_name_;
  Display* display_ = nullptr;
};

TEST_F(X11Box, ShowsAWindowThatKeysAndClicksClose) {
  enum class Close { escape, enter, space, click, window_manager };
  const std::vector<std::pair<const char*, Close>> cases = {
      {"Escape", Close::escape}, {"Enter", Close::enter},  {"Space", Close::space},
      {"OK button", Close::click}, {"close request", Close::window_manager},
  };
  for (const auto& [what, how] : cases) {
    const std::string caption = std::string("Kestrom Overlay — Уже запущена ") + what;
    auto box = show_box(caption);
    ASSERT_TRUE(box);
    const Window window = find_window(display_, caption);
    ASSERT_NE(window, 0u) << what;

    // The name can show before the other properties reach the server: wait for them.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const Atom above = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
    auto asks_above = [&] {
      const auto states = atom_list(display_, window, "_NET_WM_STATE");
      return std::find(states.begin(), states.end(), above) != states.end();
    };
    while (!asks_above() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(asks_above()) << "a topmost box asks to stay above";
    while (colours_in(display_, window) < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_GE(colours_in(display_, window), 4u) << "icon, text and button are drawn";
    EXPECT_EQ(box->wait(200ms), std::nullopt) << "the box waits for the user";

    XWindowAttributes attrs;
    ASSERT_NE(XGetWindowAttributes(display_, window, &attrs), 0);
    XEvent event{};
    switch (how) {
      case Close::escape:
      case Close::enter:
      case Close::space: {
        const KeySym sym = how == Close::escape ? XK_Escape : how == Close::enter ? XK_Return : XK_space;
        event.xkey.type = KeyPress;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display_);
        event.xkey.keycode = XKeysymToKeycode(display_, sym);
        event.xkey.same_screen = True;
        XSendEvent(display_, window, False, KeyPressMask, &event);
        break;
      }
      case Close::click:
        for (int type : {ButtonPress, ButtonRelease}) {
          event = XEvent{};
          event.xbutton.type = type;
          event.xbutton.window = window;
          event.xbutton.button = Button1;
          event.xbutton.x = attrs.width / 2;      // the button sits centred along the bottom
          event.xbutton.y = attrs.height - 22;
          event.xbutton.same_screen = True;
          XSendEvent(display_, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        break;
      case Close::window_manager:
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        XSendEvent(display_, window, False, NoEventMask, &event);
        break;
    }
    XFlush(display_);
    EXPECT_EQ(box->wait(20s), 0) << what;
    EXPECT_TRUE(read_all_lines(*box, 5s).empty()) << "nothing went to stderr";
  }
}

TEST_F(X11Box, ClickOutsideTheButtonKeepsTheBox) {
  const std::string caption = "Kestrom Overlay — click outside";
  auto box = show_box(caption);
  ASSERT_TRUE(box);
  const Window window = find_window(display_, caption);
  ASSERT_NE(window, 0u);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.window = window;
    event.xbutton.button = Button1;
    event.xbutton.x = 2;
    event.xbutton.y = 2;
    XSendEvent(display_, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
  }
  XFlush(display_);
  EXPECT_EQ(box->wait(300ms), std::nullopt);
  box->kill();
}

}  // namespace
}  // namespace kestrom::test
