/*
 * Ties each stored key's text to its AppConfig member, once, for one or more records at a time.
 * The visitor is a generic callable: it gets the key and one reference per record, and overload
 * resolution or templates on its side pick the handling for the member's type. Constness is
 * deduced per record, so a writable target can be walked beside two read-only ones. The order of
 * the calls is itself data, because the reader finds a member by its position in the walk.
 */
#pragma once
// Internal to the settings library: walks the stored keys of a record in written order,
// so that reading, writing and the key list share one order.
#include <cstddef>
#include <type_traits>

#include "settings/app_config.h"

namespace kestrom::settings::detail {

// Must equal the number of visit calls below. It sizes the key list and the reader's table of keys
// already seen, and it is the longest settings array the reader accepts, so a key added to the
// walk needs this raised by one.
inline constexpr std::size_t kStoredKeyCount = 89;

// Calls visit(name, member of each record...) for every stored key, so that two records
// can be walked side by side (a record and the defaults, say).
template <class Visit, class... Configs>
  requires(sizeof...(Configs) > 0 && (std::is_same_v<std::remove_const_t<Configs>, AppConfig> && ...))
void for_each_field(Visit&& visit, Configs&... c) {
  // The pack expands to one argument per record: for records a and b this is visit("server",
  // a.server, b.server). Being first, it has index 0, and screen_width has index 1. Inserting a
  // key in the middle moves the later ones along, which changes the meaning of a settings file
  // kept as an array.
  visit("server", c.server...);
  visit("screen_width", c.screen_width...);
  visit("screen_height", c.screen_height...);
  visit("player_nickname", c.player_nickname...);
  visit("player_account_id", c.player_account_id...);
  visit("show_tank_name", c.show_tank_name...);
  visit("show_battles_count", c.show_battles_count...);
  visit("show_avg_damage", c.show_avg_damage...);
  visit("show_team_average", c.show_team_average...);
  visit("show_clip_indicator", c.show_clip_indicator...);
  visit("show_win_chance", c.show_win_chance...);
  visit("show_enemy_reload_beta", c.show_enemy_reload_beta...);
  visit("show_ally_sixth_sense", c.show_ally_sixth_sense...);
  visit("ally_sixth_sense_timer", c.ally_sixth_sense_timer...);
  visit("highlight_self", c.highlight_self...);
  visit("highlight_target", c.highlight_target...);
  visit("show_crosshair_card", c.show_crosshair_card...);
  visit("show_crosshair_reload", c.show_crosshair_reload...);
  // The reader takes its limit from the member's type, so 255 is the largest value the file may
  // hold for this 8-bit field.
  visit("crosshair_card_opacity", c.crosshair_card_opacity...);
  visit("crosshair_card_scale", c.crosshair_card_scale...);
  visit("crosshair_card_targets", c.crosshair_card_targets...);
  visit("show_quests_widget", c.show_quests_widget...);
  visit("quests_max_rows", c.quests_max_rows...);
  visit("quests_only_live", c.quests_only_live...);
  visit("quests_opacity", c.quests_opacity...);
  visit("quests_scale", c.quests_scale...);
  visit("show_tank_markers", c.show_tank_markers...);
  visit("tank_markers_targets", c.tank_markers_targets...);
  visit("tank_markers_pos", c.tank_markers_pos...);
  visit("tank_markers_show_wr", c.tank_markers_show_wr...);
  visit("tank_markers_show_dmg", c.tank_markers_show_dmg...);
  visit("tank_markers_show_battles", c.tank_markers_show_battles...);
  visit("tank_markers_show_reload", c.tank_markers_show_reload...);
  visit("tank_markers_scale", c.tank_markers_scale...);
  visit("tank_markers_opacity", c.tank_markers_opacity...);
  // A float member can hold an infinity after reading; the writer then puts the key's default in
  // the file.
  visit("tank_markers_y_offset", c.tank_markers_y_offset...);
  visit("overlay_scale", c.overlay_scale...);
  visit("font_size", c.font_size...);
  visit("overlay_opacity", c.overlay_opacity...);
  visit("bg_darkness", c.bg_darkness...);
  visit("bg_style", c.bg_style...);
  visit("bg_color", c.bg_color...);
  visit("overlay_x_offset", c.overlay_x_offset...);
  visit("overlay_y_offset", c.overlay_y_offset...);
  visit("tank_color", c.tank_color...);
  visit("nick_color", c.nick_color...);
  visit("self_nick_color", c.self_nick_color...);
  visit("text_bold", c.text_bold...);
  visit("display_mode", c.display_mode...);
  visit("ears_x_offset", c.ears_x_offset...);
  visit("ears_y_offset", c.ears_y_offset...);
  visit("ears_row_spacing", c.ears_row_spacing...);
  visit("ears_only_on_tab", c.ears_only_on_tab...);
  visit("follow_game_ears", c.follow_game_ears...);
  visit("window_always_on_top", c.window_always_on_top...);
  visit("battle_cache_duration_sec", c.battle_cache_duration_sec...);
  visit("language", c.language...);
  visit("telemetry_consent_asked", c.telemetry_consent_asked...);
  visit("telemetry_enabled", c.telemetry_enabled...);
  visit("last_seen_notification_id", c.last_seen_notification_id...);
  // Lists are compared and copied whole: one added name makes the entire vector a changed field.
  visit("extra_nicknames", c.extra_nicknames...);
  visit("enemy_clans", c.enemy_clans...);
  visit("minimize_to_tray_on_close", c.minimize_to_tray_on_close...);
  visit("voice_enabled", c.voice_enabled...);
  visit("voice_team_auto_join", c.voice_team_auto_join...);
  visit("voice_rnnoise_enabled", c.voice_rnnoise_enabled...);
  visit("voice_audio_cues", c.voice_audio_cues...);
  visit("voice_ptt_enabled", c.voice_ptt_enabled...);
  visit("voice_ptt_vk", c.voice_ptt_vk...);
  visit("voice_vad_threshold_db", c.voice_vad_threshold_db...);
  visit("voice_mic_gain", c.voice_mic_gain...);
  visit("voice_speaker_volume", c.voice_speaker_volume...);
  visit("voice_input_device", c.voice_input_device...);
  visit("voice_output_device", c.voice_output_device...);
  // The map too is one field to the walk, so changing one peer's volume replaces the target's
  // whole map.
  visit("voice_peer_volumes", c.voice_peer_volumes...);
  visit("voice_banner_x_frac", c.voice_banner_x_frac...);
  visit("voice_banner_y_frac", c.voice_banner_y_frac...);
  visit("balance_x_frac", c.balance_x_frac...);
  visit("balance_y_frac", c.balance_y_frac...);
  visit("hide_overlay_from_capture", c.hide_overlay_from_capture...);
  visit("hide_gui_from_capture", c.hide_gui_from_capture...);
  visit("soundpacks_custom_game_dir", c.soundpacks_custom_game_dir...);
  visit("soundpacks_all_nations", c.soundpacks_all_nations...);
  visit("soundpacks_target_lang", c.soundpacks_target_lang...);
  // The member changes form on its way: just after the walk that reads it, it holds the file's
  // text, then the plain key, and in the writer's own copy the protected text again.
  visit("gemini_api_key", c.gemini_api_key...);
  visit("gemini_tts_model", c.gemini_tts_model...);
  visit("gemini_tts_voice", c.gemini_tts_voice...);
  visit("gemini_tts_prompt", c.gemini_tts_prompt...);
  // The walk ends here. gemini_api_key_unrecovered and the members built from the build settings
  // have no visit, so they are neither written under a key of their own nor reported or copied as
  // changes.
  visit("soundpacks_access_codes", c.soundpacks_access_codes...);
}

}  // namespace kestrom::settings::detail
