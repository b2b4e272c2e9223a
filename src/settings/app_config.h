#pragma once
// The one settings record of the program, exactly as config.json holds it: one member per
// stored key, named as the key, in the order the file is written.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_text.h"

namespace kestrom::settings {

// The record's defaults unmask the build's values; callers of the settings name it here too.
using kestrom::unmask_build_text;

// An enemy clan the overlay marks; written with its keys in this order.
struct EnemyClan {
  std::string tag;
  std::string name;
  std::uint32_t clan_id = 0;
  std::string emoji;

  bool operator==(const EnemyClan&) const = default;
};

struct AppConfig {
  // Identity and region.
  std::string server = "eu";
  std::uint32_t screen_width = 1920;
  std::uint32_t screen_height = 1080;
  std::string player_nickname;
  std::uint32_t player_account_id = 0;

  // Overlay lists, table and their contents.
  bool show_tank_name = true;
  bool show_battles_count = true;
  bool show_avg_damage = true;
  bool show_team_average = true;
  bool show_clip_indicator = false;
  bool show_win_chance = false;
  bool show_enemy_reload_beta = false;
  bool show_ally_sixth_sense = true;
  bool ally_sixth_sense_timer = true;
  bool highlight_self = true;
  bool highlight_target = true;

  // Crosshair card.
  bool show_crosshair_card = false;
  bool show_crosshair_reload = false;
  std::uint8_t crosshair_card_opacity = 90;
  std::uint32_t crosshair_card_scale = 100;
  std::string crosshair_card_targets = "both";

  // Combat-missions panel.
  bool show_quests_widget = false;
  std::uint32_t quests_max_rows = 5;
  bool quests_only_live = false;
  std::uint8_t quests_opacity = 90;
  std::uint32_t quests_scale = 100;

  // Badges above tanks.
  bool show_tank_markers = false;
  std::string tank_markers_targets = "enemies";
  std::string tank_markers_pos = "bottom";
  bool tank_markers_show_wr = true;
  bool tank_markers_show_dmg = true;
  bool tank_markers_show_battles = false;
  bool tank_markers_show_reload = false;
  std::uint32_t tank_markers_scale = 100;
  std::uint8_t tank_markers_opacity = 90;
  float tank_markers_y_offset = 0.0F;

  // Overlay look and geometry.
  std::uint32_t overlay_scale = 100;
  std::uint32_t font_size = 9;
  std::uint8_t overlay_opacity = 90;
  std::uint8_t bg_darkness = 140;
  std::string bg_style = "dark";
  std::string bg_color = "#080c12";
  float overlay_x_offset = 0.0F;
  float overlay_y_offset = 35.0F;
  std::string tank_color = "#00e5ff";
  std::string nick_color = "#ffffff";
  std::string self_nick_color = "#ffd54f";
  bool text_bold = false;
  std::string display_mode = "ears";
  float ears_x_offset = 0.0F;
  float ears_y_offset = 0.0F;
  float ears_row_spacing = 0.0F;
  bool ears_only_on_tab = false;
  bool follow_game_ears = true;

  // Settings window, language, reports.
  bool window_always_on_top = false;
  std::uint32_t battle_cache_duration_sec = 420;
  std::string language;
  bool telemetry_consent_asked = false;
  bool telemetry_enabled = false;
  std::uint64_t last_seen_notification_id = 0;
  std::vector<std::string> extra_nicknames;
  std::vector<EnemyClan> enemy_clans;
  bool minimize_to_tray_on_close = true;

  // Voice.
  bool voice_enabled = false;
  bool voice_team_auto_join = false;
  bool voice_rnnoise_enabled = true;
  bool voice_audio_cues = true;
  bool voice_ptt_enabled = false;
  std::uint32_t voice_ptt_vk = 86;
  float voice_vad_threshold_db = -45.0F;
  float voice_mic_gain = 1.0F;
  float voice_speaker_volume = 1.0F;
  std::string voice_input_device;
  std::string voice_output_device;
  std::map<std::uint32_t, float> voice_peer_volumes;
  float voice_banner_x_frac = -1.0F;
  float voice_banner_y_frac = -1.0F;
  float balance_x_frac = -1.0F;
  float balance_y_frac = -1.0F;

  // Streamer mode, sound packs, text-to-speech.
  bool hide_overlay_from_capture = false;
  bool hide_gui_from_capture = false;
  std::string soundpacks_custom_game_dir;
  bool soundpacks_all_nations = true;
  std::string soundpacks_target_lang;
  std::string gemini_api_key;  // plain in memory only; the file holds it protected
  std::string gemini_tts_model = "gemini-3.8-flash-tts";
  std::string gemini_tts_voice = "Fenrir";
  std::string gemini_tts_prompt;
  std::vector<std::string> soundpacks_access_codes;

  // Built from the build settings; never read from or written to the file.
  std::string wg_application_id = unmask_build_text(build::wg_application_id);
  std::string update_url = unmask_build_text(build::update_url);
  std::string report_url = unmask_build_text(build::report_url);
  // The file's form of a gemini_api_key that could not be unprotected when it was read (a
  // key file that cannot be read now, say). While gemini_api_key stays empty it is written
  // back as it was, so a later save does not destroy the key.
  std::string gemini_api_key_unrecovered;

  // Every stored key at its default and the run-time values built.
  static AppConfig defaults();

  // player_nickname, then extra_nicknames, trimmed; empty ones and repeats (ASCII case
  // ignored) left out.
  std::vector<std::string> own_nicknames() const;
  // player_account_id when known.
  std::vector<std::uint32_t> own_account_ids() const;

  bool operator==(const AppConfig&) const = default;
};

// The stored keys in written order.
std::span<const std::string_view> app_config_keys();

// Whether the event-log panel may be shown for these settings: the account of the build
// setting on the eu server. With no such account (0) it never is.
bool debug_log_gate_check(const AppConfig& config);
bool debug_log_gate_check(const AppConfig& config, std::uint32_t owner);

// Stored keys whose values differ between the two records, in written order (floats
// compare by their bits, so an unchanged NaN is no change).
std::vector<std::string_view> changed_fields(const AppConfig& base, const AppConfig& edited);

// Copies into `target` every stored field whose value in `edited` differs from `base`;
// returns how many were copied. Lets an editor write back only what it changed.
std::size_t apply_changed_fields(AppConfig& target, const AppConfig& base, const AppConfig& edited);

}  // namespace kestrom::settings
