// The Clans page: the add card (search, suggestions, emoji marker, add button, status) and
// the list card (one row per clan with its emoji editor and remove button).
#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "common/text/text.h"
#include "gui/tabs/clans/clans_tab.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/theme/language_picker.h"
#include "gui/theme/pages.h"
#include "gui/theme/widgets.h"
#include "platform/desktop/clipboard.h"

namespace kestrom::gui {

namespace {

using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

constexpr Rgba kText = theme::palette::text;
constexpr Rgba kMuted = theme::palette::muted_text;
constexpr Rgba kCopper = theme::palette::accent;
constexpr Rgba kBlue = theme::palette::soft_blue;
constexpr Rgba kRowFill = theme::palette::inner_fill;
constexpr Rgba kRowStroke = theme::palette::card_stroke;
constexpr Rgba kRemovedColour = rgb(139, 150, 170);
constexpr Rgba kEmojiUpdatedColour = rgb(92, 168, 196);

ImVec2 operator+(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// A label tests can find by its text, wrapped at the content edge when asked.
void text_item(std::string_view text, float size, Rgba colour, bool wrap, FontFamily family = FontFamily::proportional) {
  findable_label(text, size, family, colour, wrap);
}

theme::Rect row_frame(Rgba stroke, float margin_x, float margin_y, const std::function<void()>& body) {
  theme::FrameStyle fs;
  fs.fill = kRowFill;
  fs.stroke = {1.0f, stroke};
  fs.corner_radius = 6;
  fs.margin_left = fs.margin_right = margin_x;
  fs.margin_top = fs.margin_bottom = margin_y;
  return theme::frame(fs, body);
}

// Changes only the bytes a to z, so the result doesn't depend on the locale and UTF-8 sequences
// pass through whole.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The one-emoji rule inside the field, so the field's own text follows the value.
struct EmojiEdit {
  // The value before the edit, which apply_emoji_edit needs to tell an appended emoji from a
  // replaced text.
  std::string old_value;
  bool edited = false;
  bool cursor_to_end = false;
};

// ImGui calls this while it handles the field. The Always event places the cursor, and the Edit
// event cuts the typed text down to one emoji before InputText returns.
int emoji_field_callback(ImGuiInputTextCallbackData* data) {
  auto* edit = static_cast<EmojiEdit*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
    // Setting both selection ends with the cursor drops any selection, so the next input is added
    // at the end and doesn't replace selected text.
    if (edit->cursor_to_end) data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    return 0;
  }
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  const std::string now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  const std::string next = apply_emoji_edit(edit->old_value, now);
  edit->edited = true;
  // The buffer is changed through DeleteChars and InsertChars because they keep its length and
  // cursor in step and mark it as changed. Text that already fits the rule is left alone, so the
  // cursor stays where the user put it.
  if (next != now) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, next.data(), next.data() + next.size());
  }
  return 0;
}

// Takes the size in points and asks for a texture at the larger pixel size. It paints without
// taking up layout space, so callers reserve the room themselves, and it draws nothing when there
// is no picture.
void draw_emoji_image(SettingsWindowApp& app, std::string_view emoji, float size, ImVec2 centre) {
  const std::uint32_t px = emoji_pixel_size(size);
  if (auto tex = emoji_texture_for(app, emoji, px)) {
    ImGui::GetWindowDrawList()->AddImage(*tex, ImVec2(centre.x - size / 2, centre.y - size / 2),
                                         ImVec2(centre.x + size / 2, centre.y + size / 2));
  }
}

// Lays items out left to right, starting a new line when the next one does not fit.
class WrapRow {
 public:
  // Reads the row's edges from the cursor, so the object has to be made where the row begins,
  // before its first item.
  explicit WrapRow(float spacing) : spacing_(spacing) {
    left_ = ImGui::GetCursorScreenPos().x;
    right_ = left_ + ImGui::GetContentRegionAvail().x;
  }
  // Call this right before each item with that item's width, because it places the item after the
  // last one drawn. With spacing 6, a last item ending at 100 and a right edge of 184, a width of
  // 78 just fits. The half point absorbs rounding.
  void next(float width) {
    if (!first_) {
      const float x = ImGui::GetItemRectMax().x + spacing_;
      if (x + width <= right_ + 0.5f) {
        ImGui::SameLine(0.0f, spacing_);
      } else {
        theme::space_after_item(spacing_);
      }
    }
    first_ = false;
  }

