// The two window sets at start-up, the composition tree and its recovery.
#include <gtest/gtest.h>

#include "overlay_rig.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;
using test::OverlayRig;

// start_runtime hands back an optional error, so ASSERT_FALSE means start-up succeeded. The number
// of live windows tells the two modes apart: one composition window, or one layered window per
// slot. In both modes the hwnd signal must name the window that leads the set.
TEST(OverlayStartup, CompositionWhenAvailableElseEightLayeredWindows) {
  {
    OverlayRig rig;
    rig.backend->composition_available = true;
    ASSERT_FALSE(rig.start_runtime());
    EXPECT_EQ(rig.backend->live_windows(), 1u);
    EXPECT_EQ(rig.signals().composition_active.load(), 1);
    EXPECT_EQ(rig.signals().hwnd.load(), rig.rt->renderer->window);
  }
  {
    OverlayRig rig;
    // The fake refuses composition unless told otherwise. Nine windows are created here, the
    // composition window is destroyed once no device can be had, and eight stay live. That is a
    // normal start, so gdi_fallback remains 0.
    ASSERT_FALSE(rig.start_runtime());
    EXPECT_EQ(rig.backend->live_windows(), 8u);
    EXPECT_EQ(rig.signals().composition_active.load(), 0);
    EXPECT_EQ(rig.signals().gdi_fallback.load(), 0);
    EXPECT_EQ(rig.signals().hwnd.load(), rig.rt->windows[0].window);
    EXPECT_EQ(rig.backend->destroyed.size(), 1u);  // the composition window without device
  }
}

TEST(OverlayStartup, FailedWindowsLeaveNothingBehind) {
  struct Case {
    int fail_at;  // create call 0 is the composition window, 1 the table, 2..8 the others
    const char* error;
  };
  // The two positions are the first and the last layered window. With fail_at 8, calls 0 to 7 have
  // succeeded, so the clean-up has seven finished layered windows to destroy before live_windows
  // can be 0.
  for (const Case& c : {Case{1, kErrMainWindow}, Case{8, kErrAuxWindows}}) {
    SCOPED_TRACE(c.fail_at);
    OverlayRig rig;
    rig.backend->fail_create_at = c.fail_at;
    const auto error = rig.start_runtime();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, c.error);
    EXPECT_EQ(rig.backend->live_windows(), 0u);
    EXPECT_EQ(rig.signals().hwnd.load(), 0u);
  }
}

TEST(Composition, UploadScalesByAlphaAndSkipsTheSameGeneration) {
  OverlayRig rig;
  rig.backend->composition_available = true;
  ASSERT_FALSE(rig.start_runtime());
  DcompRenderer& r = *rig.rt->renderer;
  std::vector<std::uint8_t> px = {255, 128, 0, 255, 255, 128, 0, 255};
  // The result is 1 for an upload, 0 for a skipped one and 2 for a pixel span that is too small.
  // Each byte is scaled by alpha / 255 and the fraction dropped: 128 * 230 / 255 = 115.45 gives
  // 115, and 255 gives 230.
  EXPECT_EQ(dcomp_upload_surface(r, r.marker_visuals[0], 7, 2, 1, px, 230), 1);
  const auto& stored = rig.backend->composition_log()->surfaces.at(r.marker_visuals[0].surface).pixels;
  EXPECT_EQ(stored[0], 230);
  EXPECT_EQ(stored[1], 115);
  EXPECT_EQ(stored[2], 0);
  px[0] = 1;  // same generation and alpha: nothing happens even though the pixels changed
  EXPECT_EQ(dcomp_upload_surface(r, r.marker_visuals[0], 7, 2, 1, px, 230), 0);
  // Generation 8 is new, so the skip for unchanged content cannot hide the length check: 2 x 1
  // pixels need 8 bytes and the span holds 4.
  EXPECT_EQ(dcomp_upload_surface(r, r.marker_visuals[0], 8, 2, 1, std::span(px).first(4), 230), 2);  // short
}

