// The application object on the headless harness: construction, the frame's panels, the
// side bar, the close button, the banner, notifications, streamer mode, edges and drag.
#include <gtest/gtest.h>

#include "gui/window/window_edges.h"
#include "gui_window/support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;

// The flag is matched without regard to case: both spellings must give the same two log lines and
// the same banner.
TEST(SettingsWindowApp, JustUpdatedShowsTheBannerAndTwoLines) {
  for (const char* flag : {"--just-updated", "--JUST-Updated"}) {
    SCOPED_TRACE(flag);
    WindowFixture::Options o;
    o.config.language = "en";
    o.args = {"kestrom_overlay.exe", flag};
    WindowFixture w(o);
    const auto& lines = w.app->log().lines();
    // This has to stop the test on failure, because the next lines index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[12:34:56] Kestrom Overlay v1.4.5 ready.");
    EXPECT_EQ(lines[1], "[12:34:56] \U0001F389 Application successfully updated to version v1.4.5");
    ASSERT_TRUE(w.app->banner());
    EXPECT_EQ(w.app->banner()->title, "Update successfully installed");
    EXPECT_EQ(w.app->banner()->colour, (theme::Rgba{52, 211, 153, 255}));
  }
  // Without the argument the log starts with a single line and no banner, so the second line and
  // the banner both hang on the flag.
  WindowFixture w;
  EXPECT_EQ(w.app->log().size(), 1u);
  EXPECT_FALSE(w.app->banner());
}

TEST(SettingsWindowApp, TabHeadings) {
  struct Case {
    ActiveTab tab;
    i18n::UiLanguage language;
    std::string title, subtitle;
  };
  // Tab 9 is no known tab and must get the same heading as kTabOverlay. An empty subtitle is a
  // valid result, as the sound pack rows show in two languages.
  const std::vector<Case> cases = {
      {kTabOverlay, i18n::UiLanguage::english, "Pallisk", "Layout, battle widgets and Pallisk color scale"},
      {9, i18n::UiLanguage::english, "Pallisk", "Layout, battle widgets and Pallisk color scale"},
      {kTabSoundPacks, i18n::UiLanguage::english, "Crew Voice Packs", ""},
      {kTabSoundPacks, i18n::UiLanguage::ukrainian, "Озвучення екіпажу", ""},
      {kTabClans, i18n::UiLanguage::russian, "Кланы", "Эмодзи-метки и быстрый поиск вражеских кланов"},
      {kTabVoice, i18n::UiLanguage::ukrainian, "Зв'язок", "Командний голосовий канал і приватні кімнати"},
  };
  for (const auto& c : cases) {
    const TabHeading h = tab_heading(c.tab, c.language);
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(h.subtitle, c.subtitle);
  }
}

TEST(SettingsWindowApp, SideBarClicksSwitchTabsAndScrollToTheTop) {
  WindowFixture::Options o;
  o.config.language = "en";
  WindowFixture w(o);
  w.frame();
  ASSERT_TRUE(w.gui.find_in("monolith_sidebar", "Voice")) << w.gui.describe_items();
  // "Pallisk" comes last on purpose: the loop leaves that tab active, and the repeat click further
  // down relies on it.
  const std::vector<std::pair<std::string, ActiveTab>> clicks = {
      {"Voice", kTabVoice}, {"Voice Packs", kTabSoundPacks}, {"System", kTabSystem}, {"Clans", kTabClans},
      {"Pallisk", kTabOverlay}};
  for (const auto& [label, tab] : clicks) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(w.gui.click(label, w.ui));
    EXPECT_EQ(w.app->active_tab, tab);
    // The click has only switched active_tab for certain; one more frame draws the page under the
    // new tab before its title is looked up.
    w.frame();
    // The title row names the tab.
    EXPECT_TRUE(w.gui.find_all(std::string(tab_heading(tab, i18n::UiLanguage::english).title)).size() >= 1u);
  }
  // Clicking the active item again does not reset the scroll.
  w.app->scroll_to_top = false;
  // The flag was cleared by hand just above, so if it is true afterwards this click has set it. In
  // the loop the same label did change the tab; here it is already the active one.
  ASSERT_TRUE(w.gui.click("Pallisk", w.ui));
  EXPECT_FALSE(w.app->scroll_to_top);
  // A value outside 1..4 shows the Overlay page.
  w.app->active_tab = 7;
  w.frame();
  EXPECT_TRUE(w.gui.find("Layout, battle widgets and Pallisk color scale"));
}

