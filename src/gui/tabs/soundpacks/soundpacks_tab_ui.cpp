// The Sound packs page: client card, view header, reset warning, status banner, filter bar,
// the catalogue list and the own-bank box; the clicks of a frame run as actions after the
// drawing.
#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "common/text/text.h"
#include "gui/window/edit_cycle.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/tabs/soundpacks/soundpacks_tab_draw.h"
#include "gui/tabs/soundpacks/studio/studio_window.h"
#include "gui/theme/language_picker.h"
#include "gui/theme/pages.h"
#include "gui/theme/widgets.h"
#include "i18n/texts.h"
#include "platform/files/paths.h"
#include "soundpack_studio/jobs.h"

namespace kestrom::gui {

namespace sp = soundpacks;
using i18n::UiLanguage;
using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

namespace sp_draw {

void text_item(std::string_view text, float size, Rgba colour, bool wrap, FontFamily family) {
  findable_label(text, size, family, colour, wrap);
}

// Draws the button as well as reporting the click, so a caller that must show it has to reach this
// call in every frame.
bool button(std::string_view text, theme::ButtonKind kind, float min_width, float height, float font, bool enabled) {
  return theme::show(theme::styled_button(text, kind, min_width, height, font, enabled)).clicked;
}

theme::Rect box(Rgba fill, Rgba stroke, float radius, float ml, float mr, float mt, float mb,
                const std::function<void()>& body, std::optional<theme::Shadow> shadow) {
  theme::FrameStyle fs;
  fs.fill = fill;
  fs.stroke = {1.0f, stroke};
  fs.corner_radius = radius;
  fs.margin_left = ml;
  fs.margin_right = mr;
  fs.margin_top = mt;
  fs.margin_bottom = mb;
  if (shadow) fs.shadow = *shadow;
  return theme::frame(fs, body);
}

// The line is a quarter of the width above it, at least 3 points, and starts 6 points in. Under a
// 400-point box with space 6 it is 100 long and sits 3 below the edge; the same space is then
// added to the layout.
void accent_underline(const theme::Rect& under, float space) {
  const float w = std::max(under.width() / 4.0f, 3.0f);
  const float y = under.max.y + std::floor(space / 2.0f);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(under.min.x + 6.0f, y), ImVec2(under.min.x + 6.0f + w, y),
                                      theme::to_u32(theme::palette::accent), 1.5f);
  theme::space_after_item(space);
}

// The angle follows ImGui's clock, so the spinner needs no state of its own. At 6 radians a second
// a turn takes about 1.05 seconds, and the 4.2 radian arc leaves a gap that makes the turning
// visible.
void spinner(float size, Rgba colour) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ImVec2 c(at.x + size / 2, at.y + size / 2);
  // Half the 2-point stroke lies outside the radius, so the inset keeps it within the reserved
  // square: size 14 gives radius 5.5 and an outer edge at 6.5.
  const float r = size / 2 - 1.5f;
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  painter->PathArcTo(c, r, start, start + 4.2f, 18);
  painter->PathStroke(theme::to_u32(colour), 0, 2.0f);
}

}  // namespace sp_draw

using namespace sp_draw;

namespace {

using tab_soundpacks::stop_studio_playback;

constexpr Rgba kText = theme::palette::text;
constexpr Rgba kMuted = theme::palette::muted_text;
constexpr Rgba kStroke = theme::palette::card_stroke;
constexpr Rgba kDeepFill = theme::palette::inner_fill;
constexpr Rgba kCardFill{22, 26, 33, 244};

// The clicks of one frame. The drawing functions only fill this in, and run_actions reads it once
// everything is drawn, so lists and selections are not replaced while they are still being drawn
// from.
struct Requests {
  bool settings_changed = false, pick_folder = false, refresh = false, restore = false, reapply = false,
       own_file = false, redeem = false;
  std::optional<sp::SoundPackItem> install;
  std::optional<std::pair<std::string, std::uint8_t>> rate;
  std::optional<sp::SoundPackItem> preview;
};

// What this frame knows of the selected installation.
struct Selected {
  std::optional<sp::GameClientInstall> client;
  sp::InstalledPackStatus status;
  bool has_backup = false;
};

void separator_glyph(float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(4, height));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddLine(ImVec2(at.x + 1.0f, at.y + 4), ImVec2(at.x + 1.0f, at.y + height - 4),
                   theme::to_u32(theme::premul(0, 0, 0, 195)), 1.0f);
  painter->AddLine(ImVec2(at.x + 2.0f, at.y + 4), ImVec2(at.x + 2.0f, at.y + height - 4),
                   theme::to_u32(theme::premul(16, 16, 16, 16)), 1.0f);
}