TEST(Composition, PlacedWindowIsOnePixelShorterAndEmptyFrameHides) {
  OverlayRig rig;
  rig.backend->composition_available = true;
  ASSERT_FALSE(rig.start_runtime());
  OverlayRuntime& rt = *rig.rt;
  DcompRenderer& r = *rt.renderer;
  std::vector<std::uint8_t> px(10 * 10 * 4, 255);
  ASSERT_EQ(dcomp_upload_surface(r, r.panel_visuals[0], 1, 10, 10, px, 255), 1);
  const GameClientRect rect{0, 0, 1920, 1080};
  std::array<PanelPlacement, kWindowCount> panels{};
  panels[0] = {true, 5, 5, 10, 10, 0, 0};
  ASSERT_TRUE(dcomp_commit_frame(rt, r, rect, panels, false, false));
  const auto& win = rig.backend->windows.at(r.window);
  EXPECT_EQ(win.bounds, (ScreenRect{0, 0, 1920, 1079}));
  EXPECT_TRUE(win.shown);
  EXPECT_EQ(r.panel_bits, 1);
  // Taken after the first frame, so the checks below count only what later frames add, whatever
  // set-up has committed.
  const int commits = rig.backend->composition_log()->commits;
  // The same frame again changes nothing and commits nothing.
  ASSERT_TRUE(dcomp_commit_frame(rt, r, rect, panels, false, false));
  EXPECT_EQ(rig.backend->composition_log()->commits, commits);
  // No placement at all: detached and hidden with one commit.
  ASSERT_TRUE(dcomp_commit_frame(rt, r, rect, {}, false, false));
  EXPECT_EQ(rig.backend->composition_log()->commits, commits + 1);
  EXPECT_EQ(r.panel_bits, 0);
  EXPECT_FALSE(rig.backend->windows.at(r.window).shown);
  EXPECT_TRUE(rig.backend->composition_log()->children[r.root].empty());
}

TEST(Composition, RecoveryRebuildsThreeTimesThenFallsBack) {
  struct Case {
    std::vector<std::chrono::milliseconds> gaps;  // before each failure
    std::vector<bool> composition_after;          // after each failure
  };
  // A failure only 1000 ms after the previous one ends composition at once. Failures 2000 ms apart
  // are each answered with a rebuild, until the fourth finds the three rebuilds used up.
  const std::vector<Case> cases = {
      {{0ms, 1000ms}, {true, false}},                       // the second comes too soon
      {{0ms, 2000ms, 2000ms, 2000ms}, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    OverlayRig rig;
    rig.backend->composition_available = true;
    ASSERT_FALSE(rig.start_runtime());
    OverlayRuntime& rt = *rig.rt;
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
      SCOPED_TRACE(i);
      rig.clock->advance(c.gaps[i]);
      overlay_recover_renderer(rt, static_cast<HResult>(0x887A0005u));
      EXPECT_EQ(rt.renderer.has_value(), c.composition_after[i]);
      EXPECT_EQ(rig.signals().composition_active.load(), c.composition_after[i] ? 1 : 0);
      EXPECT_EQ(rig.signals().gdi_fallback.load(), c.composition_after[i] ? 0 : 1);
      // The error code stays readable after a successful rebuild too, so it records the last
      // failure and not the current state.
      EXPECT_EQ(rig.signals().renderer_last_error.load(), static_cast<std::int32_t>(0x887A0005u));
    }
    // Both cases end in the fallback, so the count also proves that no composition window is left
    // beside the eight layered ones.
    EXPECT_EQ(rig.backend->live_windows(), 8u);
    EXPECT_EQ(rig.signals().hwnd.load(), rt.windows[0].window);
    EXPECT_EQ(rig.pump(), 1);  // the redraw the recovery posted
  }
}

TEST(Composition, RecoveryWithoutAnyWindowLeavesTheOverlayDark) {
  OverlayRig dark;
  dark.backend->composition_available = true;
  ASSERT_FALSE(dark.start_runtime());
  dark.backend->composition_available = false;
  // creates is the index of the next call. After a composition start it is 1: call 1 is the
  // composition window of the rebuild, and call 2, the first layered window, is the one that
  // fails.
  dark.backend->fail_create_at = dark.backend->creates + 1;  // the table window of the fallback
  overlay_recover_renderer(*dark.rt, -1);
  EXPECT_EQ(dark.signals().hwnd.load(), 0u);
  EXPECT_EQ(dark.backend->live_windows(), 0u);
}

}  // namespace
}  // namespace kestrom::overlay
