// The X11 overlay windows and window queries against a private X server with a window manager
// and a compositing manager: content, blending, click-through, stacking, moves and the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "overlay/windows/linux/x11_overlay.h"
#include "overlay/windows/overlay_backend.h"
#include "overlay/windows/window_system.h"
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrom::overlay::x11 {
namespace {

using overlay::AffinityResult;
using overlay::BackendResult;
using overlay::OverlayBackend;
using overlay::OverlayWindowKind;

using namespace std::chrono_literals;
using test::eventually;

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    session_ = test::XSession::start(why, with_window_manager());
    ASSERT_TRUE(session_) << why;
    display_ = XOpenDisplay(session_->display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // Pixels of a drawable as B, G, R, A rows (alpha forced to 255 for a 24-bit drawable).
  std::vector<std::uint8_t> grab(std::uint64_t drawable, int x, int y, int w, int h) {
    XImage* img = XGetImage(display_, drawable, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
    std::vector<std::uint8_t> out;
    if (!img) return out;
    out.resize(static_cast<std::size_t>(w) * h * 4);
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        const unsigned long p = XGetPixel(img, col, row);
        std::uint8_t* o = &out[(static_cast<std::size_t>(row) * w + col) * 4];
        o[0] = static_cast<std::uint8_t>(p);
        o[1] = static_cast<std::uint8_t>(p >> 8);
        o[2] = static_cast<std::uint8_t>(p >> 16);
        o[3] = img->depth == 32 ? static_cast<std::uint8_t>(p >> 24) : 255;
      }
    XDestroyImage(img);
    return out;
  }

  virtual bool with_window_manager() const { return true; }

  std::unique_ptr<test::XSession> session_;
  Display* display_ = nullptr;
};

// Without a window manager the game window is a plain child of the root that anyone may restack.
class X11BareTest : public X11Test {
 protected:
  bool with_window_manager() const override { return false; }
};

// A premultiplied test picture: opaque, half and fully transparent bands with changing colours.
std::vector<std::uint8_t> test_picture(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = x < w / 3 ? 255 : x < 2 * w / 3 ? 128 : (x * 7 + y) % 64;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::min(a, x * 2 % 256));
      p[1] = static_cast<std::uint8_t>(std::min(a, y * 4 % 256));
      p[2] = static_cast<std::uint8_t>(std::min(a, (x + y) % 256));
      p[3] = static_cast<std::uint8_t>(a);
    }
  return px;
}

// Premultiplied source over an opaque background, after a constant alpha on the source
// (products divided by 255 with rounding, as a compositor does).
int mul(int a, int b) { return (a * b + 127) / 255; }
std::array<int, 3> blend(const std::uint8_t* src, std::uint32_t rgb, int alpha) {
  const int sa = mul(src[3], alpha);
  const int bg[3] = {static_cast<int>(rgb & 0xff), static_cast<int>(rgb >> 8 & 0xff),
                     static_cast<int>(rgb >> 16 & 0xff)};  // B, G, R
  std::array<int, 3> out{};
  for (int c = 0; c < 3; ++c) out[c] = std::min(255, mul(src[c], alpha) + mul(bg[c], 255 - sa));
  return out;
}

