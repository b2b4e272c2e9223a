/*
 * Holds the word tables of the quests panel and the functions that turn condition ids, class ids,
 * nation ids and table codes into text or ids. A raw condition id is first normalized to a bare
 * lower-case key, which is then looked up in the description table; quest_pass.cpp uses the same
 * key to pick a counter, so a change to the normalization affects both wording and progress.
 * Lookups by id return an empty view or nullopt when out of range, and callers rely on that
 * instead of checking ids themselves. The tables are constant, so the views and spans handed out
 * stay valid.
 */
#include "quests/vocabulary.h"

#include <array>

#include "common/text/fill_text.h"
#include "common/text/text.h"

namespace kestrom::quests {
namespace {

using Texts = std::array<std::string_view, 3>;  // Ukrainian, English, Russian

// Each text table has three columns, and this clamp keeps any language byte within them.
std::size_t column(std::uint8_t language) { return language <= kLangRussian ? language : kLangRussian; }

// Searched as substrings of a lower-cased condition id, so an entry with a capital letter would
// never match.
constexpr std::array<std::string_view, 9> kExcluded = {"watchads",    "unlock_module",        "unlock_vehicle",
                                                       "buy_vehicle", "sell_vehicle",         "install_camo",
                                                       "convert_xp",  "open_optional_device", "wininrating"};
// Stems rather than whole words, compared with case. "Перева" catches both "Перевага" and
// "Перевазі", so a description that already names the mode does not get a second mention in the
// notes.
constexpr std::array<std::string_view, 6> kModeSuppressors = {"Превосх", "Встреч",    "Перева",
                                                              "Зустріч", "Supremacy", "Encounter"};
// Looked for in the finished description: "Знищити ЛТ або СТ" already names its classes, so no
// class note follows.
constexpr std::array<std::string_view, 5> kClassSuppressors = {"ТТ", "СТ", "ЛТ", "ПТ", "ВТ"};
// The stem also matches the inflected forms "взводі", "взводе" and "взводом" used in the
// descriptions.
constexpr std::array<std::string_view, 2> kSquadSuppressors = {"взвод", "platoon"};

// Indexed by mode id, so the rows must stay in the order of kModeEncounter and kModeSupremacy.
constexpr std::array<Texts, 2> kModeWords = {{
    {"Зустрічн.", "Enc.", "Встречн."},
    {"Перевага", "Supr.", "Превосх."},
}};
// By class id; id 3 has no vehicles and no word.
constexpr std::array<Texts, kClassSlots> kClassWords = {{
    {"ЛТ", "LT", "ЛТ"},
    {"СТ", "MT", "СТ"},
    {"ВТ", "HT", "ТТ"},
    {"", "", ""},
    {"ПТ", "TD", "ПТ"},
}};
// The row position is the nation id; reordering the rows would mislabel nations without any
// compile error.
constexpr std::array<Texts, kNationCount> kNationWords = {{
    {"СРСР", "USSR", "СССР"},
    {"Німеч.", "GER", "Герм."},
    {"США", "USA", "США"},
    {"Китай", "CHN", "Китай"},
    {"Франц.", "FRA", "Франц."},
    {"Брит.", "UK", "Брит."},
    {"Япон.", "JPN", "Япон."},
    {"Збірна", "Hybrid", "Сборн."},
    {"Європа", "EU", "Европа"},
}};
constexpr Texts kSquadWord = {"взвод", "platoon", "взвод"};

// Tried in this order; at most one prefix comes off.
constexpr std::array<std::string_view, 3> kPrefixes = {"clan_squad_", "clan_", "quest_"};
// Longer endings stand before the shorter ones they contain. If "_5_9" were tried before
// "_plural_5_9", "destroyvehicles_plural_5_9" would be left as "destroyvehicles_plural" and match
// no description.
constexpr std::array<std::string_view, 9> kSuffixes = {
    "_inthevehicles", "_singular_plural", "_plural_2_4", "_plural_5_9", "_singular", "_5_10", "_2_4", "_end_1", "_5_9"};

struct Description {
  // Ids must fill the slots from the front, since find_description stops at the first empty one.
  std::array<std::string_view, 6> ids;  // unused slots empty
  Texts texts;                          // "{}" stands for the condition's number
};

// Ids are written as normalize_condition_id leaves them: lower case, without the listed prefixes
// and suffixes. A row here supplies only wording; whether the quest is counted live is decided
// separately by choose_counter, so a new countable condition needs an entry in both places.
constexpr std::array<Description, 49> kDescriptions = {{
    {{"assistdamage", "assistdamagetotal", "damageassisted"},
     {"Шкода за розвідданими", "Assist damage", "Урон по разведданным"}},
    {{"blockdamage", "blockdamagetotal", "damageblocked"}, {"Заблокувати шкоду", "Block damage", "Заблокировать урон"}},
    {{"bonusxp"}, {"Бонус досвіду x2–x5", "Earn x2–x5 XP bonus", "Бонус опыта x2–x5"}},
    {{"capturebase", "capturepoints"}, {"Захоплення бази", "Capture base", "Захват базы"}},
    {{"causedamage", "causedamageclassnation", "causedamagetotal"},
     {"Завдати шкоди в боях", "Deal total damage", "Нанести урон"}},
    {{"causedamageinbattle"}, {"Завдати шкоди за бій", "Damage in one battle", "Урон за один бой"}},
    {{"causedamageinclansquad", "causedamageinplatoon", "causedamageinsquad", "damageinsquad"},
     {"Шкода у взводі", "Damage in platoon", "Урон во взводе"}},
    {{"critenemymodules", "critmodules", "damagemodules", "dealcrits"},
     {"Пошкодити модулі", "Damage enemy modules", "Повредить модули"}},
    {{"damageindomination"}, {"Шкода у Зустрічному", "Damage (Encounter)", "Урон (Встречный)"}},
    {{"damageinsupremacy"}, {"Шкода у Перевазі", "Damage (Supremacy)", "Урон (Превосх.)"}},
    {{"defendbase", "defendpoints"}, {"Захист бази", "Defend base", "Защита базы"}},
    {{"destroyheavytanks"}, {"Знищити важкі танки", "Destroy heavy tanks", "Уничтожить тяжёлые"}},
    {{"destroyinclansquad", "destroyinplatoon", "destroyinsquad"},
     {"Знищити у взводі", "Destroy in platoon", "Уничтожить взводом"}},
    {{"destroylightandmediumtank"}, {"Знищити ЛТ або СТ", "Destroy LT or MT", "Уничтожить ЛТ или СТ"}},
    {{"destroylighttanks"}, {"Знищити легкі танки", "Destroy light tanks", "Уничтожить лёгкие"}},
    {{"destroymediumtanks"}, {"Знищити середні танки", "Destroy medium tanks", "Уничтожить средние"}},
    {{"destroytankdestroyers"}, {"Знищити ПТ-САУ", "Destroy tank destroyers", "Уничтожить ПТ-САУ"}},
    {{"destroytrack", "destroytracks"}, {"Збити гусеницю", "Destroy tracks", "Сбить гусеницу"}},
    {{"destroyvehicles", "destroyvehiclesclassnation"}, {"Знищити техніку", "Destroy vehicles", "Уничтожить технику"}},
    {{"destroyvehiclesinbattle"}, {"Знищити за 1 бій", "Kills in one battle", "Уничтожить за 1 бой"}},
    {{"destroyvehiclesindomination"}, {"Знищити (Зустрічн.)", "Destroy (Encounter)", "Уничтожить (Встречн.)"}},
    {{"destroyvehiclesinsupremacy"}, {"Знищити (Перевага)", "Destroy (Supremacy)", "Уничтожить (Превосх.)"}},
    {{"discovervehicles", "spotenemies", "spotvehicles"},
     {"Виявити техніку", "Spot enemy vehicles", "Обнаружить технику"}},
    {{"earnmedals", "getachievements", "getmedals"}, {"Отримати медалі", "Earn medals", "Получить медали"}},
    {{"getace", "getclass0", "getclassm", "getmarkofmastery", "getmarkofmasteryace", "getmastery"},
     {"Знак «Майстер»", "Ace Tanker Mastery", "Знак «Мастер»"}},
    {{"getclass1", "getmarkofmasteryi"}, {"Знак 1 ст. або вище", "Class I Mastery+", "Знак 1 ст. и выше"}},
    {{"getclass2", "getmarkofmasteryii"}, {"Знак 2 ст. або вище", "Class II Mastery+", "Знак 2 ст. и выше"}},
    {{"getclass3", "getmarkofmasteryiii"}, {"Знак 3 ст. або вище", "Class III Mastery+", "Знак 3 ст. и выше"}},
    {{"getxp"}, {"Набрати чистий досвід", "Earn base XP", "Набрать чистый опыт"}},
    {{"getxpinbattle"}, {"Чистий досвід за бій", "Base XP in battle", "Чистый опыт за бой"}},
    {{"playbattles"}, {"Зіграти бої", "Play battles", "Сыграть бои"}},
    {{"playbattlesinsquad", "playinclansquad", "playinplatoon", "playinsquad"},
     {"Зіграти у взводі", "Play in platoon", "Сыграть во взводе"}},
    {{"survive", "survivebattles"}, {"Вижити в боях", "Survive battles", "Выжить в боях"}},
    {{"top1damage", "toponedamage"}, {"Топ-1 за шкодою", "Top-1 damage", "Топ-1 по урону"}},
    {{"top1xp", "toponexp"}, {"Топ-1 за досвідом", "Top-1 XP", "Топ-1 по опыту"}},
    {{"top2damage", "toptwodamage"}, {"Топ-2 за шкодою", "Top-2 damage", "Топ-2 по урону"}},
    {{"top2xp", "toptwoxp"}, {"Топ-2 за досвідом", "Top-2 XP", "Топ-2 по опыту"}},
    {{"top3damage", "topdamage", "topthreedamage"}, {"Топ-{} за шкодою", "Top-{} damage", "Топ-{} по урону"}},
    {{"top3xp", "topthreexp", "topxp"}, {"Топ-{} за досвідом", "Top-{} XP", "Топ-{} по опыту"}},
    {{"winandsurvive"}, {"Перемогти і вижити", "Win & survive", "Победить и выжить"}},
    {{"winbattles"}, {"Перемогти в боях", "Win battles", "Победить в боях"}},
    {{"wininclansquad", "wininplatoon", "wininsquad"}, {"Перемогти у взводі", "Win in platoon", "Победить во взводе"}},
    {{"winindomination"}, {"Перемогти (Зустрічн.)", "Win (Encounter)", "Победы (Встречн.)"}},
    {{"wininheavytank"}, {"Перемогти на ВТ", "Win on heavy tank", "Победить на ТТ"}},
    {{"wininlighttank"}, {"Перемогти на ЛТ", "Win on light tank", "Победить на ЛТ"}},
    {{"wininmediumtank"}, {"Перемогти на СТ", "Win on medium tank", "Победить на СТ"}},
    {{"wininseries"}, {"Перемоги поспіль", "Win streak", "Победы подряд"}},
    {{"wininsupremacy"}, {"Перемогти (Перевага)", "Win (Supremacy)", "Победы (Превосх.)"}},
    {{"winintankdestroyer"}, {"Перемогти на ПТ-САУ", "Win on TD", "Победить на ПТ-САУ"}},
}};

// Fallback wordings for whole families of ids, chosen by a substring when the table has no exact
// match.
constexpr Texts kConsumableText = {"Використати спорядж.", "Use consumables", "Использ. снаряжение"};
constexpr Texts kCamoText = {"Бій у камуфляжі", "Battle with camo", "Бой с камуфляжем"};
constexpr Texts kBoosterText = {"Використати бустер", "Use boosters", "Использ. бустер"};

struct NationWord {
  std::string_view word;
  std::uint32_t nation;
};
// Several words may share one id: "gb" and "uk" both give 5, and five entries give 8. The words
// are lower case because they are compared with lower-cased input.
constexpr std::array<NationWord, 15> kNationIdWords = {{
    {"ussr", 0},
    {"germany", 1},
    {"usa", 2},
    {"china", 3},
    {"france", 4},
    {"gb", 5},
    {"uk", 5},
    {"japan", 6},
    {"other", 7},
    {"multinational", 7},
    {"european", 8},
    {"italy", 8},
    {"czech", 8},
    {"sweden", 8},
    {"poland", 8},
}};

// Table codes to ids, by code.
constexpr std::array<std::uint32_t, 9> kNationByCode = {2, 1, 0, 5, 4, 6, 3, 7, 8};
// Codes and ids are numbered differently: code 0 is heavy, while class id 0 is light, so a code
// must pass through this table before it is used as an id.
constexpr std::array<std::uint32_t, 4> kClassByCode = {kClassHeavy, kClassMedium, kClassLight, kClassTankDestroyer};

// Returns a view into the argument, which must outlive it. Text without a slash comes back whole.
std::string_view after_last_slash(std::string_view id) {
  const auto slash = id.rfind('/');
  return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

const Texts* find_description(std::string_view normalized) {
  for (const auto& row : kDescriptions) {
    for (const auto id : row.ids) {
      // Besides ending the row early, this keeps an empty key from matching an unused slot.
      if (id.empty()) break;
      if (id == normalized) return &row.texts;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const std::string_view> excluded_condition_words() { return kExcluded; }
std::span<const std::string_view> mode_note_suppressors() { return kModeSuppressors; }
std::span<const std::string_view> class_note_suppressors() { return kClassSuppressors; }
std::span<const std::string_view> squad_note_suppressors() { return kSquadSuppressors; }

std::string_view mode_word(std::uint32_t mode_id, std::uint8_t language) {
  return mode_id < kModeWords.size() ? kModeWords[mode_id][column(language)] : std::string_view{};
}

// Class id 3 and ids past the table both give an empty view, which the joining code in the quest
// pass skips.
std::string_view class_abbreviation(std::uint32_t class_id, std::uint8_t language) {
  return class_id < kClassWords.size() ? kClassWords[class_id][column(language)] : std::string_view{};
}

std::string_view nation_short_name(std::uint32_t nation_id, std::uint8_t language) {
  return nation_id < kNationWords.size() ? kNationWords[nation_id][column(language)] : std::string_view{};
}

std::string_view squad_word(std::uint8_t language) { return kSquadWord[column(language)]; }

// Reduces the many spellings of a condition to one key. "quest_destroyVehicles_plural_5_9" is
// lower-cased, loses "quest_" and then "_plural_5_9", and becomes "destroyvehicles".
std::string normalize_condition_id(std::string_view condition_id) {
  std::string id = text::ascii_lower(after_last_slash(condition_id));
  // "clan_squad_" is tried before "clan_"; the other way round, "squad_" would remain in front of
  // the key.
  for (const auto prefix : kPrefixes) {
    if (text::starts_with(id, prefix)) {
      id.erase(0, prefix.size());
      break;
    }
  }
  // A suffix can stand before one that comes earlier in the list ("_5_10_end_1"), so the
  // list is swept again until a sweep removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    // For an id ending in "_5_10_end_1", the first sweep passes "_5_10" without a match and
    // removes "_end_1", the second removes "_5_10", and the third finds nothing and ends the loop.
    // Each removal shortens the id, so the loop must end.
    for (const auto suffix : kSuffixes) {
      if (text::ends_with(id, suffix)) {
        id.resize(id.size() - suffix.size());
        removed = true;
      }
    }
  }
  return id;
}

// Tries the exact table first, then the family substrings, and last the id itself made readable,
// so an unknown condition still gets a line.
std::string quest_condition_description(const QuestRow& row, std::uint8_t language) {
  const std::string id = normalize_condition_id(row.condition_id);
  // Used when the row has no "number" parameter: "topdamage" then reads "Top-3 damage", and with a
  // parameter of "5" it reads "Top-5 damage". The first such parameter wins.
  std::string_view number = "3";
  for (const auto& [key, value] : row.parameters) {
    if (key == "number") {
      number = value;
      break;
    }
  }
  const std::size_t col = column(language);
  if (const Texts* texts = find_description(id)) return fill_text((*texts)[col], number);
  if (id.find("consumable") != std::string::npos) return std::string(kConsumableText[col]);
  if (id.find("camo") != std::string::npos) return std::string(kCamoText[col]);
  if (id.find("booster") != std::string::npos) return std::string(kBoosterText[col]);
  // Starts from the raw id, not the normalized one, so case, prefix and suffix remain visible:
  // "quest_newThing_2_4" would show as "quest newThing 2 4".
  std::string shown(after_last_slash(row.condition_id));
  for (char& c : shown) {
    if (c == '_') c = ' ';
  }
  return shown;
}

// Counts ids, not rows; the first table row alone contributes three.
std::size_t described_condition_count() {
  std::size_t count = 0;
  for (const auto& row : kDescriptions) {
    for (const auto id : row.ids) count += id.empty() ? 0 : 1;
  }
  return count;
}

// Translates the vehicle table's own numbering: code 0 becomes id 2 and code 6 becomes id 3. Codes
// past the end give nullopt rather than a guessed nation.
std::optional<std::uint32_t> nation_id_from_table_code(std::uint8_t nation_code) {
  if (nation_code >= kNationByCode.size()) return std::nullopt;
  return kNationByCode[nation_code];
}

std::optional<std::uint32_t> class_id_from_table_code(std::uint8_t class_code) {
  if (class_code >= kClassByCode.size()) return std::nullopt;
  return kClassByCode[class_code];
}

// Combines two sources for a vehicle. For "#germany_vehicles:Tiger" the name "Tiger" goes to the
// lookup, while the word between '#' and the first '_' gives nation 1. Class and tier come from
// the lookup alone and stay empty when it finds nothing.
VehicleProfile nation_id_from_word(std::string_view identifier, const VehicleTableLookup& lookup) {
  const auto colon = identifier.rfind(':');
  const std::string_view name = text::trim(colon == std::string_view::npos ? identifier : identifier.substr(colon + 1));
  // An empty lookup is allowed and counts as finding nothing; the nation word can still be
  // recognised.
  const std::optional<VehicleTableFacts> facts = lookup ? lookup(name) : std::nullopt;

  std::optional<std::uint32_t> word_nation;
  const std::string_view trimmed = text::trim(identifier);
  if (text::starts_with(trimmed, "#")) {
    std::string_view word = trimmed.substr(1);
    // With no underscore, find returns npos and the whole remainder is taken as the word.
    word = word.substr(0, word.find('_'));
    if (!word.empty()) {
      const std::string lower = text::ascii_lower(word);
      for (const auto& entry : kNationIdWords) {
        if (entry.word == lower) {
          word_nation = entry.nation;
          break;
        }
      }
    }
  }

  VehicleProfile profile;
  // A recognised word takes precedence over the table's nation; an unrecognised one leaves the
  // choice to the table.
  if (word_nation) {
    profile.nation = word_nation;
  } else if (facts) {
    profile.nation = nation_id_from_table_code(facts->nation_code);
  }
  if (facts) {
    profile.vehicle_class = class_id_from_table_code(facts->class_code);
    profile.tier = facts->tier;
  }
  return profile;
}

}  // namespace kestrom::quests
