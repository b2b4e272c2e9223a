// The headless harness drives real toolkit widgets: the input it synthesises must reach the
// widget it names and no other.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gui/toolkit/item_hooks.h"
#include "gui/support/gui_harness.h"

namespace kestrom::test {
namespace {

// A window of ordinary ImGui widgets that records what reached it. Tests create their own Panel
// and pass a lambda calling ui() to the harness, which runs it once per frame, so the fields hold
// state across frames while the widgets are submitted anew.
struct Panel {
  // Keyed by the full label, including the part after "##"; the second "Apply" counts under
  // "second/Apply" to stay apart from the first.
  std::map<std::string, int> clicks;
  bool check = false;
  float slider = 0.0f;
  bool tooltip_shown = false;
  bool disabled_clicked = false;

  void ui() {
    // Cleared on every frame, so the flag describes the latest frame only; otherwise it would stay
    // true after the mouse had left.
    tooltip_shown = false;
    // Position and size apply to the next Begin and so must come before it. NoMove keeps a drag
    // from shifting the window under the mouse.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    for (const char* label : {"Save##save_button", "Cancel##cancel_button", "Apply"}) {
      // ImGui shows only the text before "##" but builds the id from the whole label. Button
      // returns true on the frame the click completes, so one click adds one.
      if (ImGui::Button(label)) ++clicks[label];
      ImGui::SameLine();
    }
    ImGui::NewLine();
    // Two buttons labelled "Apply" would otherwise share one id in this window; the pushed id
    // makes the second distinct.
    ImGui::PushID("second");
    if (ImGui::Button("Apply")) ++clicks["second/Apply"];
    ImGui::PopID();
    ImGui::Checkbox("Enable thing", &check);
    // The slider is 200 wide, so the 400 that a test drags from its centre ends well beyond its
    // right edge.
    ImGui::SetNextItemWidth(200);
    ImGui::SliderFloat("Level", &slider, 0.0f, 100.0f);
    ImGui::Button("Hint me");
    // IsItemHovered refers to the item submitted last, so no other widget may come between it and
    // the "Hint me" button.
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("a hint");
      tooltip_shown = true;
    }
    ImGui::BeginDisabled();
    if (ImGui::Button("Locked")) disabled_clicked = true;
    ImGui::EndDisabled();
    ImGui::Text("Українська: ґ є і ї ✓ ✗");
    ImGui::End();
  }
};

TEST(GuiHarness, ClicksReachTheNamedWidgetOnly) {
  struct Case {
    std::string target;   // how the test names the widget
    std::string counted;  // which click counter must move
  };
  const std::vector<Case> cases = {
      {"Save", "Save##save_button"},            // shown label
      {"save_button", "Save##save_button"},     // id part
      {"Cancel##cancel_button", "Cancel##cancel_button"},  // full label
      {"Apply", "Apply"},                       // first of two equal labels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A new harness and panel for each case, so counters start empty and no mouse state carries
    // over.
    GuiHarness gui;
    Panel p;
    auto ui = [&] { p.ui(); };
    // One frame has to run first, so that the widgets have been laid out before one is looked up
    // by name.
    gui.frame(ui);
    ASSERT_TRUE(gui.click(c.target, ui)) << gui.describe_items();
    // The whole map is compared: a click that also reached another button would add a second key
    // and fail.
    std::map<std::string, int> want = {{c.counted, 1}};
    EXPECT_EQ(p.clicks, want);
  }
}

TEST(GuiHarness, FindsItemsByIdAndWindow) {
  GuiHarness gui;
  Panel p;
  auto ui = [&] { p.ui(); };
  gui.frame(ui);
  const auto all = gui.find_all("Apply");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0]->id, all[1]->id);
  EXPECT_EQ(all[1]->window, "panel");
  // The second "Apply" by its numeric id.
  char hex[16];
  // "0x" and eight digits with the closing zero take 11 of the 16 characters. An id names exactly
  // one of the two equal labels, where the label alone means the first.
  std::snprintf(hex, sizeof hex, "0x%08X", all[1]->id);
  ASSERT_TRUE(gui.click(hex, ui));
  EXPECT_EQ(p.clicks["second/Apply"], 1);
  // operator[] creates a missing entry with the value 0, so a button never clicked compares equal
  // to 0.
  EXPECT_EQ(p.clicks["Apply"], 0);
  EXPECT_EQ(gui.find("no such widget"), nullptr);
  EXPECT_FALSE(gui.click("no such widget", ui));
  EXPECT_NE(gui.find_in("panel", "Level"), nullptr);
  EXPECT_EQ(gui.find_in("other", "Level"), nullptr);
}

