// The whole overlay (its thread, the render pass and the X11 backend) over a stand-in game
// window on a private X server with a compositing manager.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

#include <cstdlib>
#include <cstring>
#include <map>

#include "common/locked.h"
#include "overlay/overlay_start.h"
#include "settings/config_store.h"
#include "x_session.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A snapshot of one window as the server reported it. Positions are relative to the root, so they
// are screen coordinates, and they go stale as soon as the overlay moves or restacks something.
struct ShownWindow {
  std::uint64_t id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
  // Stays 255, fully opaque, when the window carries no such property.
  int alpha = 255;  // from _NET_WM_WINDOW_OPACITY
};

// Scales a by b/255 with rounding to nearest: mul(128, 190) is (24320 + 127) / 255 = 95. A factor
// of 255 leaves the other value unchanged.
int mul(int a, int b) { return (a * b + 127) / 255; }

// The system backend, with a copy of every bitmap the overlay hands to a window and of the part
// of it last presented: the surfaces the screen is checked against.
class RecordingBackend final : public OverlayBackend {
 public:
  // Width, height and pixels describe the whole bitmap, four bytes per pixel. The source offset
  // and bounds tell which part of it is on screen and where. The two groups are written by
  // different calls.
  struct Record {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    std::int32_t src_x = 0, src_y = 0;
    ScreenRect bounds;
  };
  // The map is shared rather than owned: the overlay takes the backend away, while the test keeps
  // reading the records through its own pointer.
  RecordingBackend(std::unique_ptr<OverlayBackend> inner, std::shared_ptr<Locked<std::map<WindowId, Record>>> records)
      : inner_(std::move(inner)), records_(std::move(records)) {}

  void raise_thread_priority() override { inner_->raise_thread_priority(); }
  WindowId create_window(OverlayWindowKind k, std::int32_t slot, std::string_view t) override {
    return inner_->create_window(k, slot, t);
  }
  // The record is left in the map, so an entry does not prove that its window still exists.
  void destroy_window(WindowId w) override { inner_->destroy_window(w); }
  bool is_window(WindowId w) override { return inner_->is_window(w); }
  bool is_visible(WindowId w) override { return inner_->is_visible(w); }
  bool is_topmost(WindowId w) override { return inner_->is_topmost(w); }
  void hide_window(WindowId w) override { inner_->hide_window(w); }
  bool show_topmost(WindowId w) override { return inner_->show_topmost(w); }
  bool raise_topmost(WindowId w) override { return inner_->raise_topmost(w); }
  bool raise_batch(std::span<const WindowId> ws) override { return inner_->raise_batch(ws); }
  bool move_batch(std::span<const WindowMove> m) override { return inner_->move_batch(m); }
  bool move_window(WindowId w, std::int32_t x, std::int32_t y) override { return inner_->move_window(w, x, y); }
  bool set_window_bounds(WindowId w, const ScreenRect& b, bool r, bool s) override {
    return inner_->set_window_bounds(w, b, r, s);
  }
  bool begin_update() override { return inner_->begin_update(); }
  void end_update() override { inner_->end_update(); }
  bool set_bitmap(WindowId w, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> px) override {
    // The span is only a view, so the bytes are copied, under the lock because the test reads the
    // map while the overlay runs. Recording comes before forwarding, so a bitmap the inner backend
    // refuses is recorded too.
    records_->with([&](auto& m) {
      Record& r = m[w];
      r.width = width;
      r.height = height;
      r.pixels.assign(px.begin(), px.end());
    });
    return inner_->set_bitmap(w, width, height, px);
  }
  void release_bitmap(WindowId w) override { inner_->release_bitmap(w); }
  void update_layered(WindowId w, const ScreenRect& b, std::int32_t sx, std::int32_t sy, std::uint8_t a) override {
    // Only the presented part changes here; the pixels from the last set_bitmap stay. The same
    // surface can therefore be presented again at another offset or place.
    records_->with([&](auto& m) {
      m[w].src_x = sx;
      m[w].src_y = sy;
      m[w].bounds = b;
    });
    inner_->update_layered(w, b, sx, sy, a);
  }
  AffinityResult set_capture_exclusion(WindowId w, bool e) override { return inner_->set_capture_exclusion(w, e); }
  OverlayEvent wait_event(std::optional<std::chrono::steady_clock::time_point> d) override {
    return inner_->wait_event(d);
  }
  std::shared_ptr<OverlayWaker> waker() override { return inner_->waker(); }
  bool left_button_down() override { return inner_->left_button_down(); }
  std::optional<PointerState> pointer() override { return inner_->pointer(); }
  std::unique_ptr<CompositionDevice> create_composition(WindowId w) override { return inner_->create_composition(w); }

