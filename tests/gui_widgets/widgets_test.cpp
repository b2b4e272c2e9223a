// The styled widgets, rows, pages and the theme, driven through the headless harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui/theme/icons.h"
#include "gui/theme/pages.h"
#include "gui/theme/setting_rows.h"
#include "gui/theme/whats_new.h"
#include "gui/theme/widgets.h"
#include "widget_scene.h"

namespace kestrom::gui {
namespace {

using namespace theme;

// gtest builds a new object of this class for every TEST_F, so frames, pointer position and drawn
// output held by the harness base do not carry over from one test to the next.
class Widgets : public ::testing::Test, public ThemedHarness {};

// Checks the theme at two levels: the program's own Style, then the ImGuiStyle derived from it.
// The last part applies the theme a second time and expects both to stay as they were.
TEST_F(Widgets, ThemeStyleIsInstalledAndIdempotent) {
  const Style& s = current_style();
  EXPECT_EQ(s.visuals.hovered.bg_stroke, (Stroke{1.2f, rgb(179, 98, 67)}));
  EXPECT_EQ(s.visuals.active.bg_fill, rgb(152, 79, 53));
  EXPECT_EQ(s.visuals.active.bg_stroke, (Stroke{1.5f, rgb(230, 168, 145)}));
  EXPECT_EQ(s.visuals.inactive.weak_bg_fill, rgb(26, 31, 42));
  EXPECT_EQ(s.visuals.hovered.weak_bg_fill, rgb(64, 64, 64));  // the dark base's, untouched
  EXPECT_EQ(s.visuals.extreme_bg, rgb(7, 9, 13));
  EXPECT_EQ(s.visuals.selection_fill, rgb(179, 98, 67));
  EXPECT_TRUE(s.visuals.slider_trailing_fill);
  EXPECT_EQ(s.spacing.item_spacing.x, 10);
  EXPECT_EQ(s.spacing.button_padding.y, 7.5f);
  EXPECT_EQ(s.spacing.combo_width, 210);
  EXPECT_EQ(s.spacing.interact_size.y, 20);
  EXPECT_FLOAT_EQ(s.tooltip_delay, 0.05f);
  EXPECT_FALSE(s.labels_selectable);
  EXPECT_EQ(s.text_styles.at("Heading"), (TextStyle{18.5f, FontFamily::proportional}));
  EXPECT_EQ(s.text_styles.at("Monospace"), (TextStyle{12.5f, FontFamily::monospace}));

  // The same colours have to arrive in ImGui's table: the active fill (152, 79, 53) as
  // ButtonActive, extreme_bg (7, 9, 13) as FrameBg and the selection fill (179, 98, 67) as
  // TextSelectedBg.
  const ImGuiStyle& st = ImGui::GetStyle();
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_ButtonActive]), IM_COL32(152, 79, 53, 255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_FrameBg]), IM_COL32(7, 9, 13, 255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_TextSelectedBg]), IM_COL32(179, 98, 67, 255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_WindowBg]), IM_COL32(7, 8, 11, 255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_PopupBg]), IM_COL32(20, 24, 32, 255));
  EXPECT_FLOAT_EQ(st.DisabledAlpha, 0.5f);

  // Another text style survives a second application, which changes nothing else.
  set_text_style("Caption", {10.0f, FontFamily::semibold});
  // A copy by value, unlike the reference s above. A reference could follow the second apply_style
  // and would then be compared with itself.
  const Style before = current_style();
  ImGuiStyle toolkit_before = ImGui::GetStyle();
  apply_style(gui.context());
  EXPECT_EQ(current_style(), before);
  // ImGuiStyle has no equality operator, so its bytes are compared. A field rewritten with the
  // same value passes, while one that is scaled or added to on every application would differ
  // here.
  EXPECT_EQ(std::memcmp(&toolkit_before, &ImGui::GetStyle(), sizeof(ImGuiStyle)), 0);
  EXPECT_EQ(current_style().text_styles.at("Caption"), (TextStyle{10.0f, FontFamily::semibold}));
}