// Left column: the installations found, the folder picker and refresh. Right column: which nations
// and language a pack is written for, and the restore button. Choosing an installation changes the
// tab state at once; the rest goes out through req or working.
void client_card(SettingsWindowApp& app, UiLanguage l, settings::AppConfig& working, const Selected& sel,
                 Requests& req) {
  SoundPackTabState& s = app.soundpacks;
  const bool is_busy = tab_soundpacks::busy(s);
  const float avail = ImGui::GetContentRegionAvail().x;
  // 28 is the box's two side margins, and 18 the separator with its gaps (7 + 4 + 7). With 800
  // points available w is 772, the left column floor(754 * 0.56) = 422 and the right one 332.
  const float w = std::max(avail - 28.0f, 200.0f);
  const float left_w = std::floor((w - 18.0f) * 0.56f);
  const float right_w = w - 18.0f - left_w;
  const theme::Rect card = box(kCardFill, kStroke, 6, 14, 14, 10, 10, [&] {
    theme::with_width(w, [&] {
      // The column is grouped so that GetItemRectSize after EndGroup gives the height of all of
      // it, which sets the height of the separator.
      ImGui::BeginGroup();
      theme::with_width(left_w, [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7, 7));
        text_item(std::string(i18n::texts(l).sp_game_client), 12, kMuted, false, FontFamily::semibold);
        if (s.clients.empty()) {
          text_item(std::string(i18n::texts(l).sp_wot_blitz_client_not), 12, rgb(218, 114, 114), true);
        }
        bool first = true;
        for (const auto& c : s.clients) {
          if (!first) ImGui::SameLine(0, 6);
          first = false;
          // Two installations may carry the same label, so the id stack tells their buttons apart.
          ImGui::PushID(c.id.c_str());
          // With nothing selected, no button is marked as chosen.
          const bool chosen = sel.client && sel.client->id == c.id;
          const std::string caption = c.label + (c.writable ? " \u2713" : " \U0001F512");
          const theme::Response r = theme::show(
              theme::styled_button(caption, chosen ? theme::ButtonKind::primary : theme::ButtonKind::neutral, 0, 26,
                                   11.5f, c.writable && !is_busy));
          if (c.writable) {
            theme::tooltip_on_hover_rect(r.id, r.hovered,
                                         sp::path_trim_trailing_separators(c.folder) + "\n" +
                                             std::to_string(c.voice_languages.size()) + " lang(s)");
          } else {
            // The locked button is disabled, so its hint tests the pointer against the rectangle
            // instead of relying on the button's own hover state.
            theme::tooltip_on_hover_rect(
                r.id, theme::hovering(r.min, r.max),
                text::fill_placeholders(i18n::texts(l).sp_game_packs_hint, {"LocalCache\\Local\\packs"}));
          }
          // Only the id changes here. sel still describes the former installation until the frame
          // ends, and show looks the new one up in the next frame. The banner and any studio
          // playback belong to the former choice and are dropped.
          if (r.clicked) {
            s.selected_client_id = c.id;
            s.banner.reset();
            stop_studio_playback(app);
          }
          ImGui::PopID();
        }
        // Without installations the line above is the "not found" text, and the folder button then
        // starts a line of its own.
        if (!s.clients.empty()) ImGui::SameLine(0, 6);
        if (button(std::string(i18n::texts(l).sp_folder), theme::ButtonKind::neutral, 0, 26, 11, !is_busy))
          req.pick_folder = true;
        ImGui::SameLine(0, 6);
        if (button(std::string(i18n::texts(l).sp_refresh), theme::ButtonKind::neutral, 0, 26, 11.5f,
                   !s.catalogue_in_flight && !is_busy))
          req.refresh = true;
        ImGui::PopStyleVar();
      });
      ImGui::EndGroup();
      const float left_h = ImGui::GetItemRectSize().y;
      ImGui::SameLine(0, 7);
      separator_glyph(std::max(left_h, 60.0f));
      ImGui::SameLine(0, 7);
      ImGui::BeginGroup();
      theme::with_width(right_w, [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
        bool changed = false;
        text_item(std::string(i18n::texts(l).sp_all_nations), 12, kText, false);
        ImGui::SameLine(0, 8);
        ImGui::PushID("soundpacks_all_nations");
        if (theme::toggle_switch(working.soundpacks_all_nations).changed) changed = true;
        ImGui::PopID();
        // A single target language matters only when not all nations are written, and the choices
        // come from the voice languages of the selected installation.
        if (!working.soundpacks_all_nations && sel.client && !sel.client->voice_languages.empty()) {
          ImGui::SameLine(0, 6);
          text_item(std::string(i18n::texts(l).sp_lang), 11.5f, kMuted, false);
          ImGui::SameLine(0, 6);
          const std::string shown = target_language(working, l);
          ImGui::SetNextItemWidth(68);
          // The id is taken before BeginCombo: an open combo makes its popup the current window,
          // where the same string would hash to another id.
          const ImGuiID combo_id = ImGui::GetID("##soundpacks_lang_combo");
          const bool open = ImGui::BeginCombo("##soundpacks_lang_combo", shown.c_str());
          report_item_label(combo_id, "soundpacks_lang_combo");
          if (open) {
            for (const auto& lang : sel.client->voice_languages) {
              // The part after "##" belongs to the id and is not displayed.
              if (ImGui::Selectable((lang + "##sp_lang").c_str(), lang == shown)) {
                working.soundpacks_target_lang = lang;
                changed = true;
              }
            }
            ImGui::EndCombo();
          }
        }
        // The edits so far live in working only; the flag makes run_actions store them. Studio
        // playback stops as soon as the target changes.
        if (changed) {
          req.settings_changed = true;
          stop_studio_playback(app);
        }
        // An installed pack can always be taken out, also where the game had no bank of
        // its own to back up: the restore then removes the banks the program wrote.
        const bool can_restore = sel.client && sel.status.kind != sp::InstalledPackStatus::Kind::NoPack && !is_busy;
        if (button(std::string(i18n::texts(l).sp_restore_default), theme::ButtonKind::neutral, 0, 26, 11.5f,
                   can_restore))
          req.restore = true;
        ImGui::PopStyleVar();
      });
      ImGui::EndGroup();
    }, true);
  });
  accent_underline(card, 6);
}

