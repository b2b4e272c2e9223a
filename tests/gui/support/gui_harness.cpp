/*
 * Runs Dear ImGui interfaces in tests without a window, on a private context and a manual clock.
 * Each frame advances the clock, copies the stored input into ImGui, runs the caller's interface
 * and renders it, while item hooks fill an ItemRecorder. The recorded list is then copied, and
 * lookups by label or id search that copy, so a frame must have run before anything can be found.
 * Mouse, wheel, key and text helpers change the stored input and then run frames to deliver it.
 */
#include "gui/support/gui_harness.h"

#include <imgui_internal.h>

#include <charconv>
#include <cmath>

#include "gui/toolkit/glyphs.h"
#include "gui/toolkit/item_hooks.h"

namespace kestrom::test {

// "Save##bar" gives "Save", and a label that starts with "##" gives an empty view. The view points
// into label and lives no longer than the item.
std::string_view GuiItem::visible_label() const {
  const std::string_view l(label);
  const auto cut = l.find("##");
  return cut == std::string_view::npos ? l : l.substr(0, cut);
}

// "###" is looked for first because it contains "##": "Tab###main" must give "main", not "#main".
std::string_view GuiItem::id_label() const {
  const std::string_view l(label);
  if (const auto at = l.find("###"); at != std::string_view::npos) return l.substr(at + 3);
  if (const auto at = l.find("##"); at != std::string_view::npos) return l.substr(at + 2);
  return {};
}

bool GuiItem::matches(std::string_view target) const {
  if (target.empty()) return false;
  std::uint32_t number = 0;
  // A target that is wholly hexadecimal is decided here by id alone. A decimal one that is not the
  // id goes on to the labels, so a button named "7" can still be found.
  if (target.size() > 2 && target[0] == '0' && (target[1] == 'x' || target[1] == 'X')) {
    const auto* end = target.data() + target.size();
    if (std::from_chars(target.data() + 2, end, number, 16).ptr == end) return number == id;
  } else if (std::from_chars(target.data(), target.data() + target.size(), number).ptr ==
             target.data() + target.size()) {
    if (number == id) return true;
  }
  if (label.empty()) return false;
  // "Save##bar" answers to its full label, to "Save" and to "bar".
  return label == target || visible_label() == target || (!id_label().empty() && id_label() == target);
}

// The label is not known yet at this point; item_info fills it in later by id.
void ItemRecorder::item_added(std::uint32_t id, float x0, float y0, float x1, float y1) {
  GuiItem item;
  item.id = id;
  item.x0 = x0;
  item.y0 = y0;
  item.x1 = x1;
  item.y1 = y1;
  if (ImGuiContext* g = ImGui::GetCurrentContext(); g && g->CurrentWindow) item.window = g->CurrentWindow->Name;
  items.push_back(std::move(item));
}

// Searches from the newest entry, so an id added twice in a frame gets its label on the latest
// one. An unknown id is ignored.
void ItemRecorder::item_info(std::uint32_t id, const char* label, int status_flags) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->id == id) {
      it->label = label;
      it->status_flags = status_flags;
      return;
    }
  }
}

// The pointer leads into items, so it is good until that list grows or frame() clears it.
const char* ItemRecorder::debug_label(std::uint32_t id) {
  for (const auto& i : items)
    if (i.id == id && !i.label.empty()) return i.label.c_str();
  return nullptr;
}

GuiHarness::GuiHarness() : GuiHarness(Options{}) {}

// frame_seconds_ is read from options_, so options_ must stay declared before it in the class.
GuiHarness::GuiHarness(Options options)
    : options_(std::move(options)),
      clock_(std::make_shared<ManualClock>()),
      sink_(std::make_unique<ItemRecorder>()),
      frame_seconds_(options_.frame_seconds) {
  previous_ = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // With no ini file, window positions are neither loaded nor saved, so one test cannot affect the
  // next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(options_.width, options_.height);
  io.DeltaTime = static_cast<float>(frame_seconds_);
  // Key indices are the toolkit's own key values.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  fonts_ = std::make_unique<gui::FontRegistry>();
  gui::add_interface_glyphs(*fonts_);
  // The caller's fonts must be registered before build() runs.
  if (options_.fonts) options_.fonts(*fonts_);
  (void)fonts_->build(*io.Fonts);
  io.FontDefault = fonts_->body();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
  gui::set_item_hook_sink(context_, sink_.get());
}

GuiHarness::~GuiHarness() {
  // Detached first, while both the context and the recorder still exist.
  gui::set_item_hook_sink(context_, nullptr);
  ImGui::DestroyContext(context_);
  if (previous_ != context_) ImGui::SetCurrentContext(previous_);
}

// Mouse position, buttons and modifiers persist from frame to frame. Wheel and text are cleared
// once handed over, so they reach a single frame.
void GuiHarness::apply_input() {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = mouse_pos_;
  for (int b = 0; b < 5; ++b) io.MouseDown[b] = mouse_down_[b];
  io.MouseWheel = wheel_;
  wheel_ = 0.0f;
  io.KeyCtrl = ctrl_;
  io.KeyShift = shift_;
  io.KeyAlt = alt_;
  for (bool& k : io.KeysDown) k = false;
  if (key_down_ >= 0 && key_down_ < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[key_down_] = true;
  if (!pending_text_.empty()) {
    io.AddInputCharactersUTF8(pending_text_.c_str());
    pending_text_.clear();
  }
}

void GuiHarness::frame(const Ui& ui) {
  ImGui::SetCurrentContext(context_);
  // Moved before the interface runs, so code reading the clock sees this frame's time. The cast
  // cuts off fractions of a nanosecond.
  clock_->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(frame_seconds_)));
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = static_cast<float>(frame_seconds_);
  io.DisplaySize = ImVec2(options_.width, options_.height);
  apply_input();
  sink_->items.clear();
  ImGui::NewFrame();
  if (ui) ui();
  ImGui::Render();
  // This assignment invalidates pointers that find() and its relatives returned earlier.
  last_items_ = sink_->items;
  ++frame_count_;
}

