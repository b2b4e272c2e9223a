// The render pass over the fake backend, dragging, the fast messages, the worker loops, and
// starting and stopping the real overlay thread.
#include <gtest/gtest.h>

#include <thread>

#include "fake_text.h"
#include "i18n/texts.h"
#include "overlay/overlay_start.h"
#include "overlay_rig.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;
using test::FakeBackend;
using test::OverlayRig;

// The size is compared as well as the bytes, so a bitmap of the same length but another shape,
// such as 20 x 10 against 10 x 20, doesn't pass.
bool same_pixels(const FakeBackend::Win& w, const CachedSurface& s) {
  return w.bw == s.surface.width() && w.bh == s.surface.height() && w.bitmap == s.surface.pixels.bytes;
}

// One runtime goes through four passes: a first draw, one with no change, one with only a new
// opacity, and one with the game minimised. The later checks compare against the generation and
// update count kept from the earlier passes, so the order of the steps matters.
TEST(RenderPass, PreviewBattleIsDrawnIntoTheWindows) {
  settings::AppConfig config = settings::AppConfig::defaults();
  config.display_mode = "both";
  OverlayRig rig(config);
  ASSERT_FALSE(rig.start_runtime());
  rig.handle->set_preview_mode(true);
  // Preview mode posts a single redraw, and that one pass has to fill the table and both side
  // lists.
  ASSERT_EQ(rig.pump(), 1);
  OverlayRuntime& rt = *rig.rt;
  ASSERT_TRUE(rt.table_surface && rt.allied_list_surface && rt.enemy_list_surface);
  const FakeBackend::Win* table = rig.backend->slot_window(kWinTable);
  const FakeBackend::Win* left = rig.backend->slot_window(kWinAlliedList);
  const FakeBackend::Win* right = rig.backend->slot_window(kWinEnemyList);
  EXPECT_TRUE(table->shown && left->shown && right->shown);
  EXPECT_TRUE(same_pixels(*table, *rt.table_surface));
  EXPECT_TRUE(same_pixels(*left, *rt.allied_list_surface));
  EXPECT_TRUE(same_pixels(*right, *rt.enemy_list_surface));
  // Over the game's client area (100, 50, 1280 x 720), with the overlay alpha of 90 %.
  EXPECT_EQ(left->bounds.left, 100 + rt.left_offset);
  EXPECT_EQ(right->bounds.right, 100 + rt.right_edge);
  // 90 % of 255 is 229.5, stored as 229.
  EXPECT_EQ(left->alpha, 229);
  EXPECT_FALSE(rig.backend->slot_window(kWinCrosshair)->shown);
  EXPECT_EQ(rig.signals().any_window_shown.load(), 1);
  // The generation moves on when a surface is drawn, so an equal value after a later pass proves
  // that the cached surfaces were used again.
  const std::uint64_t generation = rt.surface_generation;

  // Nothing changed: the next pass draws nothing and touches no window.
  const int updates = left->updates;
  rig.handle->post_if_idle(rig.signals().pending_redraw, kMsgRedraw);
  ASSERT_EQ(rig.pump(), 1);
  EXPECT_EQ(rt.surface_generation, generation);
  EXPECT_EQ(left->updates, updates);

  // Only the opacity changed: nothing is drawn again, every window is re-presented.
  rig.settings->with([](settings::AppConfig& c) { c.overlay_opacity = 20; });
  rig.handle->post_if_idle(rig.signals().pending_redraw, kMsgRedraw);
  ASSERT_EQ(rig.pump(), 1);
  EXPECT_EQ(rt.surface_generation, generation);
  // 20 % of 255 is exactly 51.
  EXPECT_EQ(left->alpha, 51);
  // One more update with an unchanged generation means that the old pixels were presented again
  // with the new alpha.
  EXPECT_EQ(left->updates, updates + 1);

  // The game is minimised: everything is hidden.
  rig.desktop->at(test::kGameWindow).minimized = true;
  rig.handle->post_if_idle(rig.signals().pending_redraw, kMsgRedraw);
  rig.pump();
  EXPECT_FALSE(left->shown || right->shown || table->shown);
  EXPECT_EQ(rig.signals().any_window_shown.load(), 0);
}

