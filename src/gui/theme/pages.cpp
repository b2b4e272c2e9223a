/*
 * Lays out a settings page in one or two columns and draws titled cards around caller-supplied
 * content. tab_page chooses the arrangement from the available width and runs either the left and
 * right callbacks or the single-column one. titled_card runs its body inside a frame and then
 * paints decoration over the measured rectangle.
 */
#include "gui/theme/pages.h"

#include <algorithm>

#include <imgui_internal.h>

#include "gui/theme/icons.h"
#include "gui/theme/widgets.h"

namespace kestrom::gui {

using namespace theme;

TabPageLayout tab_page_layout(float available, float min_width) {
  TabPageLayout out;
  out.two_columns = available >= min_width;
  // The gap is taken off first, so both columns and the gap together fill the available width
  // exactly.
  out.column_width = out.two_columns ? (available - out.gap) / 2.0f : available;
  return out;
}

bool tab_page(float min_width, const std::function<void()>& left, const std::function<void()>& right,
              const std::function<void()>& one_column) {
  const TabPageLayout layout = tab_page_layout(ImGui::GetContentRegionAvail().x, min_width);
  if (layout.two_columns) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(layout.gap, ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginGroup();
    with_width(layout.column_width, left, true);
    ImGui::SameLine(0.0f, layout.gap);
    with_width(layout.column_width, right, true);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
  } else {
    with_width(layout.column_width, one_column, false);
  }
  return layout.two_columns;
}

// The 28 is the two side margins of 14 set in titled_card: 400 available leaves 372. Below 208 the
// content stays at 180 and the card grows wider than its space.
float card_content_width(float available) { return std::max(available - 28.0f, 180.0f); }

// Below a width of 24 the inset shrinks to a quarter, so the line keeps at least half the card's
// width.
float card_highlight_inset(float x0, float x1) { return std::min((x1 - x0) / 4.0f, 6.0f); }

float card_band_bottom(float y0, float y1) { return std::min(y0 + 34.0f, y1 - 1.0f); }

Rect titled_card(std::string_view title, Rgba accent, const std::function<void()>& body) {
  const float w = card_content_width(ImGui::GetContentRegionAvail().x);
  FrameStyle fs;
  fs.fill = premul(22, 26, 33, 244);
  fs.stroke = {1.0f, rgb(42, 48, 61)};
  fs.corner_radius = 6;
  fs.margin_left = fs.margin_right = 14;
  fs.margin_top = fs.margin_bottom = 12;
  fs.shadow = Shadow{{0, 10}, 22, 0, premul(0, 0, 0, 190)};
  const Rect outer = frame(fs, [&] {
    with_width(
        w,
        [&] {
          // Zero vertical spacing makes the add_space calls the only gaps in the header. It is
          // popped before body() so the content gets its normal spacing back.
          ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7, 0));
          section_title_row(title, accent);
          add_space(5);
          divider(w);
          add_space(7);
          ImGui::PopStyleVar();
          body();
        },
        true);
  });
  // The card's height is known once frame() returns, so the band and edge lines are painted over
  // the content; the band is therefore nearly transparent.
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float x0 = outer.min.x, y0 = outer.min.y, x1 = outer.max.x, y1 = outer.max.y;
  painter->AddRectFilled(ImVec2(x0 + 1, y0 + 1), ImVec2(x1 - 1, card_band_bottom(y0, y1)), to_u32(premul(5, 5, 7, 36)), 5.0f,
                         ImDrawFlags_RoundCornersTop);
  const float i = card_highlight_inset(x0, x1);
  painter->AddLine(ImVec2(x0 + i, y0 + 1), ImVec2(x1 - i, y0 + 1), to_u32(premul(34, 34, 34, 34)), 1.2f);
  painter->AddLine(ImVec2(x0 + i, y1 - 1), ImVec2(x1 - i, y1 - 1), to_u32(premul(0, 0, 0, 165)), 1.5f);
  painter->AddLine(ImVec2(x0 + 6, y1 + 1), ImVec2(x1 - 6, y1 + 1), to_u32(premul(0, 0, 0, 195)), 2.0f);
  add_space(12);
  return outer;
}

}  // namespace kestrom::gui
