#include "gui/theme/widgets.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "gui/toolkit/item_hooks.h"
#include "gui/theme/setting_rows.h"

namespace kestrom::gui::theme {

namespace {

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

}  // namespace

void paint_text(ImDrawList* painter, ImVec2 pos, std::string_view text, FontFamily family, float size, Rgba colour,
                float wrap_width) {
  if (text.empty() || colour.a == 0) return;
  ImFont* font = font_for(family, size);
  if (font == nullptr) return;
  painter->AddText(font, size, pos, to_u32(colour), text.data(), text.data() + text.size(), wrap_width);
}

bool hovering(ImVec2 min, ImVec2 max) {
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && ImGui::IsMouseHoveringRect(min, max);
}

Response interact(std::string_view id, ImVec2 size, std::string_view label) {
  Response r;
  const std::string key(id);
  r.clicked = ImGui::InvisibleButton(key.c_str(), ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  r.hovered = ImGui::IsItemHovered();
  r.min = ImGui::GetItemRectMin();
  r.max = ImGui::GetItemRectMax();
  r.id = ImGui::GetItemID();
  const std::string shown(label);
  report_item_label(r.id, shown.c_str(), GImGui->LastItemData.StatusFlags);
  return r;
}

// ---- buttons ----

ButtonColours button_colours(ButtonKind kind, bool enabled) {
  if (!enabled) return {rgb(20, 27, 38), rgb(44, 56, 76), palette::disabled_text};
  switch (kind) {
    case ButtonKind::primary:
      return {palette::accent_strong, palette::accent_border, palette::white};
    case ButtonKind::confirm:
      return {rgb(42, 86, 65), rgb(108, 168, 132), palette::white};
    case ButtonKind::current:
      return {rgb(24, 50, 66), rgb(92, 168, 196), rgb(224, 247, 255)};
    case ButtonKind::danger:
      return {rgb(66, 26, 30), rgb(184, 72, 74), rgb(254, 202, 202)};
    default: return {rgb(31, 36, 48), rgb(66, 76, 98), palette::text};
  }
}

FontFamily button_family(ButtonKind kind) {
  return kind == ButtonKind::primary || kind == ButtonKind::confirm ? FontFamily::semibold : FontFamily::proportional;
}

StyledButton styled_button(std::string_view text, ButtonKind kind, float min_width, float height, float font_size,
                           bool enabled) {
  StyledButton b;
  b.text = std::string(text);
  b.kind = kind;
  b.min_width = min_width;
  b.height = height;
  b.font_size = font_size;
  b.enabled = enabled;
  b.colours = button_colours(kind, enabled);
  b.family = button_family(kind);
  return b;
}

ImVec2 styled_button_size(float text_w, float text_h, float min_width, float height) {
  const Vec2 pad = current_style().spacing.button_padding;
  return ImVec2(std::max(min_width, text_w + 2 * pad.x), std::max(height, text_h + 2 * pad.y));
}

float styled_button_width(const StyledButton& b) {
  const ImVec2 ts = text_size(b.text, b.family, b.font_size);
  return styled_button_size(ts.x, ts.y, b.min_width, b.height).x;
}

Response show(const StyledButton& b) {
  const ImVec2 ts = text_size(b.text, b.family, b.font_size);
  const ImVec2 size = styled_button_size(ts.x, ts.y, b.min_width, b.height);
  ImGui::BeginDisabled(!b.enabled);
  Response r = interact(b.text, size, b.text);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(r.min, r.max, to_u32(b.colours.fill), 4.0f);
  painter->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f), to_u32(b.colours.border),
                   3.5f, 0, 1.0f);
  const ImVec2 pos(std::floor(r.min.x + (size.x - ts.x) * 0.5f), std::floor(r.min.y + (size.y - ts.y) * 0.5f));
  paint_text(painter, pos, b.text, b.family, b.font_size, b.colours.text);
  ImGui::EndDisabled();
  if (!b.enabled) {
    r.clicked = false;
    r.changed = false;
  } else if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return r;
}

// ---- segmented row ----

float segment_width(float label_width) { return std::max(label_width + 16.0f, 52.0f); }

float segmented_strip_width(std::span<const float> widths) {
  float sum = 0;
  for (float w : widths) sum += w;
  if (!widths.empty()) sum += 3.0f * static_cast<float>(widths.size() - 1);
  return sum;
}

