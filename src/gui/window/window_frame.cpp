// The frame of the settings window: fixed panels in a fixed order around the central
// content, the tab title row above one scroll area, and the consent dialog.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "gui/toolkit/item_hooks.h"
#include "gui/tabs/tab_pages.h"
#include "gui/theme/pages.h"
#include "gui/window/report_contents_list.h"
#include "gui/window/settings_window.h"
#include "gui/theme/icons.h"
#include "gui/theme/widgets.h"
#include "gui/window/update_side.h"
#include "gui/window/window_edges.h"

namespace kestrom::gui {

using theme::Rgba;
using theme::rgb;

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                                         ImGuiWindowFlags_NoScrollWithMouse;

struct PanelStyle {
  PanelStyle(Rgba fill, ImVec2 padding) {
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_vec4(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  }
  ~PanelStyle() {
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
  }
};

// A fixed panel: a toolkit window of its own at a fixed place.
template <class Body>
void panel(const char* id, ImVec2 pos, ImVec2 size, Rgba fill, ImVec2 padding, Body&& body,
           ImGuiWindowFlags extra = 0) {
  PanelStyle style(fill, padding);
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  if (ImGui::Begin(id, nullptr, kPanelFlags | extra)) body();
  ImGui::End();
}

// A line along a panel's edge, painted by the panel itself (so a dialog's backdrop covers it).
void edge_line(ImVec2 a, ImVec2 b, Rgba colour, float width) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  painter->PushClipRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y), false);
  painter->AddLine(a, b, theme::to_u32(colour), width);
  painter->PopClipRect();
}

}  // namespace

TabHeading tab_heading(ActiveTab tab, i18n::UiLanguage language) {
  const i18n::Texts& t = i18n::texts(language);
  switch (shown_tab(tab)) {
    case kTabVoice:
      return {t.tab_voice, t.tab_voice_subtitle};
    case kTabSoundPacks:
      return {t.tab_sound_packs_title, {}};
    case kTabSystem:
      return {t.tab_system, t.tab_system_subtitle};
    case kTabClans:
      return {t.tab_clans, t.tab_clans_subtitle};
    default:
      return {t.tab_overlay, t.tab_overlay_subtitle};
  }
}

void findable_label(std::string_view text, float size, theme::FontFamily family, theme::Rgba colour, bool wrap) {
  theme::label(text, size, family, colour, wrap);
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  ImGui::ItemAdd(rect, id);
  const std::string shown(text);
  report_item_label(id, shown.c_str());
}

void tab_title_row(std::string_view title, std::string_view subtitle) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginGroup();
  findable_label(title, 15.0f, theme::FontFamily::semibold, theme::palette::text);
  if (!subtitle.empty()) {
    ImGui::SameLine();
    // The three labels share one baseline region: centre the smaller ones on the title.
    const float row_top = ImGui::GetItemRectMin().y;
    const float row_h = ImGui::GetItemRectSize().y;
    const float dot_h = theme::text_size("\u00B7", theme::FontFamily::proportional, 13.0f).y;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + (row_h - dot_h) * 0.5f));
    theme::label("\u00B7", 13.0f, theme::FontFamily::proportional, rgb(63, 72, 92));
    ImGui::SameLine();
    const float sub_h = theme::text_size(subtitle, theme::FontFamily::proportional, 11.5f).y;
    const ImVec2 at(ImGui::GetCursorScreenPos().x, row_top + (row_h - sub_h) * 0.5f);
    ImGui::SetCursorScreenPos(at);
    // Cut to the row's width rather than wrapped.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::PushClipRect(at, ImVec2(right, at.y + sub_h + 2.0f), true);
    findable_label(subtitle, 11.5f, theme::FontFamily::proportional, theme::palette::muted_text);
    ImGui::PopClipRect();
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