// The tick timer must start with a countdown and end with it, or the overlay thread would keep
// waking up with nothing to animate.
TEST(RenderPass, RenderTickRunsOnlyWhileACountdownIsShown) {
  settings::AppConfig config = settings::AppConfig::defaults();
  config.show_enemy_reload_beta = true;
  config.show_ally_sixth_sense = false;
  OverlayRig rig(config);
  ASSERT_FALSE(rig.start_runtime());
  RosterRow enemy;
  enemy.name = enemy.nickname = "e1";
  rig.handle->begin_battle({}, {enemy}, {});
  rig.pump();
  OverlayRuntime& rt = *rig.rt;
  EXPECT_FALSE(rt.tick_timer_on);
  // The countdown starts at the fake clock's present time and lasts 1.0 s. It is written straight
  // into the shared state, so the roster update below is what brings the redraw that notices it.
  rig.handle->shared()->with([&](OverlayShared& s) { s.reload_timers["e1"] = ReloadTimer{rig.clock->now(), 1.0f}; });
  rig.handle->update_rosters({}, {enemy, enemy});  // any change of the view redraws
  rig.pump();
  EXPECT_TRUE(rt.tick_timer_on);
  // Ticks redraw the enemy list once per 100 ms phase; after the countdown the tick stops.
  const std::uint64_t generation = rt.surface_generation;
  // Twelve steps of 100 ms make 1.2 s, which passes the end of the 1.0 s countdown and leaves time
  // for the tick to switch itself off.
  for (int i = 0; i < 12; ++i) {
    rig.clock->advance(100ms);
    overlay_run_due_timers(rt);
  }
  EXPECT_FALSE(rt.tick_timer_on);
  // A lower bound is enough here: about ten phases fit into the countdown, and the pass that
  // clears the finished timer may draw as well.
  EXPECT_GE(rt.surface_generation - generation, 9u);
  // The drag timer has a deadline of its own, so an empty next deadline can be expected only when
  // that timer is off too.
  if (!rt.drag_timer_on) {
    EXPECT_FALSE(overlay_next_deadline(rt));
  }
}

// The background colour is chosen in two steps: a non-empty bg_color decides alone, and only an
// empty one lets bg_style choose. That is why "#abc" with "navy" gives the default and not the
// navy colour. Style names are matched with their case, so "NAVY" falls to the default as well.
TEST(RenderPass, StyleRules) {
  struct Case {
    std::string bg_color, bg_style;
    OverlayColor want;
  };
  // The wanted values hold blue in the high byte and red in the low one: "#102030" becomes
  // 0x302010, and the default #080c12 becomes 0x120C08.
  const std::vector<Case> cases = {
      {"", "navy", 0x1E0F05}, {"", "NAVY", 0x120C08}, {"", "pitch_black", 0}, {"#102030", "navy", 0x302010},
      // Half-typed or malformed texts are the setting's default (#080c12), never white.
      {"#08", "dark", 0x120C08}, {"#abc", "navy", 0x120C08}, {"#08zz12", "dark", 0x120C08}};
  for (const Case& c : cases) {
    settings::AppConfig cfg;
    cfg.bg_color = c.bg_color;
    cfg.bg_style = c.bg_style;
    EXPECT_EQ(background_color(cfg), c.want) << c.bg_style;
  }
}

