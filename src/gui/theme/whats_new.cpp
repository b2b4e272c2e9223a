#include "gui/theme/whats_new.h"

#include <algorithm>

#include <imgui_internal.h>

#include "common/fill_text.h"
#include "common/text.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"

namespace kestrom::gui {

using namespace theme;

std::string_view whats_new_title_template(int language) {
  switch (language) {
    case 0: return "Що нового у {}";
    case 1: return "What's new in {}";
    default: return "Что нового в {}";
  }
}

std::string_view whats_new_items_text(int language) {
  switch (language) {
    case 0:
      return "повністю оновлений темний дизайн інтерфейсу; Студія озвучення екіпажу — нарізка мемів і звуку з YouTube, "
             "Shorts, TikTok, Reels, Twitch, VK, Coub, SoundCloud та 1000+ сайтів; запис із мікрофона, імпорт "
             "MP3/WAV/OGG/Opus, нейромережевий шумодав мовлення RNNoise; озвучення текстом через ШІ Gemini 3.8 TTS і "
             "безкоштовний Windows TTS; ефект «Танкова рація» з інтерактивною кривою хриплості по точках і жива гучність "
             "(-24..+12 дБ); Каталог озвучень у 1 клік для Steam, WGC та MS Store з авто-бекапом, рейтингом, позначкою "
             "18+, кодами доступу та клановими озвученнями";
    case 1:
      return "completely refreshed dark UI design; Crew Voiceover Studio — direct meme & audio slicing from YouTube, "
             "Shorts, TikTok, Reels, Twitch, VK, Coub, SoundCloud & 1000+ sites; mic recording, MP3/WAV/OGG/Opus import, "
             "neural RNNoise speech denoiser; Gemini 3.8 AI TTS & free Windows TTS speech generation; Tank Radio FX with "
             "interactive per-point grit curve and real-time volume (-24..+12 dB); 1-click Voice Pack Catalog for Steam, "
             "WGC & MS Store with auto-backups, star ratings, 18+ tags, access codes & clan packs";
    default:
      return "полностью обновлённый тёмный дизайн интерфейса; Студия озвучки экипажа — нарезка мемов и звука из YouTube, "
             "Shorts, TikTok, Reels, Twitch, VK, Coub, SoundCloud и 1000+ сайтов; запись с микрофона, импорт "
             "MP3/WAV/OGG/Opus, нейросетевой шумодав речи RNNoise; озвучка текстом через ИИ Gemini 3.8 TTS и бесплатный "
             "Windows TTS; эффект «Танковая рация» с интерактивной кривой хриплости по точкам и живая громкость "
             "(-24..+12 дБ); Каталог озвучек в 1 клик для Steam, WGC и MS Store с авто-бэкапом, рейтингом, меткой 18+, "
             "кодами доступа и клановыми озвучками";
  }
}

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
