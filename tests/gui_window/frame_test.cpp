// The frame's own pieces through the window on the headless harness: the chrome's tooltips,
// the Overlay page's note card and reset, the mandatory screen's top bar and close, the log
// panel's size, spacing under the title row, the language save's ticket, the raise during a
// battle and the window's own update check.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "gui/tabs/pallisk/overlay_page.h"
#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"
#include "gui_window/support/window_fixture.h"
#include "http_standin.h"
#include "runtime/runtime.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

WindowFixture::Options english() {
  WindowFixture::Options o;
  o.config.language = "en";
  return o;
}

bool in_tooltip(const GuiItem& item) { return item.window.starts_with("##Tooltip"); }

// Every rectangle over which the last frame painted `texture` (its vertices' bounds, per
// command).
std::vector<ImRect> painted_with(const GuiHarness& gui, ImTextureID texture, std::string_view window = {}) {
  std::vector<ImRect> out;
  const ImDrawData* data = gui.draw_data();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    if (!window.empty() && !std::string_view(list->_OwnerName ? list->_OwnerName : "").starts_with(window)) continue;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != texture || cmd.ElemCount == 0) continue;
      ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
      for (unsigned i = 0; i < cmd.ElemCount; ++i) r.Add(list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos);
      out.push_back(r);
    }
  }
  return out;
}

TEST(ChromeTooltips, HoveringTheVersionBadgeShowsTheWhatsNewCard) {
  WindowFixture w(english());
  w.frame();
  EXPECT_FALSE(w.gui.find("completely refreshed dark UI design"));
  ASSERT_TRUE(w.gui.find_in("monolith_titlebar", "v1.4.5")) << w.gui.describe_items();
  ASSERT_TRUE(w.gui.hover("v1.4.5", w.ui));
  w.gui.run_for(0.2, w.ui);
  const GuiItem* first = w.gui.find("completely refreshed dark UI design");
  const GuiItem* last = w.gui.find(
      "1-click Voice Pack Catalog for Steam, WGC & MS Store with auto-backups, star ratings, 18+ tags, access codes & "
      "clan packs");
  ASSERT_NE(first, nullptr) << w.gui.describe_items();
  ASSERT_NE(last, nullptr);
  // In the toolkit's tooltip window, below the 40-point bar that used to clip it away.
  EXPECT_TRUE(in_tooltip(*first)) << first->window;
  EXPECT_TRUE(in_tooltip(*last));
  EXPECT_GT(last->y1, 40.0f);
  EXPECT_LE(last->width(), 361.0f);
  int rows = 0;
  for (const auto& item : w.gui.items())
    if (in_tooltip(item) && !item.label.empty()) ++rows;
  EXPECT_EQ(rows, 6);
  // Away from the badge, the card goes.
  w.gui.mouse_away(w.ui);
  w.frame();
  EXPECT_FALSE(w.gui.find("completely refreshed dark UI design"));
}

TEST(ChromeTooltips, HoveringTheSideBarLogoShowsTheLogoEnlarged) {
  WindowFixture w(english());
  w.frame();
  const auto logo = w.app->texture("app_logo");
  ASSERT_TRUE(logo);
  std::optional<ImVec2> small;
  for (const ImRect& r : painted_with(w.gui, *logo))
    if (r.GetWidth() == 38.0f) small = r.GetCenter();
  ASSERT_TRUE(small);
  w.gui.mouse_move(*small, w.ui);
  w.gui.run_for(0.2, w.ui);
  // The tooltip window paints the logo at 200 x 200.
  bool preview = false;
  for (const ImRect& r : painted_with(w.gui, *logo, "##Tooltip"))
    if (r.GetWidth() == 200.0f && r.GetHeight() == 200.0f) preview = true;
  EXPECT_TRUE(preview);
  w.gui.mouse_away(w.ui);
  w.frame();
  EXPECT_TRUE(painted_with(w.gui, *logo, "##Tooltip").empty());
}

