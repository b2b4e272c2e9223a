// The window's chrome: title bar with its window buttons, side bar with the navigation, the
// bottom log panel and the notification banner.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/window/links.h"
#include "gui/window/settings_window.h"
#include "gui/theme/icons.h"
#include "gui/theme/whats_new.h"
#include "gui/theme/widgets.h"
#include "gui/window/update_side.h"

namespace kestrom::gui {

using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

namespace {

constexpr Rgba kButtonStroke = rgb(63, 72, 92);
constexpr Rgba kButtonFill = rgb(24, 30, 42);
constexpr Rgba kGlyph = rgb(203, 213, 225);

// Text wider than the box sticks out evenly on both sides, since nothing is clipped here. The
// position is floored: text 13 wide in a box from 0 to 28 starts at 7, not 7.5.
void centred_text(ImDrawList* painter, ImVec2 min, ImVec2 max, std::string_view text, FontFamily family, float size,
                  Rgba colour) {
  const ImVec2 ts = theme::text_size(text, family, size);
  theme::paint_text(painter, ImVec2(std::floor((min.x + max.x - ts.x) * 0.5f), std::floor((min.y + max.y - ts.y) * 0.5f)),
                    text, family, size, colour);
}

// A small framed button at the cursor; `paint` draws its inside.
template <class Paint>
theme::Response chrome_button(std::string_view id, std::string_view label, ImVec2 size, Rgba hover_stroke,
                              Rgba hover_fill, Paint&& paint) {
  // The interaction comes first because it yields the rectangle and the hover state for the
  // painting. Acting on the click is left to the caller, who gets the response back.
  const theme::Response r = theme::interact(id, size, label);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(r.min, r.max, theme::to_u32(r.hovered ? hover_fill : kButtonFill), 4.0f);
  // The outline is drawn half a unit inside the fill on each side, so it does not spill over the
  // button's rectangle.
  painter->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f),
                   theme::to_u32(r.hovered ? hover_stroke : kButtonStroke), 4.0f, 0, 1.0f);
  paint(painter, r);
  return r;
}

// Changes the bytes a to z and nothing else, whatever the locale, so the bytes of a UTF-8 letter
// pass through intact: "eu1" becomes "EU1".
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// ---- Title bar ----

void SettingsWindowApp::window_buttons() {
  // Laid out left to right here: separator, minimise, close (the close button at the far right).
  {
    // The widths and gaps in this function, 4 + 6 + 26 + 6 + 26 = 68, are repeated as
    // kButtonsWidth in both bars that call it. A change here must be made there too, or the close
    // button leaves the edge.
    const theme::Response sep = theme::interact("##win_sep", ImVec2(4, 26), "");
    // The half puts the line on the middle of a pixel column: a separator from 100 to 104 gives x
    // = 102.5.
    const float x = std::floor((sep.min.x + sep.max.x) * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, sep.min.y + 5), ImVec2(x, sep.max.y - 5), theme::to_u32(rgb(42, 48, 61)));
  }
  ImGui::SameLine(0.0f, 6.0f);
  const theme::Response minimise =
      chrome_button("##win_minimise", "minimise", ImVec2(26, 26), rgb(179, 98, 67), rgb(35, 43, 58),
                    [](ImDrawList* painter, const theme::Response& r) {
                      const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
                      painter->AddLine(ImVec2(c.x - 4.5f, c.y + 1), ImVec2(c.x + 4.5f, c.y + 1),
                                       theme::to_u32(r.hovered ? theme::palette::white : kGlyph), 1.5f);
                    });
  ImGui::SameLine(0.0f, 6.0f);
  const theme::Response close =
      chrome_button("##win_close", "close", ImVec2(26, 26), rgb(248, 113, 113), rgb(190, 38, 48),
                    [](ImDrawList* painter, const theme::Response& r) {
                      const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
                      const ImU32 col = theme::to_u32(r.hovered ? theme::palette::white : kGlyph);
                      painter->AddLine(ImVec2(c.x - 4.2f, c.y - 4.2f), ImVec2(c.x + 4.2f, c.y + 4.2f), col, 1.5f);
                      painter->AddLine(ImVec2(c.x - 4.2f, c.y + 4.2f), ImVec2(c.x + 4.2f, c.y - 4.2f), col, 1.5f);
                    });
  // The application's close handling decides between hiding and exiting.
  if (close.clicked && host_) host_->request_close();
  // Clicks are handled after both buttons are drawn. Without a host the buttons still draw and
  // react to hovering, but do nothing.
  if (minimise.clicked && host_) host_->minimise();
}

