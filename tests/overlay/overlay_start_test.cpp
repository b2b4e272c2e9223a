// Starting and stopping the real overlay thread on the fake backend, and the worker passes.
#include <gtest/gtest.h>

#include <thread>

#include "overlay/overlay_start.h"
#include "overlay_rig.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;
using test::FakeBackend;
using test::OverlayRig;

struct BackendScript {
  bool composition = false;
  int fail_create_at = -1;
  int fail_creates_from = -1;
  int failing_commits = 0;
  std::shared_ptr<test::FakeComposition::Log> log;
  std::shared_ptr<test::FakeQueue> queue;
};

OverlayPlatform platform_for(OverlayRig& rig, std::shared_ptr<BackendScript> script) {
  OverlayPlatform p;
  p.context = rig.handle->context();
  p.make_text = [] { return std::make_unique<test::FixedTextRasterizer>(); };
  p.make_backend = [desktop = rig.desktop, clock = rig.clock, script] {
    auto be = std::make_unique<FakeBackend>(desktop, clock);
    be->composition_available = script->composition;
    be->fail_create_at = script->fail_create_at;
    be->fail_creates_from = script->fail_creates_from;
    be->composition_log()->passing_commits = 1;  // the one of the renderer's creation
    be->composition_log()->failing_commits = script->failing_commits;
    script->log = be->composition_log();
    script->queue = be->queue();
    return BackendResult{std::move(be), {}};
  };
  return p;
}

TEST(OverlayStart, StartsAndStopsWhenTheLastOwnerGoes) {
  OverlayRig rig;
  auto script = std::make_shared<BackendScript>();
  auto owner = overlay_start(rig.settings, platform_for(rig, script));
  ASSERT_TRUE(owner) << owner.error().message;
  const OverlayHandle handle = (*owner)->handle();
  EXPECT_NE(handle.signals()->hwnd.load(), 0u);
  handle.signals()->want_roster = 1;
  OverlayHandle(handle).set_preview_mode(true);
  EXPECT_EQ(rig.desktop->size(), 1u + kWindowCount);  // the game and the layered set
  owner->reset();  // joins
  EXPECT_EQ(handle.signals()->hwnd.load(), 0u);
  EXPECT_EQ(rig.desktop->size(), 1u);  // every overlay window destroyed at the tear-down
  // Later setters store but post nothing.
  OverlayHandle(handle).set_crosshair_target("x");
  EXPECT_EQ(handle.shared()->copy().crosshair_target, std::optional<std::string>("x"));
}

TEST(OverlayStart, StartFailureReturnsTheThreadsText) {
  OverlayRig rig;
  auto script = std::make_shared<BackendScript>();
  script->fail_create_at = 4;
  const auto owner = overlay_start(rig.settings, platform_for(rig, script));
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error().message, kErrAuxWindows);
  OverlayPlatform none;
  none.context = rig.handle->context();
  none.make_backend = [] { return BackendResult{nullptr, "no display"}; };
  const auto failed = overlay_start(rig.settings, std::move(none));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no display");
}

// The stop reaches the overlay thread itself: it joins also when the recovery has left no
// window at all (the old stop posted to the window and waited for ever).
TEST(OverlayStart, StopJoinsWhenRecoveryLeftNoWindow) {
  OverlayRig rig;
  auto script = std::make_shared<BackendScript>();
  script->composition = true;
  script->failing_commits = 100;
  script->fail_creates_from = 1;  // every window after the first composition window fails
  auto owner = overlay_start(rig.settings, platform_for(rig, script));
  ASSERT_TRUE(owner);
  const OverlayHandle handle = (*owner)->handle();
  OverlayHandle(handle).set_preview_mode(true);  // render -> failed commit -> recovery -> no window
  for (int i = 0; i < 500 && handle.signals()->hwnd.load() != 0; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(handle.signals()->hwnd.load(), 0u);
  owner->reset();
  SUCCEED();
}

TEST(OverlayStart, StopJoinsWhenItsFirstPostIsLost) {
  OverlayRig rig;
  auto script = std::make_shared<BackendScript>();
  auto owner = overlay_start(rig.settings, platform_for(rig, script));
  ASSERT_TRUE(owner);
  // Once the thread sleeps in its queue, only a message can wake it.
  for (;;) {
    std::lock_guard lock(script->queue->mutex);
    if (script->queue->waiting == 1) {
      script->queue->fail_posts = true;
      break;
    }
  }
  std::thread unblock([q = script->queue] {
    std::this_thread::sleep_for(150ms);
    std::lock_guard lock(q->mutex);
    q->fail_posts = false;
  });
  owner->reset();
  unblock.join();
  EXPECT_GE(script->queue->posts, 2);
}

class ScriptedReader final : public OverlayReader {
 public:
  std::optional<std::string> target;
  std::vector<TargetingRow> rows;
  std::optional<SixthSenseSnapshot> seen;
  std::vector<std::optional<std::vector<GameUiAnchor>>> anchors;  // one per tick, last repeats
  std::uint32_t pid = 0;
  int fast = 0, slow = 0, worker = 0, ticks = 0;
  std::optional<std::string> snapshot_fast() override {
    ++fast;
    return target;
  }
  std::vector<TargetingRow> snapshot() override {
    ++slow;
    return rows;
  }
  std::optional<SixthSenseSnapshot> tick_worker() override {
    ++worker;
    return seen;
  }
  std::optional<std::vector<GameUiAnchor>> tick() override {
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(ticks), anchors.size() - 1);
    ++ticks;
    return anchors[i];
  }
  std::uint32_t active_game_pid() override { return pid; }
};