TEST(RenderPass, CompositionPanelsGetTheSameContent) {
  OverlayRig rig;
  // Set before the runtime starts, because the renderer is created during the start.
  rig.backend->composition_available = true;
  ASSERT_FALSE(rig.start_runtime());
  rig.handle->set_preview_mode(true);
  ASSERT_EQ(rig.pump(), 1);
  OverlayRuntime& rt = *rig.rt;
  ASSERT_TRUE(rt.renderer && rt.allied_list_surface);
  const DcompRenderer& r = *rt.renderer;
  EXPECT_EQ(r.panel_bits, 0b110);  // the two side lists ("ears")
  // Visual 1 belongs to the allied list, which is bit 1 of the panel bits checked above.
  const auto& stored = rig.backend->composition_log()->surfaces.at(r.panel_visuals[1].surface);
  // Uploaded with the overlay alpha of 90 % (229): every byte scaled.
  const auto& src = rt.allied_list_surface->surface.pixels.bytes;
  ASSERT_EQ(stored.pixels.size(), src.size());
  // Adding 127 before the division rounds to the nearest value: a byte of 100 gives 23027 / 255 =
  // 90, where plain truncation would give 89. The step of 97 leaves a remainder of 1 when divided
  // by 4, so the samples go through all four bytes of a pixel in turn.
  for (std::size_t i = 0; i < src.size(); i += 97) EXPECT_EQ(stored.pixels[i], (src[i] * 229 + 127) / 255);
  EXPECT_EQ(rig.signals().any_window_shown.load(), 1);
}

TEST(RenderPass, FailedCommitRecoversAndRedrawsIntoTheNewRenderer) {
  OverlayRig rig;
  rig.backend->composition_available = true;
  ASSERT_FALSE(rig.start_runtime());
  // Set after the start, so the commit that fails is the one of the first render pass and not the
  // one made while the renderer is created.
  rig.backend->composition_log()->failing_commits = 1;
  rig.handle->set_preview_mode(true);
  ASSERT_EQ(rig.pump(), 2);  // the failed pass, then the redraw the recovery posted
  EXPECT_EQ(rig.signals().renderer_recreations.load(), 1u);
  ASSERT_TRUE(rig.rt->renderer);
  // Both side lists are present again, so the posted redraw has filled the new renderer and did
  // not leave it empty until the next change.
  EXPECT_EQ(rig.rt->renderer->panel_bits, 0b110);
}

// Follows one drag from press to release. While the button is held the position lives in the
// signals as fractions; the release copies it to the settings and raises the moved byte.
TEST(Drag, BannerDragStoresFractionsAndTheMovedByte) {
  OverlayRig rig;
  ASSERT_FALSE(rig.start_runtime());
  rig.desktop->set_foreground(test::kGameWindow);
  rig.handle->set_voice_banner_preview(true);
  ASSERT_EQ(rig.pump(), 1);
  OverlayRuntime& rt = *rig.rt;
  ASSERT_TRUE(rt.voice_banner_surface);
  ASSERT_TRUE(rt.drag_timer_on);
  // A reference into the runtime's cached surface, so the check of s.x after the drag sees the
  // position the drag has written.
  const WidgetSurface& s = rt.voice_banner_surface->surface;
  const GameClientRect rect = *rt.screen_rect;
  // No real time passes in this test: each tick moves the fake clock on by 16 ms and then runs the
  // timers that are due, the drag timer among them.
  auto tick = [&] {
    rig.clock->advance(16ms);
    overlay_run_due_timers(rt);
  };
  // Press inside the banner.
  rig.backend->button = true;
  // The cursor is in screen coordinates and the surface position is relative to the game's client
  // area, so both offsets are added; 2 more pixels put it inside the banner.
  rig.backend->cursor = PointerState{rect.x + s.x + 2, rect.y + s.y + 2, true};
  tick();
  EXPECT_EQ(rt.drag, DragState::voice_banner);
  // Drag far right and down: clamped, fraction 1.
  rig.backend->cursor = PointerState{rect.x + 5000, rect.y + 5000, true};
  tick();
  EXPECT_EQ(OverlaySignals::load_f32(rig.signals().voice_banner_x), 1.0f);
  EXPECT_EQ(OverlaySignals::load_f32(rig.signals().voice_banner_y), 1.0f);
  // A fraction of 1 is the end of the free range, the client width less the banner's width, so the
  // banner touches the right edge and doesn't leave the client area.
  EXPECT_EQ(s.x, rect.width - s.width());
  EXPECT_EQ(rig.backend->slot_window(kWinVoiceBanner)->bounds.right, rect.x + rect.width);
  // Release: copied to the settings, moved byte raised once.
  rig.backend->button = false;
  tick();
  EXPECT_EQ(rt.drag, DragState::none);
  EXPECT_EQ(rig.settings->copy().voice_banner_x_frac, 1.0f);
  EXPECT_TRUE(rig.handle->take_voice_banner_moved());
  // Taking the byte also clears it, so one drag is reported once.
  EXPECT_FALSE(rig.handle->take_voice_banner_moved());
}