Response segmented_row(std::string& current, std::span<const SegmentedItem> items) {
  std::vector<float> widths;
  widths.reserve(items.size());
  for (const SegmentedItem& item : items) {
    const bool selected = item.value == current;
    widths.push_back(segment_width(text_width(item.label, selected ? FontFamily::semibold : FontFamily::proportional, 12.0f)));
  }
  const float strip = segmented_strip_width(widths);
  Response row;
  FrameStyle fs;
  fs.fill = premul(8, 10, 14, 246);
  fs.stroke = {1.0f, rgb(20, 24, 32)};
  fs.corner_radius = 4;
  fs.margin_left = fs.margin_right = fs.margin_top = fs.margin_bottom = 3;
  // Rows with other items get other ids, so two rows in one window do not share clicks.
  ImGuiID seed = 0;
  for (const SegmentedItem& item : items) seed = ImHashData(item.value.data(), item.value.size(), seed);
  ImGui::PushID(static_cast<int>(seed));
  const Rect outer = frame(fs, [&] {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 p0 = window->DC.CursorPos;
    ImGui::BeginGroup();
    float x = p0.x;
    std::string chosen;
    bool pick = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const SegmentedItem& item = items[i];
      const bool selected = item.value == current;
      ImGui::SetCursorScreenPos(ImVec2(x, p0.y));
      ImGui::PushID(static_cast<int>(i));
      const Response r = interact(item.label, ImVec2(widths[i], 24), item.label);
      ImGui::PopID();
      ImDrawList* painter = ImGui::GetWindowDrawList();
      const FontFamily family = selected ? FontFamily::semibold : FontFamily::proportional;
      Rgba colour = palette::muted_text;
      if (selected) {
        painter->AddRectFilled(ImVec2(r.min.x, r.min.y + 2), ImVec2(r.max.x, r.max.y + 2), to_u32(premul(0, 0, 0, 175)), 3);
        painter->AddRectFilled(r.min, r.max, to_u32(rgb(38, 44, 58)), 3);
        painter->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f),
                         to_u32(palette::accent), 2.5f, 0, 1.0f);
        paint_bevel(painter, r.min, r.max, 3);
        colour = palette::white;
      } else if (r.hovered) {
        painter->AddRectFilled(r.min, r.max, to_u32(premul(10, 10, 10, 10)), 3);
        colour = palette::text;
      }
      const ImVec2 ts = text_size(item.label, family, 12.0f);
      paint_text(painter, ImVec2(std::floor(r.min.x + (widths[i] - ts.x) * 0.5f), std::floor(r.min.y + (24 - ts.y) * 0.5f)),
                 item.label, family, 12.0f, colour);
      if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      tooltip_on_hover_rect(r.id, r.hovered, item.tooltip);
      if (r.clicked && !selected) {
        chosen = std::string(item.value);
        pick = true;
      }
      row.hovered = row.hovered || r.hovered;
      row.clicked = row.clicked || r.clicked;
      x += widths[i] + 3.0f;
    }
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, p0.x + strip);
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, p0.y + 24);
    ImGui::EndGroup();
    if (pick) {
      current = chosen;
      row.changed = true;
    }
  });
  ImGui::PopID();
  row.min = outer.min;
  row.max = outer.max;
  return row;
}

// ---- toggle ----

Rgba toggle_track_fill(float t) {
  auto ch = [&](float base, float span) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(base + span * t), 0L, 255L));
  };
  return rgb(ch(6, 146), ch(7, 72), ch(10, 43));
}

float toggle_knob_left(float left, float right, float t) { return (left + 3) + t * ((right - 17) - (left + 3)); }

float toggle_label_column_width(float row_width) { return std::max(row_width - 46.0f, 90.0f); }

