#pragma once
// Headless GUI harness: a toolkit context with the real font atlas and no painter, driven by a
// fake clock, one frame at a time. Through the toolkit's item hooks it records every item of
// each frame (id, label, rectangle, status) so tests can hover, click and drag widgets by label
// or id, the way a user would: the pointer moves there, then the button goes down and up over
// the following frames.
//
//   kestrom::test::GuiHarness gui;
//   bool clicked = false;
//   auto ui = [&] { ImGui::Begin("w"); if (ImGui::Button("Save##save")) clicked = true; ImGui::End(); };
//   gui.frame(ui);                      // lay out once so the items are known
//   ASSERT_TRUE(gui.click("Save", ui)); // or "save", "Save##save", or "0x1234ABCD"
//   EXPECT_TRUE(clicked);
//
// Standard widgets report their labels themselves. A custom widget built on ItemAdd and
// ButtonBehavior is found by its numeric id only, unless it reports its label with
// gui::report_item_label(id, label) (gui/toolkit/item_hooks.h) right after ItemAdd.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "gui/toolkit/fonts.h"
#include "gui/toolkit/item_hooks.h"

namespace kestrom::test {

struct GuiItem {
  std::uint32_t id = 0;
  std::string label;   // as given to the toolkit ("Save##save"); empty when the widget gave none
  std::string window;  // name of the window the item was laid out in
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int status_flags = 0;  // ImGuiItemStatusFlags_ of the item's info, when it reported one

  ImVec2 centre() const { return ImVec2((x0 + x1) * 0.5f, (y0 + y1) * 0.5f); }
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  // The shown part of the label (before "##").
  std::string_view visible_label() const;
  // The id part of the label (after "###" or "##"); empty when there is none.
  std::string_view id_label() const;
  // `target` names this item: "0x…" hex or decimal id, the full label, the shown label or the
  // id part of the label.
  bool matches(std::string_view target) const;
};

// Records the items of the frames of a context whose hooks route here (see
// gui::set_item_hook_sink); `items` holds what was added since the last clear.
class ItemRecorder final : public gui::ItemHookSink {
 public:
  void item_added(std::uint32_t id, float x0, float y0, float x1, float y1) override;
  void item_info(std::uint32_t id, const char* label, int status_flags) override;
  const char* debug_label(std::uint32_t id) override;
  std::vector<GuiItem> items;
};

class GuiHarness {
 public:
  using Ui = std::function<void()>;

  struct Options {
    float width = 1020.0f;  // display size in points
    float height = 700.0f;
    double frame_seconds = 1.0 / 60.0;  // fake time per frame
    // Called with the registry before the atlas is built (add sizes or texts); the registry
    // starts with the system faces, the default sizes and the interface glyphs.
    std::function<void(gui::FontRegistry&)> fonts;
  };

  GuiHarness();
  explicit GuiHarness(Options options);
  ~GuiHarness();
  GuiHarness(const GuiHarness&) = delete;
  GuiHarness& operator=(const GuiHarness&) = delete;

  // The harness's context is current after construction and around every frame.
  ImGuiContext* context() const { return context_; }
  gui::FontRegistry& fonts() { return *fonts_; }
  ManualClock& clock() { return *clock_; }
  std::shared_ptr<ManualClock> shared_clock() const { return clock_; }
  void set_frame_seconds(double seconds) { frame_seconds_ = seconds; }

  // One frame: the clock moves on by the frame time, then NewFrame, ui(), Render.
  void frame(const Ui& ui);
  void frames(int count, const Ui& ui);
  // Frames until `seconds` of fake time have passed (at least one).
  void run_for(double seconds, const Ui& ui);
  std::uint64_t frame_count() const { return frame_count_; }
  // The draw lists of the last frame (for tests of painted shapes).
  ImDrawData* draw_data() const;

  // Items of the last frame, in layout order.
  const std::vector<GuiItem>& items() const { return last_items_; }
  const GuiItem* find(std::string_view target) const;
  const GuiItem* find_in(std::string_view window, std::string_view target) const;
  std::vector<const GuiItem*> find_all(std::string_view target) const;
  // One line per item, for failure messages.
  std::string describe_items() const;

  // Pointer. Each runs the frames the toolkit needs to see the input. The targeted forms
  // return false (and do nothing) when no item of the last frame matches.
  void mouse_move(ImVec2 pos, const Ui& ui);
  void mouse_down(const Ui& ui, int button = 0);
  void mouse_up(const Ui& ui, int button = 0);
  void click_at(ImVec2 pos, const Ui& ui, int button = 0);
  void double_click_at(ImVec2 pos, const Ui& ui);
  bool hover(std::string_view target, const Ui& ui);
  bool click(std::string_view target, const Ui& ui, int button = 0);
  bool double_click(std::string_view target, const Ui& ui);
  // Press on the item's centre, move by `delta` in `steps` frames, release.
  bool drag(std::string_view target, ImVec2 delta, const Ui& ui, int steps = 4);
  void drag_from(ImVec2 from, ImVec2 delta, const Ui& ui, int steps = 4);
  void wheel(float lines, const Ui& ui);
  ImVec2 mouse_pos() const { return mouse_pos_; }
  // Moves the pointer off every window.
  void mouse_away(const Ui& ui);

  // Modifier keys held from the next frame on, until changed.
  void set_modifiers(bool ctrl, bool shift = false, bool alt = false);
  // Keyboard: a key press and release (ImGuiKey_ values), and typed text.
  void key(ImGuiKey key, const Ui& ui);
  void type_text(std::string_view utf8, const Ui& ui);

 private:
  void apply_input();

  Options options_;
  ImGuiContext* context_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  std::unique_ptr<gui::FontRegistry> fonts_;
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<ItemRecorder> sink_;
  double frame_seconds_;
  std::uint64_t frame_count_ = 0;
  std::vector<GuiItem> last_items_;
  ImVec2 mouse_pos_{-FLT_MAX, -FLT_MAX};
  bool mouse_down_[5] = {};
  float wheel_ = 0.0f;
  int key_down_ = -1;
  bool ctrl_ = false, shift_ = false, alt_ = false;
  std::string pending_text_;
};

}  // namespace kestrom::test
