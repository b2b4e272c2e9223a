/*
 * Runs one GameWindowTracker over a scripted desktop and process list and checks what
 * tracker_window_search makes of it. The test keeps hold of both the desktop and the pid list and
 * rewrites them before each search, so the tracker sees the change on its next query. Since the
 * tracker is shared by the rows and the test never moves the clock, a row also checks that nothing
 * stale remains from the row before.
 */
#include <gtest/gtest.h>

#include "app/battle/battle_task.h"

namespace kestrom::app {
namespace {

// One game window of pid 4242 and one window of another program, on a scripted desktop.
struct Desk final : overlay::WindowSystem {
  // Both ids are nonzero because 0 serves as "no window" in the answers below.
  static constexpr overlay::WindowId kGame = 10, kOther = 20;
  bool game_exists = true, minimised = false;
  overlay::WindowId front = kGame;

  std::vector<overlay::WindowId> top_level_windows() override {
    // The other program comes first, so taking the first window in the list would pick the wrong
    // one.
    if (game_exists) return {kOther, kGame};
    return {kOther};
  }
  // Follows game_exists just as the window list does, so a game that is gone disappears from both
  // answers at once.
  bool is_window(overlay::WindowId w) override { return w == kOther || (w == kGame && game_exists); }
  bool is_visible(overlay::WindowId w) override { return is_window(w); }
  bool is_minimized(overlay::WindowId w) override { return w == kGame && minimised; }
  std::optional<overlay::ScreenRect> window_rect(overlay::WindowId) override { return overlay::ScreenRect{0, 0, 1280, 720}; }
  std::optional<overlay::ScreenSize> client_size(overlay::WindowId) override { return overlay::ScreenSize{1280, 720}; }
  std::optional<overlay::ScreenPoint> client_origin(overlay::WindowId) override { return overlay::ScreenPoint{0, 0}; }
  // 77 is in none of the pid lists used below, so only the game window can match by process.
  std::uint32_t process_id(overlay::WindowId w) override { return w == kGame ? 4242 : 77; }
  std::optional<std::string> title(overlay::WindowId w) override { return w == kGame ? "Game" : "Editor"; }
  // The dereference relies on title() returning a value for every id, as it does here.
  std::uint32_t title_length(overlay::WindowId w) override { return static_cast<std::uint32_t>(title(w)->size()); }
  std::optional<std::string> class_name(overlay::WindowId w) override { return w == kGame ? "GameClass" : "Edit"; }
  overlay::WindowId foreground() override { return front; }
  overlay::WindowId parent(overlay::WindowId) override { return 0; }
  bool is_child(overlay::WindowId, overlay::WindowId) override { return false; }
  overlay::WindowId find_child_by_class(overlay::WindowId, std::string_view) override { return 0; }
  overlay::WindowId find_by_title(std::string_view) override { return 0; }
  overlay::WindowId window_above(overlay::WindowId) override { return 0; }
  std::optional<overlay::ScreenSize> monitor_size(overlay::WindowId) override { return overlay::ScreenSize{1920, 1080}; }
  std::uint32_t own_process_id() override { return 1; }
};

TEST(WindowSearch, TrackerGivesRunningMinimisedFrontAndPid) {
  auto desk = std::make_shared<Desk>();
  // The tracker's lambda captures this by reference: assigning to it in the loop changes the next
  // answer, and it must outlive the tracker.
  std::vector<std::uint32_t> pids = {4242};
  overlay::GameWindowTracker tracker(desk, [&] { return pids; }, overlay::GameWindowNames::defaults(),
                                     std::make_shared<ManualClock>());
  struct Case {
    const char* what;
    bool exists, minimised;
    overlay::WindowId front;
    std::vector<std::uint32_t> pids;
    WindowSearchResult expected;
  };
  // Expected values are positional: running, minimised, in_front, pid, game_pids. A minimised game
  // still counts as running and keeps its pid; only the gone row falls back to pid 0 and an empty
  // list.
  const std::vector<Case> cases = {
      {"in front", true, false, Desk::kGame, {4242}, {true, false, true, 4242, {4242}}},
      {"behind another program", true, false, Desk::kOther, {4242}, {true, false, false, 4242, {4242}}},
      {"minimised", true, true, Desk::kOther, {4242}, {true, true, false, 4242, {4242}}},
      {"gone", false, false, Desk::kOther, {}, {false, false, false, 0, {}}},
  };
  for (const Case& c : cases) {
    // All four inputs are set for each row, so no row inherits the desktop of the one before.
    desk->game_exists = c.exists;
    desk->minimised = c.minimised;
    desk->front = c.front;
    pids = c.pids;
    const WindowSearchResult r = tracker_window_search(tracker);
    EXPECT_EQ(r.running, c.expected.running) << c.what;
    EXPECT_EQ(r.minimised, c.expected.minimised) << c.what;
    EXPECT_EQ(r.in_front, c.expected.in_front) << c.what;
    EXPECT_EQ(r.pid, c.expected.pid) << c.what;
    EXPECT_EQ(r.game_pids, c.expected.game_pids) << c.what;
  }
}

}  // namespace
}  // namespace kestrom::app