class CountingResolution final : public TimerResolution {
 public:
  bool raise() override {
    ++raised;
    return true;
  }
  void lower() override { ++lowered; }
  int raised = 0, lowered = 0;
};

TEST(WorkerLoops, TargetingPassSteps) {
  settings::AppConfig config = settings::AppConfig::defaults();
  config.show_ally_sixth_sense = false;
  OverlayRig rig(config);
  ScriptedReader reader;
  reader.target = "e1";
  TargetingLoopState st;
  OverlayHandle& h = *rig.handle;
  h.shared()->with([&](OverlayShared& s) { s.ally_sixth_sense["a"] = {}; });
  // No battle shown, no battle read: idle; the switched-off sixth sense is cleared once.
  EXPECT_EQ(targeting_pass(st, h, rig.settings, reader), 80ms);
  EXPECT_TRUE(h.shared()->copy().ally_sixth_sense.empty());
  EXPECT_EQ(reader.fast, 0);
  // A battle shown: the crosshair target is read and stored, 25 ms.
  h.begin_battle({}, {}, {});
  EXPECT_EQ(targeting_pass(st, h, rig.settings, reader), 25ms);
  EXPECT_EQ(h.shared()->copy().crosshair_target, std::optional<std::string>("e1"));
  // Sixth sense on: every second pass reads the lamp.
  rig.settings->with([](settings::AppConfig& c) { c.show_ally_sixth_sense = true; });
  for (int i = 0; i < 4; ++i) targeting_pass(st, h, rig.settings, reader);
  EXPECT_EQ(reader.worker, 2);
  // Hidden overlay but a battle is read: reload and sixth sense still kept current.
  h.set_roster_active(false);
  reader.pid = 5;
  EXPECT_EQ(targeting_pass(st, h, rig.settings, reader), 25ms);
}

TEST(WorkerLoops, AnchorPassPacingAndMisses) {
  settings::AppConfig config = settings::AppConfig::defaults();
  config.show_tank_markers = true;
  OverlayRig rig(config);
  ASSERT_FALSE(rig.start_runtime());
  rig.handle->begin_battle({}, {}, {});
  ScriptedReader reader;
  reader.anchors = {std::vector<GameUiAnchor>{{"e1", 0.5f, 0.1f, 0.2f, 0.15f, 0.01f}}, std::nullopt};
  CountingResolution res;
  AnchorLoopState st;
  EXPECT_EQ(anchor_pass(st, *rig.handle, rig.settings, reader, &res, *rig.clock), 8ms);
  EXPECT_EQ(res.raised, 1);
  {
    std::lock_guard lock(rig.signals().anchors_mutex);
    EXPECT_EQ(rig.signals().game_ui_anchors.size(), 1u);
  }
  // The first miss stores an empty list; nine misses keep pacing; the tenth sleeps 30 ms.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(anchor_pass(st, *rig.handle, rig.settings, reader, &res, *rig.clock), 8ms);
  {
    std::lock_guard lock(rig.signals().anchors_mutex);
    EXPECT_TRUE(rig.signals().game_ui_anchors.empty());
  }
  EXPECT_EQ(res.lowered, 0);
  EXPECT_EQ(anchor_pass(st, *rig.handle, rig.settings, reader, &res, *rig.clock), 30ms);
  EXPECT_EQ(res.lowered, 1);
  // Markers switched off: 100 ms, nothing read.
  rig.settings->with([](settings::AppConfig& c) { c.show_tank_markers = false; });
  const int ticks = reader.ticks;
  EXPECT_EQ(anchor_pass(st, *rig.handle, rig.settings, reader, &res, *rig.clock), 100ms);
  EXPECT_EQ(reader.ticks, ticks);
}

}  // namespace
}  // namespace kestrom::overlay