TEST_F(Widgets, DisabledButtonIsInertAndDimmed) {
  int clicks_enabled = 0, clicks_disabled = 0;
  // The scene's lambda runs again on every frame, so the counters live outside it and add up the
  // frames in which a button reports a click.
  const auto ui = scene([&] {
    if (show(styled_button("Add clan", ButtonKind::confirm, 0, 30, 13, true)).clicked) ++clicks_enabled;
    if (show(styled_button("Remove", ButtonKind::confirm, 120, 30, 13, false)).clicked) ++clicks_disabled;
  });
  gui.frame(ui);
  const test::GuiItem* disabled = gui.find("Remove");
  ASSERT_NE(disabled, nullptr) << gui.describe_items();
  EXPECT_FLOAT_EQ(disabled->width(), 120);
  EXPECT_FLOAT_EQ(disabled->height(), 30);
  // Disabled colours at half opacity.
  EXPECT_TRUE(drew(IM_COL32(20, 27, 38, 128)));
  EXPECT_TRUE(drew(IM_COL32(44, 56, 76, 128)));
  EXPECT_TRUE(drew(IM_COL32(108, 122, 144, 128)));
  // The enabled button drawn in the same frame keeps alpha 255. The halving (0.5 * 255 = 127.5,
  // stored as 128) therefore applies to the disabled button alone and not to the whole window.
  EXPECT_TRUE(drew(IM_COL32(42, 86, 65, 255)));
  // The result of click cannot mean that the button reacted: it is true here while the counter
  // stays at 0. It guards against the test passing because nothing was pressed.
  ASSERT_TRUE(gui.click("Remove", ui));
  EXPECT_EQ(clicks_disabled, 0);
  ASSERT_TRUE(gui.click("Add clan", ui));
  EXPECT_EQ(clicks_enabled, 1);
}

TEST_F(Widgets, SegmentedRow) {
  std::string current = "en";
  // A click is played over several frames, and row keeps just the last frame's response. Recording
  // the flag of every frame lets the test require that a change is reported in exactly one of
  // them.
  std::vector<bool> changes;
  const std::vector<SegmentedItem> items = {{"uk", "UA", ""}, {"en", "EN", "English"}, {"ru", "RU", ""}};
  Response row;
  const auto ui = scene([&] {
    row = segmented_row(current, items);
    changes.push_back(row.changed);
  });
  gui.frame(ui);
  for (const char* label : {"UA", "EN", "RU"}) {
    const test::GuiItem* item = gui.find(label);
    ASSERT_NE(item, nullptr) << gui.describe_items();
    EXPECT_FLOAT_EQ(item->width(), 52) << label;
    EXPECT_FLOAT_EQ(item->height(), 24) << label;
  }
  EXPECT_FLOAT_EQ(gui.find("EN")->x0 - gui.find("UA")->x1, 3);
  // Three segments of 52 and two gaps of 3 make 162, and the surrounding frame adds 6 in each
  // direction, so the row measures 168 by 30.
  EXPECT_FLOAT_EQ(row.max.x - row.min.x, 162 + 6);
  EXPECT_FLOAT_EQ(row.max.y - row.min.y, 24 + 6);

  // The selected segment does nothing when clicked again.
  changes.clear();
  ASSERT_TRUE(gui.click("EN", ui));
  EXPECT_EQ(current, "en");
  EXPECT_EQ(std::count(changes.begin(), changes.end(), true), 0);

  changes.clear();
  ASSERT_TRUE(gui.click("RU", ui));
  EXPECT_EQ(current, "ru");
  // Exactly one true flag: the change is an event of a single frame, not a state that stays set
  // while the new segment is selected.
  EXPECT_EQ(std::count(changes.begin(), changes.end(), true), 1);

  // A value that matches no item selects nothing; a click on any item selects it.
  current = "de";
  changes.clear();
  ASSERT_TRUE(gui.click("UA", ui));
  EXPECT_EQ(current, "uk");
  EXPECT_EQ(std::count(changes.begin(), changes.end(), true), 1);

  // A segment's tooltip shows once the pointer has rested for the tooltip delay.
  ASSERT_TRUE(gui.hover("EN", ui));
  // 0.1 s is beyond the theme's tooltip delay of 0.05 s. "EN" is the one item of the three with a
  // tooltip text.
  gui.run_for(0.1, ui);
  EXPECT_TRUE(tooltip_shown());
}

