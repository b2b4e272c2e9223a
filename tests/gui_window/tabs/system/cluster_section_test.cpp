// The System tab's game cluster selector in the headless window: the automatic check, the
// list with its names, pings, best badge and disabled rows, the lock and the reset through
// the cluster block on a system in memory, stale checks, and every state's texts.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "cluster_block/cluster_block.h"
#include "fake_network.h"
#include "support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
using gui::ClusterSnapshot;
using gui::GameCluster;

// Plays the cluster card frame by frame: a test sets the cluster hooks (check, lock, reset) in the
// window options, clicks by visible label, then compares the texts, the app's state and what the
// hooks recorded. The hooks run on worker threads, so results are awaited by drawing frames until
// a condition holds. A check's result counts when its number equals the app's current check
// generation; tests that hand in a result themselves therefore set the generation and the running
// flag first, or start the checks by hand. The last test calls the selection, colour and label
// functions without a window.
settings::AppConfig english(std::string server = "eu") {
  settings::AppConfig c = settings::AppConfig::defaults();
  c.language = "en";
  c.telemetry_consent_asked = true;
  c.server = std::move(server);
  return c;
}

// A ping of nullopt with `blocked` false stands for a cluster that gave no answer; with `blocked`
// true it is one shut off by the block. The two are told apart further down, when the selection is
// chosen.
GameCluster row(std::string id, std::optional<std::uint32_t> ping, bool blocked = false) {
  GameCluster c;
  c.id = std::move(id);
  c.ping_ms = ping;
  c.blocked = blocked;
  return c;
}

