// The Overlay page's sections through the window on the headless harness: one save per changed
// frame, the reset's keys, the column split, the combo boxes and their fallbacks, the colour
// rule, and the balance panel's edit mode against the overlay's own handle.
#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>

#include "app/overlay/overlay_adapter.h"
#include "app/tray/settings_window_start.h"
#include "gui/tabs/pallisk/overlay_page.h"
#include "gui/tabs/pallisk/tab_overlay.h"
#include "gui/theme/pages.h"
#include "gui/theme/setting_rows.h"
#include "gui/theme/theme.h"
#include "gui_window/support/window_fixture.h"
#include "overlay/headless.h"
#include "overlay/render/pixels.h"
#include "settings/config_fields.h"

namespace kestrom::test {
namespace {

WindowFixture::Options english() {
  WindowFixture::Options o;
  o.config.language = "en";
  o.display_height = 2000.0f;  // the whole page without scrolling
  return o;
}

// Labels are looked up through the program's own texts, so a change of wording does not break the
// tests that click them.
const i18n::Texts& en() { return i18n::texts(i18n::UiLanguage::english); }

// Every stored key given a value other than its default (lists and maps left alone).
settings::AppConfig every_key_changed() {
  // The values only have to differ from the defaults and need not be valid: a colour "#00e5ff"
  // becomes "#00e5ff~". A key left at its default could not show whether the reset touched it.
  settings::AppConfig c = settings::AppConfig::defaults();
  // The visitor is called with each field's name and a reference to it; the branch is chosen by
  // the field's type when the code is compiled.
  settings::detail::for_each_field(
      [](std::string_view, auto& v) {
        using T = std::remove_cvref_t<decltype(v)>;
        // This has to come before the integer branch, because bool counts as an integral type:
        // true + 3 cast back to bool is true again, and the key would stay unchanged.
        if constexpr (std::is_same_v<T, bool>) {
          v = !v;
        } else if constexpr (std::is_same_v<T, std::string>) {
          v += "~";
        } else if constexpr (std::is_floating_point_v<T>) {
          v = v + 3.5f;
        } else if constexpr (std::is_integral_v<T>) {
          // The sum of a small integer type is an int, hence the cast back to the field's own
          // type.
          v = static_cast<T>(v + 3);
        }
      },
      c);
  return c;
}

TEST(OverlayTab, AFrameThatChangesNothingSavesNothingAndAChangedOneSavesOnce) {
  WindowFixture w(english());
  w.frames(3);
  // The revision counts for the whole process, and other tests raise it too. The test therefore
  // compares with the value read here and never with a fixed number.
  const std::uint64_t revision = settings::SettingsRevision::current();
  w.frames(10);
  EXPECT_EQ(settings::SettingsRevision::current(), revision);
  EXPECT_FALSE(w.saved_exists());
  EXPECT_EQ(w.overlay->refreshes, 0);

  // A click is several frames (press, release); only the one that flips the key writes.
  ASSERT_TRUE(w.gui.click(std::string(en().ovl_show_battles), w.ui)) << w.gui.describe_items();
  w.frames(5);
  // Exactly one more: neither the press and release nor the five idle frames afterwards write
  // again.
  EXPECT_EQ(settings::SettingsRevision::current(), revision + 1);
  EXPECT_EQ(w.overlay->refreshes, 1);
  EXPECT_FALSE(w.shared->copy().show_battles_count);
  EXPECT_FALSE(w.saved().show_battles_count);
}

TEST(OverlayTab, TheResetRestoresExactlyThePagesKeys) {
  const settings::AppConfig changed = every_key_changed();
  // The reset works on a copy, so the record from before it stays available for the comparison.
  settings::AppConfig reset = changed;
  gui::reset_overlay_tab_defaults(reset);
  const std::set<std::string_view> page_keys = {
      "display_mode", "overlay_scale", "font_size", "overlay_x_offset", "overlay_y_offset", "ears_x_offset",
      "ears_y_offset", "ears_row_spacing", "tank_color", "nick_color", "self_nick_color", "bg_style", "bg_color",
      "bg_darkness", "overlay_opacity", "text_bold", "show_tank_name", "show_battles_count", "show_avg_damage",
      "show_team_average", "show_clip_indicator", "show_win_chance", "highlight_self", "highlight_target",
      "show_crosshair_card", "show_crosshair_reload", "crosshair_card_scale", "crosshair_card_opacity",
      "crosshair_card_targets", "show_quests_widget", "quests_only_live", "quests_max_rows", "quests_scale",
      "quests_opacity", "show_tank_markers", "tank_markers_targets", "tank_markers_pos", "tank_markers_show_wr",
      "tank_markers_show_dmg", "tank_markers_show_battles", "tank_markers_show_reload", "tank_markers_scale",
      "tank_markers_opacity", "tank_markers_y_offset", "balance_x_frac", "balance_y_frac", "show_enemy_reload_beta",
      "show_ally_sixth_sense", "ally_sixth_sense_timer", "follow_game_ears"};
  // A set drops a name that is listed twice without a word; the count shows that all 50 names are
  // distinct.
  ASSERT_EQ(page_keys.size(), 50u);
  // What the reset changed is exactly the page's keys ...
  const std::vector<std::string_view> touched = settings::changed_fields(changed, reset);
  // Equality works both ways: it fails when a key of the page was not reset and also when the
  // reset touched a key that is not on the page.
  EXPECT_EQ(std::set<std::string_view>(touched.begin(), touched.end()), page_keys);
  // ... each now at its default; what still differs from the defaults is everything else.
  for (const std::string_view key : settings::changed_fields(settings::AppConfig::defaults(), reset))
    EXPECT_FALSE(page_keys.contains(key)) << key;
  // An example from the other side: this key sounds like the page's ears settings but is not among
  // them, so it keeps its changed value.
  EXPECT_NE(reset.ears_only_on_tab, settings::AppConfig::defaults().ears_only_on_tab);
}

// The page's columns in an area of exactly `width` points.
struct ColumnScene {
  explicit ColumnScene(float area) : width(area) {}
  // Draws one frame of the page. The window is 1400 points wide, far more than the areas tested,
  // so the number of columns depends on `width` alone.
  void operator()() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1400, 2400));
    ImGui::Begin("columns", nullptr, ImGuiWindowFlags_NoDecoration);
    gui::OverlayPageEdit edit{copy, en(), nullptr};
    gui::theme::with_width(width, [&] {
      // The page gets three bodies: the left column, the right column, and one that draws both
      // sections after each other for the narrow layout. Which of them run is decided inside by
      // the area's width.
      gui::tab_page_overlay([&] { gui::tab_overlay_body(0, edit); }, [&] { gui::tab_overlay_body(1, edit); },
                            [&] {
                              gui::tab_overlay_body(0, edit);
                              gui::tab_overlay_body(1, edit);
                            });
    });
    ImGui::End();
  }
  float width;
  // A member and not a local of the draw call, so every frame works on the same settings record.
  settings::AppConfig copy = settings::AppConfig::defaults();
};

