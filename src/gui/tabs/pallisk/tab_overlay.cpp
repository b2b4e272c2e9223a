/*
 * Draws the settings sections of the overlay page with ImGui and writes what the user picks
 * straight into the config copy held by OverlayPageEdit. Its shared changed flag is only ever
 * raised here, never cleared, so one edit anywhere in the frame is enough to mark it. The public
 * section functions at the end call the private row and option helpers above them, which in turn
 * use the small text, colour and width functions in between. Options that depend on a switch are
 * drawn only while it is on. Whether the balance bar is being moved is not stored here but asked
 * of the overlay in each frame.
 */
#include "gui/tabs/pallisk/tab_overlay.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text/color_text.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/theme/icons.h"
#include "gui/theme/pages.h"
#include "gui/theme/setting_rows.h"
#include "gui/theme/widgets.h"

namespace kestrom::gui {

using theme::Rgba;
using theme::rgb;

namespace {

constexpr Rgba kCopper = theme::palette::accent;
constexpr Rgba kBlue = theme::palette::soft_blue;
constexpr Rgba kGreen = theme::palette::soft_green;
constexpr Rgba kHint = theme::palette::muted_text;
constexpr Rgba kPanelFill = theme::premul(8, 10, 14, 246);

void groove(float gap) {
  theme::add_space(gap);
  theme::divider(ImGui::GetContentRegionAvail().x);
  theme::add_space(gap);
}

// A framed options panel under its switch.
void options_panel(Rgba stroke, float radius, float margin_y_top, float margin_y_bottom,
                   const std::function<void()>& body) {
  // Takes the body as a callback because it has to run inside both the frame and the width limit
  // set below.
  theme::add_space(4);
  theme::FrameStyle fs;
  fs.fill = kPanelFill;
  fs.stroke = {1.0f, stroke};
  fs.corner_radius = radius;
  fs.margin_left = fs.margin_right = 10;
  fs.margin_top = margin_y_top;
  fs.margin_bottom = margin_y_bottom;
  // The 20 taken off are the left and right margins of 10 each. With 300 points free the body gets
  // 280; with 70 free it gets the minimum of 60 instead of 50.
  const float inner = std::max(ImGui::GetContentRegionAvail().x - 20.0f, 60.0f);
  theme::frame(fs, [&] { theme::with_width(inner, body, true); });
}

void hint_label(std::string_view text, float size = 11.0f) {
  theme::label(text, size, theme::FontFamily::proportional, kHint, true);
}

// Raises changed but never lowers it, so an untouched row can't erase the edit reported by an
// earlier one.
void toggle(std::string_view label, bool& value, bool& changed, std::optional<std::string_view> badge = std::nullopt,
            std::optional<std::string_view> hint = std::nullopt) {
  if (theme::toggle_row(label, badge, hint, value).changed) changed = true;
}

// value is the text stored in the config and label the translated text on screen; only value may
// be compared or saved.
struct ComboItem {
  std::string_view value;
  std::string_view label;
};

// "Show for:" style row: the label left, the combo box at the right edge. Picking an item
// stores it (also when it was already chosen).
void combo_row(std::string_view label, const char* id, std::string_view closed, std::span<const ComboItem> items,
               std::string& stored, bool& changed) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float row_w = ImGui::GetContentRegionAvail().x;
  const float label_w = theme::text_width(label, theme::FontFamily::proportional, 12.5f);
  // With a row of 300 and a label of 80 the room is 212 and the box 204 wide, starting at 96. With
  // a row of 200 the box is held at 130 and starts at 88, 8 points after the label.
  const float width = tab_overlay_combo_width(row_w - label_w - 8.0f);
  const float h = ImGui::GetFrameHeight();
  const float label_h = theme::text_size(label, theme::FontFamily::proportional, 12.5f).y;
  ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + std::max(0.0f, (h - label_h) * 0.5f)));
  theme::label(label, 12.5f, theme::FontFamily::proportional, theme::palette::text);
  ImGui::SetCursorScreenPos(ImVec2(p0.x + std::max(row_w - width, label_w + 8.0f), p0.y));
  ImGui::SetNextItemWidth(width);
  // ImGui doesn't show what follows ##, but still makes the id from it, so the combo has an id and
  // no second label.
  const std::string hidden = std::string("##") + id;
  // Taken before BeginCombo because an open combo makes its popup the current window, where the
  // same string would give a different id.
  const ImGuiID combo_id = ImGui::GetID(hidden.c_str());
  // ImGui wants zero-terminated text, which a string_view doesn't promise.
  const std::string closed_text(closed);
  const bool open = ImGui::BeginCombo(hidden.c_str(), closed_text.c_str());
  report_item_label(combo_id, id);
  if (open) {
    for (const ComboItem& item : items) {
      // The hidden value keeps the ids apart even if two items have the same translated label.
      const std::string text = std::string(item.label) + "##" + std::string(item.value);
      // A stored value that matches no item leaves the list without a highlight, and it stays
      // stored until the user picks something.
      if (ImGui::Selectable(text.c_str(), stored == item.value)) {
        stored = std::string(item.value);
        changed = true;
      }
    }
    // Belongs inside the branch: ImGui allows EndCombo only after BeginCombo returned true.
    ImGui::EndCombo();
  }
}