// The count is left out at zero: 3 changed events give the name with " (3)", none gives the bare
// name.
std::string studio_label(const studio::StudioProject& project, UiLanguage l) {
  const std::string base = std::string(i18n::texts(l).sp_voiceover_studio);
  const std::size_t n = studio::studio_count_modified_events(project);
  return n > 0 ? base + " (" + std::to_string(n) + ")" : base;
}

// Draws the two view tabs and switches between catalogue (0) and studio (1). It runs before the
// page body, so a click already shows the new view in the same frame.
void view_header(SettingsWindowApp& app, UiLanguage l, const Selected& sel) {
  SoundPackTabState& s = app.soundpacks;
  const std::string labels[2] = {std::string(i18n::texts(l).sp_voice_pack_catalog),
                                 // Once the studio has its project open, its edits count at once.
                                 studio_label(app.studio.loaded ? app.studio.project : s.studio_project, l)};
  // The switch waits until both tabs are drawn; changing s.view inside the loop could show both or
  // neither as selected.
  std::optional<std::uint8_t> switch_to;
  const theme::Rect frame = box(theme::premul(8, 10, 14, 246), kStroke, 7, 4, 4, 4, 4, [&] {
    ImGui::BeginGroup();
    for (std::uint8_t i = 0; i < 2; ++i) {
      if (i > 0) ImGui::SameLine(0, 5);
      const bool selected = s.view == i;
      const FontFamily family = selected ? FontFamily::semibold : FontFamily::proportional;
      const ImVec2 ts = theme::text_size(labels[i], family, 13.5f);
      ImGui::PushID(i);
      // The padding is 40 by 16 and the text is painted at half of it, 20 and 8, which centres it.
      // A label of 100 by 14 thus gets a tab of 140 by 30.
      const theme::Response r = theme::interact("##sp_view", ImVec2(ts.x + 40, ts.y + 16), labels[i]);
      ImGui::PopID();
      ImDrawList* painter = ImGui::GetWindowDrawList();
      // Filled before the text is painted, because later draw calls cover earlier ones.
      if (selected) painter->AddRectFilled(r.min, r.max, theme::to_u32(rgb(38, 45, 58)), 5);
      theme::paint_text(painter, ImVec2(r.min.x + 20, r.min.y + 8), labels[i], family, 13.5f,
                        selected ? kText : kMuted);
      if (r.clicked && !selected) switch_to = i;
    }
    ImGui::EndGroup();
  });
  accent_underline(frame, 7);
  if (switch_to) {
    // Both players are stopped, since either view may have left sound running, and the studio may
    // be recording.
    s.preview_player->stop();
    stop_studio_playback(app);
    s.view = *switch_to;
    s.view_switched = true;
  }
  // Only these two ids get a note here. A catalogue pack shows that it is active through the badge
  // on its own card.
  if (sel.status.kind == sp::InstalledPackStatus::Kind::Active &&
      (sel.status.pack_id == sp::kCustomPackId || sel.status.pack_id == sp::kStudioPackId)) {
    const std::string note = "\u2713 " + std::string(i18n::texts(l).sp_active_voiceover) + " " + sel.status.pack_name +
                             " (" + std::to_string(sel.status.matching) + ")";
    box(rgb(19, 32, 26), rgb(108, 168, 132), 3, 7, 7, 2, 2,
        [&] { text_item(note, 11, rgb(108, 168, 132), false); });
    theme::space_after_item(6);
  }
}

