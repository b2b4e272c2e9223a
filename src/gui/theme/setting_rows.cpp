#include "gui/theme/setting_rows.h"

#include <algorithm>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "common/text/text.h"
#include "gui/theme/numeric.h"
#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"

namespace kestrom::gui::theme {

namespace {

std::string_view trim_end(std::string_view s) {
  // Trimming both ends of a text that starts without white space trims its end only.
  const std::string_view t = text::trim(s);
  if (t.empty()) return t;
  return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

}  // namespace

SplitLabel split_label_hint(std::string_view text) {
  std::string_view t = text::trim(text);
  bool colon = false;
  if (!t.empty() && t.back() == ':') {
    colon = true;
    t = trim_end(t.substr(0, t.size() - 1));
  }
  std::string label(t);
  std::vector<std::string> hints;
  for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
    while (!label.empty() && label.back() == close) {
      const std::size_t at = label.rfind(open, label.size() - 1);
      if (at == std::string::npos) break;
      const std::string_view whole(label);
      const std::string inner(text::trim(whole.substr(at + 1, label.size() - 1 - (at + 1))));
      const std::string outer(trim_end(whole.substr(0, at)));
      if (inner.empty() || outer.empty()) break;
      hints.push_back(inner);
      label = outer;
    }
  }
  std::reverse(hints.begin(), hints.end());
  if (colon && (label.empty() || label.back() != ':')) label += ':';
  SplitLabel out{label, std::nullopt};
  if (!hints.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < hints.size(); ++i) {
      if (i != 0) joined += " \u00b7 ";
      joined += hints[i];
    }
    out.hint = std::move(joined);
  }
  return out;
}

SliderRowLayout slider_row_layout(float a, float l) {
  SliderRowLayout out;
  if (a >= 320.0f && a >= l + 60.0f + 116.0f) {
    out.one_line = true;
    out.slider_length = std::clamp(a - l - 60.0f - 22.0f, 84.0f, 145.0f);
  } else {
    out.label_area_width = std::max(a - 60.0f - 10.0f, 80.0f);
    out.slider_length = std::max(a - 6.0f, 100.0f);
  }
  return out;
}

namespace {

constexpr float label_size = 12.5f;
constexpr float box_width = 60.0f;
constexpr float box_height = 22.0f;

template <class T>
bool slider_row(std::string_view label_text, T& value, const NumericRange& range, std::string_view suffix) {
  const SplitLabel split = split_label_hint(label_text);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 p0 = window->DC.CursorPos;
  const float a = ImGui::GetContentRegionAvail().x;
  const ImVec2 label_sz = text_size(split.label, FontFamily::proportional, label_size);
  const SliderRowLayout layout = slider_row_layout(a, label_sz.x);
  const std::string hint = split.hint.value_or("");
  bool changed = false;

  ImGui::PushID(std::string(label_text).c_str());
  ImGui::BeginGroup();
  ImDrawList* painter = window->DrawList;
  const ImGuiID hover_key = ImGui::GetID("##label");
  if (layout.one_line) {
    const float h = std::max({current_style().spacing.interact_size.y, box_height, label_sz.y});
    const ImVec2 label_pos(p0.x, std::floor(p0.y + (h - label_sz.y) * 0.5f));
    paint_text(painter, label_pos, split.label, FontFamily::proportional, label_size, palette::text);
    tooltip_on_hover_rect(hover_key, hovering(label_pos, ImVec2(label_pos.x + label_sz.x, label_pos.y + label_sz.y)), hint);
    const float box_x = p0.x + a - box_width;
    ImGui::SetCursorScreenPos(ImVec2(box_x, p0.y + (h - box_height) * 0.5f));
    numeric_value_box(range, suffix, box_width, value, changed);
    const float slider_x = box_x - 8.0f - layout.slider_length;
    const float slider_h = current_style().spacing.interact_size.y;
    ImGui::SetCursorScreenPos(ImVec2(slider_x, p0.y + (h - slider_h) * 0.5f));
    numeric_slider(range, layout.slider_length, value, changed);
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, p0.y + h);
  } else {
    const float line_h = std::max(20.0f, box_height);
    const ImVec2 area_min(p0.x, p0.y + (line_h - 20.0f) * 0.5f);
    const ImVec2 area_max(area_min.x + layout.label_area_width, area_min.y + 20.0f);
    const bool truncated = label_sz.x > layout.label_area_width;
    {
      FontScope font(FontFamily::proportional, label_size);
      ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(palette::text));
      const ImVec2 text_min(area_min.x, std::floor(area_min.y + (20.0f - label_sz.y) * 0.5f));
      ImGui::RenderTextEllipsis(painter, text_min, ImVec2(area_max.x, text_min.y + label_sz.y), area_max.x, area_max.x,
                                split.label.data(), split.label.data() + split.label.size(), &label_sz);
      ImGui::PopStyleColor();
    }
    std::string hover_text = truncated ? split.label : std::string();
    if (!hint.empty()) hover_text += (hover_text.empty() ? "" : "\n") + hint;
    tooltip_on_hover_rect(hover_key, hovering(area_min, area_max), hover_text);
    ImGui::SetCursorScreenPos(ImVec2(p0.x + std::max(a, layout.label_area_width + 10.0f + box_width) - box_width,
                                     p0.y + (line_h - box_height) * 0.5f));
    numeric_value_box(range, suffix, box_width, value, changed);
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + line_h + 3.0f));
    numeric_slider(range, layout.slider_length, value, changed);
  }
  window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, p0.x + a);
  ImGui::EndGroup();
  ImGui::PopID();
  return changed;
}

}  // namespace

bool slider_row_f32(std::string_view label, float& value, float min, float max, std::string_view suffix, double step) {
  return slider_row(label, value, NumericRange{min, max, step}, suffix);
}

bool slider_row_u8(std::string_view label, std::uint8_t& value, std::pair<std::uint8_t, std::uint8_t> range,
                   std::string_view suffix) {
  return slider_row(label, value, NumericRange{static_cast<double>(range.first), static_cast<double>(range.second), 1.0},
                    suffix);
}

bool slider_row_u32(std::string_view label, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                    std::string_view suffix, double step) {
  return slider_row(label, value, NumericRange{static_cast<double>(min), static_cast<double>(max), step}, suffix);
}

}  // namespace kestrom::gui::theme
