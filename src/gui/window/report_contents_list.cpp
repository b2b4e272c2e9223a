/*
 * Looks up the texts of a report scope by key in the text table and draws them as bullet lines
 * with ImGui.
 */
#include "gui/window/report_contents_list.h"

#include <imgui.h>

#include <string>

#include "gui/window/settings_window.h"

namespace kestrom::gui {

std::vector<std::string_view> report_content_texts(const i18n::Texts& texts, telemetry::ReportScope scope) {
  std::vector<std::string_view> out;
  for (const telemetry::ReportContent& item : telemetry::report_contents()) {
    if (item.scope != scope) continue;
    for (const i18n::TextField& field : i18n::text_fields()) {
      // The member pointer reads the matching row from the language that was passed in.
      if (field.key == item.text_key) out.push_back(texts.*field.member);
    }
  }
  return out;
}

void report_content_lines(const i18n::Texts& texts, std::initializer_list<telemetry::ReportScope> scopes, float size,
                          theme::Rgba colour) {
  // A list, not paragraphs: its lines sit closer than the widgets around them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  // Scopes are drawn in the order the caller gives them.
  for (const telemetry::ReportScope scope : scopes) {
    for (const std::string_view text : report_content_texts(texts, scope)) {
      findable_label("\u2022 " + std::string(text), size, theme::FontFamily::proportional, colour, true);
    }
  }
  // Must balance the push above, or the tight spacing would spread to the widgets drawn
  // afterwards.
  ImGui::PopStyleVar();
}

}  // namespace kestrom::gui