TEST_F(X11Test, FindsTheGameWindowThroughTheWindowManager) {
  std::uint64_t game = 0;
  test::GameWindowOptions g;
  g.x = 120;
  g.y = 90;
  g.width = 800;
  g.height = 600;
  auto child = session_->start_game_window(g, game);
  ASSERT_TRUE(child);
  std::uint64_t other = 0;
  test::GameWindowOptions o;
  o.title = "Ärger – notes";
  o.x = 300;
  o.width = 640;
  o.height = 400;
  auto other_child = session_->start_game_window(o, other);
  ASSERT_TRUE(other_child);

  auto ws = X11Windows::open(session_->display());
  ASSERT_TRUE(ws);
  ASSERT_TRUE(eventually([&] {
    const auto all = ws->top_level_windows();
    return std::count(all.begin(), all.end(), game) == 1 && std::count(all.begin(), all.end(), other) == 1;
  }));
  struct Case {
    std::uint64_t window;
    std::string title;
    std::uint32_t pid;
  };
  for (const Case& c : std::vector<Case>{{game, "WoT Blitz", child->pid()}, {other, o.title, other_child->pid()}}) {
    EXPECT_EQ(ws->title(c.window), c.title);
    EXPECT_EQ(ws->class_name(c.window), "GameWindow");
    EXPECT_EQ(ws->process_id(c.window), c.pid);
    EXPECT_TRUE(ws->is_visible(c.window));
    EXPECT_FALSE(ws->is_minimized(c.window));
  }
  const auto client = ws->client_rect(game);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->width, 800);
  EXPECT_EQ(client->height, 600);
  // The frame is larger than the client area and holds it.
  const auto frame = ws->window_rect(game);
  ASSERT_TRUE(frame);
  EXPECT_LE(frame->x, client->x);
  EXPECT_GE(frame->width, client->width);

  ASSERT_TRUE(session_->xdotool({"windowactivate", "--sync", std::to_string(game)}));
  EXPECT_TRUE(eventually([&] { return ws->foreground() == game; }));
  ASSERT_TRUE(session_->xdotool({"windowactivate", "--sync", std::to_string(other)}));
  EXPECT_TRUE(eventually([&] { return ws->foreground() == other; }));
  // The activated window is above the game: the walk upwards from the game meets it, not the reverse.
  const auto meets = [&](WindowId from, WindowId target) {
    int steps = 0;
    for (WindowId w = ws->window_above(from); w != 0 && steps < 2048; w = ws->window_above(w), ++steps)
      if (w == target) return true;
    return false;
  };
  EXPECT_TRUE(eventually([&] { return meets(game, other) && !meets(other, game); }));
  const auto top_first = ws->top_level_windows();
  ASSERT_EQ(top_first.size(), 2u);
  EXPECT_EQ(top_first[0], other);

  ASSERT_TRUE(session_->xdotool({"windowminimize", "--sync", std::to_string(game)}));
  EXPECT_TRUE(eventually([&] { return ws->is_minimized(game); }));
  EXPECT_TRUE(ws->is_visible(game));  // still listed, as a minimised Win32 window stays visible

  other_child.reset();  // the process ends, its window goes
  EXPECT_TRUE(eventually([&] { return !ws->exists(other); }));
  EXPECT_FALSE(ws->title(other));
  EXPECT_EQ(ws->process_id(other), 0u);
}

TEST_F(X11Test, WindowContentIsTheSurfaceAndTheScreenShowsItBlended) {
  std::uint64_t game = 0;
  test::GameWindowOptions g;
  auto child = session_->start_game_window(g, game);
  ASSERT_TRUE(child);
  auto ov = X11OverlayWindows::open(session_->display());
  ASSERT_TRUE(ov);
  auto ws = X11Windows::open(session_->display());
  ASSERT_TRUE(ws);
  const auto client = ws->client_rect(game);
  ASSERT_TRUE(client);

  const int sw = 150, sh = 60;
  const auto pixels = test_picture(sw, sh);
  struct Case {
    const char* name;
    int src_x, src_y, w, h;
    int alpha;
  };
  for (const Case& c : std::vector<Case>{{"whole, opaque window", 0, 0, sw, sh, 255},
                                         {"clipped part, constant alpha", 10, 5, 120, 50, 190}}) {
    SCOPED_TRACE(c.name);
    const WindowId w = ov->create_window("Dravel Overlay");
    ASSERT_NE(w, 0u);
    const int x = client->x + 40, y = client->y + 30;
    ASSERT_TRUE(ov->update(w, x, y, c.w, c.h, c.src_x, c.src_y, pixels, sw, sh, static_cast<std::uint8_t>(c.alpha),
                           true));
    ASSERT_TRUE(eventually([&] { return ov->is_mapped(w); }));
    // The window's own pixels are the surface's part, byte for byte.
    std::vector<std::uint8_t> want;
    for (int row = 0; row < c.h; ++row)
      want.insert(want.end(), pixels.begin() + ((c.src_y + row) * sw + c.src_x) * 4,
                  pixels.begin() + ((c.src_y + row) * sw + c.src_x + c.w) * 4);
    EXPECT_TRUE(eventually([&] { return grab(w, 0, 0, c.w, c.h) == want; }));
    // The screen is the compositor's blend over the game window, within 1 per channel.
    int worst = 0;
    EXPECT_TRUE(eventually([&] {
      const auto shot = grab(DefaultRootWindow(display_), x, y, c.w, c.h);
      if (shot.empty()) return false;
      worst = 0;
      for (int row = 0; row < c.h; ++row)
        for (int col = 0; col < c.w; ++col) {
          const auto e = blend(&pixels[((c.src_y + row) * sw + c.src_x + col) * 4], g.color, c.alpha);
          const std::uint8_t* s = &shot[(row * c.w + col) * 4];
          for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(e[static_cast<std::size_t>(k)] - s[k]));
        }
      return worst <= 1;
    })) << "largest difference " << worst;
    ov->destroy_window(w);
  }
}