// The constructor picks the tab but draws no frame of its own, so a test can still plant a
// snapshot, a generation or a running flag before the card is first drawn and starts its automatic
// check.
struct SystemWindow : WindowFixture {
  explicit SystemWindow(Options o) : WindowFixture(std::move(o)) { app->active_tab = gui::kTabSystem; }
  bool shows(std::string_view label) const { return gui.find(label) != nullptr; }
  // Frames until the condition holds (the workers are real threads).
  bool frames_until(const std::function<bool()>& done) {
    // Draws before it asks, so at least one frame passes even when the condition already holds. It
    // gives up after 500 rounds with 5 ms pauses, at least 2.5 s of waiting.
    for (int i = 0; i < 500; ++i) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

// Leaves the cluster hooks as the fixture has them; a test that needs its own sets them before the
// window is built.
WindowFixture::Options options(settings::AppConfig config = english()) {
  WindowFixture::Options o;
  o.config = std::move(config);
  o.display_height = 1100.0f;
  return o;
}

// A check that waits until the test answers it: each call is held with its server text.
struct HeldChecks {
  // Guards both queues, which the worker and the test's thread share.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> asked;
  std::deque<ClusterSnapshot> answers;

  // Runs on the window's worker. The call is recorded before it blocks, so count() rises while the
  // check is still open. Each call takes one answer, oldest first, and there is no time limit: a
  // call without an answer goes on waiting.
  ClusterSnapshot check(const std::string& server) {
    std::unique_lock lock(mutex);
    asked.push_back(server);
    cv.notify_all();
    // Waiting gives the mutex up, so answer() and count() can get in meanwhile. The predicate also
    // covers an answer queued before the call came: it is taken at once.
    cv.wait(lock, [&] { return !answers.empty(); });
    ClusterSnapshot s = std::move(answers.front());
    answers.pop_front();
    return s;
  }
  void answer(ClusterSnapshot s) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(s));
    cv.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
};

TEST(ClusterSection, LockAndResetThroughTheBlockReachTheSystemAndTheList) {
  auto net = std::make_shared<FakeNetwork>();
  net->hosts["c0.eu.test"] = {0xC6336401};
  net->hosts["c1.eu.test"] = {0xC6336402};
  net->hosts["c3.eu.test"] = {0xC6336403};
  net->hosts["c1.na.test"] = {0xCB007101};
  // Two echoes for each address, of which the row shows the smaller: 45 and 41 give "41 ms", 75
  // and 90 give "75 ms".
  net->echo_script[0xC6336401] = {45, 41};
  net->echo_script[0xC6336402] = {75, 90};
  net->echo_script[0xC6336403] = {std::nullopt, 0};
  WindowFixture::Options o = options();
  // The hooks and the test share one network object, so what a worker changes in it can be
  // compared below.
  o.cluster.check = [net](const std::string& server) { return cluster_block::cluster_check_region(server, *net); };
  o.cluster.lock = [net](const std::string& id, const std::vector<GameCluster>& list, i18n::UiLanguage l) {
    return cluster_block::cluster_block_update_rules(id, list, l, *net);
  };
  o.cluster.reset = [net](i18n::UiLanguage l) { return cluster_block::cluster_block_refresh(l, *net); };
  SystemWindow w(std::move(o));

  // Opening the tab checks the region once.
  w.frame();
  EXPECT_TRUE(w.shows("Checking clusters and ping...")) << w.gui.describe_items();
  ASSERT_TRUE(w.frames_until([&] { return w.shows("EU_C0 \u00B7 Amsterdam"); })) << w.gui.describe_items();
  // Still 1 after all the frames drawn while waiting: an open tab does not start a check per
  // frame.
  EXPECT_EQ(w.app->cluster_check_generation, 1u);
  EXPECT_TRUE(w.shows("Auto (all clusters)"));
  EXPECT_TRUE(w.shows("EU_C1 \u00B7 Europe 1"));
  EXPECT_TRUE(w.shows("EU_C3 \u00B7 Warsaw"));
  EXPECT_TRUE(w.shows("41 ms"));
  EXPECT_TRUE(w.shows("75 ms"));
  EXPECT_TRUE(w.shows("1 ms"));  // a time-out, then an answer in 0 ms
  EXPECT_TRUE(w.shows("best"));
  EXPECT_EQ(w.app->cluster_selected, "EU_C3");  // the smallest ping
  EXPECT_TRUE(w.shows("Locks your connection to the selected game cluster without modifying game files. After "
                      "switching, close the game completely and wait 5\u20137 min (for the server to release the "
                      "previous session). Click 'Reset to Auto' if a cluster is under maintenance."));

  // Choose Amsterdam and lock to it.
  ASSERT_TRUE(w.gui.click("EU_C0 \u00B7 Amsterdam", w.ui));
  EXPECT_EQ(w.app->cluster_selected, "EU_C0");
  ASSERT_TRUE(w.gui.click("Apply cluster", w.ui));
  // Either will do, because a quick worker may already have finished and left its status line by
  // the time the click returns.
  EXPECT_TRUE(w.app->cluster_apply_running || w.app->cluster_status);
  const std::string locked = "\u2713 Cluster locked (close the game for 5\u20137 min): EU_C0 (Amsterdam)";
  // Waits for the badge, not the outcome line: the badge follows from the check made after the
  // lock, so by then the lock itself is done.
  ASSERT_TRUE(w.frames_until([&] { return w.shows("Locked: EU_C0 (Amsterdam)"); })) << w.gui.describe_items();
  EXPECT_TRUE(w.shows(locked));
  EXPECT_EQ(w.app->cluster_status->colour, (gui::theme::Rgba{52, 211, 153, 255}));
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] " + locked);
  // Locking to EU_C0 sends the other listed clusters of the region to loopback: ...02 is EU_C1 and
  // ...03 is EU_C3. EU_C0's own address and the na one stay out.
  EXPECT_EQ(net->loopback_routes(), (AddressSet{0xC6336402, 0xC6336403}));
  ASSERT_EQ(net->rules.size(), 1u);
  // One disabled cell for each blocked row, EU_C1 and EU_C3.
  EXPECT_EQ(w.gui.find_all("disabled").size(), 2u);
  EXPECT_EQ(w.app->cluster_selected, "EU_C0");
  EXPECT_EQ(w.app->cluster_check_generation, 2u);  // the apply's success checked again

