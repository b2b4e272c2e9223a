/*
 * Supplies the page-level parts of the overlay settings: the note text, the reset, and the
 * arrangement of the sections into two columns of cards. All of it works on an OverlayPageEdit,
 * whose copy takes the new values and whose changed flag records that something was edited. A
 * reset first restores the page's keys in the copy, then passes the restored balance position on
 * to the live overlay, if there is one. Drawing goes the other way round: tab_overlay_body picks a
 * column's cards, and the section functions behind them write to the same copy.
 */
#include "gui/tabs/pallisk/overlay_page.h"

#include <span>

#include "gui/tabs/pallisk/tab_overlay.h"
#include "gui/theme/pages.h"

namespace kestrom::gui {

std::string_view overlay_page_note(i18n::UiLanguage language) {
  return i18n::texts(language).ovl_page_note;
}

// Copies key by key instead of assigning the whole config, which would wipe the other tabs'
// settings. A new key on this page therefore keeps the user's value on reset until it gets its own
// line here.
void reset_overlay_tab_defaults(settings::AppConfig& c) {
  const settings::AppConfig d = settings::AppConfig::defaults();
  // The page's own keys; ears_only_on_tab and the other tabs' keys stay. nick_color, bg_style
  // and overlay_x_offset have no control on the page but belong to it.
  c.display_mode = d.display_mode;
  c.overlay_scale = d.overlay_scale;
  c.font_size = d.font_size;
  c.overlay_x_offset = d.overlay_x_offset;
  c.overlay_y_offset = d.overlay_y_offset;
  c.ears_x_offset = d.ears_x_offset;
  c.ears_y_offset = d.ears_y_offset;
  c.ears_row_spacing = d.ears_row_spacing;
  c.tank_color = d.tank_color;
  c.nick_color = d.nick_color;
  c.self_nick_color = d.self_nick_color;
  c.bg_style = d.bg_style;
  c.bg_color = d.bg_color;
  c.bg_darkness = d.bg_darkness;
  c.overlay_opacity = d.overlay_opacity;
  c.text_bold = d.text_bold;
  c.show_tank_name = d.show_tank_name;
  c.show_battles_count = d.show_battles_count;
  c.show_avg_damage = d.show_avg_damage;
  c.show_team_average = d.show_team_average;
  c.show_clip_indicator = d.show_clip_indicator;
  c.show_win_chance = d.show_win_chance;
  c.highlight_self = d.highlight_self;
  c.highlight_target = d.highlight_target;
  c.show_crosshair_card = d.show_crosshair_card;
  c.show_crosshair_reload = d.show_crosshair_reload;
  c.crosshair_card_scale = d.crosshair_card_scale;
  c.crosshair_card_opacity = d.crosshair_card_opacity;
  c.crosshair_card_targets = d.crosshair_card_targets;
  c.show_quests_widget = d.show_quests_widget;
  c.quests_only_live = d.quests_only_live;
  c.quests_max_rows = d.quests_max_rows;
  c.quests_scale = d.quests_scale;
  c.quests_opacity = d.quests_opacity;
  c.show_tank_markers = d.show_tank_markers;
  c.tank_markers_targets = d.tank_markers_targets;
  c.tank_markers_pos = d.tank_markers_pos;
  c.tank_markers_show_wr = d.tank_markers_show_wr;
  c.tank_markers_show_dmg = d.tank_markers_show_dmg;
  c.tank_markers_show_battles = d.tank_markers_show_battles;
  c.tank_markers_show_reload = d.tank_markers_show_reload;
  c.tank_markers_scale = d.tank_markers_scale;
  c.tank_markers_opacity = d.tank_markers_opacity;
  c.tank_markers_y_offset = d.tank_markers_y_offset;
  // reset_overlay_page reads these two back from the copy to move the live bar, so they have to be
  // restored here.
  c.balance_x_frac = d.balance_x_frac;
  c.balance_y_frac = d.balance_y_frac;
  c.show_enemy_reload_beta = d.show_enemy_reload_beta;
  c.show_ally_sixth_sense = d.show_ally_sixth_sense;
  c.ally_sixth_sense_timer = d.ally_sixth_sense_timer;
  c.follow_game_ears = d.follow_game_ears;
}

void reset_overlay_page(OverlayPageEdit& edit) {
  reset_overlay_tab_defaults(edit.copy);
  // Must follow the reset above, since the position sent is read from the copy. Without an overlay
  // only the settings are reset.
  if (edit.overlay) {
    edit.overlay->set_balance_position(edit.copy.balance_x_frac, edit.copy.balance_y_frac);
    edit.overlay->end_balance_edit();
  }
  // Set even when the values already were the defaults; nothing is compared.
  edit.changed = true;
}

void tab_overlay_body(int column, OverlayPageEdit& edit) {
  using Section = void (*)(OverlayPageEdit&);
  // Ties a heading and accent colour to the function that fills the card, so adding a section to a
  // column takes one more array entry.
  struct Card {
    std::string_view title;
    theme::Rgba accent;
    Section body;
  };
  constexpr theme::Rgba copper = theme::rgb(179, 98, 67), blue = theme::rgb(92, 168, 196),
                        green = theme::rgb(108, 168, 132);
  const i18n::Texts& t = edit.texts;
  const Card left[] = {{t.ovl_display_section, copper, tab_overlay_display_mode_section},
                       {t.ovl_offsets_heading, copper, tab_overlay_offsets_section},
                       {t.ovl_colors_section, blue, tab_overlay_colors_section}};
  const Card right[] = {{t.ovl_metrics_section, copper, tab_overlay_metrics_section},
                        {t.ovl_crosshair_section, blue, tab_overlay_crosshair_section},
                        {t.ovl_markers_section, green, tab_overlay_markers_section},
                        {t.ovl_quests_section, copper, tab_overlay_quests_section}};
  // The arrays hold three and four cards and so differ in type; the span lets one loop serve both.
  // Any column other than 0 gives the right one.
  const std::span<const Card> cards = column == 0 ? std::span<const Card>(left) : std::span<const Card>(right);
  for (const Card& card : cards) {
    // The card leaves its 12 points below itself.
    (void)titled_card(card.title, card.accent, [&] { card.body(edit); });
  }
}

}  // namespace kestrom::gui