 private:
  float spacing_;
  float left_ = 0, right_ = 0;
  bool first_ = true;
};

}  // namespace

// The emoji marker input: preview box with the field over it, the emoji-panel and paste
// buttons, help texts (normal mode) and the preset grid. Returns whether the value changed.
bool emoji_picker(SettingsWindowApp& app, std::string& value, std::string_view id, bool compact) {
  const i18n::Texts& texts = i18n::texts(current_language(app.shared_settings()));
  // Kept because value may change below, while the edit rule has to compare with what the field
  // held before this frame's input.
  const std::string old = value;
  bool changed = false;
  const std::string scope(id);
  // Keeps the buttons and presets of several pickers apart, such as the add card's and a row's.
  ImGui::PushID(scope.c_str());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  const ImVec2 box = compact ? ImVec2(36, 28) : ImVec2(42, 32);
  const float image = compact ? 20.0f : 22.0f;
  {
    WrapRow row(6.0f);
    // Preview box and the field over it.
    row.next(box.x);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Worked out before the field is drawn, since the border and text colour depend on its focus.
    // The label and the ID scope have to stay the same as in the InputText call below, or the
    // focus test would look at another item.
    const ImGuiID field_id = ImGui::GetID(("##" + scope).c_str());
    const bool focused = GImGui->ActiveId == field_id;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(at, at + box, theme::to_u32(kRowFill), 6.0f);
    painter->AddRect(at, at + box, theme::to_u32(focused ? kBlue : kCopper), 6.0f, 0, focused ? 1.5f : 1.0f);
    std::string shown = extract_emoji(value);
    if (shown.empty()) shown = std::string(kDefaultClanEmoji);
    const std::uint32_t px = emoji_pixel_size(image);
    // Tells whether the field's text may be hidden. The cache makes the second lookup in
    // draw_emoji_image cheap.
    const bool has_image = emoji_texture_for(app, shown, px).has_value();
    draw_emoji_image(app, shown, image, ImVec2(at.x + box.x / 2, at.y + box.y / 2));
    // The field is drawn over the picture, so its background and border have to be transparent.
    // The five colours pushed here are popped together after the field.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    // The picture stands for the field's text while the field is not being typed in.
    ImGui::PushStyleColor(ImGuiCol_Text, has_image && !focused ? ImVec4(0, 0, 0, 0) : theme::to_vec4(kText));
    // Centres the text vertically: a 28 point box and a 12 point font give 8 points above and
    // below. The lower bound keeps a large font from making the padding negative.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(4.0f, std::max(0.0f, (box.y - ImGui::GetFontSize()) / 2)));
    ImGui::SetNextItemWidth(box.x);
    EmojiEdit edit{value, false, app.clans.cursor_to_end == field_id};
    std::string buffer = value;
    ImGui::InputText(("##" + scope).c_str(), &buffer, ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways,
                     emoji_field_callback, &edit);
    // The panel's emoji goes after the value, not over a selection of it.
    if (edit.cursor_to_end && GImGui->ActiveId == field_id) app.clans.cursor_to_end.reset();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    // Only an actual edit may touch the value. The rule is applied to the returned buffer against
    // the value from before the frame.
    if (edit.edited) {
      const std::string next = apply_emoji_edit(old, buffer);
      if (next != value) {
        value = next;
        changed = true;
      }
    }
    theme::tooltip_on_hover(texts.clan_emoji_hint);
    // Emoji panel.
    const std::string panel_text = compact ? std::string("Win + .") : std::string(texts.clan_emoji_panel_button);
    const float panel_w = compact ? 76.0f : 155.0f;
    row.next(panel_w);
    if (theme::show(theme::styled_button(panel_text, theme::ButtonKind::current, panel_w, 28, 11.5f, true)).clicked) {
      // The click asks for focus and leaves the field's id and a countdown with the application
      // object. cursor_to_end stays set until the field is active, because focus need not arrive
      // in this frame.
      theme::request_keyboard_focus(field_id);
      app.clans.cursor_to_end = field_id;
      app.emoji_focus_id = field_id;
      app.emoji_picker_countdown = 2;
      app.request_repaint();
    }
    // Paste.
    row.next(78.0f);
    if (theme::show(theme::styled_button(texts.app_paste, theme::ButtonKind::neutral, 78, 28, 11.5f, true)).clicked) {
      if (const auto clip = platform::clipboard_get_text()) {
        // Takes the first emoji out of whatever was copied. A clipboard without one, or with the
        // same emoji, changes nothing.
        std::string e = extract_emoji(*clip);
        if (!e.empty() && e != value) {
          value = std::move(e);
          changed = true;
        }
      }
    }
  }
  // Help texts.
  if (!compact) {
    theme::space_after_item(4);
    text_item(texts.clan_emoji_help, 11.0f, kMuted, true);
    theme::space_after_item(6);
    text_item(texts.clan_presets_label, 11.5f, kMuted, false);
  }
  theme::space_after_item(4);
  // Presets.
  const std::string current = extract_emoji(value);
  const float button = compact ? 28.0f : 32.0f;
  const float emoji_size = compact ? 17.0f : 20.0f;
  {
    WrapRow row(5.0f);
    for (std::size_t i = 0; i < kClanEmojiPresets.size(); ++i) {
      const std::string_view preset = kClanEmojiPresets[i];
      // Both sides are compared as extracted clusters, so further text around the value doesn't
      // hide the match.
      const bool selected = extract_emoji(preset) == current;
      row.next(button);
      const theme::Response r =
          theme::interact("##preset_" + std::to_string(i), ImVec2(button, button), preset);
      ImDrawList* painter = ImGui::GetWindowDrawList();
      painter->AddRectFilled(r.min, r.max, theme::to_u32(selected ? rgb(152, 79, 53) : rgb(31, 36, 48)), 6.0f);
      painter->AddRect(r.min, r.max, theme::to_u32(selected ? kCopper : rgb(66, 76, 98)), 6.0f, 0, 1.0f);
      const ImVec2 centre((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
      if (emoji_texture_for(app, preset, emoji_pixel_size(emoji_size))) {
        draw_emoji_image(app, preset, emoji_size, centre);
      } else {
        // Without a texture the emoji is drawn as text, centred by its measured size.
        const ImVec2 ts = theme::text_size(preset, FontFamily::proportional, emoji_size);
        theme::paint_text(painter, ImVec2(centre.x - ts.x / 2, centre.y - ts.y / 2), preset, FontFamily::proportional,
                          emoji_size, kText);
      }
      if (r.hovered) theme::tooltip_on_hover_rect(r.id, true, preset);
      // Clicking the preset that is already the value isn't reported as a change, which spares the
      // caller a needless save.
      if (r.clicked && value != preset) {
        value = std::string(preset);
        changed = true;
      }
    }
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  return changed;
}

namespace {

void status_line(const ClansTabState& s) {
  if (!s.status) return;
  theme::space_after_item(6);
  text_item(s.status->text, 12.0f, s.status->colour, true);
}

// Draws one of four states, in this order: searching, failed, matches, no matches. Old suggestions
// are thus hidden while a new search runs. Clicks are noted during the drawing and carried out
// after it.
void suggestions_box(SettingsWindowApp& app, const i18n::Texts& texts) {
  ClansTabState& s = app.clans;
  // Both hold copies, not references into the list, because adding a clan empties the suggestions
  // that the loop walks through.
  std::optional<std::string> picked;
  std::optional<ClanSearchEntry> add;
  row_frame(kRowStroke, 8, 6, [&] {
    theme::with_width(std::max(ImGui::GetContentRegionAvail().x, 120.0f), [&] {
      text_item(texts.clan_matches, 11.0f, kMuted, false);
      theme::space_after_item(4);
      if (s.searching) {
        text_item(texts.clan_searching, 11.5f, kBlue, true);
      } else if (s.search_error) {
        text_item("\u26A0 " + clan_search_error_text(*s.search_error, texts), 11.5f, rgb(218, 114, 114), true);
      } else if (!s.suggestions.empty()) {
        const std::size_t shown = std::min<std::size_t>(s.suggestions.size(), 25);
        // The box is as tall as its rows were drawn (kept per row count), up to 150 points;
        // the first frame of a count guesses.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        // The key contains the row count, so each count remembers its own height. Three rows first
        // guess 90 points and then use what was measured; ten guess 300 and are held to 150.
        const ImGuiID drawn_key = ImGui::GetID(("clan_suggestions_drawn_" + std::to_string(shown)).c_str());
        const float drawn = storage->GetFloat(drawn_key, 30.0f * static_cast<float>(shown));
        float measured = drawn;
        float bottom = 0.0f;
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        // When the child is clipped away the rows are skipped, so measured keeps the old height
        // and nothing wrong is stored. EndChild has to be called in either case.
        if (ImGui::BeginChild("clan_api_suggestions_scroll", ImVec2(0, std::min(150.0f, drawn)), false,
                              ImGuiWindowFlags_NoSavedSettings)) {
          for (std::size_t i = 0; i < shown; ++i) {
            const ClanSearchEntry& item = s.suggestions[i];
            ImGui::PushID(static_cast<int>(i));
            std::string label = "[" + item.tag + "]";
            if (!item.name.empty())
              label += " " + item.name + " (" + std::to_string(item.members_count) + " " +
                       std::string(texts.clan_members_abbr) + ")";
            // Leaves 36 points for the gap and the add button beside the row.
            const float w = std::max(ImGui::GetContentRegionAvail().x - 36.0f, 120.0f);
            const theme::Response r = theme::interact("##suggestion", ImVec2(w, 24), label);
            ImDrawList* painter = ImGui::GetWindowDrawList();
            painter->AddRectFilled(r.min, r.max, theme::to_u32(rgb(31, 36, 48)), 5.0f);
            painter->AddRect(r.min, r.max, theme::to_u32(rgb(66, 76, 98)), 5.0f, 0, 1.0f);
            const ImVec2 ts = theme::text_size(label, FontFamily::proportional, 11.5f);
            // Cuts a long label at the row's edge, so it doesn't run under the add button.
            painter->PushClipRect(r.min, r.max, true);
            theme::paint_text(painter, ImVec2(r.min.x + 8, std::floor((r.min.y + r.max.y - ts.y) / 2)), label,
                              FontFamily::proportional, 11.5f, kText);
            painter->PopClipRect();
            if (r.clicked) picked = item.tag;
            ImGui::SameLine(0, 6);
            if (theme::show(theme::styled_button("\u2795", theme::ButtonKind::confirm, 28, 24, 11.5f, true)).clicked)
              add = item;
            bottom = std::max(bottom, ImGui::GetItemRectMax().y);  // the button is drawn taller than its row
            if (i + 1 < shown) theme::space_after_item(3);
            ImGui::PopID();
          }
          const ImGuiWindow* box = ImGui::GetCurrentWindow();
          bottom = std::max(bottom, box->DC.CursorMaxPos.y);
          // Both positions move with the scrolling, so their difference is the content's full
          // height wherever the list is scrolled to.
          measured = std::ceil(bottom - box->DC.CursorStartPos.y);  // the box's size is whole points
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
        if (measured != drawn) storage->SetFloat(drawn_key, measured);
      } else {
        text_item(texts.clan_no_matches, 11.5f, kMuted, true);
      }
    });
  });
  // 3.
  if (picked) {
    // Puts the tag into the field without starting a search, since a change made by code isn't an
    // edit by the user. The suggestions stay, so a later add can still find the clan's name and
    // id.
    s.search_text = *picked;
    s.status.reset();
  }
  // Comes last, after the list has been drawn, and uses the emoji currently chosen in the add
  // card.
  if (add) add_enemy_clan(app, add->tag, add->name, add->clan_id, s.emoji_input);
}

void add_card_body(SettingsWindowApp& app, const i18n::Texts& texts, const std::string& region) {
  ClansTabState& s = app.clans;
  // Measured before anything is drawn, as later items on the same line would leave less room.
  const float W = ImGui::GetContentRegionAvail().x;
  theme::space_after_item(7);
  text_item(texts.clan_intro, 11.5f, kMuted, true);
  theme::space_after_item(6);
  // Server row.
  text_item(texts.clan_search_server, 11.5f, kMuted, false);
  ImGui::SameLine(0, 6);
  theme::badge(region, kBlue, rgb(24, 50, 66), kBlue, 11.0f);
  theme::space_after_item(8);
  text_item(texts.clan_search_label, 12.0f, kText, true);
  theme::space_after_item(4);
  // Search row.
  bool edited = false, enter = false;
  ImGui::PushID("clan_search_row");
  {
    // The block limits this font to the search field; the buttons after it set their own sizes.
    theme::FontScope font(FontFamily::proportional, 12.0f);
    ImGui::SetNextItemWidth(std::max(W - 134.0f, 90.0f));
    const std::string hint(texts.clan_search_hint);
    ImGui::InputTextWithHint("##clan_search_tag_input", hint.c_str(), &s.search_text);
    edited = ImGui::IsItemEdited();
    // Enter counts only in the frame in which the field loses focus. Leaving the field by a click,
    // or pressing Enter elsewhere, therefore adds no clan.
    enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
  }
  ImGui::SameLine(0, 6);
  if (theme::show(theme::styled_button(texts.app_paste, theme::ButtonKind::neutral, 82, 26, 11.5f, true)).clicked) {
    if (const auto clip = platform::clipboard_get_text()) {
      const std::string_view trimmed = text::trim(*clip);
      // Pasted text is searched at once. The pending deadline is cleared so that clan_search_tick
      // doesn't start the same search again. A blank clipboard leaves the field and its results as
      // they were.
      if (!trimmed.empty()) {
        s.search_text = std::string(trimmed);
        s.status.reset();
        s.search_error.reset();
        s.search_deadline.reset();
        start_clan_search(app);
      }
    }
  }
  ImGui::SameLine(0, 6);
  // Enabled only while there is text to clear. The status line is left standing.
  if (theme::show(theme::styled_button("\u2715", theme::ButtonKind::neutral, 28, 26, 11.5f, !s.search_text.empty()))
          .clicked) {
    s.search_text.clear();
    s.suggestions.clear();
    s.search_error.reset();
    s.search_deadline.reset();
    s.searching = false;
  }
  ImGui::PopID();
  // Runs before the suggestions are drawn, so text cut below two characters loses its old matches
  // in the same frame.
  if (edited) clan_search_edited(app);
  // Suggestions.
  if (s.searching || !s.suggestions.empty() || s.search_error || clan_text_chars(s.search_text) >= 2) {
    theme::space_after_item(6);
    suggestions_box(app, texts);
  }
  theme::space_after_item(10);
  text_item(texts.clan_emoji_label, 12.0f, kText, false);
  theme::space_after_item(4);
  (void)emoji_picker(app, s.emoji_input, "clan_custom_emoji_input", false);
  theme::space_after_item(10);
  const bool add_clicked = theme::show(theme::styled_button(texts.clan_add_button, theme::ButtonKind::confirm,
                                                            std::max(W - 2.0f, 120.0f), 34, 12.5f, true))
                               .clicked;
  // The empty name and the zero id make add_enemy_clan look both up among the suggestions. Enter
  // in the field does the same as the button.
  if (add_clicked || enter) add_enemy_clan(app, s.search_text, "", 0, s.emoji_input);
  // Drawn after the add, so its outcome shows in the same frame.
  status_line(s);
}

// What the user did to the list in this frame. The removal is only noted while the rows are drawn,
// since erasing at once would shift the clans that the loop has yet to reach.
struct ListEdit {
  std::optional<std::size_t> removal;
  bool changed = false;
};

// Draws one clan and records changes in edit. The clan belongs to the caller's working copy, so a
// new emoji can be written straight into it and is stored when right_column commits.
void clan_row(SettingsWindowApp& app, const i18n::Texts& texts, std::size_t i, settings::EnemyClan& c, ListEdit& edit) {
  ClansTabState& s = app.clans;
  // Taken before the buttons are handled, so the whole row is drawn in one state even if a click
  // changes edited_row. With no row being edited the comparison is false.
  const bool editing = s.edited_row == i;
  ImGui::PushID(static_cast<int>(i));
  // The row takes the full width: its content is that less the frame's margins.
  const float avail = std::max(ImGui::GetContentRegionAvail().x - 22.0f, 120.0f);
  row_frame(editing ? kBlue : kRowStroke, 10, 8, [&] {
    theme::with_width(avail, [&] {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
      const float line_left = ImGui::GetCursorScreenPos().x;
      // Emoji.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      // 33 is emoji_pixel_size(22), so this asks for the very texture that the draw call below
      // uses.
      if (emoji_texture_for(app, c.emoji, 33)) {
        // Reserves the picture's place in the line, because painting into the draw list doesn't
        // move the cursor.
        ImGui::Dummy(ImVec2(22, 26));
        draw_emoji_image(app, c.emoji, 22, ImVec2(at.x + 11, at.y + 13));
      } else {
        theme::label(c.emoji, 18.0f, FontFamily::proportional, kText);
      }
      ImGui::SameLine();
      const std::string tag = normalize_clan_tag(c.tag);
      // The chip sits on the emoji's and the name's line, centred on its 26 points.
      const float chip_height = theme::badge_size("[" + tag + "]", 12.0f).y;
      // A chip 18 points high is set 4 points down. Rounding down keeps it on whole points.
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + std::floor((26.0f - chip_height) / 2)));
      theme::badge("[" + tag + "]", rgb(230, 168, 145), rgb(42, 28, 12), kCopper, 12.0f);
      const theme::Rect chip{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
      const ImGuiID chip_id = ImGui::GetID("##tag");
      // Registers the drawn chip under an id of its own, so that its label can be reported for it.
      ImGui::ItemAdd(ImRect(chip.min, chip.max), chip_id);
      report_item_label(chip_id, ("[" + tag + "]").c_str());
      // The buttons are as wide as they are drawn (their glyphs may ask for more than 28).
      const theme::StyledButton recolour = theme::styled_button(
          "\U0001F3A8", editing ? theme::ButtonKind::current : theme::ButtonKind::neutral, 28, 26, 12.0f, true);
      const theme::StyledButton remove =
          theme::styled_button("\U0001F5D1", theme::ButtonKind::danger, 28, 26, 12.0f, true);
      // Places the two buttons at the right edge. With 400 points available and both 28 wide, they
      // start 400 - 28 - 8 - 28 = 336 points from the left.
      const float buttons_left =
          line_left + avail - theme::styled_button_width(recolour) - 8 - theme::styled_button_width(remove);
      if (!c.name.empty()) {
        ImGui::SameLine();
        const float x = ImGui::GetCursorScreenPos().x;
        // Ends 8 points before the buttons; the minimum keeps the clip rectangle from turning
        // inside out in a narrow window.
        const float room = std::max(buttons_left - 8 - x, 10.0f);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // Cut to the room left before the buttons; the name takes no more layout than that.
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const float h = theme::text_size(c.name, FontFamily::proportional, 12.0f).y;
        painter->PushClipRect(p, ImVec2(p.x + room, p.y + 30), true);
        theme::paint_text(painter, ImVec2(p.x, at.y + std::floor((26 - h) / 2)), c.name, FontFamily::proportional, 12.0f,
                          kText);
        painter->PopClipRect();
        // Takes up the width of the clipped name in the layout, which the painted text doesn't do.
        ImGui::Dummy(ImVec2(room, 1));
      }
      ImGui::SameLine(0, 0);
      ImGui::SetCursorScreenPos(ImVec2(buttons_left, at.y));
      if (theme::show(recolour).clicked) {
        // The button opens and closes the row's editor. edited_row holds a single index, so
        // opening one row closes another, and the buffer starts from the emoji of the row being
        // opened.
        if (editing) {
          s.edited_row.reset();
        } else {
          s.edited_row = i;
          s.row_emoji_buffer = c.emoji;
        }
      }
      theme::tooltip_on_hover(texts.clan_change_emoji);
      ImGui::SameLine(0, 8);
      if (theme::show(remove).clicked) edit.removal = i;
      ImGui::PopStyleVar();
      // Both tests are needed: editing alone would still draw the picker in the frame that closes
      // it, and edited_row alone would open it inside a row drawn as closed.
      if (s.edited_row == i && editing) {
        theme::space_after_item(8);
        if (emoji_picker(app, s.row_emoji_buffer, "clan_row_emoji_" + std::to_string(i), true)) {
          const std::string e = extract_emoji(s.row_emoji_buffer);
          // A buffer without an emoji leaves the clan's stored one in place.
          if (!e.empty()) {
            c.emoji = e;
            edit.changed = true;
            s.status = ClanStatus{std::string(texts.clan_emoji_updated) + ": [" + tag + "]", kEmojiUpdatedColour};
          }
        }
      }
    }, true);
  });
  ImGui::PopID();
}

void list_card_body(SettingsWindowApp& app, const i18n::Texts& texts, std::vector<settings::EnemyClan>& clans,
                    ListEdit& edit) {
  theme::space_after_item(7);
  theme::badge(std::to_string(clans.size()), rgb(230, 168, 145), rgb(42, 28, 12), kCopper, 11.5f);
  const ImGuiID chip_id = ImGui::GetID("##clan_count");
  ImGui::ItemAdd(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), chip_id);
  report_item_label(chip_id, ("clan_count:" + std::to_string(clans.size())).c_str());
  theme::space_after_item(8);
  if (clans.empty()) {
    theme::FrameStyle fs;
    fs.fill = kRowFill;
    fs.stroke = {1.0f, kRowStroke};
    fs.corner_radius = 6;
    fs.margin_left = fs.margin_right = 12;
    fs.margin_top = fs.margin_bottom = 18;
    const float w = ImGui::GetContentRegionAvail().x;
    theme::frame(fs, [&] {
      theme::with_width(std::max(w - 24.0f, 60.0f), [&] { text_item(texts.clan_list_empty, 12.0f, kMuted, true); },
                        true);
    });
    return;
  }
  const std::size_t count = clans.size();
  ClansTabState& s = app.clans;
  // Uses the height measured in the frame before. Until there is one it guesses 48 points per row,
  // so 3 rows give 144 and 10 give 480, cut to 460.
  const float height = std::clamp(s.list_height > 0 ? s.list_height : 48.0f * static_cast<float>(count), 20.0f, 460.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (ImGui::BeginChild("enemy_clans_list_scroll", ImVec2(0, height), false, ImGuiWindowFlags_NoSavedSettings)) {
    const float top = ImGui::GetCursorPosY();
    for (std::size_t i = 0; i < count; ++i) {
      clan_row(app, texts, i, clans[i], edit);
      theme::space_after_item(6);
    }
    // Measured from the layout cursor, so it includes the gap after the last row. When a row's
    // editor opens, the area follows one frame later.
    s.list_height = ImGui::GetCursorPosY() - top;
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void right_column(SettingsWindowApp& app, const i18n::Texts& texts) {
  ClansTabState& s = app.clans;
  // 1.-2.
  const settings::AppConfig base = app.shared_settings()->copy();
  settings::AppConfig working = base;
  ListEdit edit;
  // 3.
  titled_card(texts.clan_list_heading, kCopper, [&] { list_card_body(app, texts, working.enemy_clans, edit); });
  // 4.
  if (edit.removal && *edit.removal < working.enemy_clans.size()) {
    const std::size_t i = *edit.removal;
    // Read before the erase, because the status line still names the removed clan.
    const std::string tag = normalize_clan_tag(working.enemy_clans[i].tag);
    working.enemy_clans.erase(working.enemy_clans.begin() + static_cast<std::ptrdiff_t>(i));
    // Keeps the open editor on its own clan. Removing that clan closes the editor; removing an
    // earlier one moves the index down, so with row 3 open and row 1 removed it becomes 2.
    if (s.edited_row == i) {
      s.edited_row.reset();
      s.row_emoji_buffer.clear();
    } else if (s.edited_row && *s.edited_row > i) {
      --*s.edited_row;
    }
    s.status = ClanStatus{std::string(texts.clan_removed) + " [" + tag + "]", kRemovedColour};
    edit.changed = true;
  }
  // 5.
  if (edit.changed) clans_tab_commit_change(app.settings_target(), base, working);
}

}  // namespace

void show_clans_page(SettingsWindowApp& app, float content_width) {
  (void)content_width;
  // Has to come before anything on the page is drawn: the retired textures belong to earlier
  // frames, and this frame may retire more.
  app.clans.emoji_textures.release_retired(app.texture_maker());
  const i18n::Texts& texts = i18n::texts(current_language(app.shared_settings()));
  // Copies just the server out of the shared record, since the add card needs nothing else from
  // it.
  const std::string region = upper_ascii(i18n::parse_region_code(app.shared_settings()->with(
      [](const settings::AppConfig& c) { return c.server; })));
  auto add_card = [&] { titled_card(texts.clan_add_heading, kCopper, [&] { add_card_body(app, texts, region); }); };
  auto list_card = [&] { right_column(app, texts); };
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, ImGui::GetStyle().ItemSpacing.y));
  // Passes each card alone and both stacked, which leaves the arrangement to the page. The lambdas
  // capture locals by reference, so they may be called only while this function runs.
  tab_page_clans(add_card, list_card, [&] {
    add_card();
    list_card();
  });
  ImGui::PopStyleVar();
}

}  // namespace kestrom::gui
