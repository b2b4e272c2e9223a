/*
 * Feeds hand-built inputs to watchdog_check and compares the trigger and detail of the finding,
 * then checks the key and the report text made from findings. The tests start from a state that
 * yields no finding and change a few fields at a time, so the expected outcome traces back to
 * those fields. The current time is an argument, so the five-second rule runs without waiting. Its
 * timer lives in the WatchdogState passed to each call, so calls sharing a state depend on their
 * order.
 */
#include <gtest/gtest.h>

#include "app/battle/watchdog.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;

// Fields not set here keep their defaults, and the expected texts rely on them, for example
// recreates=0 and dcomp_hr=0x00000000.
OverlayHealth healthy() {
  OverlayHealth h;
  h.roster_wanted = true;
  h.can_draw = h.any_shown = h.window_visible = h.window_valid = true;
  h.topmost = h.above_game = true;
  return h;
}

WatchdogInputs battle(OverlayHealth h = healthy()) {
  WatchdogInputs in;
  in.battle_active = in.game_running = true;
  in.overlay = h;
  return in;
}

TEST(Watchdog, FirstConditionThatHoldsIsReported) {
  struct Case {
    const char* what;
    WatchdogInputs in;
    std::optional<std::string> trigger;
    std::string detail;
  };
  std::vector<Case> cases;
  cases.push_back({"fine", battle(), std::nullopt, ""});
  {
    auto in = battle();
    in.overlay.gdi_fallback = true;
    in.overlay.failed_posts = 5;  // row 4 also holds; row 1 wins
    cases.push_back({"gdi", in, "Watchdog: DComp device lost / fallback",
                     "dcomp_hr=0x00000000, recreates=0, fallback_gdi=true"});
  }
  {
    auto in = battle();
    // The cast keeps the bit pattern in a signed field, and the detail prints it back as
    // 0x887A0005. The fallback flag stays false, so the finding does not depend on it.
    in.overlay.composition_result = static_cast<std::int32_t>(0x887A0005u);
    in.overlay.composition_recreates = 2;
    cases.push_back({"hr", in, "Watchdog: DComp device lost / fallback",
                     "dcomp_hr=0x887A0005, recreates=2, fallback_gdi=false"});
  }
  {
    auto in = battle();
    in.reader.access_denied_streak = 3;
    in.reader.last_open_error = 5;
    cases.push_back({"denied", in, "Watchdog: OpenProcess ACCESS_DENIED (elevation mismatch)",
                     "app_elevated=false, err=5, denied_streak=3"});
    // push_back stored a copy, so this edit reaches only the next row: the same streak of 3 gives
    // no finding once the game is not running.
    in.game_running = false;
    cases.push_back({"denied, no game", in, std::nullopt, ""});
  }
  {
    auto in = battle();
    in.overlay.window_valid = false;
    cases.push_back({"no hwnd", in, "Watchdog: Overlay Win32 thread not responding",
                     "post_msg_fail=0, hwnd_valid=false"});
  }
  {
    auto in = battle();
    // topmost and above_game stay true in the expected detail, so the streak is what raises this
    // finding, not the state of the window at the moment of the check.
    in.overlay.zorder_streak = 3;
    in.overlay.zorder_total = 9;
    cases.push_back({"zorder", in, "Watchdog: Overlay stuck below game window (Z-order)",
                     "zorder_streak=3, zorder_total=9, topmost=true, above_game=true"});
    in.battle_active = false;
    cases.push_back({"zorder outside battle", in, std::nullopt, ""});
    // Set back to true so that the backgrounded flag alone explains why the next row gives no
    // finding.
    in.battle_active = true;
    in.backgrounded = true;
    cases.push_back({"zorder backgrounded", in, std::nullopt, ""});
  }
  {
    auto in = battle();
    in.reader.failed_tank_panel_searches = 3;
    cases.push_back({"vtable", in, "Watchdog: TankPanel RTTI vtable not found", "vtable_fail_streak=3"});
    // The same three failed searches count for nothing after an open error. No denied streak is
    // set, so the ACCESS_DENIED finding does not appear in its place.
    in.reader.last_open_error = 5;
    cases.push_back({"vtable after open failure", in, std::nullopt, ""});
  }
  {
    auto in = battle();
    in.reader_drift = true;
    in.drift_scans = 7;
    in.drift_tally = ears::PanelTally{15, 14, 0, 0};
    // Unlike the Z-order finding, drift is reported outside a battle too; the row after it shows
    // that it still needs a running game.
    in.battle_active = false;
    cases.push_back({"drift", in, "Watchdog: TankPanel fields unreadable (game version not supported)",
                     "panel_objects=15, unreadable=14, no_account_ids=0, scans=7"});
    in.game_running = false;
    cases.push_back({"drift, no game", in, std::nullopt, ""});
  }
  for (const Case& c : cases) {
    // A new state for each row keeps a timer started by one row from reaching the next. The single
    // check also shows that these findings need no earlier call.
    WatchdogState state;
    auto f = watchdog_check(state, Clock::steady_time{} + 10s, c.in);
    // Stops the test on a mismatch, so c.trigger is dereferenced below only when it holds a value.
    ASSERT_EQ(f.has_value(), c.trigger.has_value()) << c.what;
    if (!f) continue;
    EXPECT_EQ(f->trigger, *c.trigger) << c.what;
    EXPECT_EQ(f->detail, c.detail) << c.what;
  }
}