void SettingsWindowApp::draw_title_bar(const i18n::Texts& texts) {
  const i18n::UiLanguage language = current_language(deps_.settings);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The bar is laid out in screen coordinates from the window's own position, not by the toolkit's
  // flow, so each part sets the cursor before it draws.
  const float row_top = window->Pos.y + 6.0f;
  const float row_h = 28.0f;
  // Centres an item of height h in the row of 28: an item of 20 starts 4 below the row's top, one
  // of 26 starts 1 below.
  auto at_row = [&](float x, float h) { ImGui::SetCursorScreenPos(ImVec2(x, std::floor(row_top + (row_h - h) * 0.5f))); };
  ImDrawList* painter = ImGui::GetWindowDrawList();

  // Left part.
  float x = window->Pos.x + 12.0f;
  if (const auto logo = texture("app_logo")) {
    at_row(x, 20);
    ImGui::Image(*logo, ImVec2(20, 20));
    painter->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), theme::to_u32(theme::Rgba{115, 68, 51, 140}), 3.0f,
                     0, 1.0f);
    // Reads the right edge of the logo just drawn, so no item may come in between. Without the
    // texture x stays at the margin and the title moves left.
    x = ImGui::GetItemRectMax().x + 8.0f;
  }
  {
    const ImVec2 ts = theme::text_size(texts.app_header_title, FontFamily::semibold, 12.5f);
    at_row(x, ts.y);
    findable_label(texts.app_header_title, 12.5f, FontFamily::semibold, theme::palette::text);
    theme::tooltip_on_hover(texts.app_header_subtitle);
    x = ImGui::GetItemRectMax().x + 8.0f;
  }
  {
    at_row(x, 22);
    // The badge has a fixed size, so it does not grow with the version text. The same string
    // serves as its label.
    const theme::Response badge = theme::interact("##version_badge", ImVec2(50, 22), kWindowVersion);
    painter->AddRectFilled(badge.min, badge.max, theme::to_u32(badge.hovered ? rgb(50, 31, 24) : rgb(35, 22, 18)), 3.0f);
    painter->AddRect(ImVec2(badge.min.x + 0.5f, badge.min.y + 0.5f), ImVec2(badge.max.x - 0.5f, badge.max.y - 0.5f),
                     theme::to_u32(rgb(179, 98, 67)), 3.0f, 0, 1.0f);
    centred_text(painter, badge.min, badge.max, kWindowVersion, FontFamily::proportional, 10.5f, rgb(230, 168, 145));
    // The card is a tooltip: a window of its own, drawn over the panels, not clipped by the bar.
    theme::tooltip_body_on_hover(badge.id, badge.hovered, [&] { show_whats_new(static_cast<int>(language)); });
  }

  // Right part, from the right edge leftwards.
  float right = window->Pos.x + window->Size.x - 12.0f;
  // Must equal the total that window_buttons lays out, 68.
  constexpr float kButtonsWidth = 4 + 6 + 26 + 6 + 26;
  at_row(right - kButtonsWidth, 26);
  window_buttons();
  // `right` moves left past each part and its gap. With the margin of 12 the parts take 395 in
  // all: 68 + 7 for the buttons, 156 + 6 for the picker, 28 + 6 for the messenger and 112 for the
  // site link.
  right -= kButtonsWidth + 7.0f;

  // Space set aside for the language picker, 156 in all; screen_top_bar counts on the same sum. If
  // the picker changes size, both have to follow.
  constexpr float kPickerWidth = 126.0f + 8.0f + 22.0f;
  at_row(right - kPickerWidth, 26);
  language_picker("header_lang_combo", *this);
  right -= kPickerWidth + 6.0f;

  at_row(right - 28.0f, 26);
  // Looked up once, ahead of the button, because the paint callback needs it to choose between the
  // icon and the letters.
  const auto tg = texture("telegram_icon");
  const theme::Response messenger = chrome_button(
      "##link_messenger", "TG", ImVec2(28, 26), rgb(92, 168, 196), rgb(24, 72, 102),
      [&](ImDrawList* p, const theme::Response& r) {
        if (tg) {
          const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
          p->AddImage(*tg, ImVec2(c.x - 7.5f, c.y - 7.5f), ImVec2(c.x + 7.5f, c.y + 7.5f));
        } else {
          centred_text(p, r.min, r.max, "TG", FontFamily::proportional, 11.0f, theme::palette::text);
        }
      });
  // One string feeds both the tooltip and the click, so the address shown is the address opened.
  const std::string channel = messenger_channel_url();
  theme::tooltip_on_hover_rect(messenger.id, messenger.hovered, channel);
  if (messenger.clicked && host_) host_->open_url(channel);
  right -= 28.0f + 6.0f;

  at_row(right - 112.0f, 26);
  const std::string site_host = maker_site_host();
  const theme::Response site = chrome_button(
      "##link_website", site_host, ImVec2(112, 26), rgb(179, 98, 67), rgb(33, 40, 54),
      [&](ImDrawList* p, const theme::Response& r) {
        const float cy = (r.min.y + r.max.y) * 0.5f;
        theme::paint_globe(p, r.min.x + 14.0f, cy, 6.0f, r.hovered ? rgb(230, 168, 145) : rgb(92, 168, 196));
        const ImVec2 ts = theme::text_size(site_host, FontFamily::proportional, 11.0f);
        theme::paint_text(p, ImVec2(r.min.x + 24.0f, std::floor(cy - ts.y * 0.5f)), site_host,
                          FontFamily::proportional, 11.0f, theme::palette::text);
      });
  theme::tooltip_on_hover_rect(site.id, site.hovered, texts.sys_link_website);
  // The button shows the host name, while the click opens the address from maker_site_base().
  if (site.clicked && host_) host_->open_url(maker_site_base());
}

