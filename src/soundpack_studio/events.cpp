#include "soundpack_studio/events.h"

namespace kestrom::studio {

namespace {

struct Phrase {
  std::string_view uk, en, ru;
};

constexpr Phrase kPhrases[] = {
    {"По машинах! У бій!", "Roll out! Let's move!", "По машинам! В бой!"},
    {"Є пробиття!", "Penetration! Nice shot!", "Есть пробитие!"},
    {"Чудове влучання! Крит!", "Critical hit! That hurt them!", "Отличное попадание! Крит!"},
    {"Рикошет!", "Ricochet! It bounced!", "Рикошет!"},
    {"Броня не пробита!", "We didn't penetrate their armor!", "Броня не пробита!"},
    {"Ворога знищено! Готовий!", "Enemy destroyed! One down!", "Противник уничтожен! Готов!"},
    {"Горить! Підпалили ворога!", "They're on fire!", "Горит! Подожгли врага!"},
    {"Танк знищено! Покидаємо машину!", "Bail out! This vehicle has had it!", "Танк уничтожен! Покидаем машину!"},
    {"Обережніше, це ж свій!", "Watch it, that's a friendly!", "Осторожнее, это же свой!"},
    {"Пошкоджено боєукладку! Обережніше!", "Ammo rack damaged!", "Повреждена боеукладка! Аккуратнее!"},
    {"Горимо! Гаси пожежу!", "We're on fire! Put it out!", "Горим! Туши пожар!"},
    {"Пожежу загашено!", "Fire extinguished!", "Пожар потушен!"},
    {"Паливний бак пошкоджено!", "Fuel tank damaged!", "Топливный бак повреждён!"},
    {"Гусениця збита! Рух неможливий!", "Track destroyed! We're immobilized!", "Гусеница сбита! Движение невозможно!"},
    {"Гусениця розірвана!", "Track cut!", "Гусеница порвана!"},
    {"Гусениця пошкоджена!", "Track damaged!", "Гусеница повреждена!"},
    {"Гусениця полагоджена!", "Track repaired!", "Гусеница починена!"},
    {"Гусеницю відновлено, можна їхати!", "Track restored, let's roll!", "Гусеница восстановлена, можно ехать!"},
    {"Двигун пошкоджено!", "Engine damaged!", "Двигатель повреждён!"},
    {"Двигун виведено з ладу!", "Engine knocked out!", "Двигатель выведен из строя!"},
    {"Двигун працює, погнали!", "Engine repaired!", "Двигатель работает, погнали!"},
    {"Гармату пошкоджено!", "Gun damaged!", "Орудие повреждено!"},
    {"Гармату виведено з ладу!", "Gun knocked out!", "Орудие выведено из строя!"},
    {"Гармату полагоджено, вогонь!", "Gun repaired, ready to fire!", "Орудие починено, огонь!"},
    {"Механізм повороту башти пошкоджено!", "Turret ring damaged!", "Механизм поворота башни повреждён!"},
    {"Башта заклинила!", "Turret jammed!", "Башня заклинила!"},
    {"Башта знову обертається!", "Turret repaired!", "Башня снова вращается!"},
    {"Прилади спостереження пошкоджені!", "Observation device damaged!", "Приборы наблюдения повреждены!"},
    {"Прилади спостереження розбиті!", "Observation device destroyed!", "Приборы наблюдения разбиты!"},
    {"Прилади спостереження відновлено!", "Observation device repaired!", "Приборы наблюдения восстановлены!"},
    {"Рація пошкоджена!", "Radio damaged!", "Рация повреждена!"},
    {"Командир контужений!", "Commander is knocked out!", "Командир контужен!"},
    {"Мехвод контужений!", "Driver is knocked out!", "Мехвод контужен!"},
    {"Навідник контужений!", "Gunner is knocked out!", "Наводчик контужен!"},
    {"Заряджаючий контужений!", "Loader is knocked out!", "Заряжающий контужен!"},
    {"Радист контужений!", "Radio operator is knocked out!", "Радист контужен!"},
};

constexpr Phrase kFallback = {"Є влучання!", "Direct hit!", "Есть попадание!"};

}  // namespace

const std::array<VoiceEventInfo, 36>& voice_events() {
  static constexpr std::array<VoiceEventInfo, 36> kEvents = {{
      {"ingame_voice_notifications_VO_start_battle", "Начало боя", "Початок бою", "Battle Start", 1},
      {"ingame_voice_notifications_VO_armor_pierced_by_player", "Пробитие", "Пробиття", "Armor Pierced", 1},
      {"ingame_voice_notifications_VO_armor_pierced_crit_by_player", "Пробитие (крит)", "Пробиття (крит)", "Critical Hit", 1},
      {"ingame_voice_notifications_VO_armor_ricochet_by_player", "Рикошет", "Рикошет", "Ricochet", 1},
      {"ingame_voice_notifications_VO_armor_not_pierced_by_player", "Броня не пробита", "Броня не пробита", "Armor Not Pierced", 1},
      {"ingame_voice_notifications_VO_enemy_killed_by_player", "Враг уничтожен", "Ворог знищений", "Enemy Destroyed", 1},
      {"ingame_voice_notifications_VO_enemy_fire_started_by_player", "Враг горит", "Ворог горить", "Enemy On Fire", 1},
      {"ingame_voice_notifications_VO_vehicle_destroyed", "Свой танк уничтожен", "Свій танк знищено", "Vehicle Destroyed", 1},
      {"ingame_voice_notifications_VO_ally_killed_by_player", "Уничтожен союзник", "Знищено союзника", "Ally Destroyed", 1},
      {"ingame_voice_notifications_VO_ammo_bay_damaged", "Повреждена боеукладка", "Пошкоджено боєукладку", "Ammo Rack Damaged", 2},
      {"ingame_voice_notifications_VO_fire_started", "Пожар в танке!", "Пожежа в танку!", "Fire Started!", 2},
      {"ingame_voice_notifications_VO_fire_stopped", "Пожар потушен", "Пожежу загашено", "Fire Extinguished", 2},
      {"ingame_voice_notifications_VO_fuel_tank_damaged", "Повреждён топливный бак", "Пошкоджено паливний бак", "Fuel Tank Damaged", 2},
      {"ingame_voice_notifications_VO_track_destroyed", "Гусеница сбита", "Гусениця збита", "Track Destroyed", 3},
      {"ingame_voice_notifications_VO_track_cut", "Гусеница разорвана", "Гусениця розірвана", "Track Cut", 3},
      {"ingame_voice_notifications_VO_track_damaged", "Гусеница повреждена", "Гусениця пошкоджена", "Track Damaged", 3},
      {"ingame_voice_notifications_VO_track_functional", "Гусеница починена", "Гусениця полагоджена", "Track Repaired", 3},
      {"ingame_voice_notifications_VO_track_functional_can_move", "Гусеница восстановлена (едем)", "Гусеницю відновлено (їдемо)", "Track Restored (Can Move)", 3},
      {"ingame_voice_notifications_VO_engine_damaged", "Двигатель повреждён", "Двигун пошкоджено", "Engine Damaged", 3},
      {"ingame_voice_notifications_VO_engine_destroyed", "Двигатель выведен из строя", "Двигун виведено з ладу", "Engine Destroyed", 3},
      {"ingame_voice_notifications_VO_engine_functional", "Двигатель починен", "Двигун полагоджено", "Engine Repaired", 3},
      {"ingame_voice_notifications_VO_gun_damaged", "Орудие повреждено", "Гармату пошкоджено", "Gun Damaged", 3},
      {"ingame_voice_notifications_VO_gun_destroyed", "Орудие выведено из строя", "Гармату виведено з ладу", "Gun Destroyed", 3},
      {"ingame_voice_notifications_VO_gun_functional", "Орудие починено", "Гармату полагоджено", "Gun Repaired", 3},
      {"ingame_voice_notifications_VO_turret_rotator_damaged", "Механизм башни повреждён", "Механізм башти пошкоджено", "Turret Ring Damaged", 3},
      {"ingame_voice_notifications_VO_turret_rotator_destroyed", "Башня заклинила", "Башта заклинила", "Turret Jammed", 3},
      {"ingame_voice_notifications_VO_turret_rotator_functional", "Башня починена", "Башту полагоджено", "Turret Repaired", 3},
      {"ingame_voice_notifications_VO_surveying_devices_damaged", "Приборы наблюдения повреждены", "Прилади спостереження пошкоджені", "Observation Device Damaged", 3},
      {"ingame_voice_notifications_VO_surveying_devices_destroyed", "Приборы наблюдения разбиты", "Прилади спостереження розбиті", "Observation Device Destroyed", 3},
      {"ingame_voice_notifications_VO_surveying_devices_functional", "Приборы наблюдения починены", "Прилади спостереження полагоджені", "Observation Device Repaired", 3},
      {"ingame_voice_notifications_VO_radio_damaged", "Рация повреждена", "Рація пошкоджена", "Radio Damaged", 3},
      {"ingame_voice_notifications_VO_commander_killed", "Командир контужен", "Командир контужений", "Commander Injured", 4},
      {"ingame_voice_notifications_VO_driver_killed", "Мехвод контужен", "Мехвод контужений", "Driver Injured", 4},
      {"ingame_voice_notifications_VO_gunner_killed", "Наводчик контужен", "Навідник контужений", "Gunner Injured", 4},
      {"ingame_voice_notifications_VO_loader_killed", "Заряжающий контужен", "Заряджаючий контужений", "Loader Injured", 4},
      {"ingame_voice_notifications_VO_radioman_killed", "Радист контужен", "Радист контужений", "Radio Operator Injured", 4},
  }};
  return kEvents;
}

const VoiceEventInfo* find_voice_event(std::string_view id) {
  for (const auto& e : voice_events())
    if (e.id == id) return &e;
  return nullptr;
}

std::string_view studio_default_phrase(std::string_view event_id, UiLanguage language) {
  const auto& events = voice_events();
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].id == event_id) return i18n::pick(language, kPhrases[i].uk, kPhrases[i].en, kPhrases[i].ru);
  return i18n::pick(language, kFallback.uk, kFallback.en, kFallback.ru);
}

std::string_view VoiceEventInfo::title(UiLanguage language) const { return i18n::pick(language, title_uk, title_en, title_ru); }

}  // namespace kestrom::studio