 private:
  std::unique_ptr<OverlayBackend> inner_;
  std::shared_ptr<Locked<std::map<WindowId, Record>>> records_;
};

class OverlayX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // No window manager: the game window is then a plain child of the root that xdotool can
    // restack, focus and move directly.
    session_ = test::XSession::start(why, false);
    ASSERT_TRUE(session_) << why;
    // The overlay opens $DISPLAY, as the program does.
    setenv("DISPLAY", session_->display().c_str(), 1);
    // The test's own connection, apart from those the overlay opens, so what it sees is what the
    // server holds and not the overlay's idea of it.
    display_ = XOpenDisplay(session_->display().c_str());
    ASSERT_NE(display_, nullptr);
    // The size leaves room on the 1280 by 800 screen: the right edge is 60 + 1152 = 1212 and the
    // bottom edge 40 + 700 = 740. After the later move to 100, 70 they are 1252 and 770, still on
    // screen.
    game_options_.x = 60;
    game_options_.y = 40;
    game_options_.width = 1152;
    game_options_.height = 700;
    game_child_ = session_->start_game_window(game_options_, game_);
    ASSERT_TRUE(game_child_);
    ASSERT_TRUE(session_->xdotool({"windowfocus", "--sync", std::to_string(game_)}));
    settings_ = settings::make_shared_settings(settings::AppConfig::defaults());
    // Copied into a local so that the tracker's callback can hold it by value; the callback lives
    // on after SetUp returns.
    const std::uint32_t pid = game_child_->pid();
    auto ws = make_system_window_system();
    ASSERT_TRUE(ws);
    OverlayPlatform platform;
    // Captures a copy of the shared pointer, so the callback does not depend on the fixture
    // object.
    platform.make_backend = [records = records_] {
      BackendResult r = make_system_overlay_backend();
      // A failed creation passes through unwrapped, with its error intact for the caller.
      if (r.backend) r.backend = std::make_unique<RecordingBackend>(std::move(r.backend), records);
      return r;
    };
    platform.context.clock = kestrom::Clock::real();
    platform.context.tracker = std::make_shared<GameWindowTracker>(
        std::move(ws), [pid] { return std::vector<std::uint32_t>{pid}; }, GameWindowNames::defaults(),
        platform.context.clock);
    // The overlay shares settings_ with the test: a test can change it before a battle and read
    // back what a drag stored.
    auto owner = overlay_start(settings_, std::move(platform));
    ASSERT_TRUE(owner) << owner.error().message;
    owner_ = *owner;
  }
  void TearDown() override {
    // The overlay goes first, while the server still runs; session_ is destroyed later with the
    // fixture. This also runs after a SetUp that stopped halfway, when the owner or the display
    // may still be null.
    owner_.reset();
    if (display_) XCloseDisplay(display_);
  }

  // A copy of the owner's handle: every copy feeds the same overlay.
  OverlayHandle handle() { return owner_->handle(); }

  // The overlay's mapped windows, bottom to top.
  std::vector<ShownWindow> shown_windows() {
    std::vector<ShownWindow> out;
    Window root_ret = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    // XQueryTree lists the children in stacking order, bottom first, and the result keeps that
    // order. The tests rely on it: a later entry lies above an earlier one.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_ret, &parent, &kids, &n)) return out;
    const Atom opacity = XInternAtom(display_, "_NET_WM_WINDOW_OPACITY", False);
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      // Overlay windows are mapped, unmanaged (override-redirect) and have a 32-bit visual with
      // alpha. Whatever lacks one of these is skipped before its name is fetched.
      if (!XGetWindowAttributes(display_, kids[i], &a) || a.map_state != IsViewable || !a.override_redirect ||
          a.depth != 32)
        continue;
      char* name = nullptr;
      if (!XFetchName(display_, kids[i], &name) || !name) continue;
      ShownWindow w{kids[i], name, a.x, a.y, a.width, a.height, 255};
      XFree(name);
      if (w.title.rfind("Dravel", 0) != 0) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      // The call reports Success for a missing property as well, with null data, so both are
      // checked.
      if (XGetWindowProperty(display_, kids[i], opacity, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          data) {
        // Xlib returns 32-bit properties as an array of unsigned long, even where long has 64
        // bits. The top byte of the 32-bit opacity is the alpha: 0xBEBEBEBE gives 0xBE = 190.
        if (items == 1) w.alpha = static_cast<int>((*reinterpret_cast<unsigned long*>(data) >> 24) & 0xff);
        XFree(data);
      }
      out.push_back(w);
    }
    if (kids) XFree(kids);
    return out;
  }

  // Reads a rectangle as tightly packed B, G, R, A rows, for a window's own content or for the
  // screen through the root window. An empty result means the image could not be read, and callers
  // must check for it before indexing.
  std::vector<std::uint8_t> grab(std::uint64_t drawable, int x, int y, int w, int h) {
    XImage* img = XGetImage(display_, drawable, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
    std::vector<std::uint8_t> out;
    if (!img) return out;
    out.resize(static_cast<std::size_t>(w) * h * 4);
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        const unsigned long p = XGetPixel(img, col, row);
        // In an image 1152 wide, row 2 and column 5 start at byte (2 * 1152 + 5) * 4 = 9236.
        std::uint8_t* o = &out[(static_cast<std::size_t>(row) * w + col) * 4];
        o[0] = static_cast<std::uint8_t>(p);
        o[1] = static_cast<std::uint8_t>(p >> 8);
        o[2] = static_cast<std::uint8_t>(p >> 16);
        // A drawable without an alpha channel, such as a 24-bit root, counts as opaque.
        o[3] = img->depth == 32 ? static_cast<std::uint8_t>(p >> 24) : 255;
      }
    XDestroyImage(img);
    return out;
  }

  // The game's client area on screen.
  std::optional<std::pair<int, int>> game_origin() {
    int x = 0, y = 0;
    Window child = 0;
    // Translating the window's 0, 0 to the root gives the true screen position whatever the
    // window's parent is.
    if (!XTranslateCoordinates(display_, game_, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
      return std::nullopt;
    return std::make_pair(x, y);
  }

  // Members are destroyed in reverse order, so the server declared first outlives the game process
  // and the overlay.
  std::unique_ptr<test::XSession> session_;
  Display* display_ = nullptr;
  test::GameWindowOptions game_options_;
  std::uint64_t game_ = 0;
  std::unique_ptr<platform::ChildProcess> game_child_;
  settings::SharedSettings settings_;
  // Made with the fixture, before SetUp hands it to the backend, so it is never null in a test.
  std::shared_ptr<Locked<std::map<WindowId, RecordingBackend::Record>>> records_ =
      std::make_shared<Locked<std::map<WindowId, RecordingBackend::Record>>>();
  std::shared_ptr<OverlayOwner> owner_;
};

// Checks in three steps: the windows lie inside the game, each window's pixels equal the recorded
// surface and the screen equals the expected blend, and a click goes through to the game.
TEST_F(OverlayX11Test, PreviewBattleIsShownBlendedOverTheGameAndClicksPassThrough) {
  handle().set_preview_mode(true);
  // The editing previews add the voice banner and the balance panel with their own alphas.
  handle().set_voice_banner_preview(true);
  handle().set_balance_preview(true);
  std::vector<ShownWindow> shown;
  ASSERT_TRUE(eventually([&] {
    shown = shown_windows();
    return !shown.empty();
  }, 20000ms)) << "no overlay window was shown";
  // Let the first passes settle: the same windows at the same places for a while.
  for (int stable = 0; stable < 5;) {
    // Five equal samples in a row are needed, at least 250 ms without a change; any difference
    // starts the count again.
    std::this_thread::sleep_for(50ms);
    const auto again = shown_windows();
    // The sizes are compared first because std::equal reads as many entries from the second list
    // as the first one has.
    const bool same = again.size() == shown.size() &&
                      std::equal(again.begin(), again.end(), shown.begin(), [](const auto& a, const auto& b) {
                        return a.id == b.id && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
                      });
    stable = same ? stable + 1 : 0;
    shown = again;
  }
  const auto origin = game_origin();
  ASSERT_TRUE(origin);
  for (const ShownWindow& w : shown) {
    SCOPED_TRACE(w.title);
    // Inside the game's client area.
    EXPECT_GE(w.x, origin->first);
    EXPECT_GE(w.y, origin->second);
    EXPECT_LE(w.x + w.width, origin->first + game_options_.width);
    EXPECT_LE(w.y + w.height, origin->second + game_options_.height);
  }
  // The screen shows each window's premultiplied content over the game colour with its alpha,
  // where no higher overlay window covers it.
  const std::uint32_t rgb = game_options_.color;
  // Splits 0xRRGGBB into B, G, R, the channel order of grab: 0x203040 would give 64, 48, 32.
  const int bg[3] = {static_cast<int>(rgb & 0xff), static_cast<int>(rgb >> 8 & 0xff), static_cast<int>(rgb >> 16 & 0xff)};
  std::size_t checked_windows = 0;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const ShownWindow& w = shown[k];
    SCOPED_TRACE(w.title);
    // Tests against the whole rectangle of every higher window, transparent pixels included, since
    // the expected colour there would need more than one blend. Right and bottom edges are
    // exclusive.
    const auto covered = [&](int sx, int sy) {
      for (std::size_t j = k + 1; j < shown.size(); ++j)
        if (sx >= shown[j].x && sx < shown[j].x + shown[j].width && sy >= shown[j].y && sy < shown[j].y + shown[j].height)
          return true;
      return false;
    };
    // The window's own pixels, before the compositor applies the window alpha or mixes in the
    // game.
    const auto content = grab(w.id, 0, 0, w.width, w.height);
    ASSERT_FALSE(content.empty());
    ++checked_windows;
    // The window holds exactly the shown part of the surface the overlay drew.
    const RecordingBackend::Record rec = records_->with([&](auto& m) { return m[w.id]; });
    // Fatal on purpose: the slice below takes its size from the window and its offset from the
    // record, so the two must agree first.
    ASSERT_EQ(rec.bounds, (ScreenRect{w.x, w.y, w.x + w.width, w.y + w.height}));
    std::vector<std::uint8_t> part;
    for (int row = 0; row < w.height; ++row) {
      // Rows are stepped by the surface's width, not the window's. With a surface 150 wide and an
      // offset of 10, 5, window row 2 starts at ((5 + 2) * 150 + 10) * 4 = 4240.
      const auto from = rec.pixels.begin() + ((rec.src_y + row) * rec.width + rec.src_x) * 4;
      part.insert(part.end(), from, from + w.width * 4);
    }
    EXPECT_TRUE(content == part) << "window content differs from its surface";
    int worst = 0;
    bool any_visible = false;
    // Repeated because the compositor paints in its own time; worst is reset for every shot, so
    // the message reports the last one.
    EXPECT_TRUE(eventually([&] {
      const auto shot = grab(DefaultRootWindow(display_), w.x, w.y, w.width, w.height);
      if (shot.empty()) return false;
      worst = 0;
      for (std::size_t i = 0; i < content.size(); i += 4) {
        const int px = static_cast<int>(i / 4) % w.width, py = static_cast<int>(i / 4) / w.width;
        if (covered(w.x + px, w.y + py)) continue;
        // The window alpha scales the pixel's alpha and its premultiplied colours alike. For pixel
        // alpha 128 and window alpha 190, sa is 95 and the game keeps a weight of 160. A channel
        // of 128 over a game channel of 64 then becomes 95 + 40 = 135.
        const int sa = mul(content[i + 3], w.alpha);
        any_visible = any_visible || sa > 0;
        for (int c = 0; c < 3; ++c) {
          const int e = std::min(255, mul(content[i + static_cast<std::size_t>(c)], w.alpha) + mul(bg[c], 255 - sa));
          worst = std::max(worst, std::abs(e - shot[i + static_cast<std::size_t>(c)]));
        }
      }
      // One step per channel is allowed for differences in rounding.
      return worst <= 1;
    })) << "largest difference " << worst;
    // Without this a window that is wholly transparent or covered would pass, as nothing in it
    // would have been compared with a visible colour.
    EXPECT_TRUE(any_visible);
  }
  // Both side lists, the voice banner and the balance panel.
  EXPECT_GE(checked_windows, 4u);
  // A click on an opaque-ish overlay pixel reaches the game window beneath.
  const ShownWindow& top = shown.back();
  const auto content = grab(top.id, 0, 0, top.width, top.height);
  int px = -1, py = -1;
  // Takes the first pixel in row order with alpha above 100; the comma sets both coordinates under
  // the one condition, and the loop then ends.
  for (int i = 0; i < top.width * top.height && px < 0; ++i)
    if (content[static_cast<std::size_t>(i) * 4 + 3] > 100) px = i % top.width, py = i / top.width;
  ASSERT_GE(px, 0);
  const int sx = top.x + px, sy = top.y + py;
  ASSERT_TRUE(session_->xdotool({"mousemove", "--sync", std::to_string(sx), std::to_string(sy)}));
  ASSERT_TRUE(session_->xdotool({"click", "1"}));
  const std::string want = "click " + std::to_string(sx) + " " + std::to_string(sy);
  bool got = false;
  // Other output lines are skipped, up to 20 in all; a wait that yields no line ends the search
  // early. The match is on the start of the line, so further text after the coordinates is
  // accepted.
  for (int i = 0; i < 20 && !got; ++i) {
    auto line = game_child_->read_stdout_line(2000ms);
    if (!line) break;
    got = line->rfind(want, 0) == 0;
  }
  EXPECT_TRUE(got) << "the game window did not see the click at " << sx << "," << sy;
}