void SettingsWindowApp::ui() {
  // 1.
  const i18n::UiLanguage language = current_language(deps_.settings);
  const i18n::Texts& texts = i18n::texts(language);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // 2.
  pointer_on_edge = window_edge_resize(*this);
  // 3.
  const bool normal = !mandatory_lock;
  float top = 0.0f;
  if (normal) {
    panel("monolith_titlebar", ImVec2(0, 0), ImVec2(display.x, 40.0f), rgb(20, 24, 33), ImVec2(12, 6),
          [&] {
            draw_title_bar(texts);
            edge_line(ImVec2(0, 39.5f), ImVec2(display.x, 39.5f), rgb(5, 6, 9), 1.0f);
          });
    top = 40.0f;
  }
  // 4. Sized to its content, at least 145 high.
  float bottom = display.y;
  if (debug_log_enabled() && log_panel_visible) {
    bottom = std::max(top, display.y - log_panel_height());
    panel("bottom_log_panel", ImVec2(0, bottom), ImVec2(display.x, display.y - bottom), rgb(17, 20, 27),
          ImVec2(16, 10), [&] {
            draw_log_panel(texts);
            edge_line(ImVec2(0, bottom + 0.5f), ImVec2(display.x, bottom + 0.5f), rgb(63, 72, 92), 1.0f);
          });
  }
  // 5.
  float left = 0.0f;
  if (normal) {
    panel("monolith_sidebar", ImVec2(0, top), ImVec2(204.0f, bottom - top), rgb(17, 20, 27), ImVec2(12, 14),
          [&] {
            draw_sidebar(texts);
            edge_line(ImVec2(0, top + 0.5f), ImVec2(204.0f, top + 0.5f), theme::premul(16, 16, 16, 16), 1.0f);
            edge_line(ImVec2(203.5f, top), ImVec2(203.5f, bottom), rgb(63, 72, 92), 1.0f);
          });
    left = 204.0f;
  }
  // 6.
  panel("monolith_central", ImVec2(left, top), ImVec2(std::max(0.0f, display.x - left), std::max(0.0f, bottom - top)),
        rgb(7, 8, 11), ImVec2(16, 10), [&] {
          draw_central_content(normal);
          if (normal) {
            edge_line(ImVec2(left, top + 0.5f), ImVec2(display.x, top + 0.5f), theme::premul(16, 16, 16, 16), 1.0f);
            edge_line(ImVec2(left + 1.0f, top), ImVec2(left + 1.0f, bottom), theme::premul(0, 0, 0, 150), 2.0f);
          }
        });
  // 7.
  if (consent_dialog_wanted()) draw_consent_dialog(texts);
  // 8.
  window_background_drag(*this, pointer_on_edge);
  paint_window_border();
  // The close button asks during the layout; decide before the run loop sees the request.
  handle_close_request();
  // A widget still animating (a switch sliding, a tooltip's delay) owes itself the next frame.
  if (theme::take_animation_pending()) request_repaint_after(std::chrono::milliseconds(16));
}

