// The publish dialog: its layout on the tab state's publish fields and the studio's entry
// that turns its requests into the cover picker, clan tags and the upload.
#include "gui/tabs/soundpacks/publish_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>

#include "common/text/text.h"
#include "gui/toolkit/image_decode.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/tabs/soundpacks/soundpacks_tab_draw.h"
#include "gui/theme/language_picker.h"
#include "gui/theme/pages.h"
#include "gui/theme/widgets.h"
#include "i18n/texts.h"
#include "platform/files/paths.h"
#include "soundpacks/file_ops.h"
#include "soundpack_studio/audio/audio.h"

namespace kestrom::gui {

namespace sp = soundpacks;
using namespace std::chrono_literals;
using namespace sp_draw;
using i18n::UiLanguage;
using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

namespace {

constexpr Rgba kText = theme::palette::text;
constexpr Rgba kMuted = theme::palette::muted_text;
constexpr Rgba kBlue = theme::palette::soft_blue;
constexpr Rgba kRed = theme::palette::soft_red;

// Tags compare without regard to ASCII case, so "abc" counts as listed once "ABC" is. Both the
// own-clan chips and the suggestion rows rely on this to avoid offering a listed tag again.
bool allowed(const SoundPackTabState& s, std::string_view tag) {
  return std::any_of(s.publish_allowed_clans.begin(), s.publish_allowed_clans.end(),
                     [&](const std::string& t) { return text::ascii_iequals(t, tag); });
}

// Drops the query with everything derived from it, including a pending deadline and the searching
// state. The list of allowed clans stays untouched.
void clear_clan_search(SoundPackTabState& s) {
  s.publish_clan_query.clear();
  s.publish_clan_suggestions.clear();
  s.publish_clan_error.reset();
  s.publish_clan_deadline.reset();
  s.publish_clan_searching = false;
}

// Chips wrap onto the next line when the row is full.
void chip(const std::string& text, theme::ButtonKind kind, float font, bool enabled, bool& clicked, float& x_used,
          float width) {
  // The width is worked out before drawing because the wrap decision needs it. With 120 used of
  // 200, a 70 wide chip ends at 195 and stays on the row; an 80 wide one would end at 205, so it
  // starts a new row and x_used becomes 80.
  const float w = theme::styled_button_size(theme::text_width(text, FontFamily::semibold, font), 14, 0, 22).x;
  if (x_used > 0 && x_used + 5 + w <= width) {
    ImGui::SameLine(0, 5);
    x_used += 5 + w;
  } else {
    x_used = w;
  }
  clicked = button(text, kind, 0, 22, font, enabled);
}

void suggestion_rows(SoundPackTabState& s, UiLanguage l, float width, PublishDialogRequests& req) {
  // Each row takes 27 (24 high plus a gap of 3), so four rows give 108, while five would give 135
  // and are cut to 130, where the list scrolls. Results past the fifteenth are not drawn.
  const std::size_t shown = std::min<std::size_t>(s.publish_clan_suggestions.size(), 15);
  const float h = std::min(130.0f, 27.0f * static_cast<float>(shown));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (ImGui::BeginChild("sp_pub_clan_suggestions", ImVec2(width, h), false, ImGuiWindowFlags_NoSavedSettings)) {
    for (std::size_t i = 0; i < shown; ++i) {
      const ClanSearchEntry& c = s.publish_clan_suggestions[i];
      const bool have = allowed(s, c.tag);
      // Every row uses the same "##pub_suggestion" label, so the index is what keeps the widget
      // ids apart.
      ImGui::PushID(static_cast<int>(i));
      std::string label = "[" + c.tag + "]";
      if (!c.name.empty())
        label += " " + c.name + " (" + std::to_string(c.members_count) + " " +
                 std::string(i18n::texts(l).sp_pub_members_short) + ")";
      // The 34 leaves room for the gap of 6 and the 26 wide add button.
      const float w = std::max(ImGui::GetContentRegionAvail().x - 34.0f, 120.0f);
      const theme::Response r = theme::interact("##pub_suggestion", ImVec2(w, 24), label);
      ImDrawList* painter = ImGui::GetWindowDrawList();
      painter->AddRectFilled(r.min, r.max, theme::to_u32(rgb(31, 36, 48)), 4);
      painter->AddRect(r.min, r.max, theme::to_u32(have ? rgb(108, 168, 132) : rgb(66, 76, 98)), 4, 0, 1);
      const ImVec2 ts = theme::text_size(label, FontFamily::proportional, 11.5f);
      // A long clan name is cut at the row's edge instead of running under the add button.
      painter->PushClipRect(r.min, r.max, true);
      theme::paint_text(painter, ImVec2(r.min.x + 8, std::floor((r.min.y + r.max.y - ts.y) / 2)), label,
                        FontFamily::proportional, 11.5f, have ? kMuted : kText);
      painter->PopClipRect();
      ImGui::SameLine(0, 6);
      const bool add = button(have ? "\u2713" : "+", have ? theme::ButtonKind::neutral : theme::ButtonKind::confirm, 26,
                              24, 11.5f, !have);
      // The row and its button do the same thing, and a listed clan ignores clicks on either. Only
      // a request is recorded, because adding also clears the suggestions this loop is walking
      // through.
      if (!have && (r.clicked || add)) req.add_clan = c.tag;
      theme::space_after_item(3);
      ImGui::PopID();
    }
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stays outside the
  // condition.
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// Draws the allowed clans as removable chips, then the user's own unlisted clans, the search row
// and the result panel. Removing a tag and clearing the search change the state at once, while
// adding goes out through req.
void clan_section(SoundPackTabState& s, const PublishDialogInputs& in, float w, Clock::steady_time now,
                  const std::function<void()>& repaint_soon, PublishDialogRequests& req) {
  const UiLanguage l = in.language;
  theme::space_after_item(6);
  std::vector<std::string> own;
  for (const auto& c : in.my_clans) {
    if (!allowed(s, c)) own.push_back(c);
  }
  if (!s.publish_allowed_clans.empty() || !own.empty()) {
    float used = 0;
    // The clicked index is kept until both chip loops are done, since erasing inside the first
    // would shift the tags still to be drawn.
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < s.publish_allowed_clans.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      bool clicked = false;
      chip("[" + s.publish_allowed_clans[i] + "] \u00D7", theme::ButtonKind::current, 11, !s.publish_busy, clicked,
           used, w);
      if (clicked) remove = i;
      ImGui::PopID();
    }
    for (const auto& c : own) {
      ImGui::PushID(c.c_str());
      bool clicked = false;
      chip("+ " + std::string(i18n::texts(l).pub_my_clan) + ": [" + c + "]", theme::ButtonKind::confirm, 10.5f,
           !s.publish_busy, clicked, used, w);
      if (clicked) req.add_clan = c;
      ImGui::PopID();
    }
    if (remove) s.publish_allowed_clans.erase(s.publish_allowed_clans.begin() + static_cast<std::ptrdiff_t>(*remove));
  }
  theme::space_after_item(5);
  bool edited = false, enter = false;
  {
    theme::FontScope font(FontFamily::proportional, 12.0f);
    // The 128 holds what follows on the row: two gaps of 6, the 88 wide add button and the 26 wide
    // clear button.
    ImGui::SetNextItemWidth(std::max(w - 128.0f, 120.0f));
    const std::string hint = std::string(i18n::texts(l).pub_search_clan_hint);
    ImGui::InputTextWithHint("##pub_clan_query", hint.c_str(), &s.publish_clan_query);
    edited = ImGui::IsItemEdited();
    // A single-line input is deactivated by Enter but also by clicking elsewhere, so the key check
    // keeps a mere loss of focus from adding the text.
    enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
  }
  const bool blank = text::trim(s.publish_clan_query).empty();
  ImGui::SameLine(0, 6);
  const bool add = button(std::string(i18n::texts(l).pub_add), theme::ButtonKind::neutral, 88, 26, 11, !blank);
  ImGui::SameLine(0, 6);
  ImGui::PushID("pub_clan_clear");
  const bool clear = button("\u00D7", theme::ButtonKind::neutral, 26, 26, 11.5f, !blank);
  ImGui::PopID();
  if ((add || enter) && !blank) req.add_clan = s.publish_clan_query;
  if (clear) clear_clan_search(s);
  if (edited) {
    s.publish_status.reset();
    s.publish_clan_error.reset();
    // Decoded characters are counted, not bytes: one Cyrillic letter takes two bytes in UTF-8 but
    // still counts as one and sets no deadline.
    if (text::decode_utf8(text::trim(s.publish_clan_query)).size() >= 2) {
      // Every edit moves the deadline, so keystrokes at 0 and 200 ms leave it at 580 ms. The
      // repaint request brings another frame even if no further input arrives.
      s.publish_clan_deadline = now + 380ms;
      if (repaint_soon) repaint_soon();
    } else {
      // Below two characters the results of the longer query no longer apply, so they go together
      // with the deadline and the spinner.
      s.publish_clan_suggestions.clear();
      s.publish_clan_deadline.reset();
      s.publish_clan_searching = false;
    }
  }
  // Measured again after the buttons, because the clear button may have emptied the query in this
  // same frame.
  const bool long_query = text::decode_utf8(text::trim(s.publish_clan_query)).size() >= 2;
  if (s.publish_clan_searching || !s.publish_clan_suggestions.empty() || s.publish_clan_error || long_query) {
    theme::space_after_item(5);
    box(theme::premul(8, 10, 14, 246), rgb(42, 48, 61), 5, 8, 8, 6, 6, [&] {
      const float inner = std::max(w - 16.0f, 160.0f);
      theme::with_width(inner, [&] {
        // The order sets the priority: a running search hides an earlier error, and an error hides
        // suggestions.
        if (s.publish_clan_searching) {
          spinner(12, kBlue);
          ImGui::SameLine(0, 6);
          text_item(std::string(i18n::texts(l).clan_searching), 11.5f, kBlue, false);
        } else if (s.publish_clan_error) {
          text_item("\u26A0 " + *s.publish_clan_error, 11, kRed, true);
        } else if (!s.publish_clan_suggestions.empty()) {
          suggestion_rows(s, l, inner, req);
        } else {
          text_item(std::string(i18n::texts(l).pub_no_clans_found), 11, kMuted, false);
        }
      });
    });
  }
  theme::space_after_item(4);
  text_item(std::string(i18n::texts(l).pub_members_listed_clans_see), 11, kMuted, true);
}

}  // namespace

namespace tab_soundpacks {

// Draws the whole form and writes plain field edits straight into the state. Work that reaches
// beyond the form, such as the file picker, freeing the texture, adding clans or uploading, is
// returned as requests for show_publish_dialog to carry out after drawing.
PublishDialogRequests publish_dialog(SoundPackTabState& s, const PublishDialogInputs& in, Clock::steady_time now,
                                     const std::function<void()>& repaint_soon) {
  PublishDialogRequests req;
  const UiLanguage l = in.language;
  const float w = std::max(ImGui::GetContentRegionAvail().x, 260.0f);
  // Vertical item spacing is zero for the whole form, so the gaps come from the space_after_item
  // calls. The matching pop is at the end, so an early return in between would leave the style
  // stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
  // 2. Cover and the column beside it.
  if (in.cover) {
    // The position is read before Dummy moves the cursor. Dummy reserves the 56 by 56 square in
    // the layout; the painter calls take up no layout space themselves.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(56, 56));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddImageRounded(*in.cover, at, ImVec2(at.x + 56, at.y + 56), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 5);
    painter->AddRect(at, ImVec2(at.x + 56, at.y + 56), theme::to_u32(rgb(63, 72, 92)), 5, 0, 1);
    ImGui::SameLine(0, 10);
  }
  // The 66 is the cover's 56 plus the gap of 10, so a width of 400 leaves a column of 334.
  const float col = std::max(w - 66.0f, 160.0f);
  ImGui::BeginGroup();
  theme::with_width(col, [&] {
    if (button(std::string(i18n::texts(l).pub_cover), theme::ButtonKind::neutral, 0, 26, 11, !s.publish_busy))
      req.pick_cover = true;
    if (s.publish_cover_path) {
      ImGui::SameLine(0, 6);
      ImGui::PushID("pub_cover_clear");
      if (button("\u00D7", theme::ButtonKind::neutral, 26, 26, 11, true)) {
        // Only the path is dropped here; the flag tells the caller to release the preview texture
        // as well.
        s.publish_cover_path.reset();
        req.cover_cleared = true;
      }
      ImGui::PopID();
    }
    ImGui::SameLine(0, 6);
    ImGui::SetNextItemWidth(64);
    // The id is taken before BeginCombo, because an open combo makes its popup the current window
    // and the same label would then give another id.
    const ImGuiID combo_id = ImGui::GetID("##pub_lang_combo");
    const bool open = ImGui::BeginCombo("##pub_lang_combo", s.publish_lang.c_str());
    report_item_label(combo_id, "pub_lang_combo");
    if (open) {
      for (const char* lang : {"RU", "UA", "EN"}) {
        if (ImGui::Selectable((std::string(lang) + "##pub_lang").c_str(), s.publish_lang == lang))
          s.publish_lang = lang;
      }
      ImGui::EndCombo();
    }
    theme::space_after_item(5);
    const std::string hint = std::string(i18n::texts(l).pub_short_description);
    theme::FontScope font(FontFamily::proportional, 12.0f);
    ImGui::InputTextMultiline("##pub_description", &s.publish_description, ImVec2(col, 48));
    // ImGui's hint variant is for single-line inputs, so the hint is painted over the empty box by
    // hand and disappears once the box has focus.
    if (s.publish_description.empty() && !ImGui::IsItemActive()) {
      const ImVec2 at = ImGui::GetItemRectMin();
      theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(at.x + 6, at.y + 4), hint, FontFamily::proportional, 12.0f,
                        rgb(108, 122, 144));
    }
  });
  ImGui::EndGroup();
  // 3. Visibility.
  theme::space_after_item(7);
  const std::string v_public = std::string(i18n::texts(l).pub_public_moderation);
  const std::string v_code = std::string(i18n::texts(l).pub_access_code);
  const std::string v_clan = std::string(i18n::texts(l).pub_clan_alliance);
  // The first string of each item is the value stored in publish_visibility. The comparisons below
  // and the upload input use these exact strings.
  const theme::SegmentedItem items[] = {{"public", v_public, {}}, {"code", v_code, {}}, {"clan", v_clan, {}}};
  // segmented_row edits the string in place, so a copy is needed to tell a real change, which
  // clears the old status, from an ordinary frame.
  const std::string before = s.publish_visibility;
  (void)theme::segmented_row(s.publish_visibility, items);
  if (s.publish_visibility != before) s.publish_status.reset();
  // 4.-6.
  if (s.publish_visibility == "clan") {
    clan_section(s, in, w, now, repaint_soon, req);
  } else if (s.publish_visibility == "code") {
    theme::space_after_item(6);
    const std::string hint = std::string(i18n::texts(l).pub_custom_code_leave_empty);
    theme::FontScope font(FontFamily::proportional, 12.0f);
    ImGui::SetNextItemWidth(w);
    ImGui::InputTextWithHint("##pub_access_code", hint.c_str(), &s.publish_access_code);
  } else {
    theme::space_after_item(5);
    text_item(std::string(i18n::texts(l).sp_pub_catalog_rules),
              11, kMuted, true);
  }
  // 7.
  theme::space_after_item(7);
  ImGui::PushID("pub_nsfw");
  (void)theme::toggle_switch(s.publish_is_nsfw);
  ImGui::PopID();
  ImGui::SameLine(0, 8);
  text_item(std::string(i18n::texts(l).pub_adult_language), 11.5f, s.publish_is_nsfw ? kRed : kMuted, false);
  // 8.
  theme::space_after_item(8);
  std::string caption;
  if (s.publish_busy) {
    caption = std::string(i18n::texts(l).pub_uploading);
  } else if (s.publish_visibility == "code") {
    caption = std::string(i18n::texts(l).pub_publish_code);
  } else if (s.publish_visibility == "clan") {
    caption = std::string(i18n::texts(l).pub_publish_clans);
  } else {
    caption = std::string(i18n::texts(l).pub_submit_moderation);
  }
  if (button(caption, theme::ButtonKind::primary, 0, 28, 11.5f, in.ready && !s.publish_busy)) req.publish = true;
  if (s.publish_busy) {
    ImGui::SameLine(0, 8);
    spinner(14, kBlue);
  }
  // 9.
  if (s.publish_status) {
    theme::space_after_item(6);
    // The status is reset only after box returns, since its text and colour are still read while
    // the box is drawn.
    bool close = false;
    box(theme::premul(8, 10, 14, 246), s.publish_status->colour, 4, 10, 10, 6, 6, [&] {
      const float inner = std::max(w - 20.0f, 160.0f);
      theme::with_width(inner, [&] {
        const float x0 = ImGui::GetCursorPosX();
        // With an inner width of 300 the text wraps at 272 and the close button spans 280 to 300,
        // leaving 8 between them.
        ImGui::PushTextWrapPos(x0 + inner - 28.0f);
        text_item(s.publish_status->text, 11.5f, s.publish_status->colour, true);
        ImGui::PopTextWrapPos();
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(x0 + inner - 20.0f);
        ImGui::PushID("pub_status_close");
        close = button("\u00D7", theme::ButtonKind::neutral, 20, 20, 11, true);
        ImGui::PopID();
      });
    });
    if (close) s.publish_status.reset();
  }
  ImGui::PopStyleVar();
  return req;
}

}  // namespace tab_soundpacks

// Copies the form into a self-contained upload input. The clan tags are joined with commas, "AB"
// and "CD" giving "AB,CD", and no tags give an empty string. The clans and the access code are
// copied whatever the visibility, so values typed under another choice are still passed on.
sp::PublishInput publish_input(const SoundPackTabState& s, std::string_view title, UiLanguage language) {
  sp::PublishInput in;
  in.title = std::string(text::trim(title));
  in.description = s.publish_description;
  in.lang = s.publish_lang;
  in.visibility = s.publish_visibility;
  for (const auto& t : s.publish_allowed_clans) {
    if (!in.allowed_clans.empty()) in.allowed_clans += ",";
    in.allowed_clans += t;
  }
  in.access_code = s.publish_access_code;
  in.is_nsfw = s.publish_is_nsfw;
  in.language = language;
  return in;
}

// Draws the dialog in its card, then carries out its requests. It returns true only when
// publishing was requested and the offer has no build function, which leaves the upload to the
// caller. With a build function it queues the job itself and returns false.
bool show_publish_dialog(SettingsWindowApp& app, const PublishOffer& offer) {
  SoundPackTabState& s = app.soundpacks;
  const UiLanguage l = current_language(app.shared_settings());
  PublishDialogInputs in;
  in.cover = s.publish_cover_texture ? s.publish_cover_texture : app.texture("app_logo");
  in.my_clans = s.my_clans;
  in.ready = offer.ready;
  in.language = l;
  PublishDialogRequests req;
  titled_card(std::string(i18n::texts(l).pub_publish_voice_pack_catalog), kBlue, [&] {
    req = tab_soundpacks::publish_dialog(s, in, app.now(), [&app] { app.request_repaint_after(100ms); });
  });
  theme::space_after_item(12);
  // Destroys the preview through the texture maker and empties the handle, after which the next
  // frame shows the app logo.
  auto release_cover = [&] {
    if (s.publish_cover_texture && app.texture_maker()) app.texture_maker()->destroy(*s.publish_cover_texture);
    s.publish_cover_texture.reset();
  };
  if (req.cover_cleared) release_cover();
  if (req.pick_cover) {
    const std::optional<std::filesystem::path> file =
        offer.pick_cover ? offer.pick_cover(l) : studio::studio_pick_cover_image(l);
    // A cancelled picker gives no file and leaves the previous cover and its preview in place.
    if (file) {
      // The path is stored before the preview is attempted. A file over 2 MiB, or one that can't
      // be read or decoded, therefore remains the chosen cover while the logo is displayed.
      s.publish_cover_path = platform::path_to_utf8(*file);
      release_cover();
      std::error_code ec;
      // The error_code overload reports a failed size query through ec instead of throwing.
      const auto size = std::filesystem::file_size(*file, ec);
      if (!ec && size <= 2u * 1024u * 1024u && app.texture_maker()) {
        if (const auto bytes = sp::system_file_ops().read(*file)) {
          const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
          if (auto image = decode_image(view))
            s.publish_cover_texture = app.texture_maker()->create(image->width, image->height, image->rgba, true);
        }
      }
    }
  }
  if (req.add_clan) {
    tab_soundpacks::add_clan_tags(s, *req.add_clan);
    clear_clan_search(s);
  }
  if (req.publish && !s.publish_busy && offer.ready && !offer.build) return true;
  if (req.publish && !s.publish_busy && offer.ready && offer.build) {
    // Set before the job is queued, so the next frame disables the publish button and shows the
    // spinner.
    s.publish_busy = true;
    s.publish_status.reset();
    std::optional<std::filesystem::path> cover;
    if (s.publish_cover_path) cover = platform::path_from_utf8(*s.publish_cover_path);
    // The build function and the cover path are captured by value, so the job doesn't depend on
    // this call's locals or on the offer.
    sp::PublishBuildJob build = [build = offer.build, cover] { return build(cover); };
    if (app.soundpack_jobs) app.soundpack_jobs->publish(publish_input(s, offer.title, l), std::move(build));
  }
  return false;
}

}  // namespace kestrom::gui