// Checks the last width with one column and the first with two. The layout is read from where
// known rows were drawn, not from a flag.
TEST(OverlayTab, TwoColumnsFrom660PointsOnAndOneAt659) {
  for (const float width : {660.0f, 659.0f}) {
    SCOPED_TRACE(width);
    GuiHarness gui([] {
      GuiHarness::Options o;
      o.width = 1400.0f;
      o.height = 2400.0f;
      return o;
    }());
    ColumnScene scene(width);
    GuiHarness::Ui ui = [&] { scene(); };
    gui.frames(2, ui);
    // First rows of the left column's first and last sections, and of the right column's first.
    const GuiItem* ears = gui.find("Bold Nicknames Font");
    // The colour fields share one id. The last of them stands in the left column's last section,
    // so in the narrow layout the right column's rows must begin below it.
    const std::vector<const GuiItem*> colours = gui.find_all("color_text");
    const GuiItem* opacity_row = colours.empty() ? nullptr : colours.back();
    const GuiItem* tank_names = gui.find("Show tank names");
    ASSERT_NE(ears, nullptr) << gui.describe_items();
    ASSERT_NE(tank_names, nullptr);
    if (width >= 660.0f) {
      // Side by side: clearly further right, and with nearly the same top.
      EXPECT_GT(tank_names->x0, ears->x0 + 300.0f);
      EXPECT_LT(tank_names->y0, ears->y0 + 60.0f);
    } else {
      EXPECT_LT(std::abs(tank_names->x0 - ears->x0), 20.0f);
      // Below the left column's three sections.
      ASSERT_NE(opacity_row, nullptr);
      EXPECT_GT(tank_names->y0, opacity_row->y1 + 40.0f);
    }
  }
}