// A drag begins only on a fresh press over a panel, and not where the settings window lies on top.
// The two halves test one condition each.
TEST(Drag, APressOutsideOrOnTheSettingsWindowSelectsNothing) {
  OverlayRig rig;
  ASSERT_FALSE(rig.start_runtime());
  rig.desktop->set_foreground(test::kGameWindow);
  // Its rectangle covers the banner from the beginning, but it counts as the settings window only
  // once the tracker is told its id below.
  rig.desktop->add(test::FakeWindow{0x60, "Settings", "Own", 4242, {0, 0, 3000, 3000}});
  rig.handle->set_voice_banner_preview(true);
  rig.pump();
  OverlayRuntime& rt = *rig.rt;
  const WidgetSurface& s = rt.voice_banner_surface->surface;
  const GameClientRect rect = *rt.screen_rect;
  auto tick = [&] {
    rig.clock->advance(16ms);
    overlay_run_due_timers(rt);
  };
  // Pressed outside any panel, then moved over the banner while held: no drag.
  rig.backend->button = true;
  rig.backend->cursor = PointerState{rect.x + 1, rect.y + rect.height - 1, true};
  tick();
  rig.backend->cursor = PointerState{rect.x + s.x + 2, rect.y + s.y + 2, true};
  tick();
  EXPECT_EQ(rt.drag, DragState::none);
  // A fresh press on the banner, but over the settings window: no drag either.
  rig.backend->button = false;
  // This tick has to see the button up; without it the next press would look like the old one
  // still being held, and the check below would pass for the wrong reason.
  tick();
  rig.tracker->set_settings_window(0x60);
  rig.backend->button = true;
  tick();
  EXPECT_EQ(rt.drag, DragState::none);
}

// Forty press and release pairs are made with nobody taking them, which is eight more than the
// queue holds.
TEST(Drag, ClicksAreQueuedUpToThirtyTwo) {
  OverlayRig rig;
  ASSERT_FALSE(rig.start_runtime());
  rig.desktop->set_foreground(test::kGameWindow);
  VoiceBannerContent banner;
  banner.kind = BannerKind::invitation;
  banner.invitation_id = 99;
  banner.invitation = "Join?";
  rig.handle->set_voice_speakers({}, {}, banner);
  rig.pump();
  OverlayRuntime& rt = *rig.rt;
  ASSERT_TRUE(rt.voice_banner_surface);
  ASSERT_FALSE(rt.voice_banner_surface->surface.regions.empty());
  // The region is copied, so the later comparison doesn't depend on the surface being kept through
  // the clicks. The check above matters because front() of an empty list is undefined.
  const HitRegion region = rt.voice_banner_surface->surface.regions.front();
  const WidgetSurface& s = rt.voice_banner_surface->surface;
  const GameClientRect rect = *rt.screen_rect;
  // Three offsets add up to the screen position: the client area, the banner within it and the
  // region within the banner. The region's own corner is a valid hit, as its edges are included.
  rig.backend->cursor = PointerState{rect.x + s.x + region.x0, rect.y + s.y + region.y0, true};
  // A click needs a tick that sees the button down and another that sees it up, so each round runs
  // the timers twice.
  for (int i = 0; i < 40; ++i) {
    rig.backend->button = true;
    rig.clock->advance(16ms);
    overlay_run_due_timers(rt);
    rig.backend->button = false;
    rig.clock->advance(16ms);
    overlay_run_due_timers(rt);
  }
  const auto clicks = rig.handle->take_banner_clicks();
  ASSERT_EQ(clicks.size(), kMaxBannerClicks);
  EXPECT_EQ(clicks.front().kind, region.kind);
}

