// The XEmbed tray icon against a stand-in tray manager on an X server of the test's own:
// no manager, no icon; with one, the icon asks to be docked, a left click shows the window,
// a restarted manager gets the icon again, and the removal destroys the icon window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/desktop/tray_icon.h"

// Last: Xlib's macros clash with names in the project's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestrom::platform {
namespace {

using namespace std::chrono_literals;

int ignore_errors(Display*, XErrorEvent*) { return 0; }

class TrayX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildOptions xo;
    xo.capture_stdout = true;
    auto x = spawn_child("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, xo);
    ASSERT_TRUE(x) << x.error().message;
    xvfb_ = std::move(*x);
    auto number = xvfb_->read_stdout_line(30s);
    ASSERT_TRUE(number && !number->empty());
    display_name_ = ":" + *number;
    setenv("DISPLAY", display_name_.c_str(), 1);
    d_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(d_, nullptr);
    XSetErrorHandler(&ignore_errors);
    selection_ = XInternAtom(d_, "_NET_SYSTEM_TRAY_S0", False);
    opcode_ = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
  }
  void TearDown() override {
    if (host_.joinable()) host_.join();
    if (d_) XCloseDisplay(d_);
    xvfb_.reset();
  }

  // Becomes the tray manager and says so on the root window.
  Window become_manager() {
    Window m = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, selection_, m, CurrentTime);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = DefaultRootWindow(d_);
    ev.xclient.message_type = XInternAtom(d_, "MANAGER", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = static_cast<long>(selection_);
    ev.xclient.data.l[2] = static_cast<long>(m);
    XSendEvent(d_, DefaultRootWindow(d_), False, StructureNotifyMask, &ev);
    XFlush(d_);
    return m;
  }

  // The next dock request sent to the manager window `m`: the icon window.
  std::optional<Window> next_dock_request(Window m) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(d_) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (ev.type == ClientMessage && ev.xclient.window == m && ev.xclient.message_type == opcode_ &&
            ev.xclient.data.l[1] == 0)
          return static_cast<Window>(ev.xclient.data.l[2]);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  bool window_exists(Window w) {
    XWindowAttributes attrs;
    XSync(d_, False);
    return XGetWindowAttributes(d_, w, &attrs) != 0;
  }

  void click(Window w, unsigned button) {
    XEvent ev{};
    ev.xbutton.type = ButtonRelease;
    ev.xbutton.window = w;
    ev.xbutton.button = button;
    ev.xbutton.same_screen = True;
    XSendEvent(d_, w, False, ButtonReleaseMask, &ev);
    XFlush(d_);
  }

  void start_host() {
    auto ready = std::make_shared<std::promise<TrayWindow>>();
    ready_ = ready->get_future();
    host_ = std::thread([this, ready] {
      TrayHostEvents events;
      events.show = [this] { ++shows_; };
      events.icon_deleted = [this] { return deleted_.load(); };
      tray_host_run({"KestromTrayHostClass_v1", "KestromTrayHost_SingleInstance_v1", "Kestrom Overlay", {}}, events,
                    [&](TrayWindow w) { ready->set_value(w); });
      ended_ = true;
    });
  }

  std::unique_ptr<ChildProcess> xvfb_;
  std::string display_name_;
  Display* d_ = nullptr;
  Atom selection_ = 0, opcode_ = 0;
  std::thread host_;
  std::future<TrayWindow> ready_;
  std::atomic<int> shows_{0};
  std::atomic<bool> deleted_{false}, ended_{false};
};

TEST_F(TrayX11, NoTrayManagerMeansNoIcon) {
  start_host();
  ASSERT_EQ(ready_.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(ready_.get(), 0u);
  host_.join();
  EXPECT_TRUE(ended_);
}

TEST_F(TrayX11, IconDocksTakesClicksRedocksAndIsRemoved) {
  const Window manager = become_manager();
  XSelectInput(d_, manager, NoEventMask);
  start_host();
  ASSERT_EQ(ready_.wait_for(10s), std::future_status::ready);
  const TrayWindow icon = ready_.get();
  ASSERT_NE(icon, 0u);
  EXPECT_EQ(next_dock_request(manager), std::optional<Window>(static_cast<Window>(icon)));

  // The icon window carries its XEmbed info (mapped).
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom info = XInternAtom(d_, "_XEMBED_INFO", False);
  ASSERT_EQ(XGetWindowProperty(d_, static_cast<Window>(icon), info, 0, 2, False, info, &type, &format, &count, &after,
                               &data),
            Success);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(reinterpret_cast<long*>(data)[1] & 1, 1);
  XFree(data);

  click(static_cast<Window>(icon), Button1);
  for (int i = 0; i < 200 && shows_ == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(shows_, 1);

  // The tray manager restarts: the icon docks again.
  const Window second = become_manager();
  EXPECT_EQ(next_dock_request(second), std::optional<Window>(static_cast<Window>(icon)));

  // Removed for good: the window goes and the host returns; a later manager gets nothing.
  deleted_ = true;
  tray_remove_icon(icon, "Kestrom Overlay");
  for (int i = 0; i < 500 && !ended_; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended_);
  EXPECT_FALSE(window_exists(static_cast<Window>(icon)));
}

}  // namespace
}  // namespace kestrom::platform
