// Which window is taken as the game's, and the cheap questions about it.
#include <gtest/gtest.h>

#include "common/game_profile.h"
#include "fake_desktop.h"
#include "overlay/windows/game_window.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;
using test::FakeDesktop;
using test::FakeWindow;

// One test's desktop, clock and pid list with a tracker wired to them. The lambda returns the
// current pids on each call, so a test can change the list after construction. It captures this,
// so a Desk must stay where it was built.
struct Desk {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeDesktop> ws = std::make_shared<FakeDesktop>();
  std::vector<std::uint32_t> pids;
  GameWindowTracker tracker{ws, [this] { return pids; }, GameWindowNames{"RenderChild", {"WoT Blitz"}}, clock};
};

// Each row places one window, and perhaps a child, on an empty desktop and asks about that window
// directly. The pid list is passed as an argument here, so Desk::pids plays no part.
TEST(GameWindow, CandidateRules) {
  struct Case {
    const char* what;
    FakeWindow w;
    std::vector<std::uint32_t> pids;
    std::optional<FakeWindow> child;  // a rendering child of w
    // Empty when the window must be refused. Otherwise it is the pid to report, which can be the
    // child's: the host window with pid 55 is accepted as 10, the pid of its render child.
    std::optional<std::uint32_t> accepted_pid;
  };
  const ScreenRect big{0, 0, 1280, 720};
  const std::vector<Case> cases = {
      {"listed pid with a big client", {1, "anything", "Cls", 10, big}, {10}, std::nullopt, 10u},
      {"listed pid, small client, no render child", {1, "x", "Cls", 10, big, ScreenSize{599, 800}}, {10},
       std::nullopt, std::nullopt},
      {"listed pid, small client, with render child", {1, "x", "Cls", 10, big, ScreenSize{599, 800}}, {10},
       FakeWindow{2, "", "RenderChild", 10, big, std::nullopt, true, false, 1}, 10u},
      {"window too small", {1, "WoT Blitz", "Cls", 10, {0, 0, 800, 399}}, {10}, std::nullopt, std::nullopt},
      {"hidden", {1, "WoT Blitz", "Cls", 10, big, std::nullopt, false}, {10}, std::nullopt, std::nullopt},
      {"minimised", {1, "WoT Blitz", "Cls", 10, big, std::nullopt, true, true}, {10}, std::nullopt, std::nullopt},
      {"render child of a listed process", {1, "", "Host", 55, big}, {10},
       FakeWindow{2, "", "RenderChild", 10, big, std::nullopt, true, false, 1}, 10u},
      {"no pids, exact title, ordinary class", {1, "  WoT Blitz ", "GameMain", 33, big}, {}, std::nullopt, 33u},
      {"no pids, exact long title", {1, "World of Tanks Blitz", "GameMain", 33, big}, {}, std::nullopt, 33u},
      {"no pids, exact title, browser class", {1, "WoT Blitz", "Chrome_WidgetWin_1", 33, big}, {}, std::nullopt,
       std::nullopt},
      {"no pids, exact title, Qt class", {1, "WoT Blitz", "Qt5QWindowIcon", 33, big}, {}, std::nullopt,
       std::nullopt},
      {"no pids, title only contains the name", {1, "WoT Blitz - Guide", "GameMain", 33, big}, {}, std::nullopt,
       std::nullopt},
      {"pids listed but not this one, exact title", {1, "WoT Blitz", "GameMain", 33, big}, {10}, std::nullopt,
       std::nullopt},
      {"own overlay title", {1, "WoT Blitz stats overlay", "GameMain", 33, big}, {}, std::nullopt, std::nullopt},
      {"program name in title", {1, "Kestrom - WoT Blitz", "GameMain", 33, big}, {}, std::nullopt, std::nullopt},
      {"no pids, title and render child", {1, "WoT Blitz - Guide", "GameMain", 33, big}, {},
       FakeWindow{2, "", "RenderChild", 34, big, std::nullopt, true, false, 1}, 34u},
      {"title too long", {1, std::string(256, 'a') + " wot blitz", "GameMain", 33, big}, {}, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh desk for each row keeps windows and cached results of one row out of the next.
    Desk d;
    d.ws->add(c.w);
    if (c.child) d.ws->add(*c.child);
    const auto got = d.tracker.is_game_window_candidate(c.w.id, c.pids);
    ASSERT_EQ(got.has_value(), c.accepted_pid.has_value());
    if (got) {
      EXPECT_EQ(got->pid, *c.accepted_pid);
      // Each accepted row has a 1280x720 window, so the area is 921600. That includes the row
      // whose client is 599x800 (479200), which shows that the area does not come from the
      // window's client size.
      EXPECT_EQ(got->area, 1280u * 720u);
    }
  }
}

// Window 1 covers 480000 pixels, windows 2 and 3 cover 1440000 each. Window 2 was added before
// window 3, so it comes first in the enumeration and must win the tie.
TEST(GameWindow, LargestCandidateWinsAndFirstOfEqualOnes) {
  Desk d;
  d.pids = {10};
  d.ws->add({1, "a", "C", 10, {0, 0, 800, 600}});
  d.ws->add({2, "b", "C", 10, {0, 0, 1600, 900}});
  d.ws->add({3, "c", "C", 10, {0, 0, 1600, 900}});
  EXPECT_EQ(d.tracker.find_game_window(), std::make_pair(true, WindowId{2}));
  EXPECT_EQ(d.tracker.game_pid(), 10u);
  // Cached from now on: no more enumeration while it stays valid.
  const int enumerations = d.ws->enumerations;
  EXPECT_EQ(d.tracker.find_game_window().second, 2u);
  // Compared with the count taken after the first search, so the test does not fix how many
  // enumerations that search needs.
  EXPECT_EQ(d.ws->enumerations, enumerations);
  // Its process leaves the list: caches cleared, nothing found.
  d.pids = {11};
  // Window 2 is still there with pid 10, so only the changed pid list can invalidate the cached
  // result.
  EXPECT_EQ(d.tracker.find_game_window(), std::make_pair(false, WindowId{0}));
  EXPECT_EQ(d.tracker.game_pid(), 0u);
}

// Window 2 has a third of window 1's area and still wins, because the foreground is considered
// ahead of size. The foreground window itself is the small child 3, so the tracker has to reach
// window 2 through the parent link.
TEST(GameWindow, ForegroundCandidateIsTakenFirst) {
  Desk d;
  d.pids = {10};
  d.ws->add({1, "a", "C", 10, {0, 0, 1600, 900}});
  d.ws->add({2, "b", "C", 10, {0, 0, 800, 600}});
  d.ws->add({3, "", "Child", 10, {0, 0, 100, 100}, std::nullopt, true, false, 2});
  d.ws->set_foreground(3);  // its parent is a candidate
  EXPECT_EQ(d.tracker.find_game_window().second, 2u);
}

TEST(GameWindow, StateNeedsAUsableClientArea) {
  struct Case {
    ScreenSize client;
    bool minimized;
    bool present;
  };
  // The limits are inclusive: 600x400 is accepted, while 599 in width or 399 in height is refused
  // even when the other side is large enough. The last row has a good size and fails on being
  // minimised alone.
  const std::vector<Case> cases = {
      {{1280, 720}, false, true}, {{599, 800}, false, false}, {{800, 399}, false, false},
      {{600, 400}, false, true},  {{1280, 720}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.client.width) + "x" + std::to_string(c.client.height));
    Desk d;
    d.pids = {10};
    d.ws->add({1, "WoT Blitz", "C", 10, {10, 20, 1290, 740}, c.client});
    // The window itself is big enough to be taken; the client decides.
    d.ws->at(1).client = c.client;
    d.ws->at(1).minimized = c.minimized;
    // The child gets the same size as the client, so the expected answer is the same whichever of
    // the two is measured.
    if (c.client.width < 600 || c.client.height < 400) {
      // A pid-listed window with a small client needs a render child to be a candidate.
      d.ws->add({2, "", "RenderChild", 10, {10, 20, 10 + c.client.width, 20 + c.client.height}, c.client, true, false,
                 1});
    }
    const auto state = d.tracker.read_game_window_state();
    EXPECT_EQ(state.has_value(), c.present);
    if (state) {
      // The position comes from the window corner and the size from the client: the 600x400 row
      // expects {10, 20, 600, 400} although the window is 1280x720.
      EXPECT_EQ(*state, (GameClientRect{10, 20, c.client.width, c.client.height}));
    }
  }
}

