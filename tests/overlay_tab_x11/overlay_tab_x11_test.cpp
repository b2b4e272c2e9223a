// The Overlay page over the real overlay in preview mode on a private X server: a choice made
// on the page shows at the overlay's next redraw (a screenshot before and after).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

#include <cstdlib>
#include <set>
#include <thread>

#include "app/overlay/overlay_adapter.h"
#include "app/tray/settings_window_start.h"
#include "gui_window/support/window_fixture.h"
#include "overlay/overlay_start.h"
#include "x_session.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

struct Shown {
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
};

class OverlayTabX11 : public ::testing::Test {
 protected:
  // The order matters: DISPLAY is set before the overlay starts, and the game window exists and
  // has focus before the tracker looks for it. Each ASSERT ends SetUp early, which leaves the
  // later members null.
  void SetUp() override {
    std::string why;
    session_ = XSession::start(why, false);
    ASSERT_TRUE(session_) << why;
    setenv("DISPLAY", session_->display().c_str(), 1);
    display_ = XOpenDisplay(session_->display().c_str());
    ASSERT_NE(display_, nullptr);
    game_options_.x = 40;
    game_options_.y = 30;
    game_options_.width = 1280;
    game_options_.height = 720;
    game_child_ = session_->start_game_window(game_options_, game_);
    ASSERT_TRUE(game_child_);
    ASSERT_TRUE(session_->xdotool({"windowfocus", "--sync", std::to_string(game_)}));
    settings::AppConfig c = settings::AppConfig::defaults();
    c.language = "en";
    settings_ = settings::make_shared_settings(c);
    const std::uint32_t pid = game_child_->pid();
    auto ws = overlay::make_system_window_system();
    ASSERT_TRUE(ws);
    overlay::OverlayPlatform platform;
    platform.make_backend = [] { return overlay::make_system_overlay_backend(); };
    platform.context.clock = kestrom::Clock::real();
    // The lambda copies the pid because the tracker keeps calling it after SetUp has returned.
    platform.context.tracker = std::make_shared<overlay::GameWindowTracker>(
        std::move(ws), [pid] { return std::vector<std::uint32_t>{pid}; }, overlay::GameWindowNames::defaults(),
        platform.context.clock);
    auto owner = overlay::overlay_start(settings_, std::move(platform));
    ASSERT_TRUE(owner) << owner.error().message;
    owner_ = *owner;
  }
  // Also runs when SetUp stopped at a failed ASSERT, hence the null check on the connection.
  void TearDown() override {
    owner_.reset();
    if (display_) XCloseDisplay(display_);
  }

  // The overlay's mapped windows by title.
  std::map<std::string, Shown> shown() {
    std::map<std::string, Shown> out;
    Window root_ret = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_ret, &parent, &kids, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      // Override-redirect windows are the ones a window manager leaves alone; ordinary application
      // windows are skipped here, as are unmapped ones.
      if (!XGetWindowAttributes(display_, kids[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
      char* name = nullptr;
      if (!XFetchName(display_, kids[i], &name) || !name) continue;
      const std::string title = name;
      XFree(name);
      // With position 0, rfind can match only at the start, so this is a prefix test. The title is
      // the key: of two windows with the same title the later one stays.
      if (title.rfind("Dravel", 0) == 0) out[title] = Shown{title, a.x, a.y, a.width, a.height};
    }
    if (kids) XFree(kids);
    return out;
  }
  // The screen's pixels in a rectangle (BGRX).
  std::vector<std::uint8_t> screenshot(int x, int y, int w, int h) {
    std::vector<std::uint8_t> out;
    XImage* img = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        const unsigned long p = XGetPixel(img, col, row);
        // Stores the three low bytes, lowest first: 0x112233 becomes 33, 22, 11. A 200 by 120
        // rectangle gives 72000 bytes.
        for (int k = 0; k < 3; ++k) out.push_back(static_cast<std::uint8_t>(p >> (8 * k)));
      }
    XDestroyImage(img);
    return out;
  }
  bool eventually(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    // One last try, for a condition that came true during the final sleep.
    return pred();
  }

  // Declared first and so destroyed last: the session outlives the game process and the overlay
  // that use it.
  std::unique_ptr<XSession> session_;
  Display* display_ = nullptr;
  GameWindowOptions game_options_;
  std::uint64_t game_ = 0;
  std::unique_ptr<platform::ChildProcess> game_child_;
  settings::SharedSettings settings_;
  std::shared_ptr<overlay::OverlayOwner> owner_;
};

TEST_F(OverlayTabX11, ChoosingTheTableOnThePageShowsTheTableAtTheNextRedraw) {
  overlay::OverlayHandle handle = owner_->handle();
  handle.set_preview_mode(true);
  WindowFixture::Options o;
  // The same object the overlay was started with; with a separate copy the click would never
  // change the overlay's mode.
  o.shared = settings_;
  o.display_height = 2000.0f;
  o.overlay_port = app::make_window_overlay_port(std::make_shared<app::OverlayHandleAdapter>(handle, owner_));
  WindowFixture w(o);
  w.frames(2);

  // Before: the side lists at the game window's edges, no table.
  std::map<std::string, Shown> before;
  ASSERT_TRUE(eventually([&] {
    before = shown();
    return before.contains("Dravel Overlay Left") && before.contains("Dravel Overlay Right");
  })) << "the preview's side lists were not shown";
  EXPECT_FALSE(before.contains("Dravel Overlay"));
  // 40 + 1280 / 2 = 680, so both screenshots cover x from 580 to 780 and y from 70 to 190.
  const int cx = game_options_.x + game_options_.width / 2;
  const auto centre_before = screenshot(cx - 100, game_options_.y + 40, 200, 120);

  ASSERT_TRUE(w.gui.click("Table", w.ui)) << w.gui.describe_items();
  w.frames(2);
  EXPECT_EQ(settings_->copy().display_mode, "table");
  EXPECT_EQ(w.saved().display_mode, "table");

  // After: the table centred over the game, the side lists gone.
  std::map<std::string, Shown> after;
  // Waits for both halves of the switch, since one window can appear before the other goes.
  ASSERT_TRUE(eventually([&] {
    after = shown();
    return after.contains("Dravel Overlay") && !after.contains("Dravel Overlay Left");
  })) << "the table did not replace the side lists";
  const Shown& table = after["Dravel Overlay"];
  // The tolerance of 2 pixels absorbs the rounding when an odd width is halved.
  EXPECT_NEAR(table.x + table.width / 2, cx, 2);
  EXPECT_FALSE(after.contains("Dravel Overlay Right"));
  const auto centre_after = screenshot(cx - 100, game_options_.y + 40, 200, 120);
  EXPECT_NE(centre_before, centre_after) << "the screen did not change where the table now is";
}

}  // namespace
}  // namespace kestrom::test