void SettingsWindowApp::draw_central_content(bool normal) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // 1. Background picture.
  if (const auto watermark = texture("bg_watermark")) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (normal) {
      const ImVec2 a = window->Pos, b(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
      painter->AddImage(*watermark, a, b, ImVec2(0, 0), ImVec2(1, 1), theme::to_u32(theme::premul(44, 44, 44, 44)));
      painter->AddRectFilled(a, b, IM_COL32(6, 7, 10, 148));
    } else {
      const ImVec2 d = ImGui::GetIO().DisplaySize;
      painter->AddImage(*watermark, ImVec2(0, 0), d, ImVec2(0, 0), ImVec2(1, 1),
                        theme::to_u32(theme::premul(142, 142, 142, 142)));
      painter->AddRectFilled(ImVec2(0, 0), d, IM_COL32(6, 7, 10, 82));
    }
  }
  // 2.
  if (banner_) draw_banner();
  // 3. Emoji picker countdown.
  if (emoji_picker_countdown > 0) {
    if (emoji_focus_id) theme::request_keyboard_focus(*emoji_focus_id);
    --emoji_picker_countdown;
    if (emoji_picker_countdown == 0) {
      emoji_focus_id.reset();
      if (host_) host_->send_emoji_picker_keys();
    } else {
      request_repaint();
    }
  }
  // 4. The mandatory-update screen, headed by the compact top bar.
  if (mandatory_lock) {
    draw_mandatory_screen();
    return;
  }
  // 5. Normal screen.
  const i18n::UiLanguage language = current_language(deps_.settings);
  const TabHeading heading = tab_heading(active_tab, language);
  tab_title_row(heading.title, heading.subtitle);
  theme::space_after_item(4.0f);
  theme::divider(ImGui::GetContentRegionAvail().x);
  theme::space_after_item(8.0f);
  const float content_width = ImGui::GetContentRegionAvail().x;
  if (scroll_to_top) {
    scroll_to_top = false;
    ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
  }
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (ImGui::BeginChild("main_content_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings)) {
    // Narrower by the scroll bar once the page is taller than the area.
    show_active_tab(std::min(content_width, ImGui::GetContentRegionAvail().x));
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void SettingsWindowApp::show_active_tab(float content_width) {
  theme::with_width(content_width, [&] {
    if (shown_tab(active_tab) == kTabOverlay) {
      show_overlay_page(content_width);
    } else if (shown_tab(active_tab) == kTabClans) {
      show_clans_page(*this, content_width);
    } else if (shown_tab(active_tab) == kTabVoice) {
      voice_panel_ui(*this, content_width);
    } else if (shown_tab(active_tab) == kTabSystem) {
      tab_page_system_body(*this, content_width);
    } else if (shown_tab(active_tab) == kTabSoundPacks) {
      tab_soundpacks::show(*this);
    } else {
      // The other tabs' pages are drawn by their own subsystems.
      ImGui::Dummy(ImVec2(std::max(1.0f, content_width), 1.0f));
    }
  });
}

void SettingsWindowApp::show_overlay_page(float content_width) {
  const i18n::UiLanguage language = current_language(deps_.settings);
  const i18n::Texts& texts = i18n::texts(language);
  // 1. The working copy, with the balance panel where the user may have dragged it on the
  // overlay (written only together with a change on the page).
  const settings::AppConfig base = deps_.settings->copy();
  settings::AppConfig working = base;
  if (deps_.overlay) {
    if (const auto at = deps_.overlay->balance_position();
        at && (at->first != working.balance_x_frac || at->second != working.balance_y_frac)) {
      working.balance_x_frac = at->first;
      working.balance_y_frac = at->second;
    }
  }
  OverlayPageEdit edit{working, texts, deps_.overlay.get()};

  // 2. Note card with its accent bar over the left edge.
  theme::FrameStyle card;
  card.fill = Rgba{8, 10, 14, 246};
  card.stroke = {1.0f, rgb(42, 48, 61)};
  card.corner_radius = 6.0f;
  card.margin_left = 14.0f;
  card.margin_right = 12.0f;
  card.margin_top = card.margin_bottom = 8.0f;
  const theme::Rect note = theme::frame(card, [&] {
    theme::with_width(std::max(content_width - 26.0f, 200.0f), [&] {
      const std::string_view text = overlay_page_note(language);
      theme::label(text, 11.5f, theme::FontFamily::proportional, rgb(139, 150, 170), true);
      const ImGuiID id = ImGui::GetID("##overlay_note");
      ImGui::ItemAdd(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), id);
      const std::string shown(text);
      report_item_label(id, shown.c_str());
    });
  });
  ImGui::GetWindowDrawList()->AddRectFilled(
      ImVec2(note.min.x + 2.0f, note.min.y + 5.0f),
      ImVec2(note.min.x + 5.0f, note.min.y + 5.0f + std::max(note.height() - 10.0f, 6.0f)),
      theme::to_u32(rgb(92, 168, 196)), 2.0f);

  // 3. The sections, two columns from 660 points on.
  theme::space_after_item(10.0f);
  tab_page_overlay([&] { tab_overlay_body(0, edit); }, [&] { tab_overlay_body(1, edit); },
                   [&] {
                     tab_overlay_body(0, edit);
                     tab_overlay_body(1, edit);
                   });
  theme::space_after_item(4.0f);

  // 4. Reset button.
  const theme::StyledButton reset =
      theme::styled_button(texts.ovl_reset_tab_defaults, theme::ButtonKind::danger, 0.0f, 32.0f, 12.5f, true);
  if (theme::show(reset).clicked) reset_overlay_page(edit);

  // 5. Only a changed copy is written back.
  if (edit.changed) (void)write_back_settings(settings_target(), base, working);
}

void SettingsWindowApp::draw_consent_dialog(const i18n::Texts& texts) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // 1. The backdrop takes every click.
  {
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(3 / 255.0f, 6 / 255.0f, 11 / 255.0f, 210 / 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::Begin("telemetry_modal_backdrop", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
    // In front of every panel, whatever took the focus last.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  }
  // 2. The dialog, in front of the backdrop, centred.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_vec4(rgb(15, 23, 42)));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::to_vec4(rgb(56, 189, 248)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 20));
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(460.0f + 44.0f, 0.0f));
  ImGui::Begin("telemetry_consent_window", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  theme::with_width(460.0f, [&] {
    findable_label(texts.telem_consent_title, 16.0f, theme::FontFamily::semibold, rgb(56, 189, 248));
    theme::add_space(10.0f);
    theme::label(texts.telem_consent_text, 12.5f, theme::FontFamily::proportional, rgb(226, 232, 240), true);
    report_content_lines(texts, {telemetry::ReportScope::every_report, telemetry::ReportScope::fault_reports}, 12.0f,
                         rgb(226, 232, 240));
    theme::add_space(8.0f);
    theme::label(texts.telem_consent_note, 11.5f, theme::FontFamily::proportional, rgb(251, 191, 36), true);
    theme::add_space(16.0f);
    auto button = [](std::string_view id, std::string_view text, ImVec2 min_size, float size, Rgba fill, Rgba stroke,
                     Rgba colour) {
      const float w = std::max(min_size.x, theme::text_width(text, theme::FontFamily::proportional, size) + 24.0f);
      const theme::Response r = theme::interact(id, ImVec2(w, min_size.y), text);
      ImDrawList* painter = ImGui::GetWindowDrawList();
      if (fill.a != 0) painter->AddRectFilled(r.min, r.max, theme::to_u32(fill), 8.0f);
      painter->AddRect(r.min, r.max, theme::to_u32(stroke), 8.0f, 0, 1.0f);
      const ImVec2 ts = theme::text_size(text, theme::FontFamily::proportional, size);
      theme::paint_text(painter,
                        ImVec2(std::floor((r.min.x + r.max.x - ts.x) * 0.5f), std::floor((r.min.y + r.max.y - ts.y) * 0.5f)),
                        text, theme::FontFamily::proportional, size, colour);
      return r.clicked;
    };
    const bool allow = button("##telem_allow", texts.telem_consent_allow, ImVec2(260, 36), 13.0f, rgb(5, 150, 105),
                              rgb(52, 211, 153), theme::palette::white);
    ImGui::SameLine();
    const bool decline = button("##telem_decline", texts.telem_consent_decline, ImVec2(160, 36), 12.5f,
                                Rgba{0, 0, 0, 0}, rgb(71, 85, 105), rgb(203, 213, 225));
    if (allow || decline) answer_consent(allow);
  });
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

}  // namespace kestrom::gui