TEST(FastMessages, ZOrderCheckRepairsAndCounts) {
  OverlayRig rig;
  ASSERT_FALSE(rig.start_runtime());
  rig.handle->set_preview_mode(true);
  rig.pump();
  // The game is raised above the overlay: the check puts the shown windows back on top.
  rig.desktop->raise(test::kGameWindow);
  rig.handle->request_zorder_check();
  rig.pump();
  EXPECT_EQ(rig.signals().cached_above_game.load(), 1);
  EXPECT_EQ(rig.signals().zorder_fail_streak.load(), 0u);
  EXPECT_FALSE(rig.tracker->game_above(rig.rt->windows[kWinAlliedList].window));
  // A window that cannot be raised (the raise call does nothing) is counted.
  struct Stuck : test::FakeBackend {
    using FakeBackend::FakeBackend;
    bool raise_topmost(WindowId) override { return false; }
    bool raise_batch(std::span<const WindowId>) override { return false; }
  };
  auto stuck = std::make_unique<Stuck>(rig.desktop, rig.clock);
  // The window table is copied so that the window ids the runtime already holds are found in this
  // backend too.
  stuck->windows = rig.backend->windows;
  rig.rt->backend = stuck.get();
  rig.desktop->raise(test::kGameWindow);
  // Called directly, without a posted message, so that exactly two failed checks are counted.
  handle_zorder(*rig.rt);
  handle_zorder(*rig.rt);
  EXPECT_EQ(rig.signals().cached_above_game.load(), 0);
  EXPECT_EQ(rig.signals().zorder_fail_streak.load(), 2u);
  // The total equals the streak, so the successful repair at the start was not counted as a
  // failure.
  EXPECT_EQ(rig.signals().zorder_fail_total.load(), 2u);
  const OverlayDiagnostics d = rig.handle->diagnostics_snapshot();
  EXPECT_EQ(d.window_ok, 1);
  EXPECT_EQ(d.window_above_game, 0);
  EXPECT_EQ(d.zorder_fail_streak, 2u);
  EXPECT_EQ(d.roster_wanted, 1);
  // The runtime holds a plain pointer, and the stuck backend is destroyed before the rig because
  // it was declared later. The rig's own backend must be back in place by then, or the tear-down
  // would use a dead object.
  rig.rt->backend = rig.backend.get();
}

// Offsets are compared before windows are touched: an equal fraction costs no move batch, and a
// smaller one brings the allied list further left.
TEST(FastMessages, RepositionMovesOnlyWhenTheOffsetsChange) {
  OverlayRig rig;
  ASSERT_FALSE(rig.start_runtime());
  rig.handle->set_preview_mode(true);
  rig.pump();
  OverlayRuntime& rt = *rig.rt;
  const FakeBackend::Win* left = rig.backend->slot_window(kWinAlliedList);
  const std::int32_t before = left->bounds.left;
  const int batches = rig.backend->move_batches;
  rig.handle->set_game_ui_fraction(0.208f);  // the default fraction: same offsets
  rig.pump();
  EXPECT_EQ(rig.backend->move_batches, batches);
  rig.handle->set_game_ui_fraction(0.1f);
  rig.pump();
  EXPECT_LT(left->bounds.left, before);
  EXPECT_EQ(left->bounds.left, 100 + rt.left_offset);
}