// The fake monitor is 1920x1080. A 1918x1078 window is two pixels short both ways and counts as
// fullscreen; 1917x1080 is three short in width and does not, despite its full height.
TEST(GameWindow, InfoReportsFullscreenWithinTwoPixels) {
  struct Case {
    ScreenRect rect;
    std::uint8_t fullscreen;
  };
  for (const Case& c : {Case{{0, 0, 1920, 1080}, 1}, Case{{0, 0, 1918, 1078}, 1}, Case{{0, 0, 1917, 1080}, 0}}) {
    Desk d;
    d.pids = {10};
    d.ws->add({1, "WoT Blitz", "C", 10, c.rect});
    d.ws->set_foreground(1);
    const GameWindowInfo info = d.tracker.read_game_window_info();
    EXPECT_EQ(info.hwnd, 1u);
    // With no render child, the top-level window is reported as the render window too.
    EXPECT_EQ(info.render_hwnd, 1u);
    EXPECT_EQ(info.foreground, 1);
    ASSERT_TRUE(info.client_rect);
    EXPECT_EQ(info.fullscreen, c.fullscreen) << c.rect.width();
  }
  Desk none;
  EXPECT_EQ(none.tracker.read_game_window_info().hwnd, 0u);
}

// The order matters: CandidateRules refuses a window that is already minimised, so this one is
// found first and minimised afterwards. The earlier find must survive while the client rectangle
// is withheld.
TEST(GameWindow, MinimisedGameStaysFoundButHasNoState) {
  Desk d;
  d.pids = {10};
  d.ws->add({1, "WoT Blitz", "C", 10, {0, 0, 1280, 720}});
  ASSERT_TRUE(d.tracker.find_game_window().first);
  d.ws->at(1).minimized = true;
  EXPECT_TRUE(d.tracker.find_game_window().first);
  EXPECT_FALSE(d.tracker.read_game_window_state());
}