TEST_F(X11Test, ClicksOnAnOverlayPixelReachTheGameWindow) {
  std::uint64_t game = 0;
  test::GameWindowOptions g;
  auto child = session_->start_game_window(g, game);
  ASSERT_TRUE(child);
  auto ov = X11OverlayWindows::open(session_->display());
  auto ws = X11Windows::open(session_->display());
  ASSERT_TRUE(ov && ws);
  const auto client = ws->client_rect(game);
  ASSERT_TRUE(client);
  const WindowId w = ov->create_window("Dravel Overlay");
  std::vector<std::uint8_t> opaque(200 * 100 * 4, 255);
  ASSERT_TRUE(ov->update(w, client->x + 50, client->y + 50, 200, 100, 0, 0, opaque, 200, 100, 255, true));
  ASSERT_TRUE(eventually([&] { return ov->is_mapped(w); }));
  const int px = client->x + 120, py = client->y + 90;
  // The overlay is the top window under the pointer, yet the click goes to the game.
  ASSERT_TRUE(session_->xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py)}));
  ASSERT_TRUE(session_->xdotool({"click", "1"}));
  bool got = false;
  for (int i = 0; i < 10 && !got; ++i) {
    auto line = child->read_stdout_line(2000ms);
    if (!line) break;
    if (line->rfind("click ", 0) == 0) {
      EXPECT_EQ(*line, "click " + std::to_string(px) + " " + std::to_string(py) + " 120 90");
      got = true;
    }
  }
  EXPECT_TRUE(got) << "the game window saw no click";
}