TEST(SettingsWindowApp, CloseHidesOrExitsAsTheSettingSays) {
  for (const bool to_tray : {true, false}) {
    SCOPED_TRACE(to_tray ? "minimise to tray" : "exit");
    WindowFixture::Options o;
    o.config.minimize_to_tray_on_close = to_tray;
    WindowFixture w(o);
    w.frame();
    // The item is found by its id among those the previous frame laid out, so a frame has to run
    // before any click.
    ASSERT_TRUE(w.gui.click("close", w.ui)) << w.gui.describe_items();
    w.frame();
    EXPECT_EQ(w.host.hide_calls, to_tray ? 1 : 0);
    EXPECT_EQ(w.host.close_requested(), !to_tray);  // a surviving request ends the run loop
    // The exit hook may run more than once on the way out, so only a lower bound is checked. In
    // the tray case that bound is 0, which any count meets, hence the exact check that follows.
    EXPECT_GE(w.exits, to_tray ? 0 : 1);
    if (to_tray) {
      EXPECT_EQ(w.exits, 0);
    }
  }
  {
    // No tray icon could be made: a hidden window could not come back, it goes to the task bar.
    WindowFixture::Options o;
    o.config.minimize_to_tray_on_close = true;
    // The setting still asks for the tray here; the false answer alone must turn hiding into
    // minimising.
    o.adjust_deps = [](gui::SettingsWindowDeps& d) { d.tray_icon_shown = [] { return false; }; };
    WindowFixture w(o);
    w.frame();
    ASSERT_TRUE(w.gui.click("close", w.ui));
    w.frame();
    EXPECT_EQ(w.host.hide_calls, 0);
    EXPECT_EQ(w.host.minimise_calls, 1);
    EXPECT_FALSE(w.host.close_requested());
    EXPECT_EQ(w.exits, 0);
  }
  WindowFixture w;
  w.frame();
  ASSERT_TRUE(w.gui.click("minimise", w.ui));
  EXPECT_EQ(w.host.minimise_calls, 1);
  // The button sits on the title bar, which is a drag handle, so pressing it must not also start a
  // window move.
  EXPECT_EQ(w.host.moves, 0);
}

TEST(SettingsWindowApp, FirstFrameTitlesStylesAndRaisesOnce) {
  WindowFixture w;
  // Three frames, so that styling or raising done on every frame would show up as a count of 3
  // instead of 1.
  w.frames(3);
  ASSERT_FALSE(w.host.titles.empty());
  EXPECT_EQ(w.host.titles.front(), "Kestrom Overlay — Pallisk v1.4.5");
  EXPECT_EQ(w.host.styled, 1);
  EXPECT_EQ(w.app->window_handle, 0x1234u);
  EXPECT_EQ(w.host.raises.size(), 1u);
  // Textures: the logo and the background picture from the program's own PNGs, the three
  // flags and the messenger icon, all filtered linearly.
  struct Want {
    const char* name;
    int width, height;
  };
  for (const Want& want : {Want{"app_logo", 256, 256}, Want{"bg_watermark", 1280, 800}, Want{"flag_uk", 24, 16},
                           Want{"flag_en", 24, 16}, Want{"flag_ru", 24, 16}, Want{"telegram_icon", 32, 32}}) {
    SCOPED_TRACE(want.name);
    const auto t = w.app->texture(want.name);
    ASSERT_TRUE(t);
    ASSERT_TRUE(w.textures.live.contains(*t));
    EXPECT_EQ(w.textures.live.at(*t).width, want.width);
    EXPECT_EQ(w.textures.live.at(*t).height, want.height);
    EXPECT_TRUE(w.textures.live.at(*t).linear);
  }
  // Nothing beyond the six named textures is alive after three frames: later frames do not pile up
  // new copies.
  EXPECT_EQ(w.textures.live.size(), 6u);
}

