/*
 * Reduces one AppConfig to the small settings record each overlay view takes, and to two 64-bit
 * hashes that tell whether settings changed. The base hash seeds the full hash and also travels
 * inside the side list record as its signature; the classic table record embeds that same side
 * list record. All functions work on the passed config alone and keep no state. A setting that
 * should trigger a redraw has to be added to a hash as well as copied into a record.
 */
#include "overlay/render/overlay_settings.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace kestrom::overlay {
namespace {

// Polynomial hash, h * 31 + v, wrapping at 64 bits. Order counts: from 0, adding 1 then 2 gives
// 33, while 2 then 1 gives 63.
struct Hasher {
  std::uint64_t h = 0;
  void add(std::uint64_t v) { h = h * 31 + v; }
  void add_bool(bool v) { add(v ? 1 : 0); }
  // Hashes the bit pattern, so even the smallest change of a float counts, and 0.0 and -0.0
  // differ.
  void add_f32(float v) { add(std::bit_cast<std::uint32_t>(v)); }
  void add_text(std::string_view s) {
    // Without the cast a byte above 127 would be negative where char is signed and would hash
    // differently from platform to platform.
    for (const char ch : s) add(static_cast<unsigned char>(ch));
  }
};

}  // namespace

std::uint64_t overlay_settings_hash_base(const settings::AppConfig& c) {
  // Seeding with the font size equals adding it first, since 0 * 31 + v is v.
  Hasher x{c.font_size};
  x.add(c.bg_darkness);
  x.add_bool(c.show_tank_name);
  x.add_bool(c.show_clip_indicator);
  x.add_bool(c.show_avg_damage);
  x.add_bool(c.show_battles_count);
  x.add_bool(c.highlight_self);
  x.add_bool(c.highlight_target);
  x.add_bool(c.show_crosshair_card);
  x.add_bool(c.show_crosshair_reload);
  x.add(c.crosshair_card_scale);
  x.add(c.crosshair_card_opacity);
  x.add_text(c.crosshair_card_targets);
  x.add_text(c.bg_style);
  x.add_text(c.bg_color);
  x.add_text(c.tank_color);
  x.add_text(c.self_nick_color);
  x.add_text(c.language);
  for (const auto& clan : c.enemy_clans) {
    x.add_text(clan.tag);
    // Text is added without its length, so markers close the tag and the emoji. Otherwise "ab"
    // with "c" would hash like "a" with "bc". Valid UTF-8 contains neither 253 nor 252.
    x.add(253);
    x.add_text(clan.emoji);
    x.add(252);
  }
  return x.h;
}

std::uint64_t overlay_settings_hash(const settings::AppConfig& c) {
  Hasher x{overlay_settings_hash_base(c)};
  x.add_text(c.display_mode);
  x.add(255);
  x.add_text(c.nick_color);
  x.add(255);
  x.add_text(c.player_nickname);
  x.add(255);
  for (const auto& n : c.extra_nicknames) {
    x.add_text(n);
    // Ends each nickname, so moving a letter from one entry to the next changes the hash.
    x.add(254);
  }
  x.add(c.player_account_id);
  x.add_bool(c.text_bold);
  x.add_bool(c.show_team_average);
  x.add_bool(c.show_win_chance);
  x.add_bool(c.show_enemy_reload_beta);
  x.add_bool(c.show_ally_sixth_sense);
  x.add_bool(c.ally_sixth_sense_timer);
  x.add(c.overlay_scale);
  x.add_f32(c.overlay_x_offset);
  x.add_f32(c.overlay_y_offset);
  x.add_f32(c.ears_y_offset);
  x.add_f32(c.ears_row_spacing);
  x.add_bool(c.show_quests_widget);
  x.add(c.quests_max_rows);
  x.add_bool(c.quests_only_live);
  x.add(c.quests_opacity);
  x.add(c.quests_scale);
  x.add_bool(c.show_tank_markers);
  x.add_text(c.tank_markers_targets);
  x.add_text(c.tank_markers_pos);
  x.add_bool(c.tank_markers_show_wr);
  x.add_bool(c.tank_markers_show_dmg);
  x.add_bool(c.tank_markers_show_battles);
  x.add_bool(c.tank_markers_show_reload);
  x.add(c.tank_markers_scale);
  x.add(c.tank_markers_opacity);
  x.add_f32(c.tank_markers_y_offset);
  return x.h;
}

SideListSettings side_list_settings(const settings::AppConfig& c) {
  SideListSettings s;
  s.ears_x_offset = c.ears_x_offset;
  s.ears_y_offset = c.ears_y_offset;
  s.ears_row_spacing = c.ears_row_spacing;
  s.show_tank_name = c.show_tank_name;
  s.show_battles_count = c.show_battles_count;
  s.show_avg_damage = c.show_avg_damage;
  s.show_team_average = c.show_team_average;
  s.show_clip_indicator = c.show_clip_indicator;
  s.show_enemy_reload_beta = c.show_enemy_reload_beta;
  s.show_ally_sixth_sense = c.show_ally_sixth_sense;
  s.ally_sixth_sense_timer = c.ally_sixth_sense_timer;
  s.highlight_self = c.highlight_self;
  s.highlight_target = c.highlight_target;
  s.player_account_id = c.player_account_id;
  s.player_nickname = c.player_nickname;
  s.extra_nicknames = c.extra_nicknames;
  for (const auto& clan : c.enemy_clans) s.enemy_clans.push_back({clan.tag, clan.name, clan.clan_id, clan.emoji});
  // The signature covers the base fields only, so changing a setting found just in the full hash,
  // such as ears_row_spacing, leaves it as it was.
  s.signature = overlay_settings_hash_base(c);
  return s;
}

ClassicTableSettings classic_table_settings(const settings::AppConfig& c) {
  ClassicTableSettings s;
  s.lists = side_list_settings(c);
  s.overlay_scale = c.overlay_scale;
  s.overlay_x_offset = c.overlay_x_offset;
  s.overlay_y_offset = c.overlay_y_offset;
  s.show_win_chance = c.show_win_chance;
  s.text_bold = c.text_bold;
  return s;
}

CrosshairCardSettings crosshair_card_settings(const settings::AppConfig& c) {
  // Filled by position: the two flags at the end would still compile if swapped, so the order must
  // follow the struct's declaration.
  return {c.crosshair_card_targets, c.crosshair_card_scale, c.show_clip_indicator, c.show_crosshair_reload};
}

QuestSettings quest_settings(const settings::AppConfig& c) {
  // Also positional, with two flags followed by two numbers.
  return {c.show_quests_widget, c.quests_only_live, c.quests_max_rows, c.quests_scale};
}

MarkerSettings marker_settings(const settings::AppConfig& c) {
  MarkerSettings s;
  s.show_tank_markers = c.show_tank_markers;
  s.targets = c.tank_markers_targets;
  s.pos = c.tank_markers_pos;
  s.show_wr = c.tank_markers_show_wr;
  s.show_dmg = c.tank_markers_show_dmg;
  s.show_battles = c.tank_markers_show_battles;
  s.show_reload = c.tank_markers_show_reload;
  s.scale = c.tank_markers_scale;
  return s;
}

std::uint8_t percent_alpha(std::uint32_t percent) {
  // The lower bound keeps a panel from vanishing: 0 percent is treated as 20 and gives 51. For 50
  // the result is 12750 / 100 = 127, and 100 gives 255.
  const std::uint32_t p = std::clamp<std::uint32_t>(percent, 20, 100);
  return static_cast<std::uint8_t>(p * 255 / 100);
}

}  // namespace kestrom::overlay