TEST(TitleAndSideBar, TheLogoShowsInBothWithTheWatermarkBehindThePage) {
  WindowFixture w(english());
  w.frame();
  const auto logo = w.app->texture("app_logo");
  const auto watermark = w.app->texture("bg_watermark");
  ASSERT_TRUE(logo && watermark);
  // Title bar 20 x 20, side bar 38 x 38.
  std::vector<float> sizes;
  for (const ImRect& r : painted_with(w.gui, *logo)) sizes.push_back(r.GetWidth());
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<float>{20.0f, 38.0f}));
  // The watermark covers the central panel with its margins: right of the side bar, below
  // the title bar, to the window's edges.
  const auto marks = painted_with(w.gui, *watermark);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_FLOAT_EQ(marks[0].Min.x, 204.0f);
  EXPECT_FLOAT_EQ(marks[0].Min.y, 40.0f);
  EXPECT_FLOAT_EQ(marks[0].Max.x, 1020.0f);
  EXPECT_FLOAT_EQ(marks[0].Max.y, 700.0f);
}

TEST(TitleAndSideBar, AnUnreadableGameVersionIsSaidInTheSideBarWhileItLasts) {
  auto unsupported = std::make_shared<std::atomic<bool>>(false);
  WindowFixture::Options o = english();
  o.adjust_deps = [unsupported](gui::SettingsWindowDeps& deps) { deps.game_version_unsupported = unsupported; };
  WindowFixture w(o);
  w.frame();
  EXPECT_FALSE(w.gui.find("The game version is not supported yet"));
  unsupported->store(true);
  w.frame();
  const GuiItem* line = w.gui.find("The game version is not supported yet");
  ASSERT_TRUE(line) << w.gui.describe_items();
  EXPECT_EQ(w.gui.find_all("The game version is not supported yet").size(), 1u);
  EXPECT_LE(line->x1, 204.0f) << "in the side bar";
  EXPECT_GE(line->y0, 40.0f);
  unsupported->store(false);
  w.frame();
  EXPECT_FALSE(w.gui.find("The game version is not supported yet"));
}

TEST(FrameSpacing, FourPointsAboveTheDividerAndEightBelow) {
  WindowFixture w(english());
  w.frame();
  const GuiItem* title = w.gui.find_in("monolith_central", "Pallisk");
  const GuiItem* subtitle = w.gui.find_in("monolith_central", "Layout, battle widgets and Pallisk color scale");
  ASSERT_TRUE(title && subtitle) << w.gui.describe_items();
  // 4 points, the 2-point divider, 8 points: the scroll area starts 14 below the row.
  const ImGuiWindow* scroll = nullptr;
  for (const ImGuiWindow* window : GImGui->Windows)
    if (std::string_view(window->Name).find("main_content_scroll") != std::string_view::npos) scroll = window;
  ASSERT_NE(scroll, nullptr);
  // (within a point: the row's smaller labels sit on fractional positions)
  EXPECT_NEAR(scroll->Pos.y - std::max(title->y1, subtitle->y1), 14.0f, 1.0f);
}

TEST(OverlayPage, NoteCardInEveryLanguageAndTheResetButton) {
  for (const auto& [code, language] : {std::pair{"uk", i18n::UiLanguage::ukrainian},
                                       std::pair{"en", i18n::UiLanguage::english},
                                       std::pair{"ru", i18n::UiLanguage::russian}}) {
    SCOPED_TRACE(code);
    WindowFixture::Options o;
    o.config.language = code;
    WindowFixture w(o);
    w.frame();
    const GuiItem* note = w.gui.find(std::string(gui::overlay_page_note(language)));
    ASSERT_NE(note, nullptr) << w.gui.describe_items();
    // Wrapped inside the card: at most the content width (1020 - 204 - 2 x 16) less 26.
    EXPECT_LE(note->width(), 784.0f - 26.0f + 0.5f);
    if (language != i18n::UiLanguage::english) {
      EXPECT_GT(note->height(), 20.0f);
    }
    const GuiItem* reset = w.gui.find(std::string(i18n::texts(language).ovl_reset_tab_defaults));
    ASSERT_NE(reset, nullptr);
    EXPECT_FLOAT_EQ(reset->height(), 32.0f);
    EXPECT_GT(reset->y0, note->y1);
  }
  EXPECT_EQ(gui::overlay_page_note(i18n::UiLanguage::english),
            "Everything is pre-configured and works out of the box. Change the settings below only if you know what "
            "they do — extra modules can be toggled on or off anytime.");
}