TEST(OverlayTab, ClosedComboTextsFallBackEachTheirOwnWay) {
  const i18n::Texts& t = en();
  // One stored text with the label each of the two combo boxes must show for it.
  struct Row {
    std::string_view stored, crosshair, markers;
  };
  for (const Row& r : {Row{"both", t.ovl_targets_both, t.ovl_targets_both},
                       Row{"enemies", t.ovl_targets_enemies, t.ovl_targets_enemies},
                       Row{"allies", t.ovl_targets_allies, t.ovl_targets_allies},
                       Row{"", t.ovl_targets_both, t.ovl_targets_enemies},
                       Row{"Enemies", t.ovl_targets_both, t.ovl_targets_enemies}}) {
    // The two boxes differ only for a text they do not know: the crosshair card then shows "both"
    // and the markers "enemies". The match is exact, so "Enemies" with a capital is unknown as
    // well.
    SCOPED_TRACE(r.stored);
    EXPECT_EQ(gui::crosshair_targets_text(t, r.stored), r.crosshair);
    EXPECT_EQ(gui::markers_targets_text(t, r.stored), r.markers);
  }
  // The last pair is the fallback: an unknown position such as "middle" shows the same text as
  // "bottom".
  for (const auto& [stored, shown] : {std::pair{std::string_view("bottom"), t.ovl_markers_pos_below_icon},
                                      std::pair{std::string_view("hp_left"), t.ovl_markers_pos_left_hp},
                                      std::pair{std::string_view("hp_right"), t.ovl_markers_pos_right_hp},
                                      std::pair{std::string_view("top"), t.ovl_markers_pos_above_marker},
                                      std::pair{std::string_view("middle"), t.ovl_markers_pos_below_icon}}) {
    EXPECT_EQ(gui::markers_pos_text(t, stored), shown) << stored;
  }
  // The width follows the room only between two ends: 188 points give 180, while 100 still give
  // 130 and 400 give no more than 210.
  for (const auto& [room, width] : {std::pair{100.0f, 130.0f}, std::pair{188.0f, 180.0f}, std::pair{400.0f, 210.0f}})
    EXPECT_FLOAT_EQ(gui::tab_overlay_combo_width(room), width) << room;
}

TEST(OverlayTab, PickingACrosshairTargetReplacesAnUnknownValueAndSaves) {
  WindowFixture::Options o = english();
  o.config.show_crosshair_card = true;
  // An empty text is none of the known targets. The box shows its fallback for it, and the pick
  // has to overwrite it with a real key.
  o.config.crosshair_card_targets = "";
  WindowFixture w(o);
  w.frames(2);
  ASSERT_TRUE(w.gui.click("crosshair_targets_combo", w.ui)) << w.gui.describe_items();
  w.frames(2);
  // ImGui does not display what follows "##" but uses it for the item's id. Here that part is the
  // stored key, which stays the same in each language.
  ASSERT_TRUE(w.gui.click(std::string(en().ovl_targets_enemies) + "##enemies", w.ui)) << w.gui.describe_items();
  w.frames(2);
  // The stored word is the key "enemies", not the label that was clicked.
  EXPECT_EQ(w.saved().crosshair_card_targets, "enemies");
}