void GuiHarness::frames(int count, const Ui& ui) {
  for (int i = 0; i < count; ++i) frame(ui);
}

void GuiHarness::run_for(double seconds, const Ui& ui) {
  // Rounds up, so 6.6 frames become 7. The small subtraction keeps a quotient like 30.0000000001
  // at 30, and zero seconds still runs one frame.
  const int count = std::max(1, static_cast<int>(std::ceil(seconds / frame_seconds_ - 1e-9)));
  frames(count, ui);
}

// Switches context just for the query and puts the caller's back.
ImDrawData* GuiHarness::draw_data() const {
  ImGuiContext* saved = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  ImDrawData* data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(saved);
  return data;
}

// The first match in drawing order wins; use find_in or find_all for repeated labels.
const GuiItem* GuiHarness::find(std::string_view target) const {
  for (const auto& i : last_items_)
    if (i.matches(target)) return &i;
  return nullptr;
}

const GuiItem* GuiHarness::find_in(std::string_view window, std::string_view target) const {
  for (const auto& i : last_items_)
    if (i.window == window && i.matches(target)) return &i;
  return nullptr;
}

std::vector<const GuiItem*> GuiHarness::find_all(std::string_view target) const {
  std::vector<const GuiItem*> out;
  for (const auto& i : last_items_)
    if (i.matches(target)) out.push_back(&i);
  return out;
}

std::string GuiHarness::describe_items() const {
  std::string out;
  char buf[160];
  for (const auto& i : last_items_) {
    std::snprintf(buf, sizeof buf, "0x%08X [%.1f,%.1f - %.1f,%.1f] ", i.id, static_cast<double>(i.x0),
                  static_cast<double>(i.y0), static_cast<double>(i.x1), static_cast<double>(i.y1));
    out += buf;
    out += '"' + i.label + "\" in \"" + i.window + "\"\n";
  }
  return out;
}

void GuiHarness::mouse_move(ImVec2 pos, const Ui& ui) {
  mouse_pos_ = pos;
  frame(ui);
}

void GuiHarness::mouse_down(const Ui& ui, int button) {
  mouse_down_[button] = true;
  frame(ui);
}

void GuiHarness::mouse_up(const Ui& ui, int button) {
  mouse_down_[button] = false;
  frame(ui);
}

// Hover, press and release each get a frame, as ImGui buttons by default fire on the release.
void GuiHarness::click_at(ImVec2 pos, const Ui& ui, int button) {
  mouse_move(pos, ui);
  mouse_down(ui, button);
  mouse_up(ui, button);
}

// The second press follows two frames after the first, which must fit within ImGui's double-click
// time.
void GuiHarness::double_click_at(ImVec2 pos, const Ui& ui) {
  click_at(pos, ui);
  mouse_down(ui);
  mouse_up(ui);
}

void GuiHarness::mouse_away(const Ui& ui) { mouse_move(ImVec2(-FLT_MAX, -FLT_MAX), ui); }

bool GuiHarness::hover(std::string_view target, const Ui& ui) {
  const GuiItem* item = find(target);
  if (!item) return false;
  // Copied out because mouse_move runs a frame, after which item would dangle.
  const ImVec2 at = item->centre();
  mouse_move(at, ui);
  frame(ui);  // hover state settles one frame after the move
  return true;
}

bool GuiHarness::click(std::string_view target, const Ui& ui, int button) {
  const GuiItem* item = find(target);
  if (!item) return false;
  click_at(item->centre(), ui, button);
  return true;
}

bool GuiHarness::double_click(std::string_view target, const Ui& ui) {
  const GuiItem* item = find(target);
  if (!item) return false;
  double_click_at(item->centre(), ui);
  return true;
}

void GuiHarness::drag_from(ImVec2 from, ImVec2 delta, const Ui& ui, int steps) {
  mouse_move(from, ui);
  mouse_down(ui);
  steps = std::max(1, steps);
  for (int s = 1; s <= steps; ++s) {
    // A delta of 40 in 4 steps visits 10, 20, 30 and 40; the last factor is exactly 1.
    const float f = static_cast<float>(s) / static_cast<float>(steps);
    mouse_move(ImVec2(from.x + delta.x * f, from.y + delta.y * f), ui);
  }
  mouse_up(ui);
}

bool GuiHarness::drag(std::string_view target, ImVec2 delta, const Ui& ui, int steps) {
  const GuiItem* item = find(target);
  if (!item) return false;
  drag_from(item->centre(), delta, ui, steps);
  return true;
}

void GuiHarness::wheel(float lines, const Ui& ui) {
  wheel_ = lines;
  frame(ui);
}

void GuiHarness::key(ImGuiKey k, const Ui& ui) {
  key_down_ = static_cast<int>(k);
  frame(ui);
  // The second frame shows the key released, so the same key can be pressed anew.
  key_down_ = -1;
  frame(ui);
}

// Runs no frame; the modifiers stay set until the next call.
void GuiHarness::set_modifiers(bool ctrl, bool shift, bool alt) {
  ctrl_ = ctrl;
  shift_ = shift;
  alt_ = alt;
}

void GuiHarness::type_text(std::string_view utf8, const Ui& ui) {
  pending_text_ = std::string(utf8);
  frame(ui);
}

}  // namespace kestrom::test