// Shown while the status is ResetByGame. The button appears only if a cached copy is available;
// without one the user sees the warning text alone. Its click becomes req.reapply, which starts
// the reinstall job.
void reset_warning(SettingsWindowApp& app, UiLanguage l, const Selected& sel, Requests& req) {
  const bool is_busy = tab_soundpacks::busy(app.soundpacks);
  const float w = std::max(ImGui::GetContentRegionAvail().x - 24.0f, 200.0f);
  const theme::Rect frame = box(rgb(42, 26, 21), rgb(179, 98, 67), 5, 12, 12, 9, 9, [&] {
    theme::with_width(
        w,
        [&] {
          text_item(std::string(i18n::texts(l).sp_game_updated_voiceover_was) + " (" + sel.status.pack_name + ")", 12,
                    soundpack_colours::notice, true);
          if (sel.status.cache_available) {
            if (button(std::string(i18n::texts(l).sp_restore_from_cache), theme::ButtonKind::primary, 0, 26, 11.5f,
                       !is_busy))
              req.reapply = true;
          }
        },
        true);
  });
  accent_underline(frame, 5);
  theme::space_after_item(8);
}

// Search, sorting and the 18+ switch write straight to the tab state. The catalogue is drawn after
// this bar, so it follows them in the same frame; only the access code goes out as a request.
void filter_bar(SoundPackTabState& s, UiLanguage l, Requests& req) {
  const float w = std::max(ImGui::GetContentRegionAvail().x - 20.0f, 200.0f);
  box(kDeepFill, kStroke, 5, 10, 10, 7, 7, [&] {
    theme::with_width(w, [&] {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5));
      // From 690 points on, the code field and its button move to the right end of the row; below
      // that they simply follow the other controls.
      const bool wide = w >= 690.0f;
      const std::string hint_search = std::string(i18n::texts(l).sp_search_voice_packs);
      {
        theme::FontScope font(FontFamily::proportional, 12.0f);
        // On a narrow bar the search field gives way to its neighbours: 400 points available give
        // 110, and the limits of 100 and 185 take over below 390 and above 475.
        ImGui::SetNextItemWidth(wide ? 145.0f : std::clamp(ImGui::GetContentRegionAvail().x - 290.0f, 100.0f, 185.0f));
        ImGui::InputTextWithHint("##soundpacks_search", hint_search.c_str(), &s.search_text);
      }
      ImGui::SameLine(0, 6);
      const std::string rating = std::string(i18n::texts(l).sp_rating);
      const std::string newest = std::string(i18n::texts(l).sp_newest);
      const std::string popular = std::string(i18n::texts(l).sp_popular);
      const theme::SegmentedItem items[] = {{"rating", rating, {}}, {"new", newest, {}}, {"pop", popular, {}}};
      // An unknown or empty sort key is shown as "rating". The stored key is replaced only when
      // the user picks another segment, not by merely drawing the row.
      std::string key = s.sort_key == "new" || s.sort_key == "pop" ? s.sort_key : std::string("rating");
      const std::string before = key;
      (void)theme::segmented_row(key, items);
      if (key != before) s.sort_key = key;
      ImGui::SameLine(0, 6);
      const theme::Response nsfw = theme::show(theme::styled_button(
          s.hide_nsfw ? "18+ \u2715" : "18+", s.hide_nsfw ? theme::ButtonKind::neutral : theme::ButtonKind::danger, 0,
          26, 10.5f, true));
      theme::tooltip_on_hover_rect(nsfw.id, nsfw.hovered,
                                   s.hide_nsfw ? std::string(i18n::texts(l).sp_adult_packs_hidden)
                                               : std::string(i18n::texts(l).sp_adult_packs_shown));
      if (nsfw.clicked) s.hide_nsfw = !s.hide_nsfw;
      const std::string unlock = std::string(i18n::texts(l).sp_unlock);
      // The button's width is needed before it is drawn, because the field to its left is placed
      // by counting back from the right edge.
      const float unlock_w = theme::styled_button_size(theme::text_width(unlock, FontFamily::semibold, 11), 14, 0, 26).x;
      if (wide) {
        ImGui::SameLine(0, 6);
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        const float x = right - 118.0f - 6.0f - unlock_w;
        // The cursor only ever moves right. If a long translation has already used up the room,
        // the field stays where the row has reached instead of overlapping it.
        if (x > ImGui::GetCursorScreenPos().x) ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
      }
      const std::string hint_code = std::string(i18n::texts(l).sp_access_code);
      {
        theme::FontScope font(FontFamily::proportional, 12.0f);
        ImGui::SetNextItemWidth(wide ? 118.0f : 150.0f);
        ImGui::InputTextWithHint("##soundpacks_code", hint_code.c_str(), &s.access_code_text);
      }
      ImGui::SameLine(0, 6);
      // The length counts bytes after trimming, so surrounding blanks do not help a short code
      // through. The button also rests while an earlier code is being redeemed.
      const bool can_unlock = !s.redeem_in_flight && text::trim(s.access_code_text).size() >= 4;
      if (button(unlock, theme::ButtonKind::neutral, 0, 26, 11, can_unlock)) req.redeem = true;
      ImGui::PopStyleVar();
    }, true);
  });
  theme::space_after_item(8);
}