// A small four-way move glyph (1.8 px strokes).
void paint_small_glyph(ImDrawList* painter, ImVec2 c, float size, Rgba colour) {
  const ImU32 col = theme::to_u32(colour);
  // size is the reach from the centre, not the full width. The balance button passes 3.75, which
  // gives a cross 7.5 wide with arrowheads about 1.3 long.
  const float s = size, a = size * 0.35f;
  painter->AddLine(ImVec2(c.x - s, c.y), ImVec2(c.x + s, c.y), col, 1.8f);
  painter->AddLine(ImVec2(c.x, c.y - s), ImVec2(c.x, c.y + s), col, 1.8f);
  painter->AddLine(ImVec2(c.x - s + a, c.y - a), ImVec2(c.x - s, c.y), col, 1.8f);
  painter->AddLine(ImVec2(c.x - s + a, c.y + a), ImVec2(c.x - s, c.y), col, 1.8f);
  painter->AddLine(ImVec2(c.x + s - a, c.y - a), ImVec2(c.x + s, c.y), col, 1.8f);
  painter->AddLine(ImVec2(c.x + s - a, c.y + a), ImVec2(c.x + s, c.y), col, 1.8f);
  painter->AddLine(ImVec2(c.x - a, c.y - s + a), ImVec2(c.x, c.y - s), col, 1.8f);
  painter->AddLine(ImVec2(c.x + a, c.y - s + a), ImVec2(c.x, c.y - s), col, 1.8f);
  painter->AddLine(ImVec2(c.x - a, c.y + s - a), ImVec2(c.x, c.y + s), col, 1.8f);
  painter->AddLine(ImVec2(c.x + a, c.y + s - a), ImVec2(c.x, c.y + s), col, 1.8f);
}

// Edit mode off: the overlay stays shown only for its other parts.
void show_or_hide_after_edit(OverlayPageEdit& edit, bool on) {
  if (edit.overlay) (void)edit.overlay->swap_balance_edit(on);
}

void tab_overlay_color_row(std::string_view label, std::string& value, std::string_view default_text, bool& changed) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float row_w = ImGui::GetContentRegionAvail().x;
  const float h = ImGui::GetFrameHeight();
  const float label_h = theme::text_size(label, theme::FontFamily::proportional, 12.5f).y;
  // The field and the picker have the same ids in every colour row; the label on the id stack
  // tells the rows apart, so two rows in one section need different labels.
  ImGui::PushID(std::string(label).c_str());
  ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + std::max(0.0f, (h - label_h) * 0.5f)));
  theme::label(label, 12.5f, theme::FontFamily::proportional, theme::palette::text);
  // Right to left: the text field, then the colour button.
  const float field_x = p0.x + row_w - 72.0f;
  ImGui::SetCursorScreenPos(ImVec2(field_x, p0.y));
  ImGui::SetNextItemWidth(72.0f);
  // The text is stored as typed, half-finished input included; it isn't rewritten into a tidy form
  // here.
  if (ImGui::InputText("##hex", &value)) changed = true;
  // Has to come directly after the field, as both the id and the status flags are those of ImGui's
  // last item.
  report_item_label(ImGui::GetItemID(), "color_text", GImGui->LastItemData.StatusFlags);
  // Read after the field, so the button already shows the colour typed in this frame.
  const ColorBytes c = tab_overlay_color_value(value, default_text);
  float f[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
  // In a row of 300 with a frame height of 20, the field covers 228 to 300 and the button 202 to
  // 222, leaving a gap of 6.
  ImGui::SetCursorScreenPos(ImVec2(field_x - 6.0f - h, p0.y));
  if (ImGui::ColorEdit3("##picker", f, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    // The picker works in floats from 0 to 1. They are clamped before scaling so that the
    // narrowing to a byte can't wrap, and rounded to the nearest step: 0.5 becomes 127.5 and then
    // 128.
    ColorBytes picked{};
    for (int i = 0; i < 3; ++i)
      picked[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(std::clamp(f[i], 0.0f, 1.0f) * 255.0f));
    value = tab_overlay_color_text(picked);
    changed = true;
  }
  ImGui::PopID();
  // The parts were placed by hand and the button came last, so the cursor is moved back to the
  // left edge below the row. The empty item then makes the full row width count in the layout.
  ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + h + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(row_w, 0.0f));
}

