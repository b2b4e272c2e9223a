// The Voice tab's texts in Ukrainian, English and Russian, by field number.
#include "gui/tabs/voice/voice_tab.h"

namespace kestrom::gui {

namespace {

constexpr VoiceTexts make_uk() {
  VoiceTexts t{};
  t[vt::invites_title] = "ВХІДНІ ЗАПРОШЕННЯ";
  t[vt::room_title] = "АКТИВНА ГОЛОСОВА КІМНАТА";
  t[vt::private_title] = "ПРИВАТНА КІМНАТА";
  t[vt::allies_title] = "СОЮЗНИКИ В ПОТОЧНОМУ БОЮ";
  t[vt::contacts_title] = "КОНТАКТИ ТА ГРУПИ";
  t[vt::audio_title] = "НАЛАШТУВАННЯ ЗВУКУ";
  t[vt::recent] = "Недавні";
  t[vt::groups] = "Групи";
  t[vt::accept_f8] = "Прийняти (F8)";
  t[vt::decline_f9] = "Відхилити (F9)";
  t[vt::auto_join] = "Авто-вхід у командний канал на старті бою";
  t[vt::noise_suppression] = "Шумозаглушення мікрофона (RNNoise)";
  t[vt::audio_cues] = "Звукові сигнали (мьют F10, виклик, вхід)";
  t[vt::status_disabled] = "Вимкнено";
  t[vt::status_reconnecting] = "Очікування...";
  t[vt::status_connecting] = "Підключення...";
  t[vt::status_connected] = "Підключено";
  t[vt::voice_enabled] = "Зв'язок увімкнено";
  t[vt::voice_disabled] = "Зв'язок вимкнено";
  t[vt::mute_mic] = "Вимк. мікрофон";
  t[vt::unmute_mic] = "Увімк. мікрофон";
  t[vt::mute_sound] = "Вимк. звук";
  t[vt::unmute_sound] = "Увімк. звук";
  t[vt::test_mic] = "Тест мікрофона";
  t[vt::stop_test] = "Зупинити тест";
  t[vt::adjust_banner] = "Налаштувати положення плашки";
  t[vt::lock_banner] = "✓ Зафіксувати положення";
  t[vt::team_channel] = "Командний канал";
  t[vt::mic_level] = "Мікрофон";
  t[vt::vad_ok] = "ГОЛОС OK";
  t[vt::private_note] = "Створіть приватну кімнату та покличте гравців із союзників або контактів.";
  t[vt::room_name_hint] = "Назва кімнати (необов'язково)...";
  t[vt::create] = "+ Створити";
  t[vt::lock] = "Закрити";
  t[vt::unlock] = "Відкрити";
  t[vt::leave] = "Вийти";
  t[vt::save] = "Зберегти";
  t[vt::invite] = "Покликати";
  t[vt::start_room] = "Зібрати кімнату";
  t[vt::save_group] = "У групу";
  t[vt::call] = "Скликати";
  t[vt::refresh] = "Оновити";
  t[vt::remove] = "×";
  t[vt::allies_empty] = "Ви зараз не в бою. Союзники з'являться тут автоматично після старту матчу.";
  t[vt::group_name_hint] = "Назва групи...";
  t[vt::disabled_title] = "Голосовий зв'язок вимкнено";
  t[vt::disabled_text] =
      "Активуйте голосовий зв'язок, щоб спілкуватися із союзниками прямо під час бою або збирати закриті кімнати з "
      "друзями.";
  t[vt::microphone] = "Мікрофон";
  t[vt::output] = "Вивід звуку";
  t[vt::system_default] = "За замовчуванням (система)";
  t[vt::mode_vad] = "Голос (VAD)";
  t[vt::mode_ptt] = "Кнопка (PTT)";
  t[vt::ptt_key] = "Кнопка розмови";
  t[vt::vad_threshold] = "Поріг чутливості";
  t[vt::mic_gain] = "Підсилення мікр.";
  t[vt::master_volume] = "Гучність зв'язку";
  t[vt::hotkey_accept] = "прийняти";
  t[vt::hotkey_decline] = "відхилити";
  t[vt::hotkey_mute] = "мікрофон";
  t[vt::hotkey_talk] = "розмова";
  t[vt::feature_team] = "Командний канал бою з автоматичним підключенням";
  t[vt::no_recent] = "Історія поки порожня — поговоріть з гравцем у кімнаті.";
  t[vt::no_groups] = "Збережених груп ще немає. Створіть їх із кімнати або вкладки «Недавні».";
  t[vt::online] = "Онлайн";
  t[vt::in_battle] = "У бою";
  t[vt::in_voice] = "У голосі";
  t[vt::offline] = "Офлайн";
  t[vt::kind_team] = "Командний";
  t[vt::kind_locked] = "Закрита";
  t[vt::kind_invite_only] = "За інвайтом";
  t[vt::speaking] = "Говорить";
  t[vt::muted] = "Мьют";
  t[vt::owner] = "Власник";
  t[vt::squad] = "Група";
  t[vt::feature_rooms] = "Закриті кімнати за інвайтами та збережені групи";
  t[vt::banner_note] =
      "Плашку зв'язку в грі можна перетягувати мишкою, а зажавши Ctrl — керувати мікрофоном, динаміком, виходом і "
      "клікати по союзниках просто в оверлеї.";
  t[vt::feature_audio] = "Шумозаглушення RNNoise, режим VAD або Push-to-Talk";
  t[vt::activate] = "Активувати голосовий зв'язок";
  t[vt::banner_edit_note] =
      "Режим налаштування: затисніть ЛКМ на плашці зв'язку у вікні гри й плавно перетягніть у зручне місце.";
  t[vt::reset_banner] = "↺ Скинути позицію плашки";
  return t;
}

constexpr VoiceTexts make_en() {
  VoiceTexts t{};
  t[vt::invites_title] = "INCOMING INVITES";
  t[vt::room_title] = "ACTIVE VOICE ROOM";
  t[vt::private_title] = "PRIVATE ROOM";
  t[vt::allies_title] = "ALLIES IN CURRENT MATCH";
  t[vt::contacts_title] = "CONTACTS & SQUADS";
  t[vt::audio_title] = "AUDIO SETTINGS";
  t[vt::recent] = "Recent";
  t[vt::groups] = "Groups";
  t[vt::accept_f8] = "Accept (F8)";
  t[vt::decline_f9] = "Decline (F9)";
  t[vt::auto_join] = "Auto-join team channel on match start";
  t[vt::noise_suppression] = "Noise suppression (RNNoise)";
  t[vt::audio_cues] = "Audio cues (F10 mute, invite, join)";
  t[vt::status_disabled] = "Disabled";
  t[vt::status_reconnecting] = "Reconnecting...";
  t[vt::status_connecting] = "Connecting...";
  t[vt::status_connected] = "Connected";
  t[vt::voice_enabled] = "Voice Enabled";
  t[vt::voice_disabled] = "Voice Disabled";
  t[vt::mute_mic] = "Mute Mic";
  t[vt::unmute_mic] = "Unmute Mic";
  t[vt::mute_sound] = "Mute Sound";
  t[vt::unmute_sound] = "Unmute Sound";
  t[vt::test_mic] = "Test Mic";
  t[vt::stop_test] = "Stop Test";
  t[vt::adjust_banner] = "Adjust banner position";
  t[vt::lock_banner] = "✓ Lock position";
  t[vt::team_channel] = "Team Channel";
  t[vt::mic_level] = "Mic Level";
  t[vt::vad_ok] = "VAD OK";
  t[vt::private_note] = "Create a private room and invite players from battle allies or contacts.";
  t[vt::room_name_hint] = "Room name (optional)...";
  t[vt::create] = "+ Create";
  t[vt::lock] = "Lock";
  t[vt::unlock] = "Unlock";
  t[vt::leave] = "Leave";
  t[vt::save] = "Save";
  t[vt::invite] = "Invite";
  t[vt::start_room] = "Start Room";
  t[vt::save_group] = "Save Group";
  t[vt::call] = "Call";
  t[vt::refresh] = "Refresh";
  t[vt::remove] = "×";
  t[vt::allies_empty] = "Not in battle right now. Match allies will appear here once a match starts.";
  t[vt::group_name_hint] = "Group name...";
  t[vt::disabled_title] = "Voice Chat Is Disabled";
  t[vt::disabled_text] =
      "Enable voice chat to communicate with teammates in battle or create private invite-only rooms with friends.";
  t[vt::microphone] = "Microphone";
  t[vt::output] = "Output";
  t[vt::system_default] = "System Default";
  t[vt::mode_vad] = "Voice (VAD)";
  t[vt::mode_ptt] = "Key (PTT)";
  t[vt::ptt_key] = "PTT Key";
  t[vt::vad_threshold] = "VAD threshold";
  t[vt::mic_gain] = "Mic gain";
  t[vt::master_volume] = "Master volume";
  t[vt::hotkey_accept] = "accept";
  t[vt::hotkey_decline] = "decline";
  t[vt::hotkey_mute] = "mute";
  t[vt::hotkey_talk] = "talk";
  t[vt::feature_team] = "Automatic match team voice channel";
  t[vt::no_recent] = "No recent calls yet — talk with someone in a voice room.";
  t[vt::no_groups] = "No saved groups yet. Save one from a room or from Recent contacts.";
  t[vt::online] = "Online";
  t[vt::in_battle] = "In Battle";
  t[vt::in_voice] = "In Voice";
  t[vt::offline] = "Offline";
  t[vt::kind_team] = "Team";
  t[vt::kind_locked] = "Locked";
  t[vt::kind_invite_only] = "Invite-only";
  t[vt::speaking] = "Speaking";
  t[vt::muted] = "Muted";
  t[vt::owner] = "Owner";
  t[vt::squad] = "Squad";
  t[vt::feature_rooms] = "Private invite-only rooms and saved squads";
  t[vt::banner_note] =
      "Drag the in-game voice banner anywhere, or hold Ctrl in battle to click mic/speaker/leave and ally icons right "
      "inside the overlay.";
  t[vt::feature_audio] = "RNNoise filtering, Voice Activity (VAD) or Push-to-Talk";
  t[vt::activate] = "Activate Voice Chat";
  t[vt::banner_edit_note] = "Edit mode active: hold LMB on the voice banner in the game window and drag it smoothly anywhere.";
  t[vt::reset_banner] = "↺ Reset banner position";
  return t;
}

constexpr VoiceTexts make_ru() {
  VoiceTexts t{};
  t[vt::invites_title] = "ВХОДЯЩИЕ ПРИГЛАШЕНИЯ";
  t[vt::room_title] = "АКТИВНАЯ ГОЛОСОВАЯ КОМНАТА";
  t[vt::private_title] = "ПРИВАТНАЯ КОМНАТА";
  t[vt::allies_title] = "СОЮЗНИКИ В ТЕКУЩЕМ БОЮ";
  t[vt::contacts_title] = "КОНТАКТЫ И ГРУППЫ";
  t[vt::audio_title] = "НАСТРОЙКИ ЗВУКА";
  t[vt::recent] = "Недавние";
  t[vt::groups] = "Группы";
  t[vt::accept_f8] = "Принять (F8)";
  t[vt::decline_f9] = "Отклонить (F9)";
  t[vt::auto_join] = "Авто-вход в командный канал при старте боя";
  t[vt::noise_suppression] = "Шумоподавление микрофона (RNNoise)";
  t[vt::audio_cues] = "Звуковые сигналы (мьют F10, вызов, вход)";
  t[vt::status_disabled] = "Отключено";
  t[vt::status_reconnecting] = "Ожидание...";
  t[vt::status_connecting] = "Подключение...";
  t[vt::status_connected] = "Подключено";
  t[vt::voice_enabled] = "Связь включена";
  t[vt::voice_disabled] = "Связь отключена";
  t[vt::mute_mic] = "Выкл. микрофон";
  t[vt::unmute_mic] = "Вкл. микрофон";
  t[vt::mute_sound] = "Выкл. звук";
  t[vt::unmute_sound] = "Вкл. звук";
  t[vt::test_mic] = "Тест микрофона";
  t[vt::stop_test] = "Остановить тест";
  t[vt::adjust_banner] = "Настроить положение плашки";
  t[vt::lock_banner] = "✓ Зафиксировать положение";
  t[vt::team_channel] = "Командный канал";
  t[vt::mic_level] = "Микрофон";
  t[vt::vad_ok] = "ГОЛОС OK";
  t[vt::private_note] = "Создайте приватную комнату и пригласите игроков из союзников или контактов.";
  t[vt::room_name_hint] = "Название комнаты (необязательно)...";
  t[vt::create] = "+ Создать";
  t[vt::lock] = "Закрыть";
  t[vt::unlock] = "Открыть";
  t[vt::leave] = "Выйти";
  t[vt::save] = "Сохранить";
  t[vt::invite] = "Позвать";
  t[vt::start_room] = "Собрать комнату";
  t[vt::save_group] = "В группу";
  t[vt::call] = "Созвать";
  t[vt::refresh] = "Обновить";
  t[vt::remove] = "×";
  t[vt::allies_empty] = "Сейчас вы не в бою. Союзники появятся здесь автоматически после старта матча.";
  t[vt::group_name_hint] = "Название группы...";
  t[vt::disabled_title] = "Голосовая связь отключена";
  t[vt::disabled_text] =
      "Активируйте голосовую связь, чтобы общаться с союзниками в бою или собирать закрытые комнаты с друзьями.";
  t[vt::microphone] = "Микрофон";
  t[vt::output] = "Вывод звука";
  t[vt::system_default] = "По умолчанию (система)";
  t[vt::mode_vad] = "Голос (VAD)";
  t[vt::mode_ptt] = "Кнопка (PTT)";
  t[vt::ptt_key] = "Кнопка разговора";
  t[vt::vad_threshold] = "Порог чувствит.";
  t[vt::mic_gain] = "Усиление микр.";
  t[vt::master_volume] = "Громкость связи";
  t[vt::hotkey_accept] = "принять";
  t[vt::hotkey_decline] = "отклонить";
  t[vt::hotkey_mute] = "микрофон";
  t[vt::hotkey_talk] = "разговор";
  t[vt::feature_team] = "Командный канал боя с автоподключением";
  t[vt::no_recent] = "История пока пуста — пообщайтесь с кем-нибудь в комнате.";
  t[vt::no_groups] = "Сохранённых групп пока нет. Сохраните их из комнаты или вкладки «Недавние».";
  t[vt::online] = "Онлайн";
  t[vt::in_battle] = "В бою";
  t[vt::in_voice] = "В голосе";
  t[vt::offline] = "Офлайн";
  t[vt::kind_team] = "Командный";
  t[vt::kind_locked] = "Закрытая";
  t[vt::kind_invite_only] = "По инвайту";
  t[vt::speaking] = "Говорит";
  t[vt::muted] = "Мьют";
  t[vt::owner] = "Создатель";
  t[vt::squad] = "Группа";
  t[vt::feature_rooms] = "Закрытые комнаты по приглашению и сохранённые группы";
  t[vt::banner_note] =
      "Плашку связи в игре можно перетаскивать мышкой, а зажав Ctrl в бою — управлять микрофоном, звуком, выходом и "
      "кликать по союзникам прямо в оверлее.";
  t[vt::feature_audio] = "Шумоподавление RNNoise, активация голосом (VAD) или Push-to-Talk";
  t[vt::activate] = "Активировать голосовую связь";
  t[vt::banner_edit_note] =
      "Режим настройки: зажмите ЛКМ на плашке связи в окне игры и плавно перетащите в удобное место.";
  t[vt::reset_banner] = "↺ Сбросить позицию плашки";
  return t;
}

constexpr VoiceTexts kUk = make_uk();
constexpr VoiceTexts kEn = make_en();
constexpr VoiceTexts kRu = make_ru();

}  // namespace

const VoiceTexts& voice_texts(i18n::UiLanguage language) {
  return i18n::pick<VoiceTexts>(language, kUk, kEn, kRu);
}

}  // namespace kestrom::gui