TEST(SettingsWindowApp, TraySignalsShowOrExit) {
  WindowFixture w;
  w.frame();
  // The first frame raises the window by itself, so the signals are counted from this number and
  // not from zero.
  const std::size_t raises = w.host.raises.size();
  // Both signals wait before a single frame runs, and that frame must take the two of them: 0
  // shows the window, 1 exits the program.
  w.tray_signals = {0, 0};
  w.frame();
  EXPECT_EQ(w.host.raises.size(), raises + 2);
  w.tray_signals = {1};
  w.frame();
  EXPECT_EQ(w.exits, 1);
}

TEST(SettingsWindowApp, StreamerModeWaitsForTheHandleAndRetriesAFailure) {
  WindowFixture::Options o;
  o.config.hide_gui_from_capture = true;
  o.handle = 0;
  WindowFixture w(o);
  w.frames(2);
  // With a handle of 0 there is no window to exclude from capture, so the call is put off, not
  // made and failed.
  EXPECT_TRUE(w.host.capture_calls.empty());
  // From here the calls add up: two frames with a failing result make 2, the frame that succeeds
  // makes 3, and the last frame adds none.
  w.host.handle = 0x99;
  w.host.capture_result = CaptureExclusion::failed;
  w.frame();
  w.frame();
  EXPECT_EQ(w.host.capture_calls.size(), 2u);  // tried again on the next frame
  EXPECT_FALSE(w.app->applied_streamer_mode);
  w.host.capture_result = CaptureExclusion::applied;
  w.frame();
  EXPECT_TRUE(w.app->applied_streamer_mode);
  w.frame();
  EXPECT_EQ(w.host.capture_calls.size(), 3u);  // applied: not repeated
}

TEST(SettingsWindowApp, NotificationsWaitForTheBattleToEnd) {
  WindowFixture w;
  *w.battle = true;
  w.app->notify("Title", "one", {1, 2, 3, 255});
  w.app->notify("Title", "one", {1, 2, 3, 255});
  w.app->notify("Title", "two", {1, 2, 3, 255});
  // The second call repeats both title and text and is not queued again, so three calls leave two
  // entries.
  EXPECT_EQ(w.app->deferred_notifications().size(), 2u);
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] \U0001F514 (deferred until hangar) Title: two");
  w.frame();
  EXPECT_FALSE(w.app->banner());
  *w.battle = false;
  // The first frame after the battle empties the whole queue in order. Each entry gets its own
  // balloon, but there is one banner, so the later "two" is what stays on it.
  w.frame();
  EXPECT_TRUE(w.app->deferred_notifications().empty());
  ASSERT_TRUE(w.app->banner());
  EXPECT_EQ(w.app->banner()->text, "two");
  const std::vector<std::pair<std::string, std::string>> balloons = {{"Title", "one"}, {"Title", "two"}};
  EXPECT_EQ(w.balloons, balloons);
  w.frame();
  EXPECT_EQ(w.balloons.size(), 2u);  // delivered once
}

// Each notification starts its own twelve seconds. At 16.5 s the first one's time is long over,
// yet the second is only 11.5 s old and must still show; 0.6 s more makes it 12.1 s old and it
// goes.
TEST(SettingsWindowApp, TheBannerExpiresAfterTwelveSecondsAndCanBeClosed) {
  WindowFixture w;
  w.app->show_notification("First", "a", {52, 211, 153, 255});
  w.gui.run_for(5.0, w.ui);
  w.app->show_notification("Second", "b", {52, 211, 153, 255});
  w.gui.run_for(11.5, w.ui);  // 16.5 s after the first
  ASSERT_TRUE(w.app->banner());
  EXPECT_EQ(w.app->banner()->title, "Second");
  w.gui.run_for(0.6, w.ui);
  EXPECT_FALSE(w.app->banner());

  w.app->show_notification("Third", "c", {52, 211, 153, 255});
  w.frame();
  ASSERT_TRUE(w.gui.click("\u2715", w.ui)) << w.gui.describe_items();
  EXPECT_FALSE(w.app->banner());
}