TEST(OverlayPage, ResetRestoresOnlyThePagesSettingsAndTheBalancePanel) {
  WindowFixture::Options o = english();
  o.display_height = 2000.0f;  // the button below the whole page
  o.config.display_mode = "table";
  o.config.font_size = 20;
  o.config.show_tank_markers = !settings::AppConfig::defaults().show_tank_markers;
  o.config.balance_x_frac = 0.11f;
  o.config.balance_y_frac = 0.22f;
  o.config.ears_only_on_tab = !settings::AppConfig::defaults().ears_only_on_tab;
  o.config.voice_enabled = !settings::AppConfig::defaults().voice_enabled;
  o.config.enemy_clans.push_back({"FOE", "Foes", 7, "X"});
  WindowFixture w(o);
  w.frame();
  const std::uint64_t revision = settings::SettingsRevision::current();
  ASSERT_TRUE(w.gui.click("\u27F2 Reset tab settings to default", w.ui)) << w.gui.describe_items();
  const settings::AppConfig d = settings::AppConfig::defaults();
  const settings::AppConfig now = w.shared->copy();
  EXPECT_EQ(now.display_mode, d.display_mode);
  EXPECT_EQ(now.font_size, d.font_size);
  EXPECT_EQ(now.show_tank_markers, d.show_tank_markers);
  EXPECT_EQ(now.balance_x_frac, d.balance_x_frac);
  EXPECT_EQ(now.balance_y_frac, d.balance_y_frac);
  // Not the page's: kept.
  EXPECT_EQ(now.language, "en");
  EXPECT_EQ(now.ears_only_on_tab, o.config.ears_only_on_tab);
  EXPECT_EQ(now.voice_enabled, o.config.voice_enabled);
  ASSERT_EQ(now.enemy_clans.size(), 1u);
  // Saved once, announced once, the overlay told at once.
  EXPECT_EQ(settings::SettingsRevision::current(), revision + 1);
  EXPECT_EQ(w.saved().display_mode, d.display_mode);
  ASSERT_EQ(w.overlay->balance_sets.size(), 1u);
  EXPECT_EQ(w.overlay->balance_sets[0], std::pair(d.balance_x_frac, d.balance_y_frac));
  EXPECT_EQ(w.overlay->balance_edit_ends, 1);
  EXPECT_GE(w.overlay->refreshes, 1);
}

// The page keeps a balance position the user dragged on the overlay in its copy, but showing
// the page alone writes nothing: storing the drag is the overlay's own business.
TEST(OverlayPage, ShowingThePageWithAMovedBalancePanelWritesNothing) {
  WindowFixture w(english());
  w.overlay->balance = std::pair{0.4f, 0.6f};
  const std::uint64_t revision = settings::SettingsRevision::current();
  w.frames(5);
  EXPECT_EQ(settings::SettingsRevision::current(), revision);
  EXPECT_FALSE(w.saved_exists());
  EXPECT_NE(w.shared->copy().balance_x_frac, 0.4f);
  EXPECT_EQ(w.overlay->refreshes, 0);
}

TEST(MandatoryScreen, TheTopBarStandsInForTheTitleBarAndCloseDoesNothing) {
  WindowFixture w(english());
  w.app->mandatory_lock = true;
  w.frame();
  EXPECT_TRUE(w.gui.find("KESTROM OVERLAY  v1.4.5")) << w.gui.describe_items();
  EXPECT_TRUE(w.gui.find("##mandatory_lang_combo"));
  EXPECT_FALSE(w.gui.find("##header_lang_combo"));
  for (const auto& item : w.gui.items()) {
    EXPECT_NE(item.window, "monolith_titlebar");
    EXPECT_NE(item.window, "monolith_sidebar");
  }
  ASSERT_TRUE(w.gui.click("close", w.ui));
  w.frame();
  EXPECT_FALSE(w.host.close_requested());
  EXPECT_EQ(w.exits, 0);
  EXPECT_EQ(w.host.hide_calls, 0);
  // Minimise still works.
  ASSERT_TRUE(w.gui.click("minimise", w.ui));
  EXPECT_EQ(w.host.minimise_calls, 1);
}

