/*
 * Draws the language drop-down with its flags and writes a new choice to the shared settings. The
 * flags are computed pixel by pixel, converted and uploaded through a TextureMaker, and the picker
 * reads the finished textures from its host. In each frame language_picker reads the current
 * language, draws the face, the open list and the flag cell, and after that stores a changed
 * choice through set_language and hands the result to the host. Codes and labels come from one
 * static table indexed by the enum value.
 */
#include "gui/theme/language_picker.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "common/region.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/toolkit/window_host.h"
#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"

namespace kestrom::i18n {

// x must lie in 0..23 and y in 0..15. Pixels are stored row by row, four bytes each: (1, 1) starts
// at (24 + 1) * 4 = 100.
std::array<std::uint8_t, 4> FlagImage::pixel(int x, int y) const {
  const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

namespace {

using Px = std::array<std::uint8_t, 4>;

// The first matching test wins, so the upright cross and its white border cover the diagonals.
Px union_flag_pixel(int x, int y) {
  constexpr Px blue{1, 33, 105, 255}, red{200, 16, 46, 255}, white{255, 255, 255, 255};
  if (y >= 6 && y <= 9) return red;
  if (y == 5 || y == 10) return (x >= 10 && x <= 13) ? red : white;
  if (x == 9 || x == 14) return white;
  if (x >= 10 && x <= 13) return red;
  // Distances in columns from the two diagonals; 1.5 is 24 / 16, the columns per row. In row 2 the
  // second diagonal passes x = 3, so x = 3 is red, x = 5 is 2 away and white, and x = 8 is 5 away
  // and blue.
  const double d1 = std::abs(x - 1.5 * (15 - y));
  const double d2 = std::abs(x - 1.5 * y);
  if (d1 <= 1.0 || d2 <= 1.0) return red;
  if (d1 <= 2.3 || d2 <= 2.3) return white;
  return blue;
}

Px emblem_pixel(int x, int y) {
  // Tested first so that the disc lies over the band. The bound is on the squared distance: (15,
  // 8) gives 9 and is inside, (15, 9) gives 10 and falls to the band.
  if ((x - 12) * (x - 12) + (y - 8) * (y - 8) < 10) return {148, 163, 184, 255};
  if (y >= 6 && y <= 9) return {203, 213, 225, 255};
  return (x + y) % 2 == 0 ? Px{241, 245, 249, 255} : Px{232, 238, 245, 255};
}

}  // namespace

FlagImage render_flag_icon(UiLanguage language) {
  FlagImage img;
  for (int y = 0; y < FlagImage::height; ++y) {
    for (int x = 0; x < FlagImage::width; ++x) {
      Px p;
      switch (language) {
        case UiLanguage::english: p = union_flag_pixel(x, y); break;
        case UiLanguage::russian: p = emblem_pixel(x, y); break;
        default: p = y < 8 ? Px{0, 87, 183, 255} : Px{255, 215, 0, 255}; break;
      }
      // Written after the picture, so the frame replaces the outer pixels instead of blending with
      // them. Its premultiplied bytes mean white at alpha 75.
      if (x == 0 || y == 0 || x == FlagImage::width - 1 || y == FlagImage::height - 1) p = {75, 75, 75, 75};
      const std::size_t at = (static_cast<std::size_t>(y) * FlagImage::width + static_cast<std::size_t>(x)) * 4;
      std::copy(p.begin(), p.end(), img.rgba.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return img;
}

std::string_view parse_region_code(std::string_view raw) { return region_code(raw); }

}  // namespace kestrom::i18n

namespace kestrom::gui {

using namespace theme;

// The order must match the numeric values of UiLanguage, because language_row uses the enum value
// as the index.
const std::array<LanguageRow, 3>& language_rows() {
  static const std::array<LanguageRow, 3> rows{{
      {UiLanguage::ukrainian, "uk", "Українська", "UA", "flag_uk"},
      {UiLanguage::english, "en", "English", "EN", "flag_en"},
      {UiLanguage::russian, "ru", "Русский", "RU", "flag_ru"},
  }};
  return rows;
}

const LanguageRow& language_row(UiLanguage language) {
  // A value outside the table gets row 0, Ukrainian; a negative one would wrap to a large size_t
  // and end there too.
  const auto i = static_cast<std::size_t>(language);
  return language_rows()[i < 3 ? i : 0];
}

std::string language_label(UiLanguage language) {
  const LanguageRow& row = language_row(language);
  return std::string(row.name) + " (" + std::string(row.short_code) + ")";
}

UiLanguage current_language(const settings::SharedSettings& shared) {
  return shared->with([](const settings::AppConfig& c) { return i18n::parse_language(c.language); });
}

// The copy and the ticket are taken in the same locked call as the write. If the ticket were taken
// after the lock, another writer could come in between, and the ticket order might no longer match
// the order of the copies.
LanguageWrite set_language(const settings::SharedSettings& shared, UiLanguage language) {
  return shared->with([&](settings::AppConfig& c) {
    c.language = std::string(language_row(language).code);
    return LanguageWrite{c, settings::take_save_ticket()};
  });
}

std::optional<ImTextureID> FlagTextures::of(UiLanguage language) const {
  // Past this test en or ru can still be empty; the picker then draws that language without a
  // flag.
  if (!usable()) return std::nullopt;
  switch (language) {
    case UiLanguage::english: return en;
    case UiLanguage::russian: return ru;
    default: return uk;
  }
}

FlagTextures make_flag_textures(TextureMaker& maker) {
  auto upload = [&](UiLanguage language) {
    const i18n::FlagImage img = i18n::render_flag_icon(language);
    std::vector<std::uint8_t> straight(img.rgba.size());
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
      // This matters for the translucent frame, where 75, 75, 75, 75 becomes 255, 255, 255, 75;
      // opaque pixels keep their bytes.
      const Rgba s = to_straight({img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]});
      straight[i] = s.r;
      straight[i + 1] = s.g;
      straight[i + 2] = s.b;
      straight[i + 3] = s.a;
    }
    return maker.create(i18n::FlagImage::width, i18n::FlagImage::height, straight, true);
  };
  FlagTextures t;
  t.uk = upload(UiLanguage::ukrainian);
  t.en = upload(UiLanguage::english);
  t.ru = upload(UiLanguage::russian);
  return t;
}

namespace {

void paint_flag(ImDrawList* painter, ImTextureID texture, ImVec2 centre) {
  painter->AddImage(texture, ImVec2(centre.x - 10, centre.y - 7), ImVec2(centre.x + 10, centre.y + 7));
}

}  // namespace

bool language_picker(const char* id, LanguagePickerHost& host) {
  const UiLanguage current = current_language(host.shared_settings());
  const FlagTextures& flags = host.flag_textures();
  // A click changes this local alone. The settings are written at the end, so the whole frame is
  // drawn for one language.
  UiLanguage selection = current;

  ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 saved_padding = style.FramePadding;
  constexpr float interact_h = 26.0f;
  constexpr float face_size = 11.5f;
  const std::string face = language_label(current);

  const ImVec2 combo_pos = ImGui::GetCursorScreenPos();
  {
    FontScope font(FontFamily::semibold, face_size);
    // The face's height comes from the padding around its text; the label goes on top.
    style.FramePadding = ImVec2(8.0f, (interact_h - face_size) * 0.5f);
    ImGui::SetNextItemWidth(126.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 200.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(rgb(226, 232, 240)));
    // The id is not shown: "##" keeps it out of the face.
    const std::string hidden_id = std::string("##") + id;
    const ImGuiID combo_id = ImGui::GetID(hidden_id.c_str());
    const bool open = ImGui::BeginCombo(hidden_id.c_str(), face.c_str(), ImGuiComboFlags_None);
    report_item_label(combo_id, hidden_id.c_str());  // the toolkit's combo reports no label of its own
    ImGui::PopStyleColor();
    style.FramePadding = saved_padding;
    if (open) {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 3.0f));
      // This display order differs from the table's, so row data is looked up by language and not
      // by position.
      for (const UiLanguage lang : {UiLanguage::english, UiLanguage::ukrainian, UiLanguage::russian}) {
        const bool is_current = lang == current;
        const std::string label = language_label(lang);
        const float w = std::max(ImGui::GetContentRegionAvail().x, 152.0f);
        const Response r = interact(std::string("##lang_") + std::string(language_row(lang).code), ImVec2(w, 28), label);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        if (is_current) {
          painter->AddRectFilled(r.min, r.max, to_u32(palette::accent), 4.0f);
        } else if (r.hovered) {
          painter->AddRectFilled(r.min, r.max, to_u32(rgb(30, 38, 52)), 4.0f);
        }
        float text_x = r.min.x + 8.0f;
        const float cy = (r.min.y + r.max.y) * 0.5f;
        if (const auto tex = flags.of(lang)) {
          paint_flag(painter, *tex, ImVec2(r.min.x + 18.0f, cy));
          // Flag centre at 18, half its width 10 and a gap of 9: the text starts 37 from the row's
          // left edge, against 8 without a flag.
          text_x = r.min.x + 18.0f + 10.0f + 9.0f;
        }
        const FontFamily family = is_current ? FontFamily::semibold : FontFamily::proportional;
        const ImVec2 ts = text_size(label, family, 12.0f);
        paint_text(painter, ImVec2(text_x, std::floor(cy - ts.y * 0.5f)), label, family, 12.0f,
                   is_current ? rgb(15, 20, 28) : palette::text);
        // Picking the current language closes the list but leaves selection equal to current, so
        // nothing is written.
        if (r.clicked) {
          selection = lang;
          ImGui::CloseCurrentPopup();
        }
      }
      ImGui::PopStyleVar();
      ImGui::EndCombo();
    }
  }
  // The flag cell beside the drop-down.
  ImGui::SameLine();
  const ImVec2 cell = ImGui::GetCursorScreenPos();
  // The cell is reserved even without a texture, so the layout is the same with and without flags.
  ImGui::Dummy(ImVec2(22, interact_h));
  if (const auto tex = flags.of(current)) {
    const float cy = std::max(cell.y, combo_pos.y) + interact_h * 0.5f;
    paint_flag(ImGui::GetWindowDrawList(), *tex, ImVec2(cell.x + 11.0f, cy));
  }

  if (selection == current) return false;
  const LanguageWrite written = set_language(host.shared_settings(), selection);
  host.language_changed(selection, written.copy, written.ticket);
  return true;
}

}  // namespace kestrom::gui