void tab_overlay_balance_row(OverlayPageEdit& edit, bool& edit_mode) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float row_w = ImGui::GetContentRegionAvail().x;
  // In a row of 300 the label gets 222, the edit button covers 232 to 254 and the switch starts at
  // 262. In a row of 100 the label keeps 80 and the switch moves to 110, so that the button, at 80
  // to 102, still clears the label.
  const float label_w = std::max(row_w - 78.0f, 80.0f);
  const ImVec2 text_sz = theme::text_size(t.ovl_show_balance_bar, theme::FontFamily::proportional, 12.5f, label_w);
  // A wrapped label makes the row taller; the button and the switch are centred on this height.
  const float h = std::max(22.0f, text_sz.y);
  ImGui::PushID("balance_row");
  ImGui::BeginGroup();
  // The label area flips the bar like its switch.
  const theme::Response area = theme::interact("##balance_label", ImVec2(label_w, h), t.ovl_show_balance_bar);
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(p0.x, std::floor(p0.y + (h - text_sz.y) * 0.5f)),
                    t.ovl_show_balance_bar, theme::FontFamily::proportional, 12.5f, theme::palette::text, label_w);
  if (area.clicked) {
    c.show_win_chance = !c.show_win_chance;
    edit.changed = true;
  }
  const float switch_x = p0.x + std::max(row_w - 38.0f, label_w + 30.0f);
  ImGui::SetCursorScreenPos(ImVec2(switch_x, p0.y + (h - 20.0f) * 0.5f));
  if (theme::toggle_switch(c.show_win_chance).changed) edit.changed = true;

  const ImVec2 b0(switch_x - 8.0f - 22.0f, p0.y + (h - 22.0f) * 0.5f);
  ImGui::SetCursorScreenPos(b0);
  const theme::Response button = theme::interact("##balance_edit", ImVec2(22, 22), "balance_edit");
  // Hovering lights the border and the glyph, but the fill changes only with edit mode, so an
  // active button can be told from one merely pointed at.
  const bool lit = edit_mode || button.hovered;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(button.min, button.max, theme::to_u32(edit_mode ? rgb(48, 30, 23) : rgb(31, 36, 48)), 4.0f);
  // Moved in by half a pixel so that the one-pixel border lies inside the filled area.
  painter->AddRect(ImVec2(button.min.x + 0.5f, button.min.y + 0.5f), ImVec2(button.max.x - 0.5f, button.max.y - 0.5f),
                   theme::to_u32(lit ? kCopper : rgb(42, 48, 61)), 4.0f, 0, 1.0f);
  paint_small_glyph(painter, ImVec2((button.min.x + button.max.x) * 0.5f, (button.min.y + button.max.y) * 0.5f), 7.5f * 0.5f,
                    lit ? theme::palette::accent_light : kHint);
  if (button.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // The changed bit gives the tooltip an id other than the button's own.
  theme::tooltip_on_hover_rect(button.id ^ 0x2u, button.hovered, t.ovl_balance_edit_toggle);
  if (button.clicked) {
    // edit_mode is the caller's variable. Flipping it here makes the metrics section show or drop
    // the editor panel in this same frame.
    edit_mode = !edit_mode;
    // Edit mode always comes with the bar switched on.
    if (edit_mode && !c.show_win_chance) {
      c.show_win_chance = true;
      edit.changed = true;
    }
    show_or_hide_after_edit(edit, edit_mode);
  }
  // EndGroup measures the group by the furthest cursor position, so this stretches it to the full
  // row width and height, whatever the single parts covered.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, p0.x + row_w);
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, p0.y + h);
  ImGui::EndGroup();
  ImGui::PopID();
}