TEST_F(Widgets, ToggleRowLabelClickFlipsAndKnobAnimates) {
  bool value = false;
  int changed = 0;
  const auto ui = scene([&] {
    with_width(400, [&] {
      if (toggle_row("Show clan tags (only in battle):", std::string_view("BETA"), std::nullopt, value).changed) ++changed;
    });
  });
  gui.frame(ui);
  // The remark is gone from the label and the colon kept.
  const test::GuiItem* label = gui.find("Show clan tags:");
  ASSERT_NE(label, nullptr) << gui.describe_items();
  // The 46 are the switch's 38 and a gap of 8. The switch ends at x0 + 400, so it starts at x0 +
  // 362, while the label ends at x0 + 354.
  EXPECT_FLOAT_EQ(label->width(), 354);  // 400 - 46
  const test::GuiItem* sw = gui.find("toggle");
  ASSERT_NE(sw, nullptr);
  EXPECT_FLOAT_EQ(sw->width(), 38);
  EXPECT_FLOAT_EQ(sw->height(), 20);
  EXPECT_FLOAT_EQ(sw->x1, label->x0 + 400);
  EXPECT_TRUE(drew(IM_COL32(6, 7, 10, 255)));  // track at rest, off

  ASSERT_TRUE(gui.click("Show clan tags:", ui));
  EXPECT_TRUE(value);
  EXPECT_EQ(changed, 1);
  // Mid-way the track is neither off nor on; after the animation time it is on.
  EXPECT_FALSE(drew(IM_COL32(152, 79, 53, 255)));
  gui.run_for(0.25, ui);
  EXPECT_TRUE(drew(IM_COL32(152, 79, 53, 255)));
  EXPECT_TRUE(drew(IM_COL32(209, 124, 92, 255)));  // border when on

  // The label and the switch are separate items that act on the same value, so this second click,
  // made on the switch, turns it off again and is counted as well.
  ASSERT_TRUE(gui.click("toggle", ui));
  EXPECT_FALSE(value);
  EXPECT_EQ(changed, 2);

  // Hovering the row shows the remark.
  gui.mouse_away(ui);
  ASSERT_TRUE(gui.hover("Show clan tags:", ui));
  EXPECT_FALSE(tooltip_shown());
  // 0.06 s is just past the delay of 0.05 s. The tooltip was still hidden straight after the
  // pointer moved in, so the two checks enclose the delay from both sides. Moving the pointer away
  // beforehand keeps rest time from the earlier clicks out of it.
  gui.run_for(0.06, ui);
  EXPECT_TRUE(tooltip_shown());
}

TEST_F(Widgets, SliderRowValueBoxAndSliderKeepTheRange) {
  std::uint8_t opacity = 50;
  bool changed = false;
  const auto ui = scene([&] {
    with_width(500, [&] {
      if (slider_row_u8("Opacity (%)", opacity, {20, 100}, "%")) changed = true;
    });
  });
  gui.frame(ui);
  const test::GuiItem* box = gui.find("value_box");
  const test::GuiItem* slider = gui.find("slider");
  ASSERT_NE(box, nullptr) << gui.describe_items();
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(box->width(), 60);
  EXPECT_FLOAT_EQ(box->height(), 22);
  EXPECT_FLOAT_EQ(slider->width(), 145);
  EXPECT_FLOAT_EQ(box->x0 - slider->x1, 8);
  EXPECT_NEAR(box->centre().y, slider->centre().y, 1.0);

  // One entry typed into the value box and the number that must be stored once Enter has committed
  // it.
  struct Typed {
    const char* text;
    std::uint8_t stored;
  };
  // The typed number is limited and rounded before it is narrowed to eight bits. Converted first,
  // -5 would wrap to 251 and end at the upper bound 100 instead of 20. 42.7 gives 43, so the
  // fraction is rounded and not cut off, and 64 passes through unchanged.
  for (const Typed& t : std::vector<Typed>{{"-5", 20}, {"150", 100}, {"42.7", 43}, {"64", 64}}) {
    changed = false;
    gui.run_for(0.5, ui);  // so the next clicks do not pair with the last ones
    ASSERT_TRUE(gui.double_click("value_box", ui));  // selects the whole text
    gui.type_text(t.text, ui);
    gui.key(ImGuiKey_Enter, ui);
    gui.frames(2, ui);
    EXPECT_EQ(opacity, t.stored) << t.text;
  }

  changed = false;
  // 400 points is far more than the slider's width of 145, so the drag ends beyond the edge
  // wherever it started, and the value must stop at the bound. The opposite drag below does the
  // same for 100.
  ASSERT_TRUE(gui.drag("slider", ImVec2(-400, 0), ui));
  EXPECT_EQ(opacity, 20);
  EXPECT_TRUE(changed);
  ASSERT_TRUE(gui.drag("slider", ImVec2(400, 0), ui));
  EXPECT_EQ(opacity, 100);
}