TEST(OverlayTab, ColourTextsParseAsTheOverlayReadsThem) {
  using gui::ColorBytes;
  struct Row {
    std::string_view text;
    ColorBytes colour;
  };
  // The default of the row (#ffd54f) stands for any text that is no colour: the overlay paints
  // that, so the button shows it too.
  const ColorBytes fallback{0xff, 0xd5, 0x4f};
  // Blanks around the text and any number of "#" signs are ignored, and then exactly six hex
  // digits must remain. Short forms like "#fff" and eight digits with an alpha part count as no
  // colour. The last row holds three letters of two bytes each: six bytes, so a test of the length
  // alone would let it pass.
  for (const Row& r : {Row{"#00e5ff", {0, 229, 255}}, Row{"00e5ff", {0, 229, 255}}, Row{"##00E5FF", {0, 229, 255}},
                       Row{" #00e5ff ", {0, 229, 255}}, Row{"#fff", fallback}, Row{"#08", fallback},
                       Row{"#00e5ff80", fallback}, Row{"#00g5ff", fallback}, Row{"", fallback},
                       Row{"#\xC3\xA9\xC3\xA9\xC3\xA9", fallback}}) {
    EXPECT_EQ(gui::tab_overlay_color_value(r.text, "#ffd54f"), r.colour) << r.text;
    // The overlay reads the same text to the same colour.
    const overlay::OverlayColor painted = overlay::parse_hex_color(r.text, "#ffd54f");
    // The overlay's packed colour is taken apart into its three channels, so both parsers are held
    // to the same expected bytes.
    EXPECT_EQ((ColorBytes{overlay::color_r(painted), overlay::color_g(painted), overlay::color_b(painted)}), r.colour)
        << r.text;
  }
  // The way back gives lower case and two digits per channel: 0x0C becomes "0c", so the text
  // always has the six digits the parser asks for.
  EXPECT_EQ(gui::tab_overlay_color_text({0xAB, 0x0C, 0xFF}), "#ab0cff");
}

TEST(OverlayTab, TypingInAColourFieldStoresTheTextAsTyped) {
  WindowFixture w(english());
  w.frames(2);
  const std::vector<const GuiItem*> fields = w.gui.find_all("color_text");
  ASSERT_EQ(fields.size(), 3u) << w.gui.describe_items();
  // The three fields share a label, so the click names one by its ImGui id, written as "0x" and
  // upper-case hex digits. The first field is the tank colour.
  ASSERT_TRUE(w.gui.click("0x" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", fields[0]->id);
    return std::string(buf);
  }(), w.ui));
  // Moves the caret to the end, so the letter is added to the stored text and does not land inside
  // it.
  w.gui.key(ImGuiKey_End, w.ui);
  w.gui.type_text("Z", w.ui);
  w.frames(2);
  // Not a colour, stored all the same.
  EXPECT_EQ(w.saved().tank_color, "#00e5ffZ");
}

// Both fractions must lie from 0 to 1, ends included, to be shown as percentages. One of them
// outside is enough for the centred text, as with 0.5 and 1.5; the default position uses -1.
TEST(OverlayTab, BalanceReadoutInsideTheScreenOrCentred) {
  const i18n::Texts& t = en();
  EXPECT_EQ(gui::balance_readout(t, 0.5f, 0.12f), "X: 50% \u00B7 Y: 12%");
  EXPECT_EQ(gui::balance_readout(t, 1.0f, 0.0f), "X: 100% \u00B7 Y: 0%");
  EXPECT_EQ(gui::balance_readout(t, -1.0f, 0.5f), t.ovl_balance_centered_default);
  EXPECT_EQ(gui::balance_readout(t, 0.5f, 1.5f), t.ovl_balance_centered_default);
}

// The window over the overlay's own handle (drawn without windows).
struct OverlayTabWithOverlay {
  // The window and the headless overlay share one settings record, and the window's port wraps the
  // overlay's own handle. A click on the page thus reaches the real signals instead of the
  // fixture's recorder.
  OverlayTabWithOverlay()
      : shared(settings::make_shared_settings([] {
          settings::AppConfig c = settings::AppConfig::defaults();
          c.language = "en";
          return c;
        }())),
        view(shared, overlay::HeadlessGame{4242}, nullptr),
        window([&] {
          WindowFixture::Options o = english();
          o.shared = shared;
          o.overlay_port = app::make_window_overlay_port(std::make_shared<app::OverlayHandleAdapter>(view.handle()));
          return o;
        }()) {}
  // Reads the overlay's own signal. The tests pump the view first, so that it has taken in what
  // the page asked for.
  bool shown() const { return view.handle().signals()->any_window_shown.load() != 0; }
  // The order of the members is the order of construction: the view needs the settings, and the
  // window needs both. The window is destroyed first, while the handle's overlay still exists.
  settings::SharedSettings shared;
  overlay::HeadlessOverlay view;
  WindowFixture window;
};