void tab_overlay_balance_editor(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  theme::label(t.ovl_balance_edit_hint, 11.5f, theme::FontFamily::proportional, theme::palette::text, true);
  theme::space_after_item(4);
  // Built before the buttons are handled, so after a click on the centre button the new text
  // appears in the next frame.
  const std::string readout = balance_readout(t, c.balance_x_frac, c.balance_y_frac);
  const theme::Response chip = theme::badge(readout, kBlue, rgb(24, 50, 66), rgb(44, 82, 104), 11.0f);
  {
    // Registers the badge's rectangle as an item with its own id, so that the readout can be
    // reported under it.
    const ImGuiID id = ImGui::GetID("##balance_readout");
    ImGui::ItemAdd(ImRect(chip.min, chip.max), id);
    report_item_label(id, readout.c_str());
  }
  // Continues the line if the next button fits and otherwise starts a new one. It must be called
  // before the button is shown, with that button's width: 78 needs at least 78 points left.
  const auto same_line_or_wrap = [](float next_w) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < next_w) ImGui::NewLine();
  };
  const theme::StyledButton center =
      theme::styled_button(t.ovl_balance_center, theme::ButtonKind::neutral, 78.0f, 24.0f, 11.5f, true);
  same_line_or_wrap(78.0f);
  if (theme::show(center).clicked) {
    // -1 lies outside the 0 to 1 range of a real position and stands for the default centred
    // place; balance_readout shows it that way. The overlay is told at once, while the copy
    // carries the value for saving.
    c.balance_x_frac = -1.0f;
    c.balance_y_frac = -1.0f;
    if (edit.overlay) edit.overlay->set_balance_position(-1.0f, -1.0f);
    edit.changed = true;
  }
  const theme::StyledButton lock =
      theme::styled_button(t.ovl_balance_lock, theme::ButtonKind::primary, 92.0f, 24.0f, 11.5f, true);
  same_line_or_wrap(92.0f);
  // The dragged position is stored by the overlay and the core; the copy already holds it.
  if (theme::show(lock).clicked && edit.overlay) edit.overlay->end_balance_edit();
}

void tab_overlay_crosshair_options(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  bool& ch = edit.changed;
  if (theme::slider_row_u32(t.ovl_crosshair_scale, c.crosshair_card_scale, 70, 200, "%", 1)) ch = true;
  if (theme::slider_row_u8(t.ovl_crosshair_opacity, c.crosshair_card_opacity, {20, 100}, "%")) ch = true;
  // The closed box gets its text from crosshair_targets_text, not from this list, so a target
  // added here needs a case there too, or the box will read as both.
  const ComboItem items[] = {
      {"both", t.ovl_targets_both}, {"enemies", t.ovl_targets_enemies}, {"allies", t.ovl_targets_allies}};
  combo_row(t.ovl_targets_label, "crosshair_targets_combo", crosshair_targets_text(t, c.crosshair_card_targets), items,
            c.crosshair_card_targets, ch);
  theme::add_space(4);
  toggle(t.ovl_show_crosshair_reload, c.show_crosshair_reload, ch, "BETA");
}

void tab_overlay_sixth_sense_options(OverlayPageEdit& edit) {
  toggle(edit.texts.ovl_sixth_sense_timer, edit.copy.ally_sixth_sense_timer, edit.changed);
  theme::add_space(2);
  hint_label(edit.texts.ovl_sixth_sense_hint);
}