// ---- Side bar ----

std::optional<std::string> SettingsWindowApp::sidebar_ping_text() const {
  // Without a cluster snapshot there is no text, and the side bar then leaves out the ping badge.
  if (!cluster_snapshot) return std::nullopt;
  return cluster_ping_text(cluster_snapshot->clusters, cluster_selected);
}

namespace {

// With `pill` set the text sits in a small framed box at the row's right end; otherwise it is
// painted there bare.
struct Badge {
  std::string text;
  Rgba colour;
  bool pill = false;
};

}  // namespace

// The brand block and the navigation flow downwards from the cursor, while the footer card is
// placed from the window's bottom edge upwards, independent of where the navigation ended.
void SettingsWindowApp::draw_sidebar(const i18n::Texts& texts) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  // Brand block.
  {
    ImGui::BeginGroup();
    if (const auto logo = texture("app_logo")) {
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const ImVec2 a(p.x, p.y), b(p.x + 42, p.y + 42);
      painter->AddRectFilled(a, b, theme::to_u32(rgb(14, 16, 22)), 6.0f);
      // The image of 38 sits 2 units inside the box of 42. The box is filled before it and the
      // outline is painted after it, so the frame stays on top.
      ImGui::SetCursorScreenPos(ImVec2(p.x + 2, p.y + 2));
      ImGui::Image(*logo, ImVec2(38, 38));
      painter->AddRect(a, b, theme::to_u32(Rgba{139, 83, 61, 170}), 6.0f, 0, 1.2f);
      theme::paint_bevel(painter, a, b, 6.0f);
      const ImTextureID logo_texture = *logo;
      // IsItemHovered refers to the image just drawn, so this has to stay ahead of SameLine and
      // the texts. The lambda holds its own copy of the texture id.
      theme::tooltip_body_on_hover(ImGui::GetID("##brand_logo"), ImGui::IsItemHovered(),
                                   [logo_texture] { show_logo_preview(logo_texture); });
      ImGui::SameLine(0.0f, 10.0f);
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, p.y + 4));
    }
    ImGui::BeginGroup();
    theme::label("KESTROM", 14.5f, FontFamily::semibold, theme::palette::text);
    // The toolkit puts its item spacing between the two labels anyway; taking it off here leaves a
    // gap of 1.
    theme::add_space(1.0f - ImGui::GetStyle().ItemSpacing.y);
    theme::label("TACTICAL OVERLAY", 9.5f, FontFamily::proportional, rgb(230, 168, 145));
    ImGui::EndGroup();
    ImGui::EndGroup();
  }
  const float gap_y = ImGui::GetStyle().ItemSpacing.y;
  // Subtracts the item spacing in the same way, so h is the gap really seen. With a spacing of 8,
  // space(3) asks for -5.
  auto space = [&](float h) { theme::add_space(h - gap_y); };
  auto caption = [&](std::string_view text) {
    findable_label(text, 10.0f, FontFamily::semibold, rgb(107, 118, 139));
  };

  // Badges.
  std::optional<Badge> voice_badge;
  const bool voice_enabled = deps_.settings->with([](const settings::AppConfig& c) { return c.voice_enabled; });
  // With voice switched off or no voice port there is no badge, whatever invites may be waiting.
  if (voice_enabled && deps_.voice) {
    const VoicePort::Invites invites = deps_.voice->pending_invite_count();
    // Waiting invites win over a running session: the count is shown as a pill, and the plain dot
    // appears only when the count is not above zero.
    if (invites.pending > 0) {
      voice_badge = Badge{std::to_string(invites.pending), rgb(230, 168, 145), true};
    } else if (invites.session) {
      voice_badge = Badge{"\u25CF", rgb(108, 168, 132), false};
    }
  }
  std::optional<Badge> ping_badge;
  if (auto ping = sidebar_ping_text()) ping_badge = Badge{*ping, rgb(108, 168, 132), false};
  const Badge new_badge{"NEW", rgb(230, 168, 145), true};

  space(16.0f);
  caption(texts.nav_combat_modules);
  space(4.0f);
  auto item = [&](ActiveTab tab, std::string_view label, const std::optional<Badge>& badge) {
    const float w = ImGui::GetContentRegionAvail().x;
    // The id is built from the tab's number and not its caption, so it stays the same when the
    // language changes.
    const theme::Response r = theme::interact("##nav_" + std::to_string(tab), ImVec2(w, 35), label);
    const bool selected = active_tab == tab;
    if (selected) {
      // The selected row is built up from the back: a shadow 2.5 lower, the fill, the outline, the
      // bevel and last the accent bar at the left edge. Changing the order would hide the lower
      // layers differently.
      painter->AddRectFilled(ImVec2(r.min.x, r.min.y + 2.5f), ImVec2(r.max.x, r.max.y + 2.5f), IM_COL32(0, 0, 0, 185), 4.0f);
      painter->AddRectFilled(r.min, r.max, theme::to_u32(rgb(41, 29, 25)), 4.0f);
      painter->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f),
                       theme::to_u32(Rgba{127, 75, 56, 155}), 4.0f, 0, 1.0f);
      theme::paint_bevel(painter, r.min, r.max, 4.0f);
      painter->AddRectFilled(ImVec2(r.min.x, r.min.y + 4), ImVec2(r.min.x + 3, r.max.y - 4), theme::to_u32(rgb(179, 98, 67)),
                             1.0f);
    } else if (r.hovered) {
      painter->AddRectFilled(ImVec2(r.min.x, r.min.y + 1.5f), ImVec2(r.max.x, r.max.y + 1.5f), IM_COL32(0, 0, 0, 110), 4.0f);
      painter->AddRectFilled(r.min, r.max, theme::to_u32(rgb(26, 31, 41)), 4.0f);
      painter->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f),
                       theme::to_u32(rgb(42, 48, 61)), 4.0f, 0, 1.0f);
    }
    const Rgba text_colour = selected ? theme::palette::white : r.hovered ? theme::palette::text : rgb(139, 150, 170);
    const float cy = (r.min.y + r.max.y) * 0.5f;
    theme::paint_nav_icon(painter, tab, r.min.x + 17.0f, cy, 6.2f, selected ? rgb(230, 168, 145) : text_colour);
    // Width at the row's right end that the caption must keep clear of. It is 8 without a badge; a
    // pill with text 30 wide is 40 wide and reserves 52.
    float reserved = 8.0f;
    if (badge) {
      const ImVec2 ts = theme::text_size(badge->text, FontFamily::proportional, 10.0f);
      if (badge->pill) {
        const float pw = ts.x + 10.0f;
        const ImVec2 a(r.max.x - 8.0f - pw, cy - 8.5f), b(r.max.x - 8.0f, cy + 8.5f);
        painter->AddRectFilled(a, b, theme::to_u32(theme::premul(35, 19, 13, 50)), 3.0f);
        painter->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                         theme::to_u32(Rgba{111, 66, 49, 135}), 3.0f, 0, 1.0f);
        centred_text(painter, a, b, badge->text, FontFamily::proportional, 10.0f, badge->colour);
        reserved = pw + 12.0f;
      } else {
        theme::paint_text(painter, ImVec2(r.max.x - 8.0f - ts.x, std::floor(cy - ts.y * 0.5f)), badge->text,
                          FontFamily::proportional, 10.0f, badge->colour);
        reserved = ts.x + 14.0f;
      }
    }
    // The selected caption is semibold and thus of another width, so measuring and painting have
    // to use the same family.
    const FontFamily family = selected ? FontFamily::semibold : FontFamily::proportional;
    // A row of 200 leaves 200 - 32 - 8 = 160 for the caption without a badge, and 116 beside a
    // pill that reserves 52. It never goes below 40.
    const float clip_w = std::max(r.max.x - r.min.x - 32.0f - reserved, 40.0f);
    const ImVec2 ls = theme::text_size(label, family, 12.5f);
    const ImVec2 lp(r.min.x + 31.0f, std::floor(cy - ls.y * 0.5f));
    // A caption too long for its space is cut off, not wrapped. The `true` keeps the clip within
    // the one already in force.
    painter->PushClipRect(lp, ImVec2(lp.x + clip_w, lp.y + ls.y + 2.0f), true);
    theme::paint_text(painter, lp, label, family, 12.5f, text_colour);
    painter->PopClipRect();
    if (r.clicked) {
      // Leaving the sound packs stops their preview and the studio's player and recording,
      // so nothing keeps playing behind another tab.
      if (shown_tab(active_tab) == kTabSoundPacks && shown_tab(tab) != kTabSoundPacks) {
        // This runs before active_tab is reassigned, because the condition needs the tab being
        // left as well as the one clicked.
        soundpacks.preview_player->stop();
        tab_soundpacks::stop_studio_playback(*this);
      }
      // Compared before the assignment too: a click on the tab already open keeps its scroll
      // position. The row was painted earlier in this call, so its new look comes with the next
      // frame.
      if (tab != active_tab) scroll_to_top = true;
      active_tab = tab;
    }
    space(3.0f);
  };
  item(kTabOverlay, texts.tab_overlay, std::nullopt);
  item(kTabVoice, texts.tab_voice, voice_badge);
  item(kTabSoundPacks, texts.tab_sound_packs, new_badge);
  item(kTabClans, texts.tab_clans, std::nullopt);
  space(14.0f);
  caption(texts.nav_management);
  space(4.0f);
  item(kTabSystem, texts.tab_system, ping_badge);
  // The pointer may be null; the warning needs both a flag and a true value in it.
  if (deps_.game_version_unsupported && deps_.game_version_unsupported->load()) {
    space(12.0f);
    findable_label(texts.app_game_version_unsupported, 11.0f, FontFamily::semibold, rgb(230, 168, 145), true);
  }

  // Footer card at the bottom, laid out from the bottom up.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The card keeps 12 free on each side of the window and its content another 10 inside that. A
  // side bar of 224 gives a card of 200 and a content width of 180.
  const float avail = window->Size.x - 24.0f;
  const float w = std::max(avail - 20.0f, 120.0f);
  // One copy serves the whole footer, so its parts agree with each other even if the settings
  // change while it is drawn.
  const settings::AppConfig cfg = deps_.settings->copy();
  // The selected cluster comes first, then the configured server in capitals, then "EU" when both
  // are empty.
  const std::string place = !cluster_selected.empty() ? cluster_selected
                            : !cfg.server.empty()            ? ascii_upper(cfg.server)
                                                             : std::string("EU");
  const std::string status = "\u25CF " + std::string(texts.nav_status_active) + " \u00B7 " + place;
  const bool has_nick = !cfg.player_nickname.empty();
  // The text heights are measured ahead of drawing because the card's top edge depends on them.
  const float status_h = theme::text_size(status, FontFamily::proportional, 10.5f).y;
  const float nick_h = has_nick ? theme::text_size(cfg.player_nickname, FontFamily::semibold, 12.0f).y + 3.0f : 0.0f;
  // These terms must match the steps of y below. With a status of 11 and a nickname part of 15 the
  // card is 83 high; the steps use 9 + 24 + 9 + 17 + 15 = 74, which leaves the top padding of 9.
  const float card_h = 9.0f + nick_h + status_h + 6.0f + 2.0f + 7.0f + 24.0f + 9.0f;
  const float card_top = window->Pos.y + window->Size.y - 14.0f - card_h;
  const ImVec2 card_min(window->Pos.x + 12.0f, card_top), card_max(window->Pos.x + window->Size.x - 12.0f, card_top + card_h);
  painter->AddRectFilled(card_min, card_max, theme::to_u32(Rgba{8, 10, 14, 246}), 5.0f);
  painter->AddRect(ImVec2(card_min.x + 0.5f, card_min.y + 0.5f), ImVec2(card_max.x - 0.5f, card_max.y - 0.5f),
                   theme::to_u32(rgb(20, 24, 32)), 5.0f, 0, 1.0f);
  painter->AddLine(ImVec2(card_min.x + 4, card_max.y - 0.5f), ImVec2(card_max.x - 4, card_max.y - 0.5f),
                   theme::to_u32(theme::premul(22, 22, 22, 22)));
  // Starts at the bottom padding and moves up by each part's height before that part is drawn.
  float y = card_max.y - 9.0f;
  const float cx = card_min.x + 10.0f;
  // 1. Streamer-mode button.
  y -= 24.0f;
  ImGui::SetCursorScreenPos(ImVec2(cx, y));
  const bool on = cfg.hide_overlay_from_capture;
  const std::string_view caption_text = on ? texts.nav_streamer_on : texts.nav_streamer_off;
  const theme::Response streamer = theme::interact("##streamer_mode", ImVec2(w, 24), caption_text);
  {
    const Rgba stroke = on ? rgb(179, 98, 67) : streamer.hovered ? rgb(63, 72, 92) : rgb(36, 42, 56);
    const Rgba fill = on ? rgb(50, 31, 24) : streamer.hovered ? rgb(28, 34, 46) : rgb(18, 22, 30);
    painter->AddRectFilled(streamer.min, streamer.max, theme::to_u32(fill), 3.0f);
    painter->AddRect(ImVec2(streamer.min.x + 0.5f, streamer.min.y + 0.5f), ImVec2(streamer.max.x - 0.5f, streamer.max.y - 0.5f),
                     theme::to_u32(stroke), 3.0f, 0, 1.0f);
    centred_text(painter, streamer.min, streamer.max, caption_text, on ? FontFamily::semibold : FontFamily::proportional,
                 10.5f, on ? rgb(230, 168, 145) : rgb(139, 150, 170));
  }
  theme::tooltip_on_hover_rect(streamer.id, streamer.hovered, texts.sys_hide_overlay_capture);
  if (streamer.clicked) {
    // Flips the value found in the settings at the time of the edit instead of writing the
    // opposite of the copy. The button still shows the copy's state in this frame.
    settings_edit_cycle(settings_target(), [](settings::AppConfig& c) {
      c.hide_overlay_from_capture = !c.hide_overlay_from_capture;
      return true;
    });
  }
  // 2. Divider.
  y -= 7.0f + 2.0f;
  ImGui::SetCursorScreenPos(ImVec2(cx, y));
  theme::divider(w);
  // 3. Status line, 4. nickname.
  y -= 6.0f + status_h;
  ImGui::SetCursorScreenPos(ImVec2(cx, y));
  findable_label(status, 10.5f, FontFamily::proportional, rgb(108, 168, 132));
  // Without a nickname nick_h is 0, so the card is lower by that part and no empty line remains.
  if (has_nick) {
    y -= nick_h;
    ImGui::SetCursorScreenPos(ImVec2(cx, y));
    const ImVec2 np = ImGui::GetCursorScreenPos();
    // A long nickname is cut at the content width instead of running out of the card.
    painter->PushClipRect(np, ImVec2(np.x + w, np.y + nick_h), true);
    theme::label(cfg.player_nickname, 12.0f, FontFamily::semibold, theme::palette::text);
    painter->PopClipRect();
  }
}

