// The System tab's page and its first three sections: player and controls, window and
// start-up, streamer mode.
#include "gui/tabs/system/system_tab.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "common/text/text.h"
#include "gui/tabs/system/cluster_section.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/theme/pages.h"
#include "gui/theme/widgets.h"
#include "gui/window/update_side.h"
#include "installer/installer.h"
#include "i18n/language.h"
#include "i18n/texts.h"

namespace kestrom::gui {

namespace {

using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

constexpr float kBodySize = 13.5f;  // the theme's body text

std::string str(std::string_view s) { return std::string(s); }

}  // namespace

// A framed chip that tests can find by its text.
void findable_chip(std::string_view text, Rgba colour, Rgba fill, Rgba border, float size) {
  const theme::Response r = theme::badge(text, colour, fill, border, size);
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  ImGui::ItemAdd(ImRect(r.min, r.max), id, nullptr, ImGuiItemFlags_NoNav);
  report_item_label(id, str(text).c_str());
}

// A label wrapped at the content edge that tests can find by its text.
void wrapped_label(std::string_view text, float size, Rgba colour) {
  theme::label(text, size, FontFamily::proportional, colour, true);
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  ImGui::ItemAdd(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), id);
  report_item_label(id, str(text).c_str());
}

namespace {

// Places the next item on the current line when `width` still fits, else on the next one.
void same_line_if_fits(float width, float spacing) {
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const float x = ImGui::GetItemRectMax().x + spacing;
  if (x + width <= right + 0.5f) ImGui::SameLine(0.0f, spacing);
}

}  // namespace

std::string nickname_chip_text(std::string_view nickname) {
  const std::string_view trimmed = text::trim(nickname);
  if (trimmed.empty()) return "\u2014";
  return "\U0001F512 " + str(trimmed);
}

std::string fit_chip_text(std::string_view chip, float width, float size) {
  if (theme::badge_size(chip, size).x <= width) return str(chip);
  const std::u32string letters = text::decode_utf8(chip);
  for (std::size_t keep = letters.size(); keep-- > 1;) {
    std::string cut = text::encode_utf8(std::u32string_view(letters).substr(0, keep));
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    cut += "\u2026";
    if (theme::badge_size(cut, size).x <= width) return cut;
  }
  return text::encode_utf8(std::u32string_view(letters).substr(0, 1)) + "\u2026";
}

float close_combo_width(float room_after_label) { return std::clamp(room_after_label - 8.0f, 140.0f, 210.0f); }

std::string_view i18n::Texts::*capture_failure_key(bool unsupported, bool hide) {
  if (unsupported) return &i18n::Texts::sys_capture_unsupported;
  return hide ? &i18n::Texts::sys_capture_hide_failed : &i18n::Texts::sys_capture_show_failed;
}

void tab_page_system_body(SettingsWindowApp& app, float content_width) {
  // 1. The frame's working copy and its language.
  const settings::AppConfig base = app.shared_settings()->copy();
  settings::AppConfig working = base;
  const i18n::UiLanguage language = i18n::parse_language(working.language);
  bool changed = false;
  SystemTabContext context{i18n::texts(language), working, app, language, changed};

  // 2. The update box over the sections, as wide as the two columns (it takes the card
  // margins off the width it is given).
  draw_update_box(app, content_width + 28.0f);

  // 3. Two columns from 660 points on, else one.
  tab_page_system([&] { tab_system_body(context, 0); }, [&] { tab_system_body(context, 1); },
                  [&] {
                    tab_system_body(context, 0);
                    tab_system_body(context, 1);
                  });

  // 4. Only a changed copy is written back.
  if (changed) (void)write_back_settings(app.settings_target(), base, working);
}

void tab_system_body(SystemTabContext& context, int column) {
  const i18n::Texts& t = context.texts;
  auto card = [&](std::string_view title, Rgba accent, void (*section)(SystemTabContext&)) {
    titled_card(title, accent, [&] { section(context); });
  };
  if (column == 0) {
    card(t.sys_player_section, kSystemCopper, tab_system_player_section);
    card(t.sys_diag_section, kSystemBlue, tab_system_diagnostics_section);
    return;
  }
  card(t.sys_window_section, kSystemCopper, tab_system_window_section);
  card(t.sys_streamer_section, kSystemCopper, tab_system_streamer_section);
  show_cluster_section(context.app, ImGui::GetContentRegionAvail().x);
  card(t.sys_uninstall_section, kSystemRed, tab_system_uninstall_section);
  card(t.sys_legal_section, kSystemCopper, tab_system_links_section);
}

void tab_system_player_section(SystemTabContext& context) {
  const i18n::Texts& t = context.texts;
  // 1. Nickname row, never wrapped: a long name is cut to the column.
  findable_label(t.sys_primary_nickname, kBodySize, FontFamily::proportional, theme::palette::text);
  ImGui::SameLine(0.0f, 6.0f);
  const std::string chip =
      fit_chip_text(nickname_chip_text(context.config.player_nickname), std::max(ImGui::GetContentRegionAvail().x, 90.0f), 12.5f);
  findable_chip(chip, rgb(230, 168, 145), rgb(38, 22, 10), rgb(179, 98, 67), 12.5f);
  // 2.-3. Copy row: the key moves below its label when the column is narrow.
  theme::add_space(14.0f);
  findable_label(t.sys_copy_enemies_label, kBodySize, FontFamily::proportional, theme::palette::text);
  constexpr std::string_view kKey = "[NUMPAD 6]";
  same_line_if_fits(theme::text_width(kKey, FontFamily::proportional, kBodySize), ImGui::GetStyle().ItemSpacing.x);
  findable_label(kKey, kBodySize, FontFamily::proportional, kSystemBlue);
  // 4.-5. The copy button puts action 1 on the channel; a full channel drops it.
  theme::add_space(4.0f);
  if (theme::show(theme::styled_button(t.sys_copy_enemies_now, theme::ButtonKind::neutral, 175.0f, 30.0f, 12.0f, true))
          .clicked) {
    if (context.app.deps().send_action) (void)context.app.deps().send_action(1);
  }
  // 6.-7.
  theme::add_space(3.0f);
  wrapped_label(t.sys_copy_enemies_hint, 11.0f, kSystemHint);
  // 8.-9.
  theme::add_space(6.0f);
  if (theme::toggle_row(t.sys_always_on_top, std::nullopt, std::nullopt, context.config.window_always_on_top).changed) {
    context.changed = true;
    context.app.set_window_level(context.config.window_always_on_top);
  }
}