void tab_overlay_markers_options(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  bool& ch = edit.changed;
  // Same stored values as for the crosshair card, but here an unknown one reads as enemies, so the
  // two lists need their own text functions.
  const ComboItem targets[] = {
      {"enemies", t.ovl_targets_enemies}, {"both", t.ovl_targets_both}, {"allies", t.ovl_targets_allies}};
  combo_row(t.ovl_targets_label, "tank_markers_targets_combo", markers_targets_text(t, c.tank_markers_targets), targets,
            c.tank_markers_targets, ch);
  theme::add_space(4);
  const ComboItem positions[] = {{"bottom", t.ovl_markers_pos_below_icon},
                                 {"hp_left", t.ovl_markers_pos_left_hp},
                                 {"hp_right", t.ovl_markers_pos_right_hp},
                                 {"top", t.ovl_markers_pos_above_marker}};
  combo_row(t.ovl_markers_pos_label, "tank_markers_pos_combo", markers_pos_text(t, c.tank_markers_pos), positions,
            c.tank_markers_pos, ch);
  theme::add_space(4);
  hint_label(t.ovl_markers_fields_label, 11.5f);
  // Puts the checkboxes side by side and wraps when the next one doesn't fit. A text 60 wide with
  // a frame height of 20 asks for 88 points: the text, the box and 8 for spacing. Passing first as
  // true skips this and starts a new line.
  const auto check = [&](std::string_view label, bool& value, bool first) {
    const std::string text(label);
    if (!first) {
      ImGui::SameLine();
      const float w = ImGui::CalcTextSize(text.c_str()).x + ImGui::GetFrameHeight() + 8.0f;
      if (ImGui::GetContentRegionAvail().x < w) ImGui::NewLine();
    }
    if (ImGui::Checkbox(text.c_str(), &value)) ch = true;
  };
  check(t.ovl_markers_field_wr, c.tank_markers_show_wr, true);
  check(t.ovl_markers_field_dmg, c.tank_markers_show_dmg, false);
  check(t.ovl_markers_field_battles, c.tank_markers_show_battles, false);
  // Passed as first although it is the fourth, so it opens its own line and the badge after it
  // clearly belongs to this box.
  check(t.ovl_markers_field_reload, c.tank_markers_show_reload, true);
  ImGui::SameLine();
  theme::badge("BETA", rgb(251, 191, 36), rgb(48, 32, 8), rgb(245, 158, 11), 10.0f);
  theme::add_space(4);
  if (theme::slider_row_u32(t.ovl_markers_scale, c.tank_markers_scale, 70, 160, "%", 1)) ch = true;
  if (theme::slider_row_u8(t.ovl_markers_opacity, c.tank_markers_opacity, {20, 100}, "%")) ch = true;
  if (theme::slider_row_f32(t.ovl_markers_y_offset, c.tank_markers_y_offset, -60.0f, 60.0f, " px", 1.0)) ch = true;
}

void tab_overlay_quests_options(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  bool& ch = edit.changed;
  if (theme::slider_row_u32(t.ovl_quests_max_rows, c.quests_max_rows, 2, 8, "", 1)) ch = true;
  if (theme::slider_row_u32(t.ovl_quests_scale, c.quests_scale, 75, 160, "%", 1)) ch = true;
  if (theme::slider_row_u8(t.ovl_quests_opacity, c.quests_opacity, {20, 100}, "%")) ch = true;
  theme::add_space(2);
  toggle(t.ovl_quests_only_live, c.quests_only_live, ch);
}

}  // namespace

// Turns a stored colour text into bytes, handing the setting's default to the parser as the
// fallback.
ColorBytes tab_overlay_color_value(std::string_view text, std::string_view default_text) {
  const ColorRgb c = color_setting(text, default_text);
  return {c.r, c.g, c.b};
}