TEST(GuiHarness, CheckboxSliderTooltipAndDisabled) {
  GuiHarness gui;
  Panel p;
  auto ui = [&] { p.ui(); };
  gui.frame(ui);

  ASSERT_TRUE(gui.click("Enable thing", ui));
  EXPECT_TRUE(p.check);
  ASSERT_TRUE(gui.click("Enable thing", ui));
  EXPECT_FALSE(p.check);

  // Dragging the slider from its centre to its right end and beyond clamps at the maximum.
  ASSERT_TRUE(gui.drag("Level", ImVec2(400, 0), ui));
  EXPECT_FLOAT_EQ(p.slider, 100.0f);

  ASSERT_TRUE(gui.hover("Hint me", ui));
  EXPECT_TRUE(p.tooltip_shown);
  gui.mouse_away(ui);
  // With the mouse gone, ui() has to run again to clear the flag and find the button no longer
  // hovered.
  gui.frame(ui);
  EXPECT_FALSE(p.tooltip_shown);

  // True means only that the widget was found and the input sent; ImGui ignores the click because
  // the button lies between BeginDisabled and EndDisabled.
  ASSERT_TRUE(gui.click("Locked", ui));
  EXPECT_FALSE(p.disabled_clicked);
}

TEST(GuiHarness, FakeClockMovesWithFrames) {
  GuiHarness gui;
  const auto start = gui.clock().now();
  gui.set_frame_seconds(0.05);
  gui.run_for(1.0, [] {});
  // 1.0 s in steps of 0.05 s makes 20 frames. The fake clock must match exactly, while ImGui adds
  // its time up from float steps and therefore gets a tolerance.
  EXPECT_EQ(gui.frame_count(), 20u);
  EXPECT_EQ(gui.clock().now() - start, std::chrono::milliseconds(1000));
  EXPECT_NEAR(ImGui::GetTime(), 1.0, 1e-6);
}

TEST(GuiHarness, CtrlClickTurnsASliderIntoAField) {
  GuiHarness gui;
  Panel p;
  auto ui = [&] { p.ui(); };
  gui.frame(ui);
  gui.set_modifiers(true);
  ASSERT_TRUE(gui.click("Level", ui));
  // Released before typing, because an ImGui text field ignores characters while Ctrl is held.
  gui.set_modifiers(false);
  gui.key(ImGuiKey_A, ui);  // the field is focused; text replaces the value
  gui.type_text("42", ui);
  gui.key(ImGuiKey_Enter, ui);
  EXPECT_FLOAT_EQ(p.slider, 42.0f);
}

// A widget drawn by hand (ItemAdd and ButtonBehavior, as the styled widgets are) is found by
// its label once it reports one.
TEST(GuiHarness, FindsCustomWidgetsThatReportTheirLabel) {
  GuiHarness gui;
  int reported_clicks = 0, silent_clicks = 0;
  // ItemSize moves the layout cursor on, and ItemAdd registers the box under its id. ItemAdd
  // returns false for a clipped item, which then neither reports its label nor takes clicks.
  auto custom = [](const char* label, bool report) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + 120, pos.y + 30));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) return false;
    if (report) gui::report_item_label(id, label);
    bool hovered = false, held = false;
    return ImGui::ButtonBehavior(bb, id, &hovered, &held);
  };
  auto ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("custom", nullptr, ImGuiWindowFlags_NoDecoration);
    if (custom("Pill##pill", true)) ++reported_clicks;
    if (custom("Silent", false)) ++silent_clicks;
    ImGui::End();
  };
  gui.frame(ui);
  ASSERT_TRUE(gui.click("pill", ui));
  EXPECT_EQ(reported_clicks, 1);
  EXPECT_EQ(gui.find("Silent"), nullptr);
  // Without a label it is still there by id, in layout order.
  const GuiItem* silent = nullptr;
  // Both custom widgets are 120 wide; the empty label is what tells the silent one from "Pill".
  for (const auto& item : gui.items())
    if (item.window == "custom" && item.label.empty() && item.width() == 120.0f) silent = &item;
  ASSERT_NE(silent, nullptr) << gui.describe_items();
  char hex[16];
  // The id is copied into text before the click runs further frames, so the pointer into the item
  // list isn't needed after them.
  std::snprintf(hex, sizeof hex, "0x%08X", silent->id);
  ASSERT_TRUE(gui.click(hex, ui));
  EXPECT_EQ(silent_clicks, 1);
  EXPECT_EQ(reported_clicks, 1);
}

TEST(GuiHarness, TypedTextReachesTheFocusedField) {
  GuiHarness gui;
  std::string text;
  // The buffer counts UTF-8 bytes, not characters: the typed text has 6 characters but takes 12
  // bytes plus the closing zero.
  char buf[64] = "";
  auto ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::InputText("Name", buf, sizeof buf);
    ImGui::End();
    text = buf;
  };
  gui.frame(ui);
  ASSERT_TRUE(gui.click("Name", ui));
  gui.type_text("Київ ✓", ui);
  gui.frame(ui);
  EXPECT_EQ(text, "Київ ✓");
}

}  // namespace
}  // namespace kestrom::test