// Offers installing a bank file of the user's own. It needs a selected installation and an idle
// tab; the file dialog opens later, in run_actions, not in the middle of drawing.
void own_bank_box(SoundPackTabState& s, UiLanguage l, const Selected& sel, Requests& req) {
  const float w = std::max(ImGui::GetContentRegionAvail().x - 24.0f, 200.0f);
  const theme::Rect frame = box(kDeepFill, rgb(63, 72, 92), 5, 12, 12, 9, 9, [&] {
    theme::with_width(
        w,
        [&] {
          if (button(std::string(i18n::texts(l).sp_install_voiceover), theme::ButtonKind::neutral, 0, 26, 11.5f,
                     sel.client.has_value() && !tab_soundpacks::busy(s)))
            req.own_file = true;
          ImGui::SameLine(0, 10);
          // Moves the text down towards the middle of the 26-point button beside it.
          ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6.0f);
          if (sel.has_backup) {
            text_item("\u2713 " + std::string(i18n::texts(l).sp_original_backup_saved), 11.5f, rgb(108, 168, 132),
                      false);
          } else {
            text_item(std::string(i18n::texts(l).sp_backup_created_automatically_first), 11.5f, kMuted, false);
          }
        },
        true);
  });
  accent_underline(frame, 5);
}

// Draws either one state card or the list, then hands the cards' requests on to the page. The
// cards get a fresh context for each pack, built from the tab state and the selected installation.
void catalogue_area(SettingsWindowApp& app, UiLanguage l, const Selected& sel, Requests& req) {
  SoundPackTabState& s = app.soundpacks;
  // Loading is shown only while there is nothing to list, so a refresh leaves the present packs on
  // screen. An error takes the place of the list even when packs are there.
  if (s.catalogue_in_flight && s.packs.empty()) {
    catalogue_state_card(CatalogueCard::loading, l, "");
    return;
  }
  if (s.catalogue_error) {
    catalogue_state_card(CatalogueCard::failure, l, *s.catalogue_error);
    return;
  }
  if (s.packs.empty()) {
    catalogue_state_card(CatalogueCard::empty, l, "");
    return;
  }
  // A filtered and sorted list of its own, which ends with this function. Requests therefore hold
  // their own pack or id rather than pointing into it.
  const std::vector<sp::SoundPackItem> visible = catalogue_visible_packs(s.packs, s.search_text, s.hide_nsfw, l, s.sort_key);
  const std::optional<std::string> playing = s.preview_player->current_id();
  const std::optional<ImTextureID> default_cover = app.texture("app_logo");
  // One request is shared by the cards, so at most one install, rating and preview leave the list
  // in a frame.
  PackCardRequest request;
  auto card = [&](const sp::SoundPackItem& pack) {
    PackCardContext ctx;
    ctx.language = l;
    ctx.installed = sel.status.kind != sp::InstalledPackStatus::Kind::NoPack && sel.status.pack_id == pack.id;
    // An empty optional equals no id, so with nothing playing no card counts as playing. The
    // loading and installing tests below rely on the same comparison.
    ctx.playing = playing == pack.id;
    ctx.preview_loading = s.preview_loading_id == pack.id;
    ctx.installing = s.active_job == pack.id;
    ctx.busy = tab_soundpacks::busy(s);
    ctx.client_selected = sel.client.has_value();
    ctx.has_backup = sel.has_backup;
    // Only the card whose pack is the active job gets the progress, so the cancel row appears on
    // that card alone.
    if (ctx.installing) ctx.download = s.download_progress;
    // A pack without a cover of its own in the map gets the app logo's texture, if there is one.
    if (auto it = s.covers.find(pack.id); it != s.covers.end()) {
      ctx.cover = it->second;
    } else {
      ctx.cover = default_cover;
    }
    // The buttons and stars have the same ids in every card; the pack id on the stack separates
    // them.
    ImGui::PushID(pack.id.c_str());
    pack_card(pack, ctx, request);
    ImGui::PopID();
  };
  // Packs go in pairs: five packs make rows 0, 2 and 4, and the last has no second card. The
  // pointer stays valid because visible does not change during the loop.
  for (std::size_t i = 0; i < visible.size(); i += 2) {
    const sp::SoundPackItem& a = visible[i];
    const sp::SoundPackItem* b = i + 1 < visible.size() ? &visible[i + 1] : nullptr;
    ImGui::PushID(static_cast<int>(i));
    // Side by side only above 660 points.
    tab_page(660.0f + 0.01f, [&] { card(a); }, [&] { if (b) card(*b); },
             [&] {
               card(a);
               if (b) {
                 theme::space_after_item(2);
                 card(*b);
               }
             });
    ImGui::PopID();
  }
  if (request.install) req.install = std::move(request.install);
  if (request.rate) req.rate = std::move(request.rate);
  if (request.preview) req.preview = std::move(request.preview);
  if (request.restore) req.restore = true;
  // The flag sits in the progress object taken from the download job, so setting it reaches the
  // job directly without waiting for run_actions.
  if (request.cancel_download && s.download_progress) s.download_progress->cancel.store(true);
  // The card's progress line moves while the download runs.
  if (s.download_progress && s.active_job) app.request_repaint_after(std::chrono::milliseconds(200));
}