  // Back to Auto.
  ASSERT_TRUE(w.gui.click("Reset to Auto", w.ui));
  ASSERT_TRUE(w.frames_until([&] { return w.shows("\u2713 Reset to Auto \u2014 all clusters are available again."); }));
  // A second wait, since the badge changes only with the check that follows the reset, which can
  // end some frames after the outcome line appears.
  ASSERT_TRUE(w.frames_until([&] { return w.shows("Auto (all clusters)"); }));
  EXPECT_TRUE(net->loopback_routes().empty());
  EXPECT_TRUE(net->rules.empty());
  EXPECT_TRUE(w.gui.find_all("disabled").empty());
  // One script for the lock and one for the reset; the checks in between ran none.
  EXPECT_EQ(net->scripts.size(), 2u);
}

// Checks do not overlap on a region change. The tab compares the list's region with the configured
// one when the running check ends, and only then asks for the new region.
TEST(ClusterSection, AServerChangeDuringACheckStartsTheNextCheckWhenItEnds) {
  auto held = std::make_shared<HeldChecks>();
  WindowFixture::Options o = options();
  o.cluster.check = [held](const std::string& s) { return held->check(s); };
  SystemWindow w(std::move(o));
  w.frames(3);
  ASSERT_TRUE(w.frames_until([&] { return held->count() == 1; }));
  // Switching tabs back and forth while it runs starts nothing.
  w.app->active_tab = gui::kTabClans;
  w.frames(2);
  w.app->active_tab = gui::kTabSystem;
  // Spaces and capitals on purpose: the hook gets this text as it stands, while the snapshot that
  // answers it says "na".
  w.shared->with([](settings::AppConfig& c) { c.server = " NA "; });
  w.frames(3);
  // The config already names another region, yet three frames later no second check has been
  // started.
  EXPECT_EQ(w.app->cluster_check_generation, 1u);
  EXPECT_TRUE(w.gui.find("Refresh ping"));
  // The running check's eu result is taken, then the na check starts in the next frame.
  held->answer(ClusterSnapshot{"eu", {row("EU_C0", 30)}, {}, false});
  ASSERT_TRUE(w.frames_until([&] { return held->count() == 2; }));
  EXPECT_EQ(held->asked.back(), " NA ");
  EXPECT_EQ(w.app->cluster_check_generation, 2u);
  held->answer(ClusterSnapshot{"na", {row("NA_C0", 50), row("NA_C1", 60)}, {}, false});
  // NA_C1 has no place name, so its row shows the bare id, unlike NA_C0.
  ASSERT_TRUE(w.frames_until([&] { return w.shows("NA_C1"); })) << w.gui.describe_items();
  EXPECT_TRUE(w.shows("NA_C0 \u00B7 US East"));
  w.frames(3);
  // " NA " and "na" count as one region. Compared letter by letter they would differ for good, and
  // the tab would go on starting checks.
  EXPECT_EQ(held->count(), 2u);  // the list is for the current region: no further check
}

// The two starts get generations 1 and 2. No frame is drawn here; the results are handed to the
// app directly, the older one first.
TEST(ClusterSection, OnlyTheNewestOfOverlappingChecksIsApplied) {
  SystemWindow w(options());
  w.app->cluster_snapshot = ClusterSnapshot{"eu", {row("EU_C0", 30)}, {}, false};
  w.app->start_cluster_check("eu");
  w.app->start_cluster_check("eu");
  w.app->handle_event(gui::events::ClusterCheckResult{ClusterSnapshot{"eu", {row("EU_C1", 10)}, {}, false}, 1});
  // Result 1 is dropped whole: the list keeps EU_C0 and the card still waits for result 2.
  EXPECT_TRUE(w.app->cluster_check_running);
  EXPECT_EQ(w.app->cluster_snapshot->clusters[0].id, "EU_C0");
  w.app->handle_event(gui::events::ClusterCheckResult{ClusterSnapshot{"eu", {row("EU_C2", 10)}, {}, false}, 2});
  EXPECT_FALSE(w.app->cluster_check_running);
  EXPECT_EQ(w.app->cluster_snapshot->clusters[0].id, "EU_C2");
  EXPECT_EQ(w.app->cluster_selected, "EU_C2");
}