TEST_F(OverlayX11Test, ZOrderCheckRepairsAndMovesFollowTheGame) {
  handle().set_preview_mode(true);
  std::vector<ShownWindow> shown;
  ASSERT_TRUE(eventually([&] {
    shown = shown_windows();
    return !shown.empty();
  }, 20000ms));
  // Compares positions in the root's bottom-to-top list. The lowest overlay window decides, so a
  // single one beneath the game makes this false.
  const auto above_game = [&] {
    Window root_ret = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root_ret, &parent, &kids, &n);
    int game_at = -1, lowest_overlay = 1 << 30;
    for (unsigned int i = 0; i < n; ++i) {
      if (kids[i] == game_) game_at = static_cast<int>(i);
      for (const ShownWindow& w : shown)
        if (kids[i] == w.id) lowest_overlay = std::min(lowest_overlay, static_cast<int>(i));
    }
    if (kids) XFree(kids);
    return game_at >= 0 && game_at < lowest_overlay;
  };
  ASSERT_TRUE(eventually(above_game));
  ASSERT_TRUE(session_->xdotool({"windowraise", std::to_string(game_)}));
  // The game must be seen on top first; otherwise the later check could pass without any repair
  // having happened.
  ASSERT_TRUE(eventually([&] { return !above_game(); }));
  // The battle loop's check request: the overlay thread puts its windows back above the game.
  const std::uint32_t fails_before = handle().signals()->zorder_fail_total.load();
  handle().request_zorder_check();
  EXPECT_TRUE(eventually(above_game)) << "the z-order check did not raise the overlay";
  EXPECT_EQ(handle().signals()->zorder_fail_total.load(), fails_before);
  EXPECT_EQ(handle().signals()->cached_above_game.load(), 1);

  // Moving the game window moves the overlay with it on the next visibility refresh.
  const ShownWindow first = shown.front();
  const auto origin = game_origin();
  ASSERT_TRUE(origin);
  ASSERT_TRUE(session_->xdotool({"windowmove", "--sync", std::to_string(game_), "100", "70"}));
  ASSERT_TRUE(eventually([&] {
    const auto o = game_origin();
    return o && o->first == 100 && o->second == 70;
  }));
  // For a game that started at 60, 40 the overlay must shift by 40, 30.
  const int dx = 100 - origin->first, dy = 70 - origin->second;
  // The battle loop polls the game window; here the test does it.
  handle().update_game_window(true, false);
  EXPECT_TRUE(eventually([&] {
    // Found by title in a fresh list, so the check does not depend on the window keeping its id.
    for (const ShownWindow& w : shown_windows())
      if (w.title == first.title) return w.x == first.x + dx && w.y == first.y + dy;
    return false;
  })) << "the overlay did not follow the game window";
}