TEST_F(X11BareTest, RaisingRestoresTheOverlayAboveTheGameAndMovesFollow) {
  std::uint64_t game = 0;
  test::GameWindowOptions g;
  auto child = session_->start_game_window(g, game);
  ASSERT_TRUE(child);
  auto ov = X11OverlayWindows::open(session_->display());
  auto ws = X11Windows::open(session_->display());
  ASSERT_TRUE(ov && ws);
  std::vector<std::uint8_t> px(64 * 32 * 4, 200);
  const WindowId a = ov->create_window("Dravel Overlay");
  const WindowId b = ov->create_window("Dravel Overlay Left");
  ASSERT_TRUE(ov->update(a, 200, 200, 64, 32, 0, 0, px, 64, 32, 255, true));
  ASSERT_TRUE(ov->update(b, 300, 200, 64, 32, 0, 0, px, 64, 32, 255, true));
  const auto game_index = [&](WindowId w) {
    const auto order = ws->stacking_order();
    const auto gi = std::find(order.begin(), order.end(), game);
    const auto wi = std::find(order.begin(), order.end(), w);
    return gi != order.end() && wi != order.end() && gi < wi;  // true: w is above the game
  };
  ASSERT_TRUE(eventually([&] { return game_index(a) && game_index(b); }));

  ASSERT_TRUE(session_->xdotool({"windowraise", std::to_string(game)}));
  ASSERT_TRUE(eventually([&] { return !game_index(a) && !game_index(b); }));
  EXPECT_TRUE(ov->is_above(game, a));
  EXPECT_TRUE(ov->is_above(game, b));
  const WindowId both[] = {a, b};
  ov->raise(both);
  EXPECT_TRUE(eventually([&] { return game_index(a) && game_index(b); }));
  EXPECT_EQ(ov->window_above(a), b);  // raised in order: the last is on top
  EXPECT_FALSE(ov->is_above(game, a));

  // Moving the game window shows in its client rectangle; moving an overlay window keeps its content.
  const auto before = ws->client_rect(game);
  ASSERT_TRUE(before);
  ASSERT_TRUE(session_->xdotool({"windowmove", "--sync", std::to_string(game), "300", "150"}));
  EXPECT_TRUE(eventually([&] { return ws->client_rect(game) == ScreenRect{300, 150, before->width, before->height}; }));
  ASSERT_TRUE(ov->move(a, 400, 260));
  EXPECT_TRUE(eventually([&] {
    const auto r = ws->client_rect(a);
    return r && r->x == 400 && r->y == 260 && r->width == 64;
  }));
  EXPECT_EQ(grab(a, 0, 0, 64, 32), px);
}

TEST_F(X11Test, TheLoopWakesForPostsAndDeadlines) {
  auto ov = X11OverlayWindows::open(session_->display());
  ASSERT_TRUE(ov);
  // A deadline in the past returns at once.
  EXPECT_EQ(ov->wait(std::chrono::steady_clock::now()).kind, LoopEvent::Kind::Timeout);
  // A post from another thread ends an open-ended wait, in posting order.
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    ov->post(0x8002);
    ov->post(0x8003);
  });
  LoopEvent e = ov->wait(std::nullopt);
  EXPECT_EQ(e.kind, LoopEvent::Kind::Posted);
  EXPECT_EQ(e.code, 0x8002u);
  poster.join();
  e = ov->wait(std::nullopt);
  EXPECT_EQ(e.code, 0x8003u);
  // A deadline ahead waits for it when nothing is posted.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ov->wait(t0 + 60ms).kind, LoopEvent::Kind::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 60ms);
  // The post box outlives the windows: a late post is queued and dropped with the box.
  auto box = ov->post_box();
  ov.reset();
  EXPECT_TRUE(box->post(0x8002));
  EXPECT_EQ(box->take(), 0x8002u);
  EXPECT_FALSE(box->take());
}

TEST_F(X11BareTest, ALostServerEndsTheWaitInsteadOfTheProcess) {
  auto ov = X11OverlayWindows::open(session_->display());
  auto ws = X11Windows::open(session_->display());
  ASSERT_TRUE(ov && ws);
  const WindowId w = ov->create_window("Dravel Overlay");
  ASSERT_NE(w, 0u);
  XCloseDisplay(display_);
  display_ = nullptr;
  session_->stop_server();
  EXPECT_EQ(ov->wait(std::chrono::steady_clock::now() + 3s).kind, LoopEvent::Kind::Disconnected);
  // Later calls on the dead connection answer empty and the windows go without a fault.
  EXPECT_FALSE(ws->exists(w));
  EXPECT_TRUE(ws->top_level_windows().empty());
  ov->destroy_window(w);
  ov.reset();
  ws.reset();
}