void save_settings(SettingsWindowApp& app, const settings::AppConfig& base, const settings::AppConfig& working) {
  (void)write_back_settings(app.settings_target(), base, working);
}

// Carries out the clicks in a fixed order. sel is the state from the start of the frame, while the
// job steps ask busy anew, so a job started by one step is seen by those after it. Steps 1 to 5
// belong to the catalogue view; the others run in either view.
void run_actions(SettingsWindowApp& app, UiLanguage l, const settings::AppConfig& base, settings::AppConfig& working,
                 const Selected& sel, Requests& req) {
  SoundPackTabState& s = app.soundpacks;
  SoundPackJobs* jobs = app.soundpack_jobs.get();
  // Reads language and nations from the shared settings under their own access, at the moment a
  // job is started, and returns both from one visit so that they match.
  auto job_inputs = [&] {
    return app.shared_settings()->with([&](const settings::AppConfig& c) {
      return std::pair{target_language(c, l), c.soundpacks_all_nations};
    });
  };
  if (s.view == 0) {
    // 1. Redeem.
    if (req.redeem && !s.redeem_in_flight) {
      const std::string code(text::trim(s.access_code_text));
      // The length is checked again on the trimmed copy that is actually sent.
      if (code.size() >= 4) {
        s.redeem_in_flight = true;
        s.banner.reset();
        if (jobs) jobs->redeem_code(code, l);
      }
    }
    // 2. Rate.
    if (req.rate && jobs) jobs->rate(req.rate->first, req.rate->second, l);
    // 3. Install a catalogue pack.
    if (req.install && sel.client && !tab_soundpacks::busy(s)) {
      const auto [lang, all] = job_inputs();
      // active_job carries the pack id, which is how the card recognises its own download and
      // shows the progress row.
      s.active_job = req.install->id;
      s.banner.reset();
      sp::DownloadInstallJob job;
      job.client = *sel.client;
      job.pack = *req.install;
      job.target_lang = lang;
      job.all_nations = all;
      job.display_name = sp::soundpack_localized_text(*req.install, l);
      job.language = l;
      // Taken before the job is moved away. The tab and the job then share one progress object:
      // the job counts in it, the card reads it, and cancelling sets its flag.
      s.download_progress = job.progress;
      if (jobs) jobs->download_install(std::move(job));
    }
    // 4. Install an own bank file.
    if (req.own_file && sel.client) {
      // A picker supplied through the dependencies replaces the system's file dialog. A cancelled
      // dialog returns nothing and the step ends there.
      const auto& picker = app.deps().soundpacks.pick_bank_file;
      const std::optional<std::filesystem::path> file = picker ? picker(l) : sp::pick_custom_bank_file(l);
      // Asked after the dialog, since time passes while it is open and the state at the click may
      // no longer hold.
      if (file && !tab_soundpacks::busy(s)) {
        const auto [lang, all] = job_inputs();
        s.active_job = std::string(kJobCustom);
        s.banner.reset();
        if (jobs) jobs->custom_install(*sel.client, *file, all, lang, l);
      }
    }
    // 5. Preview.
    if (req.preview) {
      // Preview works as a toggle: the playing pack's button stops it. For another pack, both the
      // old preview and studio playback stop first, then the fetch starts and its id marks the
      // card as loading.
      if (s.preview_player->current_id() == req.preview->id) {
        s.preview_player->stop();
      } else {
        s.preview_player->stop();
        stop_studio_playback(app);
        s.preview_loading_id = req.preview->id;
        if (jobs) jobs->fetch_preview(*req.preview, l);
      }
    }
  }
  // 6. Settings.
  if (req.settings_changed) save_settings(app, base, working);
  // 7. Pick a game folder.
  if (req.pick_folder) {
    const auto& picker = app.deps().soundpacks.pick_game_folder;
    const std::optional<std::string> folder = picker ? picker(l) : sp::pick_game_folder(l);
    if (folder) {
      // A folder without a Wwise sound directory is turned down with an error banner; settings and
      // selection stay as they were.
      if (!sp::game_wwise_sound_dir(platform::path_from_utf8(*folder))) {
        s.banner = TabMessage{
            std::string(i18n::texts(l).sp_no_wwise_in_folder),
            soundpack_colours::error};
      } else {
        // A new copy instead of base, because step 6 may just have stored changes, and base dates
        // from the start of the frame. Only the folder differs between the two copies.
        const settings::AppConfig now = app.shared_settings()->copy();
        settings::AppConfig edited = now;
        edited.soundpacks_custom_game_dir = *folder;
        save_settings(app, now, edited);
        // The selection is set before the installations are read again, and the folder is stored
        // before that too, so the refresh finds both in place.
        s.selected_client_id = "custom";
        s.banner.reset();
        tab_soundpacks::refresh_clients(app);
      }
    }
  }
  // 8. Refresh.
  if (req.refresh) {
    // Refresh covers both sources: the installations on this machine and the catalogue.
    tab_soundpacks::refresh_clients(app);
    tab_soundpacks::request_catalog(app);
  }
  // 9. Restore the stock voice.
  if (req.restore && sel.client && !tab_soundpacks::busy(s)) {
    // Restore, and the reapply below, work on the whole installation, so active_job gets a fixed
    // job name rather than a pack id, and no card takes it for its own.
    s.active_job = std::string(kJobRestore);
    s.banner.reset();
    if (jobs) jobs->restore(*sel.client, l);
  }
  // 10. Re-apply from the cache.
  if (req.reapply && sel.client && !tab_soundpacks::busy(s)) {
    s.active_job = std::string(kJobReapply);
    s.banner.reset();
    if (jobs) jobs->reinstall(*sel.client, l);
  }
}