TEST_F(Widgets, SliderRowSnapsFloatsToTheStep) {
  float size = 12.0f;
  const auto ui = scene([&] { with_width(500, [&] { slider_row_f32("Size (px):", size, 0, 40, " px", 0.5); }); });
  gui.frame(ui);
  struct Typed {
    const char* text;
    float stored;
  };
  // The value goes to the nearest multiple of 0.5, with halves going up: 3.3 is 6.6 steps and
  // becomes 7 (3.5), 3.2 is 6.4 steps and becomes 6 (3.0), 3.25 is 6.5 steps and becomes 7 (3.5).
  // 99 is held at the maximum of 40. Multiples of 0.5 are exact in binary, so plain equality is
  // enough.
  for (const Typed& t : std::vector<Typed>{{"3.3", 3.5f}, {"3.2", 3.0f}, {"3.25", 3.5f}, {"99", 40.0f}}) {
    gui.run_for(0.5, ui);
    ASSERT_TRUE(gui.double_click("value_box", ui));
    gui.type_text(t.text, ui);
    gui.key(ImGuiKey_Enter, ui);
    gui.frames(2, ui);
    EXPECT_EQ(size, t.stored) << t.text;
  }
}

TEST_F(Widgets, SliderRowGoesToTwoLinesInNarrowColumns) {
  std::uint32_t volume = 10;
  // Captured by reference, so assigning a new width later changes the layout from the next frame
  // on without building another scene.
  float column = 319;
  const auto ui = scene([&] { with_width(column, [&] { slider_row_u32("Volume", volume, 0, 100, "%", 1); }); });
  gui.frame(ui);
  const test::GuiItem* box = gui.find("value_box");
  const test::GuiItem* slider = gui.find("slider");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->width(), 313);
  EXPECT_GE(slider->y0, box->y1 + 3 - 0.01f);
  // The box ends at the right edge of the column and the slider, on the line below, starts at the
  // left edge, so together they span all 319 points. The slider itself takes 319 - 6 = 313.
  EXPECT_FLOAT_EQ(box->x1 - slider->x0, 319);

  column = 90;  // narrower than 106: the lower bounds hold
  gui.frame(ui);
  // 90 - 6 would leave 84, which is raised to the minimum of 100, so the slider is wider than its
  // column. It is looked up again because the earlier pointer belongs to a previous frame.
  EXPECT_FLOAT_EQ(gui.find("slider")->width(), 100);
}

TEST_F(Widgets, TabPageColumnsAndCardWidths) {
  float area = 660;
  std::vector<float> widths;
  bool two = false;
  const auto ui = scene([&] {
    // The page is laid out anew on every frame. Without this the list would grow, and its size
    // could not tell two columns (two entries) from one (one entry).
    widths.clear();
    with_width(area, [&] {
      two = tab_page(
          two_column_min_width,
          [&] {
            widths.push_back(ImGui::GetContentRegionAvail().x);
            interact("left", ImVec2(10, 10), "left");
          },
          [&] {
            widths.push_back(ImGui::GetContentRegionAvail().x);
            interact("right", ImVec2(10, 10), "right");
          },
          [&] { widths.push_back(ImGui::GetContentRegionAvail().x); });
    });
  });
  gui.frame(ui);
  EXPECT_TRUE(two);
  ASSERT_EQ(widths.size(), 2u);
  // Two columns share what the gap of 14 leaves: (660 - 14) / 2 = 323. 660 is the smallest area
  // that gets two columns; at 659 the third callback runs alone and receives the full width.
  EXPECT_FLOAT_EQ(widths[0], 323);
  EXPECT_FLOAT_EQ(widths[1], 323);
  EXPECT_FLOAT_EQ(gui.find("right")->x0 - gui.find("left")->x0, 323 + 14);
  area = 659;
  gui.frame(ui);
  EXPECT_FALSE(two);
  ASSERT_EQ(widths.size(), 1u);
  EXPECT_FLOAT_EQ(widths[0], 659);

  // Cards: 28 taken for the margins, never under 180 of content.
  struct Case {
    float column, content, outer;
  };
  // A column of 400 leaves 400 - 28 = 372 for the content. A column of 150 would leave 122, which
  // is raised to 180, so the card becomes 180 + 28 = 208 wide and reaches beyond its column.
  for (const Case& c : std::vector<Case>{{150, 180, 208}, {400, 372, 400}}) {
    float content = 0;
    Rect outer;
    const auto card_ui = scene([&] {
      with_width(c.column, [&] {
        outer = titled_card("Enemy clans", rgb(179, 98, 67), [&] {
          content = ImGui::GetContentRegionAvail().x;
          ImGui::Dummy(ImVec2(10, 80));
        });
      });
    });
    gui.frame(card_ui);
    EXPECT_FLOAT_EQ(content, c.content) << c.column;
    EXPECT_FLOAT_EQ(outer.width(), c.outer) << c.column;
    EXPECT_FLOAT_EQ(outer.height(), 80 + 24 + 34);  // margins, header row, gaps and divider
  }
}

