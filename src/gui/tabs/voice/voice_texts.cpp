// The Voice tab's texts by field number, read from the language's text record.
#include <algorithm>

#include "gui/tabs/voice/voice_tab.h"
#include "i18n/texts.h"

namespace kestrom::gui {

namespace {

using Field = std::string_view i18n::Texts::*;

// Maps each vt field number to a member of the i18n::Texts record, then uses that map to fill one
// indexed table per language. The map is built and checked at compile time, while the tables are
// filled on the first call of voice_texts. Drawing code can then look a text up by number without
// knowing the language or the record. A new text needs its number, a member in the record and a
// row here.
constexpr std::array<Field, kVoiceTextCount> make_fields() {
  // The braces set every slot to a null member pointer, which is how the check after the table
  // recognises a number that was given no row.
  std::array<Field, kVoiceTextCount> f{};
  // Rows are placed by number, not by position, so their order is free. If two rows use the same
  // number, the later one wins.
  f[vt::invites_title] = &i18n::Texts::voice_invites_title;
  f[vt::room_title] = &i18n::Texts::voice_room_title;
  f[vt::private_title] = &i18n::Texts::voice_private_title;
  f[vt::allies_title] = &i18n::Texts::voice_allies_title;
  f[vt::contacts_title] = &i18n::Texts::voice_contacts_title;
  f[vt::audio_title] = &i18n::Texts::voice_audio_title;
  f[vt::recent] = &i18n::Texts::voice_recent;
  f[vt::groups] = &i18n::Texts::voice_groups;
  f[vt::accept_f8] = &i18n::Texts::voice_accept_f8;
  f[vt::decline_f9] = &i18n::Texts::voice_decline_f9;
  f[vt::auto_join] = &i18n::Texts::voice_auto_join;
  f[vt::noise_suppression] = &i18n::Texts::voice_noise_suppression;
  f[vt::audio_cues] = &i18n::Texts::voice_audio_cues;
  f[vt::status_disabled] = &i18n::Texts::voice_status_disabled;
  f[vt::status_reconnecting] = &i18n::Texts::voice_status_reconnecting;
  f[vt::status_connecting] = &i18n::Texts::voice_status_connecting;
  f[vt::status_connected] = &i18n::Texts::voice_status_connected;
  // This member and the next have the same names as their numbers; the other rows add a voice_
  // prefix to the number's name.
  f[vt::voice_enabled] = &i18n::Texts::voice_enabled;
  f[vt::voice_disabled] = &i18n::Texts::voice_disabled;
  f[vt::mute_mic] = &i18n::Texts::voice_mute_mic;
  f[vt::unmute_mic] = &i18n::Texts::voice_unmute_mic;
  f[vt::mute_sound] = &i18n::Texts::voice_mute_sound;
  f[vt::unmute_sound] = &i18n::Texts::voice_unmute_sound;
  f[vt::test_mic] = &i18n::Texts::voice_test_mic;
  f[vt::stop_test] = &i18n::Texts::voice_stop_test;
  f[vt::adjust_banner] = &i18n::Texts::voice_adjust_banner;
  f[vt::lock_banner] = &i18n::Texts::voice_lock_banner;
  f[vt::team_channel] = &i18n::Texts::voice_team_channel;
  f[vt::mic_level] = &i18n::Texts::voice_mic_level;
  f[vt::vad_ok] = &i18n::Texts::voice_vad_ok;
  f[vt::private_note] = &i18n::Texts::voice_private_note;
  f[vt::room_name_hint] = &i18n::Texts::voice_room_name_hint;
  f[vt::create] = &i18n::Texts::voice_create;
  f[vt::lock] = &i18n::Texts::voice_lock;
  f[vt::unlock] = &i18n::Texts::voice_unlock;
  f[vt::leave] = &i18n::Texts::voice_leave;
  f[vt::save] = &i18n::Texts::voice_save;
  f[vt::invite] = &i18n::Texts::voice_invite;
  f[vt::start_room] = &i18n::Texts::voice_start_room;
  f[vt::save_group] = &i18n::Texts::voice_save_group;
  f[vt::call] = &i18n::Texts::voice_call;
  f[vt::refresh] = &i18n::Texts::voice_refresh;
  f[vt::remove] = &i18n::Texts::voice_remove;
  f[vt::allies_empty] = &i18n::Texts::voice_allies_empty;
  f[vt::group_name_hint] = &i18n::Texts::voice_group_name_hint;
  f[vt::disabled_title] = &i18n::Texts::voice_disabled_title;
  f[vt::disabled_text] = &i18n::Texts::voice_disabled_text;
  f[vt::microphone] = &i18n::Texts::voice_microphone;
  f[vt::output] = &i18n::Texts::voice_output;
  f[vt::system_default] = &i18n::Texts::voice_system_default;
  f[vt::mode_vad] = &i18n::Texts::voice_mode_vad;
  f[vt::mode_ptt] = &i18n::Texts::voice_mode_ptt;
  f[vt::ptt_key] = &i18n::Texts::voice_ptt_key;
  f[vt::vad_threshold] = &i18n::Texts::voice_vad_threshold;
  f[vt::mic_gain] = &i18n::Texts::voice_mic_gain;
  f[vt::master_volume] = &i18n::Texts::voice_master_volume;
  f[vt::hotkey_accept] = &i18n::Texts::voice_hotkey_accept;
  f[vt::hotkey_decline] = &i18n::Texts::voice_hotkey_decline;
  f[vt::hotkey_mute] = &i18n::Texts::voice_hotkey_mute;
  f[vt::hotkey_talk] = &i18n::Texts::voice_hotkey_talk;
  f[vt::feature_team] = &i18n::Texts::voice_feature_team;
  f[vt::no_recent] = &i18n::Texts::voice_no_recent;
  f[vt::no_groups] = &i18n::Texts::voice_no_groups;
  f[vt::online] = &i18n::Texts::voice_online;
  f[vt::in_battle] = &i18n::Texts::voice_in_battle;
  f[vt::in_voice] = &i18n::Texts::voice_in_voice;
  f[vt::offline] = &i18n::Texts::voice_offline;
  f[vt::kind_team] = &i18n::Texts::voice_kind_team;
  f[vt::kind_locked] = &i18n::Texts::voice_kind_locked;
  f[vt::kind_invite_only] = &i18n::Texts::voice_kind_invite_only;
  f[vt::speaking] = &i18n::Texts::voice_speaking;
  f[vt::muted] = &i18n::Texts::voice_muted;
  f[vt::owner] = &i18n::Texts::voice_owner;
  f[vt::squad] = &i18n::Texts::voice_squad;
  f[vt::feature_rooms] = &i18n::Texts::voice_feature_rooms;
  f[vt::banner_note] = &i18n::Texts::voice_banner_note;
  f[vt::feature_audio] = &i18n::Texts::voice_feature_audio;
  f[vt::activate] = &i18n::Texts::voice_activate;
  f[vt::banner_edit_note] = &i18n::Texts::voice_banner_edit_note;
  f[vt::reset_banner] = &i18n::Texts::voice_reset_banner;
  return f;
}

// Because this is a constant expression, a field number outside the array stops the build instead
// of writing out of bounds.
constexpr std::array<Field, kVoiceTextCount> kFields = make_fields();
// Raising kVoiceTextCount without adding a row leaves a null slot and fails here. Only gaps are
// caught: a row that points at the wrong member still compiles.
static_assert(std::ranges::none_of(kFields, [](Field m) { return m == nullptr; }), "every field number has its text");

VoiceTexts texts_of(i18n::UiLanguage language) {
  const i18n::Texts& record = i18n::texts(language);
  VoiceTexts out{};
  // The index binds tighter than .*, so the member pointer is picked first and then applied to the
  // record: out[vt::leave] receives record.voice_leave.
  for (std::size_t i = 0; i < kVoiceTextCount; ++i) out[i] = record.*kFields[i];
  return out;
}

}  // namespace

const VoiceTexts& voice_texts(i18n::UiLanguage language) {
  // Built once, on the first call, and kept until the program ends, so a caller such as VoiceFrame
  // can hold the returned reference. C++ makes this initialisation thread-safe. The order of the
  // entries must match the indices returned below.
  static const std::array<VoiceTexts, 3> tables{texts_of(i18n::UiLanguage::ukrainian),
                                                texts_of(i18n::UiLanguage::english),
                                                texts_of(i18n::UiLanguage::russian)};
  switch (language) {
    case i18n::UiLanguage::english: return tables[1];
    case i18n::UiLanguage::russian: return tables[2];
    // Ukrainian is the fallback as well as its own case. A language added to the enum shows
    // Ukrainian texts until it gets both a table above and a case here.
    default: return tables[0];
  }
}

}  // namespace kestrom::gui
