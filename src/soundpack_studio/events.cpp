/*
 * Keeps one fixed table of voice events and answers lookups by event id from it. The rows hold
 * member pointers into Texts, not strings, so a title or phrase is picked only when a language is
 * given and one table serves all languages. find_voice_event hands out a row, whose title method
 * then resolves the heading, while studio_default_phrase goes straight from id to phrase. The data
 * is constant, so calls need no order, and references and pointers into the table stay valid for
 * the whole run.
 */
#include "soundpack_studio/events.h"

namespace kestrom::studio {

using i18n::Texts;

const std::array<VoiceEventInfo, 36>& voice_events() {
  // The rows stand in category order: 9 of category 1, 4 of category 2, 18 of category 3 and 5 of
  // category 4, 36 together. A walk over the table shows this order, so a new row belongs within
  // its group. The size is written here, in the signature and in the header, and must change in
  // all three: a row too many does not compile, but a row too few leaves one with an empty id and
  // null member pointers.
  static constexpr std::array<VoiceEventInfo, 36> kEvents = {{
      {"ingame_voice_notifications_VO_start_battle", &Texts::studio_event_start_battle, &Texts::studio_phrase_start_battle, 1},
      {"ingame_voice_notifications_VO_armor_pierced_by_player", &Texts::studio_event_armor_pierced, &Texts::studio_phrase_armor_pierced, 1},
      {"ingame_voice_notifications_VO_armor_pierced_crit_by_player", &Texts::studio_event_armor_pierced_crit, &Texts::studio_phrase_armor_pierced_crit, 1},
      {"ingame_voice_notifications_VO_armor_ricochet_by_player", &Texts::studio_event_armor_ricochet, &Texts::studio_phrase_armor_ricochet, 1},
      {"ingame_voice_notifications_VO_armor_not_pierced_by_player", &Texts::studio_event_armor_not_pierced, &Texts::studio_phrase_armor_not_pierced, 1},
      {"ingame_voice_notifications_VO_enemy_killed_by_player", &Texts::studio_event_enemy_killed, &Texts::studio_phrase_enemy_killed, 1},
      {"ingame_voice_notifications_VO_enemy_fire_started_by_player", &Texts::studio_event_enemy_fire_started, &Texts::studio_phrase_enemy_fire_started, 1},
      {"ingame_voice_notifications_VO_vehicle_destroyed", &Texts::studio_event_vehicle_destroyed, &Texts::studio_phrase_vehicle_destroyed, 1},
      {"ingame_voice_notifications_VO_ally_killed_by_player", &Texts::studio_event_ally_killed, &Texts::studio_phrase_ally_killed, 1},
      {"ingame_voice_notifications_VO_ammo_bay_damaged", &Texts::studio_event_ammo_bay_damaged, &Texts::studio_phrase_ammo_bay_damaged, 2},
      {"ingame_voice_notifications_VO_fire_started", &Texts::studio_event_fire_started, &Texts::studio_phrase_fire_started, 2},
      {"ingame_voice_notifications_VO_fire_stopped", &Texts::studio_event_fire_stopped, &Texts::studio_phrase_fire_stopped, 2},
      {"ingame_voice_notifications_VO_fuel_tank_damaged", &Texts::studio_event_fuel_tank_damaged, &Texts::studio_phrase_fuel_tank_damaged, 2},
      {"ingame_voice_notifications_VO_track_destroyed", &Texts::studio_event_track_destroyed, &Texts::studio_phrase_track_destroyed, 3},
      {"ingame_voice_notifications_VO_track_cut", &Texts::studio_event_track_cut, &Texts::studio_phrase_track_cut, 3},
      {"ingame_voice_notifications_VO_track_damaged", &Texts::studio_event_track_damaged, &Texts::studio_phrase_track_damaged, 3},
      {"ingame_voice_notifications_VO_track_functional", &Texts::studio_event_track_functional, &Texts::studio_phrase_track_functional, 3},
      {"ingame_voice_notifications_VO_track_functional_can_move", &Texts::studio_event_track_functional_can_move, &Texts::studio_phrase_track_functional_can_move, 3},
      {"ingame_voice_notifications_VO_engine_damaged", &Texts::studio_event_engine_damaged, &Texts::studio_phrase_engine_damaged, 3},
      {"ingame_voice_notifications_VO_engine_destroyed", &Texts::studio_event_engine_destroyed, &Texts::studio_phrase_engine_destroyed, 3},
      {"ingame_voice_notifications_VO_engine_functional", &Texts::studio_event_engine_functional, &Texts::studio_phrase_engine_functional, 3},
      {"ingame_voice_notifications_VO_gun_damaged", &Texts::studio_event_gun_damaged, &Texts::studio_phrase_gun_damaged, 3},
      {"ingame_voice_notifications_VO_gun_destroyed", &Texts::studio_event_gun_destroyed, &Texts::studio_phrase_gun_destroyed, 3},
      {"ingame_voice_notifications_VO_gun_functional", &Texts::studio_event_gun_functional, &Texts::studio_phrase_gun_functional, 3},
      {"ingame_voice_notifications_VO_turret_rotator_damaged", &Texts::studio_event_turret_rotator_damaged, &Texts::studio_phrase_turret_rotator_damaged, 3},
      {"ingame_voice_notifications_VO_turret_rotator_destroyed", &Texts::studio_event_turret_rotator_destroyed, &Texts::studio_phrase_turret_rotator_destroyed, 3},
      {"ingame_voice_notifications_VO_turret_rotator_functional", &Texts::studio_event_turret_rotator_functional, &Texts::studio_phrase_turret_rotator_functional, 3},
      {"ingame_voice_notifications_VO_surveying_devices_damaged", &Texts::studio_event_surveying_devices_damaged, &Texts::studio_phrase_surveying_devices_damaged, 3},
      {"ingame_voice_notifications_VO_surveying_devices_destroyed", &Texts::studio_event_surveying_devices_destroyed, &Texts::studio_phrase_surveying_devices_destroyed, 3},
      {"ingame_voice_notifications_VO_surveying_devices_functional", &Texts::studio_event_surveying_devices_functional, &Texts::studio_phrase_surveying_devices_functional, 3},
      {"ingame_voice_notifications_VO_radio_damaged", &Texts::studio_event_radio_damaged, &Texts::studio_phrase_radio_damaged, 3},
      {"ingame_voice_notifications_VO_commander_killed", &Texts::studio_event_commander_killed, &Texts::studio_phrase_commander_killed, 4},
      {"ingame_voice_notifications_VO_driver_killed", &Texts::studio_event_driver_killed, &Texts::studio_phrase_driver_killed, 4},
      {"ingame_voice_notifications_VO_gunner_killed", &Texts::studio_event_gunner_killed, &Texts::studio_phrase_gunner_killed, 4},
      {"ingame_voice_notifications_VO_loader_killed", &Texts::studio_event_loader_killed, &Texts::studio_phrase_loader_killed, 4},
      {"ingame_voice_notifications_VO_radioman_killed", &Texts::studio_event_radioman_killed, &Texts::studio_phrase_radioman_killed, 4},
  }};
  return kEvents;
}

const VoiceEventInfo* find_voice_event(std::string_view id) {
  // The loop variable has to be a reference, since its address is returned; a copy would be gone
  // by then. Ids are compared byte for byte, with case and full prefix, so "VO_fire_started" alone
  // finds nothing.
  for (const auto& e : voice_events())
    if (e.id == id) return &e;
  // An unknown or empty id ends here, so callers must test for null before using the row.
  return nullptr;
}

std::string_view studio_default_phrase(std::string_view event_id, UiLanguage language) {
  const auto& events = voice_events();
  // Example: "ingame_voice_notifications_VO_fire_started" matches at i = 10, whose phrase_text
  // names studio_phrase_fire_started; the .* then reads that member from the given language's
  // Texts. The index and member access on the right bind first, so no brackets are needed.
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].id == event_id) return i18n::texts(language).*events[i].phrase_text;
  // Unlike find_voice_event, a miss still yields text, so a caller can fill a new clip without a
  // check.
  return i18n::texts(language).studio_phrase_fallback;
}

// title_text must be set, as .* on a null member pointer is undefined; the 36 rows all set it.
std::string_view VoiceEventInfo::title(UiLanguage language) const { return i18n::texts(language).*title_text; }

}  // namespace kestrom::studio