TEST(OverlayTab, TheEditButtonShowsTheBalancePanelAndLockHidesIt) {
  OverlayTabWithOverlay t;
  WindowFixture& w = t.window;
  w.frames(2);
  t.view.pump();
  EXPECT_FALSE(t.shown());
  // The bar has to be off at the start, or the test could not see that edit mode switches it on.
  ASSERT_FALSE(w.shared->copy().show_win_chance);

  const std::uint64_t revision = settings::SettingsRevision::current();
  ASSERT_TRUE(w.gui.click("balance_edit", w.ui)) << w.gui.describe_items();
  w.frames(2);
  t.view.pump();
  // Edit mode switches the bar on and saves that in the same frame; the overlay shows the panel.
  EXPECT_EQ(settings::SettingsRevision::current(), revision + 1);
  EXPECT_TRUE(w.saved().show_win_chance);
  EXPECT_NE(t.view.handle().signals()->want_balance_preview.load(), 0);
  EXPECT_NE(t.view.handle().signals()->game_visible.load(), 0);
  // The requests are checked in the signals first; whether a window is shown and the panel drawn
  // is checked after this further pump.
  t.view.pump();
  EXPECT_TRUE(t.shown());
  EXPECT_FALSE(t.view.drawn().balance.empty());
  EXPECT_NE(w.gui.find(std::string(en().ovl_balance_centered_default)), nullptr) << w.gui.describe_items();

  // A position the overlay holds shows in the readout from the next frame on.
  overlay::OverlayHandle handle = t.view.handle();
  // The position is set on the overlay's side, not in the settings, as when the user drags the
  // panel. The page has to ask the overlay for it to show 50% and 12%.
  handle.set_balance_position(0.5f, 0.12f);
  w.frames(2);
  EXPECT_NE(w.gui.find("X: 50% \u00B7 Y: 12%"), nullptr) << w.gui.describe_items();

  // Center: back to the default place at once, edit mode stays.
  ASSERT_TRUE(w.gui.click(std::string(en().ovl_balance_center), w.ui));
  w.frames(2);
  // Centring has to reach two places: the live signal the overlay draws from, checked here, and
  // the saved settings, checked next.
  EXPECT_EQ(settings::AppConfig::defaults().balance_x_frac,
            overlay::OverlaySignals::load_f32(t.view.handle().signals()->balance_x));
  EXPECT_EQ(w.saved().balance_x_frac, -1.0f);
  EXPECT_NE(w.gui.find(std::string(en().ovl_balance_centered_default)), nullptr);

  // Lock: nothing else wants the overlay, so it hides; no save for the mode itself.
  const std::uint64_t before_lock = settings::SettingsRevision::current();
  ASSERT_TRUE(w.gui.click(std::string(en().ovl_balance_lock), w.ui));
  w.frames(2);
  t.view.pump();
  EXPECT_EQ(t.view.handle().signals()->want_balance_preview.load(), 0);
  EXPECT_FALSE(t.shown());
  EXPECT_EQ(settings::SettingsRevision::current(), before_lock);
  // The lock button is there only during edit mode, so its absence shows that the page has left
  // the mode as well.
  EXPECT_EQ(w.gui.find(std::string(en().ovl_balance_lock)), nullptr);
}