// ---- Compact top bar ----

void SettingsWindowApp::screen_top_bar(const char* picker_id) {
  // `picker_id` lets each screen that uses this bar give its language picker an id of its own.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  constexpr float row_h = 26.0f;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  auto at_row = [&](float x, float h) { ImGui::SetCursorScreenPos(ImVec2(x, std::floor(start.y + (row_h - h) * 0.5f))); };
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  float x = start.x;
  if (const auto logo = texture("app_logo")) {
    at_row(x, 22);
    ImGui::Image(*logo, ImVec2(22, 22));
    x = ImGui::GetItemRectMax().x + gap;
  }
  const std::string product = "KESTROM OVERLAY  " + std::string(kWindowVersion);
  at_row(x, theme::text_size(product, FontFamily::proportional, 11.5f).y);
  findable_label(product, 11.5f, FontFamily::proportional, theme::palette::muted_text);

  // Right to left: the window buttons at the edge (6 apart), then the picker 8 further left.
  float right = window->WorkRect.Max.x;
  // Repeats the 68 of window_buttons; the two have to change together.
  constexpr float kButtonsWidth = 4 + 6 + 26 + 6 + 26;
  at_row(right - kButtonsWidth, 26);
  window_buttons();
  right -= kButtonsWidth + 8.0f;
  // The horizontal spacing is set to 8 around the picker, the same 8 that kPickerWidth counts,
  // whatever spacing the style has at this point.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, ImGui::GetStyle().ItemSpacing.y));
  constexpr float kPickerWidth = 126.0f + 8.0f + 22.0f;
  at_row(right - kPickerWidth, 26);
  language_picker(picker_id, *this);
  ImGui::PopStyleVar();

  // The parts above left the cursor wherever the last of them ended. Going back to the start and
  // reserving the whole row makes the next content begin below the bar.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(std::max(1.0f, window->WorkRect.Max.x - start.x), row_h));
}