// The default pack name in any language counts as no name of the user's own.
bool is_language_default(std::string_view name) {
  // Lets show swap the default name for the one in the current language. A project that still has
  // the English default gets the Ukrainian one when the interface is Ukrainian, while a name the
  // user typed matches none of the three and is kept.
  if (name.empty()) return true;
  for (const UiLanguage language : {UiLanguage::ukrainian, UiLanguage::english, UiLanguage::russian})
    if (name == i18n::texts(language).sp_my_crew_voiceover) return true;
  return false;
}

}  // namespace

namespace tab_soundpacks {

// Draws the message and keeps its age in shown. The caller owns both: this function clears them
// when the message expires or is closed, and clears shown once the message is gone.
void status_banner(SettingsWindowApp& app, std::optional<TabMessage>& message,
                   std::optional<std::pair<std::string, Clock::steady_time>>& shown, float width) {
  if (!message) {
    shown.reset();
    return;
  }
  const auto now = app.now();
  // The clock restarts when the text changes, so a new message gets its full time even if it
  // replaces another without a gap.
  if (!shown || shown->first != message->text) shown = std::pair{message->text, now};
  // Only success messages expire, after 5 seconds; others stay until they are closed or replaced.
  // The repaint request keeps frames coming without input, or the message would stand until the
  // next event.
  if (message->colour == soundpack_colours::success) {
    if (now - shown->second > std::chrono::seconds(5)) {
      message.reset();
      shown.reset();
      return;
    }
    app.request_repaint_after(std::chrono::milliseconds(400));
  }
  bool close = false;
  box(kDeepFill, message->colour, 5, 12, 12, 7, 7, [&] {
    const float w = std::max(width - 24.0f, 200.0f);
    theme::with_width(w, [&] {
      // The close button keeps the right end of the frame; the text wraps before it.
      const theme::StyledButton close_button =
          theme::styled_button("\u00D7", theme::ButtonKind::neutral, 22, 22, 11.5f, true);
      // The button's width is measured first because the text has to leave room for it. With w 600
      // and a button 40 wide, the text wraps at 552 and the button starts 560 from the left.
      const float close_w = theme::styled_button_width(close_button);
      const float x0 = ImGui::GetCursorPosX();
      theme::with_width(std::max(w - close_w - 8.0f, 120.0f), [&] { text_item(message->text, 12, message->colour, true); });
      ImGui::SameLine(0, 0);
      ImGui::SetCursorPosX(x0 + w - close_w);
      ImGui::PushID("sp_banner_close");
      close = theme::show(close_button).clicked;
      ImGui::PopID();
    }, true);
  });
  theme::space_after_item(8);
  // Cleared only after the box is finished, since its body still reads the message.
  if (close) {
    message.reset();
    shown.reset();
  }
}

// Draws the whole tab for one frame: start-up work, snapshots of settings and selection, the
// drawing, then the actions. The order matters, as the drawing works on the snapshots and
// run_actions may replace what they were taken from.
void show(SettingsWindowApp& app) {
  SoundPackTabState& s = app.soundpacks;
  const SoundPackEnvironment& env = app.deps().soundpacks;
  // 1.
  const UiLanguage l = current_language(app.shared_settings());
  // 2.
  if (!s.started) {
    // Runs once for this tab state, on the first frame the tab is shown. Functions from the
    // environment, where set, stand in for the built-in ones here and below.
    s.started = true;
    if (env.studio_cleanup_temp_files) {
      env.studio_cleanup_temp_files();
    } else {
      studio::studio_cleanup_temp_files();
    }
    refresh_clients(app);
    request_catalog(app);
  }
  // 3.
  if (!s.studio_loaded) {
    // Off the window's thread, like the studio's own read: the tab draws meanwhile.
    if (!s.studio_loading.valid()) {
      // Copied so that the thread owns its function and does not reach into the environment while
      // the window goes on.
      auto load = env.studio_project_load;
      s.studio_loading = std::async(std::launch::async, [load] { return load ? load() : studio::studio_project_load(); });
    }
    // A zero wait only asks whether the result is there, so the frame is not held up. Until then a
    // repaint is requested every 40 milliseconds.
    if (s.studio_loading.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      // get() leaves the future invalid, which would start another load in the next frame;
      // studio_loaded is what prevents that.
      s.studio_project = s.studio_loading.get();
      s.studio_loaded = true;
    } else {
      app.request_repaint_after(std::chrono::milliseconds(40));
    }
  }
  // 4.
  if (is_language_default(s.studio_project.pack_name))
    s.studio_project.pack_name = std::string(i18n::texts(l).sp_my_crew_voiceover);
  // 5.
  const settings::AppConfig base = app.shared_settings()->copy();
  // The controls edit working while base stays as read, so the two together show what changed in
  // this frame.
  settings::AppConfig working = base;
  // 6. A copy: the actions may replace the list.
  Selected sel;
  if (const sp::GameClientInstall* c = selected_client(s)) {
    sel.client = *c;
    // The map is keyed by the folder without trailing separators, so the lookup trims as well;
    // otherwise the same folder written with a closing separator would miss its status. With no
    // entry, sel keeps its default status.
    if (auto it = s.installed_status.find(sp::path_trim_trailing_separators(c->folder)); it != s.installed_status.end())
      sel.status = it->second;
    sel.has_backup = sp::client_has_backup(app.soundpack_context(), *c, s.state_store);
  }
  // The studio's Build & Install is a job of this table: the tab stays busy while it runs
  // and looks at the installations again once it ended.
  if (!app.studio.ports.pack_job)
    app.studio.ports.pack_job = [&app](std::string_view id, bool running) { return studio_pack_job(app, id, running); };
  // If the table still holds the export job but the studio's own busy flag is down, the job is
  // ended here, so the tab does not stay locked and the installations are read again.
  if (s.active_job == kStudioExportJobId && !app.studio.job_busy->load()) studio_pack_job(app, kStudioExportJobId, false);
  Requests req;
  // 7.
  client_card(app, l, working, sel, req);
  theme::space_after_item(9);
  view_header(app, l, sel);
  theme::space_after_item(9);
  if (sel.status.kind == sp::InstalledPackStatus::Kind::ResetByGame) reset_warning(app, l, sel, req);
  // Comes after the view header and warning but before either view, so the same banner serves
  // both.
  status_banner(app, s.banner, s.banner_shown, ImGui::GetContentRegionAvail().x);
  if (s.view == 1) {
    if (env.studio_view) {
      env.studio_view(app, l, sel.client ? &*sel.client : nullptr, busy(s));
    } else {
      // The studio builds for the installation chosen here, with the tab's own places.
      StudioPorts& ports = app.studio.ports;
      // Each port is filled only while it is unset, so one supplied from elsewhere is kept. The
      // lambda looks the installation up when called and returns a copy, so it follows later
      // selections.
      if (!ports.chosen_client) {
        ports.chosen_client = [&app]() -> std::optional<sp::GameClientInstall> {
          const sp::GameClientInstall* c = selected_client(app.soundpacks);
          return c ? std::optional<sp::GameClientInstall>(*c) : std::nullopt;
        };
      }
      if (!ports.soundpack_context) ports.soundpack_context = [&app] { return app.soundpack_context(); };
      show_soundpack_studio(app, ImGui::GetContentRegionAvail().x);
    }
  } else {
    // 8.
    filter_bar(s, l, req);
    // 9.
    if (s.preview_player->current_id()) app.request_repaint_after(std::chrono::milliseconds(200));
    // 10.
    catalogue_area(app, l, sel, req);
    // 11.
    own_bank_box(s, l, sel, req);
  }
  // 12.
  run_actions(app, l, base, working, sel, req);
}

// Takes or releases the tab's single job slot for the studio. False means one thing: a start was
// refused because the tab is busy. A granted start also clears the banner.
bool studio_pack_job(SettingsWindowApp& app, std::string_view id, bool running) {
  SoundPackTabState& s = app.soundpacks;
  if (running) {
    if (busy(s)) return false;
    s.active_job = std::string(id);
    s.banner.reset();
    return true;
  }
  // An end for a job that does not hold the slot changes nothing, so a late or repeated report
  // cannot release another job. The real end frees the slot and reads the installations again.
  if (s.active_job != id) return true;
  s.active_job.reset();
  refresh_clients(app);
  return true;
}

// A function from the dependencies replaces the rest entirely. Otherwise playback is stopped first
// and then a running recording; each port may be unset, so it is tested before it is called.
void stop_studio_playback(SettingsWindowApp& app) {
  if (app.deps().soundpacks.stop_studio_playback) {
    app.deps().soundpacks.stop_studio_playback();
    return;
  }
  const StudioPorts& ports = app.studio.ports;
  if (ports.stop_playback) ports.stop_playback();
  if (ports.recording && ports.record_stop && ports.recording()) (void)ports.record_stop(false);
}

}  // namespace tab_soundpacks

}  // namespace kestrom::gui