TEST(ClusterSection, EachStateShowsItsBadgeListAndButtons) {
  const auto locked = ClusterSnapshot{"eu", {row("EU_C0", 40), row("EU_C1", std::nullopt, true), row("EU_C2", std::nullopt, true)},
                                      std::string("EU_C0"), true};
  const auto custom = ClusterSnapshot{"eu", {row("EU_C0", 40), row("EU_C1", 50), row("EU_C2", std::nullopt, true)},
                                      std::nullopt, true};
  const auto single = ClusterSnapshot{"eu", {row("EU_C0", 40)}, std::nullopt, false};
  const auto none = ClusterSnapshot{"eu", {}, std::nullopt, false};
  // `apply_works` and `reset_works` say whether a click on the button starts a run, and
  // `disabled_cells` how many rows are blocked.
  struct Case {
    const char* name;
    ClusterSnapshot snapshot;
    const char* badge;
    std::string selected;
    bool apply_works, reset_works;
    std::size_t disabled_cells;
  };
  const std::vector<Case> cases = {
      // Apply is off for the cluster already locked.
      {"locked by an earlier run", locked, "Locked: EU_C0 (Amsterdam)", "EU_C0", false, true, 2},
      {"custom selection", custom, "Custom selection", "EU_C0", true, true, 1},
      {"one cluster", single, "Auto (all clusters)", "EU_C0", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the window, so they outlive it: the hooks below write to them by reference.
    std::vector<std::string> locks;
    int resets = 0;
    WindowFixture::Options o = options();
    // Answers with the same snapshot each time, so the check that follows an apply does not change
    // the state under test.
    o.cluster.check = [snapshot = c.snapshot](const std::string&) { return snapshot; };
    o.cluster.lock = [&](const std::string& id, const std::vector<GameCluster>&, i18n::UiLanguage) {
      locks.push_back(id);
      return Status{};
    };
    o.cluster.reset = [&](i18n::UiLanguage) {
      ++resets;
      return Status{};
    };
    SystemWindow w(std::move(o));
    // The number itself does not matter, only that the result below carries the same one. With a
    // check marked as running, the tab does not start its own.
    w.app->cluster_check_generation = 7;
    w.app->cluster_check_running = true;
    w.app->handle_event(gui::events::ClusterCheckResult{c.snapshot, 7});
    w.frames(2);
    EXPECT_TRUE(w.shows(c.badge)) << w.gui.describe_items();
    EXPECT_EQ(w.app->cluster_selected, c.selected);
    EXPECT_EQ(w.gui.find_all("disabled").size(), c.disabled_cells);
    // One answering cluster is enough for the badge: the single-cluster case shows it too.
    EXPECT_EQ(w.shows("best"), true);
    // The click succeeds on a switched-off button as well, as it only has to find it. Whether it
    // did anything is read from the running flag in the next line.
    ASSERT_TRUE(w.gui.click("Apply cluster", w.ui));
    EXPECT_EQ(w.app->cluster_apply_running, c.apply_works);
    if (c.apply_works) {
      ASSERT_TRUE(w.frames_until([&] { return !w.app->cluster_apply_running; }));
      EXPECT_EQ(locks, std::vector<std::string>{c.selected});
    }
    // A finished apply starts another check; the reset is tried once that one is over.
    ASSERT_TRUE(w.frames_until([&] { return !w.app->cluster_check_running; }));
    ASSERT_TRUE(w.gui.click("Reset to Auto", w.ui));
    EXPECT_EQ(w.app->cluster_apply_running, c.reset_works);
    if (c.reset_works) {
      ASSERT_TRUE(w.frames_until([&] { return resets == 1; }));
    } else {
      EXPECT_EQ(resets, 0);
    }
    if (!c.apply_works) {
      EXPECT_TRUE(locks.empty());
    }
    // The wait above ends with the hook's call, when the window may not have taken the result yet,
    // so the flag is cleared by hand.
    w.app->cluster_apply_running = false;
  }
  // No cluster answered.
  SystemWindow w(options());
  w.app->cluster_check_running = true;
  w.app->cluster_check_generation = 1;
  w.app->handle_event(gui::events::ClusterCheckResult{none, 1});
  w.frames(2);
  // An empty list replaces the buttons with this message and leaves nothing selected.
  EXPECT_TRUE(w.shows("Could not resolve region clusters. Check internet connection."));
  EXPECT_FALSE(w.shows("Apply cluster"));
  EXPECT_TRUE(w.app->cluster_selected.empty());
}

TEST(ClusterSection, ADeclinedPromptIsShownInRedAndTheStateIsCheckedAgain) {
  const ClusterSnapshot two{"eu", {row("EU_C0", 40), row("EU_C1", 50)}, {}, false};
  WindowFixture::Options o = options();
  o.cluster.check = [two](const std::string&) { return two; };
  // The hook words the failure in the language it is given, so the English text expected below
  // also shows that the window passed its own language on.
  o.cluster.lock = [](const std::string&, const std::vector<GameCluster>&, i18n::UiLanguage l) -> Status {
    return fail(std::string(i18n::texts(l).cluster_confirm_cancelled));
  };
  SystemWindow w(std::move(o));
  w.app->cluster_check_running = true;
  w.app->cluster_check_generation = 1;
  w.app->handle_event(gui::events::ClusterCheckResult{two, 1});
  w.frames(2);
  ASSERT_TRUE(w.gui.click("Apply cluster", w.ui));
  w.frame();
  const std::string shown = "\u2717 Confirmation cancelled. System permission is required to apply this setting.";
  // Waits for the end of the new check too, because the selection compared below is settled by
  // that check's result.
  ASSERT_TRUE(w.frames_until([&] { return w.shows(shown) && !w.app->cluster_check_running; })) << w.gui.describe_items();
  EXPECT_EQ(w.app->cluster_status->colour, (gui::theme::Rgba{248, 113, 113, 255}));
  EXPECT_EQ(w.app->log().lines().back(),
            "[12:34:56] Cluster selector error: Confirmation cancelled. System permission is required to apply this "
            "setting.");
  EXPECT_EQ(w.app->cluster_check_generation, 2u) << "the real state is read again after the run";
  EXPECT_EQ(w.app->cluster_selected, "EU_C0");
  // Refresh ping clears the line and checks again.
  ASSERT_TRUE(w.gui.click("Refresh ping", w.ui));
  EXPECT_EQ(w.app->cluster_check_generation, 3u);
  EXPECT_FALSE(w.app->cluster_status);
}

// A lock that failed half-way left a block route: the card shows it (not "Auto") and lets the
// user reset it.
TEST(ClusterSection, AFailedLockShowsWhatItLeftBehind) {
  const ClusterSnapshot clean{"eu", {row("EU_C0", 40), row("EU_C1", 50), row("EU_C2", 60)}, std::nullopt, false};
  const ClusterSnapshot left{"eu", {row("EU_C0", 40), row("EU_C1", 50), row("EU_C2", std::nullopt, true)}, std::nullopt, true};
  // Atomic because one worker sets it in the lock and another reads it in the check; shared
  // because the hooks capture it by copy.
  auto routes_left = std::make_shared<std::atomic<bool>>(false);
  WindowFixture::Options o = options();
  // The state follows the flag, so only a check made after the failed lock can reveal the blocked
  // EU_C2.
  o.cluster.check = [=](const std::string&) { return routes_left->load() ? left : clean; };
  o.cluster.lock = [=](const std::string&, const std::vector<GameCluster>&, i18n::UiLanguage) -> Status {
    routes_left->store(true);  // one route went in, then the script failed
    return fail("netsh failed");
  };
  SystemWindow w(std::move(o));
  ASSERT_TRUE(w.frames_until([&] { return w.shows("Auto (all clusters)") && !w.app->cluster_check_running; }))
      << w.gui.describe_items();
  ASSERT_TRUE(w.gui.click("Apply cluster", w.ui));
  // A blocked row without a locked cluster reads as "Custom selection".
  ASSERT_TRUE(w.frames_until([&] { return w.shows("Custom selection") && !w.app->cluster_check_running; }))
      << w.gui.describe_items();
  EXPECT_TRUE(w.shows("\u2717 netsh failed"));
  EXPECT_FALSE(w.shows("Auto (all clusters)"));
  ASSERT_TRUE(w.gui.click("Reset to Auto", w.ui));
  EXPECT_TRUE(w.app->cluster_apply_running) << "Reset to Auto stays off";
}

// `before` is the selection held when the snapshot arrives, `after` the one expected from it. With
// EU_C9 gone and EU_C1 and EU_C2 both at 10 ms, the earlier row, EU_C1, is taken. An unanswered
// row still goes before a blocked one.
TEST(ClusterSection, SelectionBestAndPingColourRules) {
  struct Case {
    const char* name;
    ClusterSnapshot snapshot;
    std::string before, after;
  };
  const std::vector<Case> cases = {
      {"locked wins", {"eu", {row("EU_C0", 10), row("EU_C1", 90)}, std::string("EU_C1"), true}, "EU_C0", "EU_C1"},
      {"kept while listed", {"eu", {row("EU_C0", 10), row("EU_C1", 90)}, {}, false}, "EU_C1", "EU_C1"},
      {"gone: smallest ping", {"eu", {row("EU_C0", 30), row("EU_C1", 10), row("EU_C2", 10)}, {}, false}, "EU_C9", "EU_C1"},
      {"blocked never chosen", {"eu", {row("EU_C0", std::nullopt, true), row("EU_C1", std::nullopt)}, {}, true}, "", "EU_C1"},
      {"all blocked: first", {"eu", {row("EU_C0", std::nullopt, true), row("EU_C1", std::nullopt, true)}, {}, true}, "", "EU_C0"},
      {"empty", {"eu", {}, {}, false}, "EU_C0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(gui::cluster_selection_after(c.snapshot, c.before), c.after) << c.name;

  // EU_C1 and EU_C2 tie at 20 ms, and the first of them, index 1, is best.
  EXPECT_EQ(gui::cluster_best_index({row("EU_C0", 30), row("EU_C1", 20), row("EU_C2", 20)}), 1u);
  // Without a ping there is no best row, although the selection above still settles on EU_C1 for
  // the same list.
  EXPECT_FALSE(gui::cluster_best_index({row("EU_C0", std::nullopt, true), row("EU_C1", std::nullopt)}));

  using gui::theme::rgb;
  // Both sides of each limit: the first colour holds up to and including 60 ms, the second from 61
  // to 110, the third from 111.
  const std::vector<std::pair<std::uint32_t, gui::theme::Rgba>> colours = {
      {1, rgb(108, 168, 132)}, {60, rgb(108, 168, 132)}, {61, rgb(230, 168, 145)},
      {110, rgb(230, 168, 145)}, {111, rgb(218, 114, 114)}};
  for (const auto& [ms, colour] : colours) EXPECT_EQ(gui::cluster_ping_colour(ms), colour) << ms;

  EXPECT_EQ(gui::cluster_row_label("NA_C1", i18n::UiLanguage::english), "NA_C1");
  EXPECT_EQ(gui::cluster_row_label("EU_C4", i18n::UiLanguage::russian), "EU_C4 \u00B7 Алматы");
  EXPECT_EQ(gui::cluster_id_with_name("EU_C0", i18n::UiLanguage::ukrainian), "EU_C0 (Амстердам)");
}

}  // namespace
}  // namespace kestrom::test