void SettingsWindowApp::draw_mandatory_screen() {
  // The bar goes first because the mandatory screen works out its gap from the height still left
  // beneath it.
  screen_top_bar("mandatory_lang_combo");
  draw_mandatory_update_screen(*this);
}

// ---- Log panel ----

float SettingsWindowApp::log_list_height() const {
  // The row height must be the one given to the list clipper in draw_log_panel. With a spacing of
  // 4 a row is 18: five lines need 90, six would need 108 and are held to 105. An empty log counts
  // as one row.
  const float row = 14.0f + ImGui::GetStyle().ItemSpacing.y;
  const float rows = static_cast<float>(std::max<std::size_t>(1, log_.lines().size()));
  return std::min(105.0f, rows * row);
}

// The fixed parts add up to 62, so the minimum of 145 applies until the list passes 83; a full
// list of 105 makes the panel 167 high. The same distances are used in draw_log_panel and have to
// stay equal.
float SettingsWindowApp::log_panel_height() const {
  // Margins 10 + the title row 22 + 4 + the box (8 + list + 8) + margin 10.
  return std::max(145.0f, 10.0f + 22.0f + 4.0f + 8.0f + log_list_height() + 8.0f + 10.0f);
}

void SettingsWindowApp::draw_log_panel(const i18n::Texts& texts) {
  // The group turns the title into one item whose top edge is read just below to line up the
  // controls.
  ImGui::BeginGroup();
  theme::label(texts.log_title, 12.5f, FontFamily::semibold, theme::palette::text);
  ImGui::EndGroup();
  const float row_y = ImGui::GetItemRectMin().y;
  // The controls, from the right edge leftwards.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  float right = window->Pos.x + window->Size.x - 16.0f;
  // Takes its place from `right` and moves it left by the button's width and a gap of 6. The order
  // of the calls is therefore the order on screen from right to left, with the close button
  // outermost.
  auto small_button = [&](std::string_view id, std::string_view text) {
    const float w = theme::text_width(text, FontFamily::proportional, 11.5f) + 16.0f;
    right -= w;
    ImGui::SetCursorScreenPos(ImVec2(right, row_y - 2.0f));
    right -= 6.0f;
    const theme::Response r = theme::interact(id, ImVec2(w, 22), text);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(r.min, r.max, theme::to_u32(r.hovered ? rgb(35, 43, 58) : rgb(24, 30, 42)), 4.0f);
    painter->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f),
                     theme::to_u32(rgb(63, 72, 92)), 4.0f, 0, 1.0f);
    centred_text(painter, r.min, r.max, text, FontFamily::proportional, 11.5f, theme::palette::text);
    return r.clicked;
  };
  const bool close = small_button("##log_close", "\u2715");
  {
    // The 30 cover the box and its gaps: the box spans 2 to 16 and the text starts at 22, which
    // leaves 8 after it. Then `right` moves on as in small_button.
    const float w = theme::text_width(texts.log_auto_scroll, FontFamily::proportional, 11.5f) + 30.0f;
    right -= w;
    ImGui::SetCursorScreenPos(ImVec2(right, row_y - 2.0f));
    right -= 6.0f;
    const theme::Response r = theme::interact("##log_autoscroll", ImVec2(w, 22), texts.log_auto_scroll);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 box_min(r.min.x + 2, r.min.y + 4), box_max(r.min.x + 16, r.min.y + 18);
    painter->AddRectFilled(box_min, box_max, theme::to_u32(log_autoscroll_enabled ? rgb(179, 98, 67) : rgb(24, 30, 42)), 3.0f);
    painter->AddRect(box_min, box_max, theme::to_u32(rgb(63, 72, 92)), 3.0f);
    if (log_autoscroll_enabled) {
      painter->AddLine(ImVec2(box_min.x + 3, box_min.y + 7), ImVec2(box_min.x + 6, box_min.y + 10), IM_COL32_WHITE, 1.5f);
      painter->AddLine(ImVec2(box_min.x + 6, box_min.y + 10), ImVec2(box_min.x + 11, box_min.y + 4), IM_COL32_WHITE, 1.5f);
    }
    const ImVec2 ts = theme::text_size(texts.log_auto_scroll, FontFamily::proportional, 11.5f);
    theme::paint_text(painter, ImVec2(r.min.x + 22, std::floor((r.min.y + r.max.y - ts.y) * 0.5f)), texts.log_auto_scroll,
                      FontFamily::proportional, 11.5f, theme::palette::text);
    // Toggled after the box is painted, so the tick changes with the next frame.
    if (r.clicked) log_autoscroll_enabled = !log_autoscroll_enabled;
  }
  const bool clear = small_button("##log_clear", texts.log_clear);
  const bool copy = small_button("##log_copy", texts.log_copy);
  const bool reset = small_button("##log_reset", texts.log_reset_battle_cache);
  // The clicks are acted on once all the controls are laid out. Closing sets the flag alone; the
  // rest of the panel is still drawn in this frame.
  if (close) log_panel_visible = false;
  if (clear) {
    log_.clear();
    // Pushed after clearing, so the note itself stays as the log's first line.
    log_.push("Log cleared.");
  }
  if (copy) {
    // The text is joined before the note about copying is added, so that note is not part of what
    // lands on the clipboard.
    const std::string all = log_.joined();
    ImGui::SetClipboardText(all.c_str());
    log_.push("Log copied to clipboard.");
  }
  // A full or closed action channel drops the request without a word.
  if (reset && deps_.send_action) (void)deps_.send_action(0);

  ImGui::SetCursorScreenPos(ImVec2(window->Pos.x + 16.0f, row_y + 22.0f + 4.0f));
  theme::FrameStyle box;
  box.fill = Rgba{8, 10, 14, 246};
  box.stroke = {1.0f, rgb(42, 48, 61)};
  box.corner_radius = 4.0f;
  box.margin_left = box.margin_right = box.margin_top = box.margin_bottom = 8.0f;
  theme::frame(box, [&] {
    // The child's own background is made transparent so the box's fill shows through.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("log_lines", ImVec2(ImGui::GetContentRegionAvail().x, log_list_height()), false,
                          ImGuiWindowFlags_NoSavedSettings)) {
      // The font scope lasts to the end of this block, so the row spacing and the text of the list
      // are both handled under the monospace font.
      theme::FontScope font(FontFamily::monospace, 11.5f);
      ImGui::PushStyleColor(ImGuiCol_Text, theme::to_vec4(rgb(92, 168, 196)));
      const auto& lines = log_.lines();
      ImGuiListClipper clipper;
      // With a fixed row height the clipper can work out which lines are in view and submit just
      // those, so a long log costs little per frame. The scroll range is right as long as each
      // entry takes one row of that height.
      clipper.Begin(static_cast<int>(lines.size()), 14.0f + ImGui::GetStyle().ItemSpacing.y);
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          const std::string& line = lines[static_cast<std::size_t>(i)];
          // Equal log lines are told apart by their index.
          ImGui::PushID(i);
          ImGui::TextUnformatted(line.data(), line.data() + line.size());
          ImGui::PopID();
        }
      }
      ImGui::PopStyleColor();
      // Runs after the last row, so "here" is the end of the list and 1.0 aligns it with the
      // bottom. It is repeated each frame, so scrolling up by hand does not hold while the option
      // is on.
      if (log_autoscroll_enabled) ImGui::SetScrollHereY(1.0f);
    }
    // EndChild belongs to BeginChild even when that returns false, hence its place outside the
    // block; the background colour is popped in either case too.
    ImGui::EndChild();
    ImGui::PopStyleColor();
  });
}