std::string tab_overlay_color_text(ColorBytes c) {
  // Exactly enough for the hash sign, three pairs of hex digits and the closing zero. The bytes
  // 179, 98, 67 give #b36243.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

// Maps the stored value to the closed combo's text. Anything unknown or empty reads as both; only
// the display falls back, the setting isn't changed.
std::string_view crosshair_targets_text(const i18n::Texts& t, std::string_view stored) {
  if (stored == "allies") return t.ovl_targets_allies;
  if (stored == "enemies") return t.ovl_targets_enemies;
  return t.ovl_targets_both;
}

// Unlike the crosshair version, this falls back to enemies for an unknown or empty value.
std::string_view markers_targets_text(const i18n::Texts& t, std::string_view stored) {
  if (stored == "both") return t.ovl_targets_both;
  if (stored == "allies") return t.ovl_targets_allies;
  return t.ovl_targets_enemies;
}

// The value bottom has no test of its own; it shares the fallback with unknown and empty values.
std::string_view markers_pos_text(const i18n::Texts& t, std::string_view stored) {
  if (stored == "top") return t.ovl_markers_pos_above_marker;
  if (stored == "hp_right") return t.ovl_markers_pos_right_hp;
  if (stored == "hp_left") return t.ovl_markers_pos_left_hp;
  return t.ovl_markers_pos_below_icon;
}

// A room of 212 gives 204, a room of 100 is raised to 130 and a room of 400 is cut to 210. In a
// narrow row the result can thus be more than the room passed in.
float tab_overlay_combo_width(float room) { return std::clamp(room - 8.0f, 130.0f, 210.0f); }

std::string balance_readout(const i18n::Texts& t, float x, float y) {
  // Written as two positive tests so that NaN fails them as well. One coordinate outside the range
  // is enough for the centred text: -1 with 0.5 shows no numbers.
  const auto inside = [](float v) { return v >= 0.0f && v <= 1.0f; };
  if (!inside(x) || !inside(y)) return std::string(t.ovl_balance_centered_default);
  char buf[64];
  // Rounds to whole percents, halves upwards: 0.5 and 0.125 show as 50% and 13%. Values have
  // passed the range test by now, so the text fits the buffer.
  std::snprintf(buf, sizeof buf, "X: %ld%% \u00B7 Y: %ld%%", std::lround(x * 100.0f), std::lround(y * 100.0f));
  return buf;
}

void tab_overlay_display_mode_section(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  const theme::SplitLabel ears = theme::split_label_hint(t.ovl_mode_ears_short);
  const theme::SplitLabel table = theme::split_label_hint(t.ovl_mode_table_short);
  const theme::SplitLabel hybrid = theme::split_label_hint(t.ovl_mode_hybrid_short);
  const theme::SegmentedItem items[] = {{"ears", ears.label, t.ovl_mode_ears_long},
                                        {"table", table.label, t.ovl_mode_table_long},
                                        {"both", hybrid.label, t.ovl_mode_hybrid_long}};
  const float width = ImGui::GetContentRegionAvail().x;
  // From 390 points on, the label and the mode strip share a line; below that the label goes above
  // the strip.
  if (width >= 390.0f) {
    // The strip has to be measured before it is drawn to align it with the right edge. The current
    // mode is measured in semibold, so the width depends on which mode is chosen.
    std::vector<float> widths;
    for (const theme::SegmentedItem& item : items)
      widths.push_back(theme::segment_width(theme::text_width(
          item.label, item.value == c.display_mode ? theme::FontFamily::semibold : theme::FontFamily::proportional, 12.0f)));
    const float strip = theme::segmented_strip_width(widths) + 6.0f;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float label_h = theme::text_size(t.ovl_display_mode_label, theme::FontFamily::proportional, 12.5f).y;
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + std::max(0.0f, (30.0f - label_h) * 0.5f)));
    theme::label(t.ovl_display_mode_label, 12.5f, theme::FontFamily::proportional, theme::palette::text);
    // Never starts left of the row, even if the strip is wider than the space available.
    ImGui::SetCursorScreenPos(ImVec2(p0.x + std::max(0.0f, width - strip), p0.y));
  } else {
    theme::label(t.ovl_display_mode_label, 12.5f, theme::FontFamily::proportional, theme::palette::text);
    theme::space_after_item(2);
  }
  // A click marks the edit; the old and new modes aren't compared.
  if (theme::segmented_row(c.display_mode, items).clicked) edit.changed = true;
  theme::space_after_item(6);
  if (theme::slider_row_u32(t.ovl_table_scale, c.overlay_scale, 65, 180, "%", 1)) edit.changed = true;
  if (theme::slider_row_u32(t.ovl_font_size, c.font_size, 6, 28, " pt", 1)) edit.changed = true;
  groove(6);
  toggle(t.ovl_bold_nicks, c.text_bold, edit.changed);
  toggle(t.ovl_follow_game_ears, c.follow_game_ears, edit.changed);
}