TEST(LogPanel, SizedToItsContentWithAMinimumOf145) {
  struct Case {
    int lines;
    float height;
  };
  for (const Case c : {Case{1, 145.0f}, Case{500, 10 + 22 + 4 + 8 + 105 + 8 + 10}}) {
    SCOPED_TRACE(c.lines);
    WindowFixture::Options o = english();
    o.debug_gate = true;
    WindowFixture w(o);
    w.app->log().clear();
    for (int i = 0; i < c.lines; ++i) w.app->log().push("line");
    w.app->log_panel_visible = true;
    w.frame();
    const GuiItem* clear = w.gui.find_in("bottom_log_panel", "Clear Log");
    ASSERT_NE(clear, nullptr) << w.gui.describe_items();
    // The button row starts 2 points above the title row, 10 below the panel's top.
    EXPECT_FLOAT_EQ(700.0f - (clear->y0 + 2.0f - 10.0f), c.height);
  }
}

// The save of a language change carries the ticket it took under the shared lock: a newer
// save that lands between the two never gets overwritten by the older copy.
WindowFixture* g_interleave = nullptr;
bool g_interleaving = false;

void save_newer_record_meanwhile(const settings::AppConfig& record) {
  if (!g_interleave || g_interleaving || record.language != "ru") return;
  g_interleaving = true;
  settings::update_settings(
      g_interleave->shared, [](settings::AppConfig& c) { c.player_nickname = "newer"; },
      g_interleave->dir / "config.json");
  g_interleaving = false;
}

TEST(LanguagePicker, TheLanguageSaveNeverOverwritesANewerSave) {
  WindowFixture w(english());
  w.frame();
  g_interleave = &w;
  settings::set_report_snapshot_hook(&save_newer_record_meanwhile);
  ASSERT_TRUE(w.gui.click("##header_lang_combo", w.ui)) << w.gui.describe_items();
  ASSERT_TRUE(w.gui.click("\u0420\u0443\u0441\u0441\u043a\u0438\u0439 (RU)", w.ui)) << w.gui.describe_items();
  settings::set_report_snapshot_hook(nullptr);
  g_interleave = nullptr;
  // In memory both changes hold; on disk the newer record stays (it carries both too).
  EXPECT_EQ(w.shared->copy().language, "ru");
  EXPECT_EQ(w.shared->copy().player_nickname, "newer");
  const settings::AppConfig disk = w.saved();
  EXPECT_EQ(disk.player_nickname, "newer");
  EXPECT_EQ(disk.language, "ru");
}

TEST(LanguagePicker, AChangeRewordsTheUpdateLineAndDropsOtherStatusLines) {
  WindowFixture w(english());
  updater::RemoteVersionInfo offered;
  offered.version = "v1.4.6";
  w.app->latest_update = offered;
  w.app->update_status.text = "New Update Available: v1.4.6";
  w.app->system.diag_status = gui::StatusLine{"sent", gui::theme::rgb(1, 2, 3)};
  w.app->soundpacks.banner = gui::TabMessage{"installed", gui::theme::rgb(1, 2, 3)};
  w.frame();
  ASSERT_TRUE(w.gui.click("##header_lang_combo", w.ui));
  ASSERT_TRUE(w.gui.click("\u0423\u043a\u0440\u0430\u0457\u043d\u0441\u044c\u043a\u0430 (UA)", w.ui));
  EXPECT_EQ(w.app->update_status.text,
            std::string(i18n::texts(i18n::UiLanguage::ukrainian).upd_new_available_title) + ": v1.4.6");
  EXPECT_FALSE(w.app->system.diag_status);
  EXPECT_FALSE(w.app->soundpacks.banner);
  EXPECT_EQ(w.host.titles.back(), std::string(i18n::texts(i18n::UiLanguage::ukrainian).app_window_title) + " v1.4.5");
}