// Uses the fixture's recording overlay, which notes each change of the edit mode.
TEST(OverlayTab, TheResetEndsTheEditMode) {
  WindowFixture w(english());
  w.frames(2);
  ASSERT_TRUE(w.gui.click("balance_edit", w.ui));
  w.frames(2);
  ASSERT_TRUE(w.overlay->edit_active);
  EXPECT_TRUE(w.saved().show_win_chance);
  ASSERT_TRUE(w.gui.click(std::string(en().ovl_reset_tab_defaults), w.ui));
  w.frames(2);
  EXPECT_FALSE(w.overlay->edit_active);
  // Switched on once and off once; a page that repeated the call on every frame would leave more
  // entries.
  EXPECT_EQ(w.overlay->edit_swaps, (std::vector<bool>{true, false}));
  // Edit mode had switched the bar on and saved that, and the reset takes it back to its default,
  // off.
  EXPECT_FALSE(w.saved().show_win_chance);
}

TEST(OverlayTab, ASwitchedOffPanelHidesAtOnceAndKeepsItsValues) {
  WindowFixture::Options o = english();
  o.config.show_crosshair_card = true;
  // Values chosen for this test, so that it can tell kept settings from ones that fell back when
  // the panel was switched off.
  o.config.crosshair_card_scale = 150;
  o.config.crosshair_card_targets = "allies";
  WindowFixture w(o);
  w.frames(2);
  ASSERT_NE(w.gui.find("crosshair_targets_combo"), nullptr);
  // The row's label without its bracketed part.
  ASSERT_TRUE(w.gui.click(gui::theme::split_label_hint(en().ovl_show_crosshair_card).label, w.ui));
  w.frames(1);
  // The rows that belong to the card are gone on the very next frame.
  EXPECT_EQ(w.gui.find("crosshair_targets_combo"), nullptr);
  const settings::AppConfig saved = w.saved();
  EXPECT_FALSE(saved.show_crosshair_card);
  // Only the switch itself was changed. The scale and the targets stay in the file, ready for when
  // the card is switched on again.
  EXPECT_EQ(saved.crosshair_card_scale, 150u);
  EXPECT_EQ(saved.crosshair_card_targets, "allies");
}

// A click on the text of a row counts as a click on its switch. This row also carries the edit
// button, so the test makes sure that the click reached only the switch.
TEST(OverlayTab, TheBalanceRowsLabelFlipsTheBarLikeItsSwitch) {
  WindowFixture w(english());
  w.frames(2);
  ASSERT_TRUE(w.gui.click(std::string(en().ovl_show_balance_bar), w.ui)) << w.gui.describe_items();
  w.frames(1);
  EXPECT_TRUE(w.saved().show_win_chance);
  EXPECT_FALSE(w.overlay->edit_active);  // the label is not the edit button
}

// Tests both sides of the limit, 390 and 389 points. The section is drawn alone, without the rest
// of the window, so that its exact width can be set.
TEST(OverlayTab, TheDisplayModeLabelSharesTheRowFrom390PointsOn) {
  for (const float content : {390.0f, 389.0f}) {
    SCOPED_TRACE(content);
    GuiHarness gui;
    settings::AppConfig copy = settings::AppConfig::defaults();
    GuiHarness::Ui ui = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 680));
      ImGui::Begin("mode", nullptr, ImGuiWindowFlags_NoDecoration);
      gui::OverlayPageEdit edit{copy, en(), nullptr};
      const float top = ImGui::GetCursorScreenPos().y;
      // The window is 900 points wide in both cases; only this call narrows the area the section
      // lays itself out in.
      gui::theme::with_width(content, [&] { gui::tab_overlay_display_mode_section(edit); });
      ImGui::GetStateStorage()->SetFloat(1, top);
      ImGui::End();
    };
    gui.frames(2, ui);
    const GuiItem* ears = gui.find("Ears");
    ASSERT_NE(ears, nullptr) << gui.describe_items();
    // One line: the row starts at the top, right-aligned; else below the label, at the left.
    if (content >= 390.0f) {
      // The row counts as being on the label's line when its top is within the first 20 points;
      // drawn below the label, it starts further down.
      EXPECT_LT(ears->y0, 20.0f);
      EXPECT_GT(ears->x0, 150.0f);
    } else {
      EXPECT_GT(ears->y0, 20.0f);
      EXPECT_LT(ears->x0, 30.0f);
    }
  }
}

}  // namespace
}  // namespace kestrom::test