// ---- Banner ----

void SettingsWindowApp::draw_banner() {
  if (!banner_) return;
  const auto elapsed = clock_->now() - banner_->shown_at;
  // An expired banner is dropped before anything is drawn, so it takes up no space in this frame.
  if (elapsed >= kBannerLifetime) {
    banner_.reset();
    return;
  }
  // Without input no frame may come to notice the expiry. Asking for one every 250 ms while the
  // banner shows lets it disappear on its own.
  request_repaint_after(std::chrono::milliseconds(250));
  // Drawing works on a copy, and a click on the cross is merely noted in `closed`. banner_ itself
  // is reset at the very end, when the frame is finished.
  const NotificationBanner shown = *banner_;
  bool closed = false;
  theme::FrameStyle style;
  style.fill = Rgba{22, 26, 33, 246};
  style.stroke = {1.2f, shown.colour};
  style.corner_radius = 6.0f;
  style.margin_left = style.margin_right = 14.0f;
  style.margin_top = style.margin_bottom = 10.0f;
  style.shadow.offset = {0, 8};
  style.shadow.blur = 18.0f;
  style.shadow.colour = Rgba{0, 0, 0, 195};
  const theme::Rect outer = theme::frame(style, [&] {
    const float full = ImGui::GetContentRegionAvail().x;
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    ImGui::BeginGroup();
    theme::label("\U0001F514 " + shown.title, 13.0f, FontFamily::semibold, shown.colour);
    theme::label(shown.text, 12.0f, FontFamily::proportional, theme::palette::text);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // The close button is placed back at the top right, which moves the cursor. The position below
    // the texts is kept here and restored afterwards, so the button adds nothing to the flow.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const float bw = theme::text_width("\u2715", FontFamily::semibold, 12.5f) + 14.0f;
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + full - bw, top_left.y));
    const theme::Response x = theme::interact("##banner_close", ImVec2(bw, 22), "\u2715");
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(x.min, x.max, theme::to_u32(rgb(30, 35, 46)), 4.0f);
    centred_text(painter, x.min, x.max, "\u2715", FontFamily::semibold, 12.5f, rgb(139, 150, 170));
    if (x.clicked) closed = true;
    ImGui::SetCursorScreenPos(after);
    // An item of full width and no height: it stretches the frame across the whole row even when
    // the texts are short.
    ImGui::Dummy(ImVec2(full, 0.0f));
  });
  // Keeps the highlight clear of the rounded corners. A banner 20 wide gets 5; from 24 on the
  // inset is 6.
  const float inset = std::min((outer.max.x - outer.min.x) * 0.25f, 6.0f);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(outer.min.x + inset, outer.min.y + 1.0f),
                                      ImVec2(outer.max.x - inset, outer.min.y + 1.0f),
                                      theme::to_u32(theme::premul(34, 34, 34, 34)), 1.2f);
  theme::add_space(8.0f);
  if (closed) banner_.reset();
}

}  // namespace kestrom::gui