TEST(SettingsWindowApp, EmojiKeysAreSentOnceWhenTheCountdownEnds) {
  WindowFixture w;
  // The countdown drops by one per frame: 3 becomes 1 after two frames, and the third frame
  // reaches 0 and sends the keys. Further frames at 0 must not send them again.
  w.app->emoji_picker_countdown = 3;
  w.frames(2);
  EXPECT_EQ(w.host.emoji_keys, 0);
  w.frame();
  EXPECT_EQ(w.host.emoji_keys, 1);
  w.frames(3);
  EXPECT_EQ(w.host.emoji_keys, 1);
}

TEST(WindowEdges, ZonesOfThePointer) {
  struct Case {
    ImVec2 p;
    std::optional<ResizeDirection> zone;
    ImGuiMouseCursor cursor;
  };
  const ImVec2 min(0, 0), max(1020, 700);
  // The rows pin the width of the edge band: x = 5 is west and x = 6 is already inside. On the far
  // sides 1015 of 1020 and 695 of 700 are also 5 points in. A point in two bands at once, such as
  // (1015, 695), is a corner.
  const std::vector<Case> cases = {
      {{5, 300}, ResizeDirection::west, ImGuiMouseCursor_ResizeEW},
      {{6, 300}, std::nullopt, ImGuiMouseCursor_Arrow},
      {{3, 4}, ResizeDirection::north_west, ImGuiMouseCursor_ResizeNWSE},
      {{3, 697}, ResizeDirection::south_west, ImGuiMouseCursor_ResizeNESW},
      {{1017, 2}, ResizeDirection::north_east, ImGuiMouseCursor_ResizeNESW},
      {{1015, 695}, ResizeDirection::south_east, ImGuiMouseCursor_ResizeNWSE},
      {{1015, 300}, ResizeDirection::east, ImGuiMouseCursor_ResizeEW},
      {{500, 5}, ResizeDirection::north, ImGuiMouseCursor_ResizeNS},
      {{500, 695}, ResizeDirection::south, ImGuiMouseCursor_ResizeNS},
      {{500, 300}, std::nullopt, ImGuiMouseCursor_Arrow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
    const auto zone = resize_zone(min, max, c.p);
    EXPECT_EQ(zone, c.zone);
    // resize_cursor needs a direction, so the cursor is compared only where a zone was found.
    if (zone) {
      EXPECT_EQ(resize_cursor(*zone), c.cursor);
    }
  }
}

TEST(WindowEdges, APressOnAnEdgeStartsAResize) {
  WindowFixture w;
  w.frame();
  // Two points from the left and three from the top lies in both bands, which makes it the
  // north-west corner.
  w.gui.mouse_move(ImVec2(2, 3), w.ui);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeNWSE);
  w.gui.mouse_down(w.ui);
  w.gui.mouse_up(w.ui);
  ASSERT_EQ(w.host.resizes.size(), 1u);
  EXPECT_EQ(w.host.resizes[0], ResizeDirection::north_west);
  // The top edge overlaps the draggable title bar; the resize must win and no move may start with
  // it.
  EXPECT_EQ(w.host.moves, 0);
  w.gui.click_at(ImVec2(1018, 2), w.ui);
  ASSERT_EQ(w.host.resizes.size(), 2u);
  EXPECT_EQ(w.host.resizes[1], ResizeDirection::north_east);
}

TEST(WindowDrag, TwoPointsOnAPassiveSurfaceMoveTheWindow) {
  // Empty title bar between the heading and the links.
  const ImVec2 start(400, 20);
  {
    WindowFixture w;
    w.frame();
    // One point is below the drag threshold and counts as a shaky click; the next block makes the
    // same drag with two points and must move the window once.
    w.gui.drag_from(start, ImVec2(1, 0), w.ui, 2);
    EXPECT_EQ(w.host.moves, 0);
  }
  {
    WindowFixture w;
    w.frame();
    w.gui.drag_from(start, ImVec2(2, 0), w.ui, 2);
    EXPECT_EQ(w.host.moves, 1);
    // The origin is cleared once the move has started, so it cannot carry over into a later press.
    EXPECT_FALSE(w.app->window_drag_origin);
  }
  {
    // The central area's background is a handle too.
    WindowFixture w;
    w.frame();
    w.gui.drag_from(ImVec2(600, 500), ImVec2(30, 20), w.ui, 4);
    EXPECT_EQ(w.host.moves, 1);
  }
}