// Drags with real pointer input, then checks both the stored settings and the window's final
// place.
TEST_F(OverlayX11Test, DraggingTheVoiceBannerStoresItsFractions) {
  handle().set_voice_banner_preview(true);
  std::optional<ShownWindow> banner;
  ASSERT_TRUE(eventually([&] {
    for (const ShownWindow& w : shown_windows())
      if (w.title == "Dravel Voice") banner = w;
    return banner.has_value();
  }, 20000ms)) << "the voice banner was not shown";
  const auto origin = game_origin();
  ASSERT_TRUE(origin);
  // The middle of the banner, so the press lands well inside it.
  const int gx = banner->x + banner->width / 2, gy = banner->y + banner->height / 2;
  ASSERT_TRUE(session_->xdotool({"mousemove", "--sync", std::to_string(gx), std::to_string(gy)}));
  ASSERT_TRUE(session_->xdotool({"mousedown", "1"}));
  std::this_thread::sleep_for(100ms);  // the 16 ms drag timer sees the press
  // To the far right and bottom of the game's client area: both fractions become 1.
  const int tx = origin->first + game_options_.width + 200, ty = origin->second + game_options_.height + 200;
  // Kept to the last pixel of the screen: from an origin of 60, 40 the target 1412, 940 becomes
  // 1279, 799. That is still beyond the game's edges at 1212 and 740, so the banner has to be held
  // at the corner.
  ASSERT_TRUE(session_->xdotool({"mousemove", "--sync", std::to_string(std::min(tx, 1279)),
                                 std::to_string(std::min(ty, 799))}));
  // Gives the drag timer time to see the new position before the button is released.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(session_->xdotool({"mouseup", "1"}));
  // The move signal is awaited before the settings are read, since the drag ends on the overlay's
  // side and not in the xdotool call.
  ASSERT_TRUE(eventually([&] { return handle().signals()->voice_banner_moved.load() != 0; }))
      << "the drag did not end with a move";
  const settings::AppConfig config = settings_->copy();
  EXPECT_FLOAT_EQ(config.voice_banner_x_frac, 1.0f);
  EXPECT_FLOAT_EQ(config.voice_banner_y_frac, 1.0f);
  // The banner window sits at the bottom-right corner of the game's client area.
  bool placed = false;
  for (const ShownWindow& w : shown_windows())
    if (w.title == "Dravel Voice")
      placed = w.x + w.width == origin->first + game_options_.width && w.y + w.height == origin->second + game_options_.height;
  EXPECT_TRUE(placed);
}