Response toggle_switch(bool& value) {
  Response r = interact("##switch", ImVec2(38, 20), "toggle");
  if (r.clicked) {
    value = !value;
    r.changed = true;
  }
  const float t = animate_bool(r.id, value);
  if (ImGui::IsItemVisible()) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 a = r.min, b = r.max;
    const Rgba border = value ? palette::accent_border : (r.hovered ? rgb(63, 72, 92) : rgb(28, 33, 44));
    painter->AddRectFilled(a, b, to_u32(toggle_track_fill(t)), 4);
    painter->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), to_u32(border), 3.5f, 0, 1.0f);
    painter->AddLine(ImVec2(a.x + 3, a.y + 1.5f), ImVec2(b.x - 3, a.y + 1.5f), to_u32(premul(0, 0, 0, 150)), 1.5f);
    painter->AddLine(ImVec2(a.x + 3, b.y), ImVec2(b.x - 3, b.y), to_u32(premul(22, 22, 22, 22)), 1.0f);
    const float kx = toggle_knob_left(a.x, b.x, t);
    const float ky = (a.y + b.y) * 0.5f - 7;
    painter->AddRectFilled(ImVec2(kx, ky + 1.5f), ImVec2(kx + 14, ky + 15.5f), to_u32(premul(0, 0, 0, 185)), 3);
    const Rgba knob = value ? rgb(245, 248, 252) : (r.hovered ? rgb(200, 210, 224) : rgb(162, 173, 192));
    painter->AddRectFilled(ImVec2(kx, ky), ImVec2(kx + 14, ky + 14), to_u32(knob), 3);
    painter->AddRect(ImVec2(kx + 0.5f, ky + 0.5f), ImVec2(kx + 13.5f, ky + 13.5f), to_u32(premul(110, 110, 110, 110)), 2.5f,
                     0, 1.0f);
  }
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return r;
}

std::optional<std::string> toggle_row_hover_text(const std::optional<std::string>& bracket_hint,
                                                 std::optional<std::string_view> hint) {
  if (bracket_hint && hint) return *bracket_hint + "\n" + std::string(*hint);
  if (bracket_hint) return bracket_hint;
  if (hint) return std::string(*hint);
  return std::nullopt;
}

Response toggle_row(std::string_view label_text, std::optional<std::string_view> badge_text,
                    std::optional<std::string_view> hint, bool& value) {
  const SplitLabel split = split_label_hint(label_text);
  const std::optional<std::string> hover = toggle_row_hover_text(split.hint, hint);

  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 p0 = window->DC.CursorPos;
  const float row_w = ImGui::GetContentRegionAvail().x;
  const float col_w = toggle_label_column_width(row_w);

  // The label column's flow: label, badge, info mark, 6 apart, wrapping onto a second line
  // when they do not fit.
  constexpr float label_size = 12.5f;
  const std::string_view info_mark = "ⓘ";
  const ImVec2 label_sz = text_size(split.label, FontFamily::proportional, label_size, col_w);
  const ImVec2 badge_sz = badge_text ? badge_size(*badge_text, 9.5f) : ImVec2(0, 0);
  const ImVec2 info_sz = hover ? text_size(info_mark, FontFamily::proportional, label_size) : ImVec2(0, 0);
  float extras_w = 0;
  if (badge_text) extras_w += 6 + badge_sz.x;
  if (hover) extras_w += 6 + info_sz.x;
  const bool one_line = label_sz.x + extras_w <= col_w && label_sz.y <= label_size * 1.5f;
  const float extras_h = std::max(badge_sz.y, info_sz.y);
  const float content_h = one_line ? std::max(label_sz.y, extras_h) : label_sz.y + 2 + extras_h;
  const float col_h = std::max(22.0f, content_h);
  const float row_h = std::max(current_style().spacing.interact_size.y, col_h);

  ImGui::PushID(std::string(label_text).c_str());
  ImGui::BeginGroup();
  Response row;
  // The whole label column is one click target.
  ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + (row_h - col_h) * 0.5f));
  const Response col = interact(split.label, ImVec2(col_w, col_h), split.label);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float top = col.min.y + (col_h - content_h) * 0.5f;
  const float line_h = one_line ? content_h : label_sz.y;
  paint_text(painter, ImVec2(p0.x, std::floor(top + (line_h - label_sz.y) * 0.5f)), split.label, FontFamily::proportional,
             label_size, palette::text, col_w);
  float x = one_line ? p0.x + label_sz.x + 6 : p0.x;
  const float extras_top = one_line ? top : top + label_sz.y + 2;
  const float extras_line = one_line ? content_h : extras_h;
  if (badge_text) {
    paint_badge(painter, ImVec2(x, std::floor(extras_top + (extras_line - badge_sz.y) * 0.5f)), *badge_text,
                rgb(251, 191, 36), rgb(48, 32, 8), rgb(245, 158, 11), 9.5f);
    x += badge_sz.x + 6;
  }
  if (hover) {
    paint_text(painter, ImVec2(x, std::floor(extras_top + (extras_line - info_sz.y) * 0.5f)), info_mark,
               FontFamily::proportional, label_size, rgb(92, 168, 196));
  }
  if (col.clicked) {
    value = !value;
    row.changed = true;
  }

  // The switch sits at the row's right edge (the label column may reach under its gap).
  const float switch_x = p0.x + std::max(row_w - 38.0f, col_w);
  ImGui::SetCursorScreenPos(ImVec2(switch_x, p0.y + (row_h - 20) * 0.5f));
  const Response sw = toggle_switch(value);
  if (sw.changed) row.changed = true;
  window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, p0.x + row_w);
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, p0.y + row_h);
  ImGui::EndGroup();
  ImGui::PopID();

  row.min = ImGui::GetItemRectMin();
  row.max = ImGui::GetItemRectMax();
  row.id = col.id;
  row.hovered = hovering(row.min, row.max);
  row.clicked = col.clicked || sw.clicked;
  if (hover) tooltip_on_hover_rect(col.id ^ 0x1u, row.hovered, *hover);
  return row;
}