TEST(WindowDrag, WidgetsAndOpenPopupsNeverMoveTheWindow) {
  {
    WindowFixture w;
    w.frame();
    // This goes far beyond the two-point threshold, so it is the press on a widget, not the
    // distance, that prevents the move.
    ASSERT_TRUE(w.gui.drag("close", ImVec2(-40, 30), w.ui));
    EXPECT_EQ(w.host.moves, 0);
    // The label depends on the interface language, so the Ukrainian name is tried only if the
    // English one is not found.
    ASSERT_TRUE(w.gui.drag("Voice", ImVec2(40, 30), w.ui) || w.gui.drag("Зв'язок", ImVec2(40, 30), w.ui));
    EXPECT_EQ(w.host.moves, 0);
  }
  {
    WindowFixture w;
    w.frame();
    ASSERT_TRUE(w.gui.click("header_lang_combo", w.ui)) << w.gui.describe_items();
    w.frame();
    ASSERT_TRUE(any_popup_open());
    // The same start point moves the window in the test above; here the open popup is the only
    // thing that holds it back.
    w.gui.drag_from(ImVec2(400, 20), ImVec2(30, 0), w.ui, 3);
    EXPECT_EQ(w.host.moves, 0);
  }
}

TEST(LanguagePicker, ChangingTheLanguageRetitlesAndSaves) {
  WindowFixture w;
  w.frame();
  ASSERT_TRUE(w.gui.click("header_lang_combo", w.ui));
  w.frame();
  ASSERT_TRUE(w.gui.click("English (EN)", w.ui)) << w.gui.describe_items();
  // The choice must reach both the shared settings and the saved file by the end of the click.
  EXPECT_EQ(w.shared->copy().language, "en");
  EXPECT_EQ(w.saved().language, "en");
  // Another frame is drawn in the new language before its labels are looked up.
  w.frame();
  EXPECT_TRUE(w.gui.find("COMBAT MODULES"));
  EXPECT_TRUE(w.gui.find("Streamer mode: OFF"));
}

}  // namespace
}  // namespace kestrom::test

namespace kestrom::test {
namespace {

TEST(SettingsWindowApp, AHiddenOrMinimisedWindowGetsNoTimedFrames) {
  WindowFixture w;
  // The scheduler runs on the harness clock, which stands still between frames, so the deadline
  // below can be compared exactly.
  auto scheduler = std::make_shared<gui::RepaintScheduler>(w.gui.shared_clock());
  w.repaint->attach(scheduler);
  // Tells the scheduler that a frame started an hour ahead, which uses up the pending deadline.
  // Otherwise the 500 ms one from the visible frame would still be there and hide what the
  // minimised frame asked for.
  auto settle = [&] { scheduler->frame_started(scheduler->now() + std::chrono::hours(1)); };
  w.frame();
  auto deadline = scheduler->next_deadline();
  ASSERT_TRUE(deadline);
  // A visible, idle window asks for its next frame half a second later.
  EXPECT_EQ(*deadline - scheduler->now(), std::chrono::milliseconds(500) - std::chrono::nanoseconds(0));
  settle();
  w.host.is_minimised = true;
  w.frame();
  EXPECT_FALSE(scheduler->next_deadline());
  // A background event with a repaint request still gets its frame.
  gui::send_gui_event(w.app->sender(), gui::events::Log{"while minimised"});
  // The event and the request are separate steps: the request makes a frame due at once, and that
  // frame takes the event into the log.
  gui::request_gui_repaint(w.repaint);
  EXPECT_TRUE(scheduler->due(scheduler->now()));
  w.frame();
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] while minimised");
  w.repaint->detach();
}

}  // namespace
}  // namespace kestrom::test