// A listed enemy clan's emoji is the colour font's picture in the enemy side list on screen.
TEST_F(OverlayX11Test, AListedEnemyClansEmojiShowsInColourInTheEnemyList) {
  // Set under the lock and before the battle begins, so the roster is built with the clan already
  // listed.
  settings_->with([](settings::AppConfig& c) {
    c.display_mode = "ears";
    c.enemy_clans = {{"BLU", "Blue Legion", 7001, "\U0001F525"}};
  });
  std::vector<RosterRow> allies, enemies;
  StatsMap stats;
  // Seven players a side, with just one enemy in the listed clan.
  for (std::int32_t i = 0; i < 7; ++i) {
    RosterRow a;
    a.name = a.nickname = "Ally_" + std::to_string(i);
    a.account_id = 100 + static_cast<std::uint32_t>(i);
    a.vehicle_id = i;
    RosterRow e = a;
    e.name = e.nickname = "Enemy_" + std::to_string(i);
    e.account_id = 200 + static_cast<std::uint32_t>(i);
    // The tag differs from the listed "BLU" in case and has brackets, so the match has to ignore
    // both.
    if (i == 3) e.clan_tag = "[blu]";
    // Stats are keyed by player name and must be filled before the rows are moved into their
    // lists, which leaves the names unspecified.
    stats.emplace(a.name, PlayerStats{50.0, 1000, 1000});
    stats.emplace(e.name, PlayerStats{50.0, 1000, 1000});
    allies.push_back(std::move(a));
    enemies.push_back(std::move(e));
  }
  OverlayHandle h = handle();
  h.begin_battle(std::move(allies), std::move(enemies), std::move(stats));
  h.set_roster_active(true);
  h.show();
  const auto origin = game_origin();
  ASSERT_TRUE(origin);
  // Orange pixels of the fire in the right half of the game, as the screen shows them (a
  // snake or no picture gives none).
  int orange = 0;
  EXPECT_TRUE(eventually([&] {
    // The enemy list is looked for in the right half: 576 pixels wide, starting 576 from the
    // game's left edge.
    const int half = game_options_.width / 2;
    const auto shot = grab(DefaultRootWindow(display_), origin->first + half, origin->second, half,
                           game_options_.height);
    if (shot.empty()) return false;
    orange = 0;
    for (std::size_t i = 0; i + 3 < shot.size(); i += 4) {
      const int b = shot[i], g = shot[i + 1], r = shot[i + 2];
      // Strong red, middling green and little blue: 255, 140, 0 in R, G, B counts, while white
      // fails on green and blue and a bright yellow such as 255, 220, 0 fails on green.
      if (r > 200 && g > 60 && g < 200 && b < 90) ++orange;
    }
    // More than 40 such pixels are asked for, so a few stray ones from blended edges are not taken
    // for the picture.
    return orange > 40;
  }, 20000ms)) << "orange pixels: " << orange;
}

}  // namespace
}  // namespace kestrom::overlay