TEST(Watchdog, InvisibleOverlayIsReportedAfterFiveSeconds) {
  auto in = battle();
  in.overlay.any_shown = false;
  in.overlay.empty_renders = 4;
  WatchdogState state;
  // A start well away from zero matters: a timer counting from the clock's origin would already
  // report at the first check, which must stay silent.
  const auto t0 = Clock::steady_time{} + 100s;
  EXPECT_FALSE(watchdog_check(state, t0, in));
  EXPECT_FALSE(watchdog_check(state, t0 + 4s, in));
  auto f = watchdog_check(state, t0 + 5s, in);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->trigger, "Watchdog: Overlay invisible during active battle");
  EXPECT_EQ(f->detail, "any_shown=false, win32_vis=true, can_draw=true, empty_pl=4, gdi_dc_fail=0");
  // Fine again clears the timer; the count starts over.
  EXPECT_FALSE(watchdog_check(state, t0 + 6s, battle()));
  // The new count starts here at 7 s, so 11 s is only 4 s in and 12 s reaches the limit. Had the
  // timer still run from t0, the check at 11 s would report.
  EXPECT_FALSE(watchdog_check(state, t0 + 7s, in));
  EXPECT_FALSE(watchdog_check(state, t0 + 11s, in));
  EXPECT_TRUE(watchdog_check(state, t0 + 12s, in));
  // Minimised: never reported.
  in.backgrounded = true;
  // A separate state, since the first one already carries a running timer. The second check comes
  // at 10 s, twice the limit.
  WatchdogState other;
  EXPECT_FALSE(watchdog_check(other, t0, in));
  EXPECT_FALSE(watchdog_check(other, t0 + 10s, in));
}

TEST(Watchdog, FindingKeyKeepsTheTriggerAndFlagsButNotTheCounters) {
  const WatchdogFinding one{"Watchdog: DComp device lost / fallback", "dcomp_hr=0x887A0005, recreates=2, fallback_gdi=false"};
  const WatchdogFinding later{"Watchdog: DComp device lost / fallback", "dcomp_hr=0x00000000, recreates=9, fallback_gdi=false"};
  const WatchdogFinding fell_back{"Watchdog: DComp device lost / fallback", "dcomp_hr=0x00000000, recreates=9, fallback_gdi=true"};
  const WatchdogFinding other{"Watchdog: TankPanel RTTI vtable not found", "vtable_fail_streak=3"};
  EXPECT_EQ(watchdog_finding_key(one), watchdog_finding_key(later));
  EXPECT_NE(watchdog_finding_key(one), watchdog_finding_key(fell_back));
  EXPECT_NE(watchdog_finding_key(one), watchdog_finding_key(other));
  // Numeric values are dropped but their names stay, while true or false is kept. So recreates=2
  // and recreates=9 share a key, and a change of fallback_gdi makes a new one.
  EXPECT_EQ(watchdog_finding_key(one), "Watchdog: DComp device lost / fallback|dcomp_hr|recreates|fallback_gdi=false");
  // An empty detail adds no separator after the trigger.
  EXPECT_EQ(watchdog_finding_key({"T", ""}), "T");
  // The report carries the key beside the message with its counts.
  const auto r = build_watchdog_report("A", later, settings::AppConfig{}, false, healthy(), {});
  EXPECT_EQ(r.message, later.detail);
  EXPECT_EQ(r.key, watchdog_finding_key(one));
}

TEST(Watchdog, ReportCarriesArenaTriggerAndHealthText) {
  settings::AppConfig config;
  config.display_mode = "ears";
  WatchdogFinding finding{"Watchdog: TankPanel RTTI vtable not found", "vtable_fail_streak=3"};
  memreader::ReaderDiagnostics reader{};
  // Shows up twice in the report: as fail_streak=3 and as vtable_ok=false.
  reader.failed_tank_panel_searches = 3;
  auto r = build_watchdog_report("ARENA_1", finding, config, true, healthy(), reader);
  EXPECT_EQ(r.message, "vtable_fail_streak=3");
  // The opening lines are pinned to the start of the text; the later parts are only searched for,
  // so lines between them may change without failing the test.
  EXPECT_TRUE(r.details.starts_with("Arena: ARENA_1 | Trigger: Watchdog: TankPanel RTTI vtable not found\n"
                                    "Renderer: GDI | dcomp_recreates=0 | last_dcomp_hr=0x00000000"))
      << r.details;
  EXPECT_NE(r.details.find("Process/Mem: elevated=false | open_proc_err=0 (denied_streak=0) | vtable_ok=false "
                           "(fail_streak=3) | skipped_big_regions=0"),
            std::string::npos);
  EXPECT_NE(r.details.find("in_battle=true | mode=ears | ears_off=(0.0,0.0) | follow_ears=true"), std::string::npos);
}

}  // namespace
}  // namespace kestrom::app
