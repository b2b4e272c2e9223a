#include "gui/theme/whats_new.h"

#include <algorithm>

#include <imgui_internal.h>

#include "common/text/fill_text.h"
#include "common/text/text.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"
#include "i18n/texts.h"

namespace kestrom::gui {

using namespace theme;

namespace {
// 0 Ukrainian, 1 English, anything else Russian.
const i18n::Texts& whats_new_texts(int language) {
  return i18n::texts(language == 0   ? i18n::UiLanguage::ukrainian
                     : language == 1 ? i18n::UiLanguage::english
                                     : i18n::UiLanguage::russian);
}
}  // namespace

std::string_view whats_new_title_template(int language) { return whats_new_texts(language).app_whats_new_title; }

std::string_view whats_new_items_text(int language) { return whats_new_texts(language).app_whats_new_items; }

std::string whats_new_heading(int language) {
  return fill_text(whats_new_title_template(language), version_badge);
}

std::vector<std::string> whats_new_items(std::string_view all) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t end = std::min(all.find(';', start), all.size());
    std::string_view piece = text::trim(all.substr(start, end - start));
    while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

void show_logo_preview(ImTextureID logo) {
  FrameStyle fs;
  fs.fill = rgb(12, 15, 22);
  fs.stroke = {1.5f, palette::accent};
  fs.corner_radius = 8;
  fs.margin_left = fs.margin_right = fs.margin_top = fs.margin_bottom = 8;
  frame(fs, [&] { ImGui::Image(logo, ImVec2(200, 200), ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1)); });
}

void whats_new_item_row(std::string_view item) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 p0 = window->DC.CursorPos;
  const float avail = ImGui::GetContentRegionAvail().x;
  const std::string_view bullet = "▪";
  const ImVec2 bullet_sz = text_size(bullet, FontFamily::proportional, 11.0f);
  const float text_x = p0.x + bullet_sz.x + 5.0f;
  const float wrap = std::max(1.0f, p0.x + avail - text_x);
  const ImVec2 item_sz = text_size(item, FontFamily::proportional, 11.5f, wrap);
  const ImVec2 line_sz = text_size("Ag", FontFamily::proportional, 11.5f);
  const float row_h = std::max(current_style().spacing.interact_size.y, item_sz.y);
  // The first line is centred in the row's first interaction height; the bullet stays on it.
  const float first_line_top = p0.y + std::max(0.0f, (current_style().spacing.interact_size.y - line_sz.y) * 0.5f);
  const ImRect bb(p0, ImVec2(p0.x + avail, p0.y + std::max(row_h, first_line_top - p0.y + item_sz.y)));
  ImGui::ItemSize(bb);
  const std::string text(item);
  const ImGuiID id = window->GetID(text.c_str());
  if (!ImGui::ItemAdd(bb, id)) return;
  report_item_label(id, text.c_str());
  paint_text(window->DrawList, ImVec2(p0.x, std::floor(first_line_top + (line_sz.y - bullet_sz.y) * 0.5f)), bullet,
             FontFamily::proportional, 11.0f, palette::accent);
  paint_text(window->DrawList, ImVec2(text_x, std::floor(first_line_top)), item, FontFamily::proportional, 11.5f,
             palette::text, wrap);
}

void show_whats_new(int language) {
  with_width(360.0f, [&] {
    label(whats_new_heading(language), 12.5f, FontFamily::proportional, palette::accent_light);
    add_space(5);
    for (const std::string& item : whats_new_items(whats_new_items_text(language))) whats_new_item_row(item);
  });
}

}  // namespace kestrom::gui