// A change of language names the program anew for the task bar and stops a clip the studio
// plays (its recorder goes on).
TEST(LanguagePicker, AChangeRegistersTheDisplayNameAndStopsTheStudioClip) {
  std::vector<i18n::UiLanguage> registered;
  WindowFixture::Options o = english();
  o.adjust_deps = [&](gui::SettingsWindowDeps& d) {
    d.register_display_name = [&](i18n::UiLanguage l) { registered.push_back(l); };
  };
  WindowFixture w(o);
  bool playing = true;
  int stops = 0, record_stops = 0;
  w.app->studio.ports.playing = [&] { return playing; };
  w.app->studio.ports.stop_playback = [&] {
    ++stops;
    playing = false;
  };
  w.app->studio.ports.recording = [] { return true; };
  w.app->studio.ports.record_stop = [&](bool) -> Result<std::vector<float>> {
    ++record_stops;
    return std::vector<float>{};
  };
  w.frame();
  ASSERT_TRUE(w.gui.click("##header_lang_combo", w.ui));
  ASSERT_TRUE(w.gui.click("\u0420\u0443\u0441\u0441\u043a\u0438\u0439 (RU)", w.ui));
  EXPECT_EQ(registered, (std::vector<i18n::UiLanguage>{i18n::UiLanguage::russian}));
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(record_stops, 0);
}

TEST(BattleRaise, TheWindowStopsBeingTopmostWhenTheBattleEnds) {
  for (const bool always_on_top : {false, true}) {
    SCOPED_TRACE(always_on_top);
    WindowFixture::Options o = english();
    o.config.window_always_on_top = always_on_top;
    WindowFixture w(o);
    w.frame();
    *w.battle = true;
    w.tray_signals = {0};  // a show request during the battle raises in front of the game
    w.frame();
    ASSERT_FALSE(w.host.raises.empty());
    EXPECT_TRUE(w.host.raises.back().first);
    w.frames(2);
    EXPECT_EQ(w.host.topmost_drops, 0);
    *w.battle = false;
    w.frames(3);
    EXPECT_EQ(w.host.topmost_drops, always_on_top ? 0 : 1);
  }
}

TEST(WindowUpdateCheck, TheWindowAsksForTheUpdateDescriptionWhenItStarts) {
  auto runtime = runtime::Runtime::create();
  ASSERT_TRUE(runtime) << runtime.error().message;
  HttpStandIn server([](const StandInRequest&) { return StandInReply::json(200, R"({"version":"v1.4.5"})"); });
  WindowFixture::Options o = english();
  o.config.update_url = server.url("/update/v.json");
  o.runtime = (*runtime)->handle();
  WindowFixture w(o);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (server.requests().empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/update/v.json");
  (*runtime)->shutdown();
}

// A switch that was clicked keeps asking for frames until its animation settles; frames
// otherwise come only with input.
TEST(Animation, AnAnimatingWidgetAsksForFramesUntilItSettles) {
  WindowFixture w(english());
  gui::theme::apply_style();
  bool value = false;
  const GuiHarness::Ui ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("toggle_host");
    gui::theme::toggle_switch(value);
    ImGui::End();
  };
  w.gui.frame(ui);
  EXPECT_FALSE(gui::theme::take_animation_pending());
  ASSERT_TRUE(w.gui.click("toggle", ui));
  EXPECT_TRUE(value);
  EXPECT_TRUE(gui::theme::take_animation_pending());
  w.gui.mouse_away(ui);
  (void)gui::theme::take_animation_pending();
  w.gui.run_for(0.5, ui);
  (void)gui::theme::take_animation_pending();
  w.gui.frame(ui);
  EXPECT_FALSE(gui::theme::take_animation_pending());
}

TEST(KeyboardFocus, AFieldOfAnotherWindowTakesTheKeyboard) {
  WindowFixture w(english());
  char buffer[32] = "";
  ImGuiID field = 0;
  const GuiHarness::Ui ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("field_host");
    ImGui::InputText("##emoji_field", buffer, sizeof buffer);
    field = ImGui::GetItemID();
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(300, 0));
    ImGui::Begin("other");
    if (field != 0) gui::theme::request_keyboard_focus(field);
    ImGui::End();
  };
  w.gui.frames(3, ui);
  EXPECT_EQ(ImGui::GetActiveID(), field);
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  w.gui.type_text("ok", ui);
  EXPECT_STREQ(buffer, "ok");
}

}  // namespace
}  // namespace kestrom::test