// The network warning never covers the side lists, the table or the balance panel, at any
// of the game sizes players use.
TEST(RenderPass, TheNetworkWarningCoversNoListTableOrBalancePanel) {
  // Right and bottom edges are exclusive, so panels that only touch do not overlap: one ending at
  // 200 and one starting at 200 are fine.
  auto overlaps = [](const ScreenRect& a, const ScreenRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{
           {800, 600}, {1024, 768}, {1280, 720}, {1280, 800}, {1366, 768}, {1920, 1080}, {2560, 1440}}) {
    for (const char* mode : {"both", "ears", "table"}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " " << mode);
      settings::AppConfig config = settings::AppConfig::defaults();
      config.display_mode = mode;
      config.show_win_chance = true;
      OverlayRig rig(config);
      // The size is changed before the start, and the window keeps its origin of (100, 50), which
      // the bounds checks below rely on.
      rig.desktop->at(test::kGameWindow).rect = {100, 50, 100 + w, 50 + h};
      ASSERT_FALSE(rig.start_runtime());
      rig.handle->set_preview_mode(true);
      rig.handle->set_network_warning(true);
      rig.pump();
      const FakeBackend::Win* warning = rig.backend->slot_window(kWinNetWarning);
      ASSERT_TRUE(warning->shown);
      int others = 0;
      for (const std::size_t slot : {kWinTable, kWinAlliedList, kWinEnemyList, kWinBalance}) {
        const FakeBackend::Win* other = rig.backend->slot_window(slot);
        if (!other->shown) continue;
        ++others;
        EXPECT_FALSE(overlaps(warning->bounds, other->bounds)) << "window " << slot;
      }
      // Hidden windows are skipped above, so without this a mode that shows no other panel would
      // pass with nothing compared.
      EXPECT_GE(others, 1);
      // Inside the game's client area.
      EXPECT_GE(warning->bounds.left, 100);
      EXPECT_GE(warning->bounds.top, 50);
      EXPECT_LE(warning->bounds.right, 100 + w);
      EXPECT_LE(warning->bounds.bottom, 50 + h);
    }
  }
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

// Fixed-width text that keeps every text drawn with it.
class KeptTexts final : public TextRasterizer {
 public:
  // Measuring and drawing go to the fixed-width rasterizer, so the layout doesn't depend on
  // installed fonts.
  TextExtent measure(const OverlayFont& f, std::string_view t) override { return inner_.measure(f, t); }
  TextExtent render(const OverlayFont& f, std::string_view t, TextMask& m) override { return inner_.render(f, t, m); }
  // The text is copied into an owned string, so the list stays valid after the draw call returns.
  void drawn(const DrawnText& d) override { texts.emplace_back(d.text); }
  std::vector<std::string> texts;

 private:
  test::FixedTextRasterizer inner_{5, 10, 200};
};

// The table's captions, the lists' average labels and the network warning are the language's
// text record itself, so an edit of the texts table reaches the overlay.
TEST(RenderPass, CaptionsAndTheWarningComeFromTheTextRecords) {
  for (const auto& [word, lang] : std::vector<std::pair<std::string, i18n::UiLanguage>>{
           {"uk", i18n::UiLanguage::ukrainian}, {"en", i18n::UiLanguage::english}, {"ru", i18n::UiLanguage::russian}}) {
    SCOPED_TRACE(word);
    const i18n::Texts& t = i18n::texts_for(lang);
    settings::AppConfig config = settings::AppConfig::defaults();
    config.display_mode = "both";
    config.language = word;
    OverlayRig rig(config);
    ASSERT_FALSE(rig.start_runtime());
    KeptTexts kept;
    // Replaced before the first redraw is pumped, so the captions of that pass are recorded.
    rig.rt->text = &kept;
    rig.handle->set_preview_mode(true);
    rig.handle->set_network_warning(true);
    rig.pump();
    bool allies = false, enemies = false, average = false, warning = false;
    for (const std::string& text : kept.texts) {
      // Captions are followed by text that depends on the battle, so only the beginning is
      // compared; the warning below has to match as a whole.
      allies = allies || text.starts_with(std::string(t.ovl_allies_caption) + " (");
      enemies = enemies || text.starts_with(std::string(t.ovl_enemies_caption) + " (");
      average = average || text.starts_with(std::string(t.ovl_avg_caption_a) + ": ");
      warning = warning || text == t.ovl_network_warning;
    }
    // The four flags are printed in order on a failure: 1101 means that only the average label was
    // missing, and the trace above names the language.
    EXPECT_TRUE(allies && enemies && average && warning) << allies << enemies << average << warning;
  }
}

}  // namespace
}  // namespace kestrom::overlay
