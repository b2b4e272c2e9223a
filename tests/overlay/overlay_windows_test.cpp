// Clipping, presentation plans, marker anchoring and the hit test.
#include <gtest/gtest.h>

#include <limits>

#include "overlay/views/classic_table.h"
#include "overlay_rig.h"

namespace kestrom::overlay {
namespace {

// Panel positions are relative to a client area at (100, 50) of 1280 x 720, and the result is in
// screen coordinates with the source offset last. A panel at (1250, 700) keeps 1280 - 1250 = 30
// columns and 720 - 700 = 20 rows.
TEST(OverlayWindows, ClipToRect) {
  struct Case {
    std::int32_t px, py, pw, ph;
    PanelPlacement want;
  };
  const std::vector<Case> cases = {
      {10, 20, 100, 50, {true, 110, 70, 100, 50, 0, 0}},
      {-10, 0, 100, 50, {true, 100, 50, 90, 50, 10, 0}},  // sticks out left: source x 10
      {1250, 700, 100, 50, {true, 1350, 750, 30, 20, 0, 0}},
      {1280, 0, 10, 10, {}},  // entirely outside
      {0, 0, 0, 10, {}},      // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py));
    EXPECT_EQ(clip_to_rect(100, 50, 1280, 720, c.px, c.py, c.pw, c.ph), c.want);
  }
}

// The plan picks the cheapest action that brings the window up to date: keep, then move, then a
// full update. New alpha, dirty content or force each require the update.
TEST(OverlayWindows, PlanActions) {
  WindowSlot shown;
  shown.placed = true;
  shown.shown = true;
  shown.x = 10, shown.y = 20, shown.width = 100, shown.height = 50, shown.alpha = 229;
  const PanelPlacement same{true, 10, 20, 100, 50, 0, 0};
  const PanelPlacement moved{true, 15, 20, 100, 50, 0, 0};
  struct Case {
    const char* what;
    WindowSlot slot;
    std::optional<PanelPlacement> p;
    std::uint8_t alpha;
    bool force;
    WindowPlan::Action action;
    bool show;
  };
  WindowSlot dirty = shown;
  dirty.dirty = true;
  // The alpha case also has a new position, which shows that an update wins over a move. Show is
  // set only for a slot that is not yet visible, so a visible window isn't shown again.
  const std::vector<Case> cases = {
      {"no placement hides", shown, std::nullopt, 229, false, WindowPlan::Action::hide, false},
      {"unchanged keeps", shown, same, 229, false, WindowPlan::Action::keep, false},
      {"position only moves", shown, moved, 229, false, WindowPlan::Action::move, false},
      {"alpha change updates", shown, moved, 200, false, WindowPlan::Action::update, false},
      {"dirty updates", dirty, same, 229, false, WindowPlan::Action::update, false},
      {"forced updates", shown, same, 229, true, WindowPlan::Action::update, false},
      {"hidden window updates and shows", WindowSlot{}, same, 229, false, WindowPlan::Action::update, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowPlan plan = plan_window_update(c.slot, 3, c.p, c.alpha, c.force);
    EXPECT_EQ(plan.action, c.action);
    EXPECT_EQ(plan.show, c.show);
    EXPECT_EQ(plan.slot, 3u);
  }
}

// In pixels the anchor gives a centre of 0.5 x 1920 = 960 with a half width of 0.05 x 1920 = 96,
// so its sides are at 864 and 1056. Its top is at 0.25 x 1080 = 270, its bottom at 324 and its
// middle row at 297. The 40 x 20 badge keeps a gap of 3 pixels, or 4 above the control.
TEST(OverlayWindows, AnchorPositions) {
  const GameUiAnchor a{"x", 0.5f, 0.25f, 0.3f, 0.275f, 0.05f};
  struct Case {
    const char* mode;
    Point2 want;
  };
  const std::vector<Case> cases = {
      {"hp_right", {1056 + 3, 297 - 10}},
      {"hp_left", {864 - 40 - 3, 297 - 10}},
      {"top", {960 - 20, 270 - 20 - 4}},
      {"bottom", {960 - 20, 324 + 3}},
      {"HP_RIGHT", {960 - 20, 324 + 3}},  // case counts: default row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(overlay_anchor_position(a, c.mode, 1920, 1080, 40, 20, 0.0f), c.want);
  }
  // The last argument moves the badge down, and the result is a whole pixel: 327 + 5.4 becomes
  // 332.
  EXPECT_EQ(overlay_anchor_position(a, "bottom", 1920, 1080, 40, 20, 5.4f).y, 324 + 3 + 5);
}

TEST(OverlayWindows, PresentShowsUpdatesMovesAndHides) {
  test::OverlayRig rig;
  ASSERT_FALSE(rig.start_runtime());
  OverlayRuntime& rt = *rig.rt;
  // A reference to the runtime's slot: each present call writes the new state back into it, and
  // the next plan is made from that state.
  WindowSlot& s = rt.windows[3];
  std::vector<std::uint8_t> px(40 * 20 * 4, 255);
  ASSERT_TRUE(rig.backend->set_bitmap(s.window, 40, 20, px));
  s.surface = {true, 5, 40, 20};
  // Marks the bitmap as not yet presented; a successful update clears it, which lets the second
  // plan be a plain move.
  s.dirty = true;

  overlay_present_windows(rt, {plan_window_update(s, 3, PanelPlacement{true, 10, 20, 40, 20, 0, 0}, 200, false)},
                          false);
  const auto* w = &rig.backend->windows.at(s.window);
  EXPECT_TRUE(w->shown);
  EXPECT_EQ(w->alpha, 200);
  EXPECT_EQ(w->updates, 1);
  EXPECT_TRUE(s.shown && s.placed && !s.dirty);

  overlay_present_windows(rt, {plan_window_update(s, 3, PanelPlacement{true, 30, 20, 40, 20, 0, 0}, 200, false)},
                          false);
  EXPECT_EQ(w->updates, 1);  // a move, not an update
  EXPECT_EQ(w->bounds.left, 30);
  EXPECT_EQ(rig.backend->move_batches, 1);

  overlay_present_windows(rt, {plan_window_update(s, 3, std::nullopt, 200, false)}, false);
  EXPECT_FALSE(w->shown);
  // Both flags are cleared, so the next placement is planned as an update that shows the window
  // again.
  EXPECT_FALSE(s.shown || s.placed);
}

// Covers the order in which panels are asked for a hit, and then which results of the capture
// exclusion are tried again.
TEST(OverlayWindows, HitTestOrderAndCaptureExclusionRetry) {
  test::OverlayRig rig;
  ASSERT_FALSE(rig.start_runtime());
  OverlayRuntime& rt = *rig.rt;
  rig.signals().want_roster = 1;
  WidgetSurface banner;
  banner.pixels = PixelBuffer(100, 40);
  banner.x = 500;
  banner.y = 10;
  // With the banner at (500, 10) this region covers x 510 to 530 and y 15 to 30. It lies wholly
  // inside the table's region, so the first two hits prove the order.
  banner.regions = {HitRegion{kRegionAccept, 3, 77, 0, 10, 5, 30, 20}};
  rt.voice_banner_surface = CachedSurface{banner, 1};
  WidgetSurface table;
  table.pixels = PixelBuffer(300, 300);
  table.x = 400;
  table.y = 0;
  table.regions = {HitRegion{kRegionVoiceUser, 9, 0, 0, 0, 0, 299, 299}};
  rt.table_surface = CachedSurface{table, 2};
  EXPECT_EQ(overlay_hit_test_regions(rt, 510, 15)->kind, kRegionAccept);  // banner first
  EXPECT_EQ(overlay_hit_test_regions(rt, 530, 30)->kind, kRegionAccept);  // edges included
  EXPECT_EQ(overlay_hit_test_regions(rt, 531, 30)->kind, kRegionVoiceUser);
  // The table's regions count only while the roster is wanted, so the point that hit the table a
  // moment ago now hits nothing.
  rig.signals().want_roster = 0;
  EXPECT_FALSE(overlay_hit_test_regions(rt, 531, 30));

  rig.backend->affinity = AffinityResult::failed;
  overlay_set_capture_exclusion(rt, true);
  EXPECT_EQ(rt.capture_state, 2);  // retried next time
  rig.backend->affinity = AffinityResult::unsupported;
  // The same value is passed again and still reaches the backend, because the failed attempt left
  // the state open.
  overlay_set_capture_exclusion(rt, true);
  EXPECT_EQ(rt.capture_state, 1);  // nothing to apply on this system: settled
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

// The counter hands out its largest value and then wraps. Unsigned arithmetic would give 0 next,
// so the step has to skip it and go on with 1.
TEST(OverlayWindows, GenerationsNeverTakeZero) {
  OverlayRuntime rt;
  rt.surface_generation = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(rt.next_generation(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(rt.next_generation(), 1u);
  EXPECT_EQ(rt.next_generation(), 2u);
}

TEST(OverlayWindows, MarkerLayoutPlacesTwentyAtTheirAnchors) {
  test::OverlayRig rig;
  rig.backend->composition_available = true;
  ASSERT_FALSE(rig.start_runtime());
  OverlayRuntime& rt = *rig.rt;
  rig.signals().want_roster = 1;
  rt.markers_enabled = true;
  std::vector<GameUiAnchor> anchors;
  // Makes 21 badges, one more than the title's twenty, and gives each an anchor except number 3.
  // Anchor names use a capital P against the badges' small p.
  for (int i = 0; i < 21; ++i) {
    MarkerBadge b;
    b.name = "p" + std::to_string(i);
    b.pixels = PixelBuffer(20, 10);
    b.generation = static_cast<std::uint64_t>(i + 1);
    rt.markers.push_back(std::move(b));
    if (i != 3) anchors.push_back({"P" + std::to_string(i), 0.5f, 0.2f, 0.3f, 0.25f, 0.01f});  // case ignored
  }
  rig.handle->set_game_ui_anchors(anchors);
  // On a 1000 x 1000 area the fractions are easy to follow: the centre is 500, less half the badge
  // width of 20, and the control's bottom is 300, plus the gap of 3.
  const GameClientRect rect{0, 0, 1000, 1000};
  const MarkerLayout layout = layout_marker_visuals(rt, rect);
  EXPECT_TRUE(layout.uploaded);
  EXPECT_TRUE(layout.placements[0].present);
  EXPECT_EQ(layout.placements[0].x, 500 - 10);  // centred below the control
  EXPECT_EQ(layout.placements[0].y, 300 + 3);
  EXPECT_FALSE(layout.placements[3].present);  // no anchor of that name
  EXPECT_TRUE(layout.placements[19].present);
  // The same generations again upload nothing.
  EXPECT_FALSE(layout_marker_visuals(rt, rect).uploaded);
}

}  // namespace
}  // namespace kestrom::overlay