TEST_F(X11Test, TheSystemWindowSystemAnswersLikeWin32) {
  std::uint64_t game = 0;
  test::GameWindowOptions g;
  g.x = 150;
  g.y = 100;
  g.width = 900;
  g.height = 620;
  auto child = session_->start_game_window(g, game);
  ASSERT_TRUE(child);
  setenv("DISPLAY", session_->display().c_str(), 1);
  auto ws = overlay::make_system_window_system();
  ASSERT_TRUE(ws);
  ASSERT_TRUE(eventually([&] { return ws->find_by_title("WoT Blitz") == game; }));
  EXPECT_EQ(ws->find_by_title("WoT"), 0u);  // exact titles only
  EXPECT_EQ(ws->title_length(game), 9u);
  EXPECT_EQ(ws->title(game), "WoT Blitz");
  EXPECT_EQ(ws->class_name(game), "GameWindow");
  EXPECT_EQ(ws->process_id(game), child->pid());
  EXPECT_NE(ws->own_process_id(), child->pid());
  // A managed window is top-level: its frame is no parent.
  EXPECT_EQ(ws->parent(game), 0u);
  EXPECT_FALSE(ws->is_child(game, game));
  EXPECT_EQ(ws->find_child_by_class(game, "GameWindow"), 0u);  // itself is no child
  EXPECT_EQ(ws->client_size(game), (overlay::ScreenSize{900, 620}));
  const auto origin = ws->client_origin(game);
  ASSERT_TRUE(origin);
  const auto outer = ws->window_rect(game);
  ASSERT_TRUE(outer);
  // The outer rectangle holds the client area and the frame around it.
  EXPECT_LE(outer->left, origin->x);
  EXPECT_LE(outer->top, origin->y);
  EXPECT_GE(outer->right, origin->x + 900);
  EXPECT_GE(outer->bottom, origin->y + 620);
  EXPECT_EQ(ws->monitor_size(game), (overlay::ScreenSize{1280, 800}));
  ASSERT_TRUE(session_->xdotool({"windowactivate", "--sync", std::to_string(game)}));
  EXPECT_TRUE(eventually([&] { return ws->foreground() == game; }));
  // Nothing holds a vanished window.
  child.reset();
  EXPECT_TRUE(eventually([&] { return !ws->is_window(game); }));
  EXPECT_EQ(ws->title_length(game), 0u);
  EXPECT_FALSE(ws->client_size(game));
  EXPECT_EQ(ws->find_by_title("WoT Blitz"), 0u);
}

TEST_F(X11BareTest, TheSystemBackendHasNoCompositionAndNoCaptureExclusion) {
  setenv("DISPLAY", session_->display().c_str(), 1);
  BackendResult made = make_system_overlay_backend();
  ASSERT_TRUE(made.backend) << made.error;
  OverlayBackend& b = *made.backend;
  const overlay::WindowId w = b.create_window(OverlayWindowKind::layered, 0, "Dravel Overlay");
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(b.is_window(w));
  EXPECT_FALSE(b.is_visible(w));  // created hidden
  EXPECT_EQ(b.create_composition(w), nullptr);
  // Asked twice (start and every render pass): unsupported each time, nothing applied.
  EXPECT_EQ(b.set_capture_exclusion(w, true), AffinityResult::unsupported);
  EXPECT_EQ(b.set_capture_exclusion(w, true), AffinityResult::unsupported);
  // Content, then shown on top.
  std::vector<std::uint8_t> px(40 * 20 * 4, 255);
  ASSERT_TRUE(b.begin_update());
  ASSERT_TRUE(b.set_bitmap(w, 40, 20, px));
  b.update_layered(w, overlay::ScreenRect{10, 10, 40, 30}, 10, 0, 255);
  b.end_update();
  EXPECT_FALSE(b.is_visible(w));  // a content update alone shows nothing
  ASSERT_TRUE(b.show_topmost(w));
  EXPECT_TRUE(eventually([&] { return b.is_visible(w); }));
  EXPECT_EQ(grab(w, 0, 0, 30, 20), std::vector<std::uint8_t>(30 * 20 * 4, 255));
  // A bitmap too short for its size is refused.
  EXPECT_FALSE(b.set_bitmap(w, 40, 21, px));
  // The waker outlives the backend: a post after the overlay thread's end is dropped quietly.
  auto waker = b.waker();
  b.destroy_window(w);
  EXPECT_FALSE(b.is_window(w));
  made.backend.reset();
  EXPECT_TRUE(waker->post(kMsgQuit));
}

}  // namespace
}  // namespace kestrom::overlay::x11