TEST(GameWindow, ForegroundQuestions) {
  Desk d;
  d.pids = {10};
  d.ws->set_own_pid(4242);
  d.ws->add({1, "WoT Blitz", "C", 10, {0, 0, 1280, 720}});
  d.ws->add({5, "Settings", "Own", 4242, {0, 0, 400, 300}});
  d.ws->add({6, "Editor", "Other", 99, {0, 0, 400, 300}});
  d.ws->set_foreground(1);
  EXPECT_TRUE(d.tracker.is_game_foreground());
  d.ws->set_foreground(5);
  EXPECT_FALSE(d.tracker.is_game_foreground());
  EXPECT_TRUE(d.tracker.is_game_or_own_window_foreground());
  // Window 5 is still in the foreground, so the changed answer comes only from the game being
  // minimised.
  d.ws->at(1).minimized = true;
  EXPECT_FALSE(d.tracker.is_game_or_own_window_foreground());
  d.ws->set_foreground(6);
  EXPECT_FALSE(d.tracker.is_game_foreground());
}

// There are no pids and no windows at first, so each answer has to come from the title probe.
// After the probe at 0 ms, ten steps reach 1000 ms without another one; 500 ms more makes exactly
// 1500 ms, and that already allows the next.
TEST(GameWindow, QuickCheckProbesTitlesAtMostEvery1500ms) {
  Desk d;
  EXPECT_FALSE(d.tracker.is_game_running_quick());
  const int first = d.ws->title_lookups;
  EXPECT_EQ(first, 1);
  for (int i = 0; i < 10; ++i) {
    d.clock->advance(100ms);
    EXPECT_FALSE(d.tracker.is_game_running_quick());
  }
  EXPECT_EQ(d.ws->title_lookups, first);  // 1000 ms passed
  d.clock->advance(500ms);
  EXPECT_FALSE(d.tracker.is_game_running_quick());
  EXPECT_EQ(d.ws->title_lookups, first + 1);
  d.pids = {10};
  // A listed pid is enough for a yes: the desktop holds no window and the clock has not moved
  // since the last probe.
  EXPECT_TRUE(d.tracker.is_game_running_quick());
}