// ---- badge ----

ImVec2 badge_size(std::string_view text, float font_size) {
  const ImVec2 ts = text_size(text, FontFamily::proportional, font_size);
  return ImVec2(ts.x + 14, ts.y + 4);
}

ImVec2 paint_badge(ImDrawList* painter, ImVec2 pos, std::string_view text, Rgba text_colour, Rgba fill, Rgba border,
                   float font_size) {
  const ImVec2 size = badge_size(text, font_size);
  const ImVec2 max = add(pos, size);
  paint_shadow(painter, pos, max, 3, Shadow{{0, 2}, 5, 0, premul(0, 0, 0, 120)});
  painter->AddRectFilled(pos, max, to_u32(fill), 3);
  painter->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), to_u32(border), 2.5f, 0, 1.0f);
  paint_text(painter, ImVec2(pos.x + 7, pos.y + 2), text, FontFamily::proportional, font_size, text_colour);
  return size;
}

Response badge(std::string_view text, Rgba text_colour, Rgba fill, Rgba border, float font_size) {
  const ImVec2 size = badge_size(text, font_size);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, add(pos, size));
  ImGui::ItemSize(size);
  Response r;
  r.min = bb.Min;
  r.max = bb.Max;
  if (!ImGui::ItemAdd(bb, 0)) return r;
  paint_badge(window->DrawList, pos, text, text_colour, fill, border, font_size);
  r.hovered = ImGui::IsItemHovered();
  return r;
}

// ---- bevel, section title, columns ----

float bevel_inset(float width, float radius) { return std::min(width / 4.0f, std::max(radius, 3.0f)); }

void paint_bevel(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius) {
  const float inset = bevel_inset(max.x - min.x, radius);
  painter->AddLine(ImVec2(min.x + inset, min.y + 1), ImVec2(max.x - inset, min.y + 1), to_u32(premul(34, 34, 34, 34)), 1.2f);
  painter->AddLine(ImVec2(min.x + inset, max.y - 1), ImVec2(max.x - inset, max.y - 1), to_u32(premul(0, 0, 0, 165)), 1.5f);
}

void section_title_row(std::string_view title, Rgba accent) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 ts = text_size(title, FontFamily::semibold, 13.5f);
  const float h = std::max({14.0f, ts.y, current_style().spacing.interact_size.y});
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + 3 + 7 + ts.x, pos.y + h));
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, 0)) return;
  const float bar_top = std::floor(pos.y + (h - 14) * 0.5f);
  window->DrawList->AddRectFilled(ImVec2(pos.x, bar_top), ImVec2(pos.x + 3, bar_top + 14), to_u32(accent), 1);
  paint_text(window->DrawList, ImVec2(pos.x + 10, std::floor(pos.y + (h - ts.y) * 0.5f)), title, FontFamily::semibold, 13.5f,
             palette::text);
}

float two_column_width(float available) { return std::max(0.0f, (available - 10.0f) * 0.5f); }

void two_columns(const std::function<void()>& left, const std::function<void()>& right) {
  const float w = two_column_width(ImGui::GetContentRegionAvail().x);
  ImGui::BeginGroup();
  with_width(w, left, true);
  ImGui::SameLine(0.0f, 10.0f);
  with_width(w, right, true);
  ImGui::EndGroup();
}

}  // namespace kestrom::gui::theme
