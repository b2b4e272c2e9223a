#pragma once
// The per-language texts of the settings window, the overlay's fixed captions and the tray
// menu: one constant record per UiLanguage, compiled in from data/texts.tsv (the table
// holds the three texts of every field). Readers look the record up each time they draw,
// so a language change shows everywhere on the next frame.
#include <span>
#include <string_view>

#include "i18n/language.h"

namespace kestrom::i18n {

// Every field is a non-empty UTF-8 text with static lifetime. The field order is the
// table's order; the generated records name each field, so the two cannot drift apart
// (a new field goes here and into the table at the same place).
struct Texts {
  std::string_view log_title;
  std::string_view log_auto_scroll;
  std::string_view log_clear;
  std::string_view log_copy;
  std::string_view log_reset_battle_cache;
  std::string_view ovl_display_section;
  std::string_view ovl_display_mode_label;
  std::string_view ovl_mode_ears_long;
  std::string_view ovl_mode_table_long;
  std::string_view ovl_mode_hybrid_long;
  std::string_view ovl_mode_ears_short;
  std::string_view ovl_mode_table_short;
  std::string_view ovl_mode_hybrid_short;
  std::string_view ovl_table_scale;
  std::string_view ovl_font_size;
  std::string_view ovl_offsets_heading;
  std::string_view ovl_ears_x_offset;
  std::string_view ovl_ears_y_offset;
  std::string_view ovl_ears_row_spacing;
  std::string_view ovl_table_y_offset;
  std::string_view ovl_reset_tab_defaults;
  std::string_view ovl_colors_section;
  std::string_view ovl_tank_color;
  std::string_view ovl_nick_color;
  std::string_view ovl_self_nick_color;
  std::string_view ovl_bold_nicks;
  std::string_view ovl_bg_color;
  std::string_view ovl_bg_darkness;
  std::string_view ovl_opacity;
  std::string_view ovl_metrics_section;
  std::string_view ovl_show_tank_name;
  std::string_view ovl_show_battles;
  std::string_view ovl_show_avg_damage;
  std::string_view ovl_show_team_average;
  std::string_view ovl_show_clip_indicator;
  std::string_view ovl_show_balance_bar;
  std::string_view ovl_balance_edit_toggle;
  std::string_view ovl_balance_edit_hint;
  std::string_view ovl_balance_lock;
  std::string_view ovl_balance_center;
  std::string_view ovl_balance_centered_default;
  std::string_view ovl_show_enemy_reload;
  std::string_view ovl_enemy_reload_hint;
  std::string_view ovl_show_sixth_sense;
  std::string_view ovl_sixth_sense_timer;
  std::string_view ovl_sixth_sense_hint;
  std::string_view ovl_highlight_self;
  std::string_view ovl_highlight_target;
  std::string_view ovl_show_crosshair_card;
  std::string_view ovl_show_crosshair_reload;
  std::string_view ovl_crosshair_scale;
  std::string_view ovl_crosshair_opacity;
  std::string_view ovl_targets_label;
  std::string_view ovl_targets_both;
  std::string_view ovl_targets_enemies;
  std::string_view ovl_targets_allies;
  std::string_view ovl_follow_game_ears;
  std::string_view ovl_show_quests;
  std::string_view ovl_quests_only_live;
  std::string_view ovl_quests_max_rows;
  std::string_view ovl_quests_scale;
  std::string_view ovl_quests_opacity;
  std::string_view ovl_crosshair_section;
  std::string_view ovl_markers_section;
  std::string_view ovl_quests_section;
  std::string_view ovl_show_markers;
  std::string_view ovl_markers_side_effects;
  std::string_view ovl_markers_fields_label;
  std::string_view ovl_markers_pos_label;
  std::string_view ovl_markers_pos_below_icon;
  std::string_view ovl_markers_pos_left_hp;
  std::string_view ovl_markers_pos_right_hp;
  std::string_view ovl_markers_pos_above_marker;
  std::string_view ovl_markers_field_wr;
  std::string_view ovl_markers_field_dmg;
  std::string_view ovl_markers_field_battles;
  std::string_view ovl_markers_field_reload;
  std::string_view ovl_markers_scale;
  std::string_view ovl_markers_opacity;
  std::string_view ovl_markers_y_offset;
  std::string_view sys_player_section;
  std::string_view sys_primary_nickname;
  std::string_view sys_legal_section;
  std::string_view sys_legal_notice;
  std::string_view sys_link_wg_support;
  std::string_view sys_link_official_site;
  std::string_view sys_link_privacy;
  std::string_view sys_link_terms;
  std::string_view sys_link_website;
  std::string_view sys_copy_enemies_label;
  std::string_view sys_copy_enemies_now;
  std::string_view sys_copy_enemies_hint;
  std::string_view sys_always_on_top;
  std::string_view upd_center_section;
  std::string_view upd_current_version;
  std::string_view upd_status_label;
  std::string_view upd_check_button;
  std::string_view upd_install_button;
  std::string_view upd_status_idle;
  std::string_view upd_mandatory_title;
  std::string_view upd_changelog_label;
  std::string_view upd_installing;
  std::string_view upd_update_restart;
  std::string_view upd_exit_app;
  std::string_view ovl_allies_caption;
  std::string_view ovl_enemies_caption;
  std::string_view ovl_avg_caption_a;
  std::string_view ovl_avg_caption_b;
  std::string_view ovl_network_warning;
  std::string_view telem_consent_title;
  std::string_view telem_consent_text;
  std::string_view telem_consent_note;
  std::string_view telem_consent_allow;
  std::string_view telem_consent_decline;
  std::string_view sys_diag_section;
  std::string_view sys_diag_auto_reports;
  std::string_view sys_diag_auto_reports_hint;
  std::string_view sys_diag_send_now;
  std::string_view sys_diag_sending;
  std::string_view sys_diag_sent;
  std::string_view sys_diag_debug_window;
  std::string_view tab_overlay;
  std::string_view tab_voice;
  std::string_view tab_system;
  std::string_view tab_clans;
  std::string_view app_window_title;
  std::string_view clan_add_heading;
  std::string_view clan_list_heading;
  std::string_view clan_intro;
  std::string_view clan_search_server;
  std::string_view clan_search_label;
  std::string_view clan_search_hint;
  std::string_view clan_matches;
  std::string_view clan_emoji_label;
  std::string_view clan_emoji_hint;
  std::string_view clan_emoji_help;
  std::string_view clan_presets_label;
  std::string_view clan_emoji_panel_button;
  std::string_view clan_add_button;
  std::string_view clan_change_emoji;
  std::string_view clan_searching;
  std::string_view clan_no_matches;
  std::string_view clan_list_empty;
  std::string_view clan_added;
  std::string_view clan_emoji_updated;
  std::string_view clan_removed;
  std::string_view clan_duplicate;
  std::string_view clan_enter_tag;
  std::string_view clan_members_abbr;
  std::string_view app_header_title;
  std::string_view app_header_subtitle;
  std::string_view sys_window_section;
  std::string_view sys_streamer_section;
  std::string_view sys_hide_overlay_capture;
  std::string_view sys_hide_gui_capture;
  std::string_view sys_streamer_hint;
  std::string_view cluster_section;
  std::string_view cluster_mode_label;
  std::string_view cluster_mode_auto;
  std::string_view cluster_locked_label;
  std::string_view cluster_mode_custom;
  std::string_view cluster_refresh_ping;
  std::string_view cluster_apply;
  std::string_view cluster_reset_auto;
  std::string_view cluster_checking;
  std::string_view cluster_applying;
  std::string_view cluster_disabled;
  std::string_view cluster_best;
  std::string_view cluster_ms;
  std::string_view cluster_resolve_failed;
  std::string_view cluster_hint;
  std::string_view cluster_locked_ok;
  std::string_view cluster_reset_ok;
  std::string_view cluster_confirm_cancelled;
  std::string_view cluster_apply_failed;
  std::string_view cluster_not_found;
  std::string_view cluster_single;
  std::string_view sys_close_button_label;
  std::string_view sys_close_minimize;
  std::string_view sys_close_exit;
  std::string_view sys_autorun;
  std::string_view sys_autorun_hint;
  std::string_view tray_open;
  std::string_view tray_exit;
  std::string_view sys_uninstall_section;
  std::string_view sys_uninstall_hint;
  std::string_view sys_uninstall_button;
  std::string_view sys_autorun_enabled;
  std::string_view sys_autorun_disabled;
  std::string_view upd_new_available_title;
  std::string_view upd_available;
  std::string_view upd_connecting;
  std::string_view upd_latest;
  std::string_view upd_updated_to;
  std::string_view upd_installed;
  std::string_view upd_err_connect;
  std::string_view upd_err_unavailable;
  std::string_view upd_err_download;
  std::string_view upd_err_integrity;
  std::string_view upd_err_save;
  std::string_view upd_err_not_started;
  std::string_view sys_diag_send_failed;
  std::string_view sys_autorun_failed;
  std::string_view app_paste;
  // The voice connection's and capture's own texts (voice_ui shows them).
  std::string_view voice_err_security;
  std::string_view voice_err_init;
  std::string_view voice_err_lookup;
  std::string_view voice_err_no_address;
  std::string_view voice_err_socket;
  std::string_view voice_err_connect;
  std::string_view voice_err_timed_out;
  std::string_view voice_err_handshake;
  std::string_view voice_err_certificate;
  std::string_view voice_err_stream_timeout;
  std::string_view voice_err_stream;
  std::string_view voice_err_auth_send;
  std::string_view voice_unavailable;
  std::string_view voice_capture_failed;
  std::string_view app_game_version_unsupported;
  // What a report carries (telemetry::report_contents names the rows).
  std::string_view telem_item_error;
  std::string_view telem_item_version;
  std::string_view telem_item_os;
  std::string_view telem_item_nickname;
  std::string_view telem_item_machine_id;
  std::string_view telem_item_health;
  std::string_view sys_diag_report_also;
  std::string_view telem_item_settings;
  std::string_view telem_item_screen;
  std::string_view telem_item_log;
  // A studio clip marked at load (its file's rate or audio unusable).
  std::string_view studio_clip_bad_rate;
  std::string_view studio_clip_unreadable;
  std::string_view studio_clip_marked_hint;
  std::string_view studio_loading_project;
  std::string_view studio_rate_unit;
  // Sound packs: restore, the install lock, sizes and damaged containers ({} is filled in).
  std::string_view sp_stock_not_kept;
  std::string_view sp_stock_damaged;
  std::string_view sp_restore_unverified;
  std::string_view sp_install_running;
  std::string_view sp_pack_too_large;
  std::string_view sp_pack_over_limit;
  std::string_view sp_file_too_large;
  std::string_view sp_lz4_impossible_size;
  std::string_view sp_lz4_damaged;
  std::string_view sp_lz4_size_mismatch;
};

// The record of a language (an out-of-range value reads as Ukrainian, like pick()).
const Texts& texts_for(UiLanguage language);
// Shorter name for the same lookup.
inline const Texts& texts(UiLanguage language) { return texts_for(language); }

// Every field by its key, in record order, for walking all fields of a record.
struct TextField {
  std::string_view key;
  std::string_view Texts::*member;
};
std::span<const TextField> text_fields();

}  // namespace kestrom::i18n