TEST_F(Widgets, DividerTakesTwoPointsOfAtLeastTwenty) {
  ImVec2 before, after, min, max;
  const auto ui = scene([&] {
    before = ImGui::GetCursorScreenPos();
    divider(8);
    // ImGui reports the rectangle of the last item submitted, so these two reads have to follow
    // the divider before anything else is added.
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
    after = ImGui::GetCursorScreenPos();
  });
  gui.frame(ui);
  // The requested width of 8 is below the minimum and is raised to 20.
  EXPECT_FLOAT_EQ(max.x - min.x, 20);
  EXPECT_FLOAT_EQ(max.y - min.y, 2);
  // The cursor moves on by the two points of the line and the usual item spacing, so the divider
  // brings no extra vertical gap of its own.
  EXPECT_FLOAT_EQ(after.y - before.y, 2 + current_style().spacing.item_spacing.y);
  EXPECT_TRUE(drew(IM_COL32(0, 0, 0, 195)));
  EXPECT_TRUE(drew(IM_COL32(255, 255, 255, 16)));  // white at alpha 16, blended straight
}

TEST_F(Widgets, TransparentIconDrawsNothing) {
  // Starts at -1 so that a scene which never ran fails the check, as 0 is the expected result.
  int vertices = -1;
  const auto ui = scene([&] {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The window may already have put its background and frame into the same draw list, so the
    // icons are measured by how much the vertex buffer grows.
    const int start = painter->VtxBuffer.Size;
    for (int item = 0; item < 5; ++item) paint_nav_icon(painter, item, 50, 50, 6.2f, premul(0, 0, 0, 0));
    vertices = painter->VtxBuffer.Size - start;
  });
  gui.frame(ui);
  EXPECT_EQ(vertices, 0);
}

}  // namespace
}  // namespace kestrom::gui

namespace kestrom::gui {
namespace {

class Tooltips : public ::testing::Test, public ThemedHarness {};

// Draws the card and looks its rows up by their text, taken from the same functions that supply
// the wording for a language index. Rows must stay within 360 points and follow one another
// downwards.
TEST_F(Tooltips, WhatsNewCardRowsStayInsideTheCard) {
  int language = 1;
  const auto ui = scene([&] { show_whats_new(language); });
  gui.frame(ui);
  const std::vector<std::string> items = whats_new_items(whats_new_items_text(1));
  ASSERT_EQ(items.size(), 6u);
  float last_y = -1;
  // The first item fits on one line, so its height serves as the measure for the wrapped one
  // below, independent of the font's actual line height.
  const float single_line = gui.find(items[0])->height();
  for (const std::string& text : items) {
    const test::GuiItem* row = gui.find(text);
    ASSERT_NE(row, nullptr) << text << "\n" << gui.describe_items();
    EXPECT_LE(row->width(), 360.0f) << text;
    // Each row has to start below the one before it, which proves both the order and that no two
    // rows begin at the same height. The starting value of -1 lets the first row lie at 0.
    EXPECT_GT(row->y0, last_y);
    last_y = row->y0;
  }
  // The long second item wraps onto a second line.
  EXPECT_GT(gui.find(items[1])->height(), single_line);

  language = 9;  // out of range: Russian
  gui.frame(ui);
  for (const std::string& text : whats_new_items(whats_new_items_text(2))) EXPECT_NE(gui.find(text), nullptr) << text;
}

TEST_F(Tooltips, LogoPreviewIsTwoHundredPointsSquare) {
  // No texture stands behind this number. It is a tag by which the logo's draw commands are
  // recognised below, since nothing is sent to a graphics device here.
  const ImTextureID logo = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(0x4242));
  const auto ui = scene([&] { show_logo_preview(logo); });
  gui.frame(ui);
  // The bounds start inside out, so the first vertex sets all four. If no command used the logo,
  // hi.x - lo.x would stay hugely negative and the size check would fail.
  ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
  const ImDrawData* data = gui.draw_data();
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != logo) continue;
      for (unsigned int e = 0; e < cmd.ElemCount; ++e) {
        // Both offsets are needed: IdxOffset is where the command's run starts in the shared index
        // buffer, and VtxOffset is added to every index read from it. Leaving out either could
        // pick up vertices of another command.
        const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + e] + cmd.VtxOffset].pos;
        lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
      }
    }
  }
  EXPECT_FLOAT_EQ(hi.x - lo.x, 200);
  EXPECT_FLOAT_EQ(hi.y - lo.y, 200);
  EXPECT_TRUE(drew(IM_COL32(12, 15, 22, 255)));  // the frame's fill
}

}  // namespace
}  // namespace kestrom::gui