TEST(GameWindow, SettingsWindowPointTestAndZOrderWalk) {
  Desk d;
  d.pids = {10};
  d.ws->add({1, "WoT Blitz", "C", 10, {0, 0, 1280, 720}});
  d.ws->add({5, "Settings", "Own", 4242, {100, 100, 500, 400}});
  d.tracker.set_settings_window(5);
  EXPECT_TRUE(d.tracker.point_in_settings_window(100, 100));
  EXPECT_FALSE(d.tracker.point_in_settings_window(500, 100));  // right edge excluded
  d.ws->at(5).minimized = true;
  // The point (200, 200) lies inside the rectangle, so only the minimised flag can exclude it.
  EXPECT_FALSE(d.tracker.point_in_settings_window(200, 200));
  // z-order: 1 is above 5 (added first = topmost); raising 5 puts the game below it.
  EXPECT_TRUE(d.tracker.game_above(5));
  // Changes the order from {1, 5} to {5, 1} and nothing else, so the answer has to follow the
  // current z-order.
  d.ws->raise(5);
  EXPECT_FALSE(d.tracker.game_above(5));
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

// The rendering child's class is a build setting carried by the game profile: the tracker's
// default names take it, and the window information says whether the child was found.
TEST(GameWindow, TheProfilesRenderClassFindsTheRenderingChild) {
  EXPECT_EQ(GameProfile::defaults().window_class, KESTROM_GAME_RENDER_CLASS_TEXT) << "the build setting, unmasked";
  GameProfile p = GameProfile::defaults();
  p.window_class = "GameRenderSurface";
  // Must happen before GameWindowNames::defaults() is called below, or the tracker would look for
  // the previous class name.
  set_game_profile_for_test(p);
  for (const bool with_child : {true, false}) {
    SCOPED_TRACE(with_child ? "with the child" : "without it");
    // Built by hand because Desk fixes the child class to "RenderChild", while this test needs the
    // default names.
    auto clock = std::make_shared<ManualClock>();
    auto ws = std::make_shared<FakeDesktop>();
    ws->add({1, "WoT Blitz", "Host", 10, {0, 0, 1280, 720}});
    if (with_child) ws->add({2, "", "GameRenderSurface", 10, {0, 0, 1280, 720}, std::nullopt, true, false, 1});
    ws->set_foreground(1);
    GameWindowTracker tracker(ws, [] { return std::vector<std::uint32_t>{10}; }, GameWindowNames::defaults(), clock);
    const GameWindowInfo info = tracker.read_game_window_info();
    EXPECT_EQ(info.hwnd, 1u);
    EXPECT_EQ(info.has_render_child, with_child ? 1 : 0);
    EXPECT_EQ(info.render_hwnd, with_child ? 2u : 1u);
  }
  // The profile outlives this test, so it is put back for those that run later. The loop uses only
  // EXPECT checks, so a failed one cannot return early and skip this line.
  set_game_profile_for_test(GameProfile::defaults());
}

}  // namespace
}  // namespace kestrom::overlay