void tab_system_window_section(SystemTabContext& context) {
  const i18n::Texts& t = context.texts;
  SystemTabState& state = context.app.system;
  // 1. Close-button row.
  {
    const float row_left = ImGui::GetCursorScreenPos().x;
    const float row_w = ImGui::GetContentRegionAvail().x;
    const float h = ImGui::GetFrameHeight();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float label_h = theme::text_size(t.sys_close_button_label, FontFamily::proportional, kBodySize).y;
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + std::max(0.0f, (h - label_h) * 0.5f)));
    findable_label(t.sys_close_button_label, kBodySize, FontFamily::proportional, theme::palette::text);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float room = row_left + row_w - (ImGui::GetItemRectMax().x + spacing);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + spacing, p0.y));
    ImGui::SetNextItemWidth(close_combo_width(room));
    const bool to_tray = context.config.minimize_to_tray_on_close;
    const std::string shown = str(to_tray ? t.sys_close_minimize : t.sys_close_exit);
    const ImGuiID combo_id = ImGui::GetID("##close_behavior_combo");
    const bool open = ImGui::BeginCombo("##close_behavior_combo", shown.c_str());
    report_item_label(combo_id, "close_behavior_combo");
    if (open) {
      ImGui::PushID("tab_system_close_options");
      const std::pair<std::string_view, bool> options[] = {{t.sys_close_minimize, true}, {t.sys_close_exit, false}};
      for (const auto& [label, value] : options) {
        // A click stores the entry, also the current one: the file is saved again.
        if (ImGui::Selectable(str(label).c_str(), to_tray == value)) {
          context.config.minimize_to_tray_on_close = value;
          context.changed = true;
        }
      }
      ImGui::PopID();
      ImGui::EndCombo();
    }
  }
  // 2.-3. The autostart entry lives outside the settings: a flip writes it at once.
  theme::add_space(6.0f);
  bool wanted = context.app.autostart_enabled;
  if (theme::toggle_row(t.sys_autorun, std::nullopt, std::nullopt, wanted).changed) {
    const auto& set = context.app.deps().autostart_set;
    const Status done = set ? set(wanted) : installer::autostart_set(wanted);
    if (done) {
      context.app.autostart_enabled = wanted;
      state.autostart_status = KeyedStatus{
          .key = wanted ? &i18n::Texts::sys_autorun_enabled : &i18n::Texts::sys_autorun_disabled,
          .colour = kSystemSuccess};
    } else {
      // The switch springs back.
      state.autostart_status = KeyedStatus{.key = &i18n::Texts::sys_autorun_failed, .colour = kSystemFailure};
    }
  }
  // 4.
  wrapped_label(t.sys_autorun_hint, 12.0f, kSystemHint);
  // 5.
  if (state.autostart_status) {
    theme::add_space(6.0f);
    wrapped_label(state.autostart_status->text(t), 11.5f, state.autostart_status->colour);
  }
}

void tab_system_streamer_section(SystemTabContext& context) {
  const i18n::Texts& t = context.texts;
  SettingsWindowApp& app = context.app;
  // 1. The overlay reads its setting at its next render pass.
  if (theme::toggle_row(t.sys_hide_overlay_capture, std::nullopt, std::nullopt, context.config.hide_overlay_from_capture)
          .changed) {
    context.changed = true;
  }
  // 2.-3. The settings window applies its own at once.
  theme::add_space(4.0f);
  if (theme::toggle_row(t.sys_hide_gui_capture, std::nullopt, std::nullopt, context.config.hide_gui_from_capture)
          .changed) {
    context.changed = true;
    const bool hide = context.config.hide_gui_from_capture;
    const CaptureExclusion outcome = app.set_capture_exclusion(hide);
    // Stored whatever the outcome: the window logic does not retry until the value changes.
    app.applied_streamer_mode = hide;
    if (outcome == CaptureExclusion::applied || (outcome == CaptureExclusion::unsupported && !hide)) {
      app.system.capture_status.reset();
    } else {
      app.system.capture_status = KeyedStatus{.key = capture_failure_key(outcome == CaptureExclusion::unsupported, hide),
                                              .lead = "\u2717 ",
                                              .colour = kSystemFailure};
    }
  }
  // 4.-5.
  theme::add_space(4.0f);
  wrapped_label(t.sys_streamer_hint, 11.0f, kSystemHint);
  if (app.system.capture_status) {
    theme::add_space(6.0f);
    wrapped_label(app.system.capture_status->text(t), 11.5f, app.system.capture_status->colour);
  }
}

}  // namespace kestrom::gui