void tab_overlay_offsets_section(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  bool& ch = edit.changed;
  if (theme::slider_row_f32(t.ovl_ears_x_offset, c.ears_x_offset, -180.0f, 280.0f, " px", 0.5)) ch = true;
  if (theme::slider_row_f32(t.ovl_ears_y_offset, c.ears_y_offset, -200.0f, 260.0f, " px", 0.5)) ch = true;
  if (theme::slider_row_f32(t.ovl_ears_row_spacing, c.ears_row_spacing, -25.0f, 60.0f, " px", 0.5)) ch = true;
  // The table offset starts at 0 and goes only one way, while the three ear sliders above also
  // take negative values.
  if (theme::slider_row_f32(t.ovl_table_y_offset, c.overlay_y_offset, 0.0f, 800.0f, " px", 0.5)) ch = true;
}

void tab_overlay_colors_section(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  bool& ch = edit.changed;
  // Built at the first call and kept, so the fallback colours aren't constructed again for each
  // frame.
  static const settings::AppConfig defaults;
  tab_overlay_color_row(t.ovl_tank_color, c.tank_color, defaults.tank_color, ch);
  tab_overlay_color_row(t.ovl_self_nick_color, c.self_nick_color, defaults.self_nick_color, ch);
  groove(6);
  tab_overlay_color_row(t.ovl_bg_color, c.bg_color, defaults.bg_color, ch);
  if (theme::slider_row_u8(t.ovl_bg_darkness, c.bg_darkness, {20, 240}, "")) ch = true;
  if (theme::slider_row_u8(t.ovl_opacity, c.overlay_opacity, {20, 100}, "%")) ch = true;
}

void tab_overlay_metrics_section(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  bool& ch = edit.changed;
  toggle(t.ovl_show_tank_name, c.show_tank_name, ch);
  toggle(t.ovl_show_battles, c.show_battles_count, ch);
  toggle(t.ovl_show_avg_damage, c.show_avg_damage, ch);
  toggle(t.ovl_show_team_average, c.show_team_average, ch);
  toggle(t.ovl_show_clip_indicator, c.show_clip_indicator, ch);
  groove(4);
  toggle(t.ovl_highlight_self, c.highlight_self, ch);
  toggle(t.ovl_highlight_target, c.highlight_target, ch);
  // Asked anew in each frame because edit mode can also end elsewhere, through the lock button or
  // a page reset. Without an overlay it starts as false every time.
  bool edit_mode = edit.overlay && edit.overlay->balance_edit_active();
  tab_overlay_balance_row(edit, edit_mode);
  // Tested after the row, which may just have flipped the flag.
  if (edit_mode) options_panel(kCopper, 7, 8, 8, [&] { tab_overlay_balance_editor(edit); });
}

void tab_overlay_crosshair_section(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  bool& ch = edit.changed;
  toggle(t.ovl_show_crosshair_card, c.show_crosshair_card, ch);
  // Reads the switch right after its row, so the panel opens or closes in the frame of the click.
  // Hiding it leaves the values inside untouched; the same holds for the other option panels.
  if (c.show_crosshair_card) options_panel(rgb(44, 82, 104), 7, 8, 8, [&] { tab_overlay_crosshair_options(edit); });
  groove(6);
  toggle(t.ovl_show_enemy_reload, c.show_enemy_reload_beta, ch, "BETA");
  if (c.show_enemy_reload_beta) hint_label(t.ovl_enemy_reload_hint);
  groove(6);
  toggle(t.ovl_show_sixth_sense, c.show_ally_sixth_sense, ch);
  if (c.show_ally_sixth_sense) options_panel(kCopper, 5, 7, 7, [&] { tab_overlay_sixth_sense_options(edit); });
}

void tab_overlay_markers_section(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  const i18n::Texts& t = edit.texts;
  // The last argument is the hint of the row itself, so it is passed whether the markers are on or
  // off, unlike the options below.
  toggle(t.ovl_show_markers, c.show_tank_markers, edit.changed, "BETA", t.ovl_markers_side_effects);
  if (c.show_tank_markers) options_panel(kGreen, 7, 8, 8, [&] { tab_overlay_markers_options(edit); });
}

void tab_overlay_quests_section(OverlayPageEdit& edit) {
  settings::AppConfig& c = edit.copy;
  toggle(edit.texts.ovl_show_quests, c.show_quests_widget, edit.changed);
  if (c.show_quests_widget) options_panel(rgb(44, 82, 104), 5, 8, 8, [&] { tab_overlay_quests_options(edit); });
}

}  // namespace kestrom::gui
