#include "quests/vocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kestrom::quests {

// Readable failures for profiles.
void PrintTo(const VehicleProfile& p, std::ostream* os) {
  const auto field = [os](const char* name, const auto& value) {
    *os << name << '=';
    if (value) {
      *os << static_cast<unsigned>(*value);
    } else {
      *os << '-';
    }
  };
  field("class", p.vehicle_class);
  field(" nation", p.nation);
  field(" tier", p.tier);
}

namespace {

QuestRow row_with(std::string condition_id, std::vector<std::pair<std::string, std::string>> parameters = {}) {
  QuestRow row;
  row.path = "regular/test";
  row.condition_id = std::move(condition_id);
  row.parameters = std::move(parameters);
  return row;
}

TEST(ConditionIdTest, Normalises) {
  struct Case {
    std::string id;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"quest_destroyVehicles_plural_5_9", "destroyvehicles"},
      // "_5_10" stands before "_end_1" in the list, so it only goes in a second sweep.
      {"clan_squad_causedamage_5_10_end_1", "causedamage"},
      {"destroyvehicles_5_10_2_4_5_9", "destroyvehicles"},
      {"Quest_Clan_X", "clan_x"},  // only one prefix comes off
      {"clan_", ""},
      {"clan_squad_winInSquad", "wininsquad"},
      {"regular/weekly/CauseDamage_singular_plural", "causedamage"},
      {"regular/weekly/", ""},
      {"winbattles_inthevehicles_singular", "winbattles"},
      {"QUEST_Ärger_2_4", "Ärger"},  // non-ASCII bytes keep their case
      {"_5_9", ""},
      {"getxp", "getxp"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_condition_id(c.id), c.expected) << c.id;
}

TEST(ConditionDescriptionTest, TableTemplatesAndFallbacks) {
  struct Case {
    QuestRow row;
    std::uint8_t language;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {row_with("topdamage", {{"number", "5"}}), kLangEnglish, "Top-5 damage"},
      {row_with("topdamage"), kLangEnglish, "Top-3 damage"},
      {row_with("topdamage", {{"Number", "5"}}), kLangEnglish, "Top-3 damage"},  // exact key only
      {row_with("topdamage", {{"count", "2"}, {"number", "7"}, {"number", "9"}}), kLangEnglish, "Top-7 damage"},
      {row_with("quest_topXP", {{"number", "2"}}), kLangUkrainian, "Топ-2 за досвідом"},
      {row_with("topthreexp"), kLangRussian, "Топ-3 по опыту"},
      {row_with("top1damage", {{"number", "5"}}), kLangEnglish, "Top-1 damage"},
      {row_with("winbattles_plural_5_9"), kLangEnglish, "Win battles"},
      {row_with("quest_WinAndSurvive"), kLangUkrainian, "Перемогти і вижити"},
      {row_with("getclass1"), kLangRussian, "Знак 1 ст. и выше"},
      {row_with("getmarkofmasteryace"), kLangUkrainian, "Знак «Майстер»"},
      {row_with("bonusxp"), kLangEnglish, "Earn x2–x5 XP bonus"},
      // The four ids that only the full table carries.
      {row_with("causedamageinplatoon"), kLangUkrainian, "Шкода у взводі"},
      {row_with("causedamageinplatoon"), kLangEnglish, "Damage in platoon"},
      {row_with("critmodules"), kLangRussian, "Повредить модули"},
      {row_with("earnmedals"), kLangEnglish, "Earn medals"},
      {row_with("getmedals"), kLangUkrainian, "Отримати медалі"},
      // Substring fallbacks, in order consumable, camo, booster.
      {row_with("usebooster_daily"), kLangEnglish, "Use boosters"},
      {row_with("usebooster_daily"), kLangUkrainian, "Використати бустер"},
      {row_with("use_consumables_booster"), kLangRussian, "Использ. снаряжение"},
      {row_with("battle_camo_booster"), kLangEnglish, "Battle with camo"},
      {row_with("battle_camo"), kLangUkrainian, "Бій у камуфляжі"},
      // Unknown ids are shown as stored, underscores as spaces.
      {row_with("Season_Event/Collect_Tokens"), kLangUkrainian, "Collect Tokens"},
      {row_with("Season_Event/Collect_Tokens"), kLangEnglish, "Collect Tokens"},
      {row_with("Season_Event/Collect_Tokens"), kLangRussian, "Collect Tokens"},
      {row_with("quest_destroyVehiclesOnTier"), kLangEnglish, "quest destroyVehiclesOnTier"},
      {row_with("regular/"), kLangEnglish, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quest_condition_description(c.row, c.language), c.expected)
        << c.row.condition_id << " in " << int(c.language);
  }
}

TEST(ConditionDescriptionTest, LanguagesAboveTwoAreRussian) {
  for (const std::string id : {"destroyheavytanks", "damageinsupremacy", "topdamage", "usebooster", "odd_id"}) {
    const QuestRow row = row_with(id);
    const std::string russian = quest_condition_description(row, kLangRussian);
    EXPECT_EQ(quest_condition_description(row, 3), russian) << id;
    EXPECT_EQ(quest_condition_description(row, 255), russian) << id;
  }
  EXPECT_EQ(quest_condition_description(row_with("destroyheavytanks"), 9), "Уничтожить тяжёлые");
}

TEST(ConditionDescriptionTest, TableKnowsAllIds) { EXPECT_EQ(described_condition_count(), 93u); }

TEST(RestrictionWordsTest, ByLanguageAndId) {
  EXPECT_EQ(class_abbreviation(kClassHeavy, kLangUkrainian), "ВТ");
  EXPECT_EQ(class_abbreviation(kClassHeavy, kLangEnglish), "HT");
  EXPECT_EQ(class_abbreviation(kClassHeavy, kLangRussian), "ТТ");
  EXPECT_EQ(class_abbreviation(3, kLangEnglish), "");
  EXPECT_EQ(class_abbreviation(5, kLangEnglish), "");
  EXPECT_EQ(nation_short_name(7, kLangEnglish), "Hybrid");
  EXPECT_EQ(nation_short_name(8, kLangUkrainian), "Європа");
  EXPECT_EQ(nation_short_name(9, kLangEnglish), "");
  EXPECT_EQ(mode_word(kModeSupremacy, 7), "Превосх.");
  EXPECT_EQ(mode_word(2, kLangEnglish), "");
  EXPECT_EQ(squad_word(kLangEnglish), "platoon");
}

TEST(VehicleProfileTest, TableCodesToIds) {
  const std::vector<std::uint32_t> nations = {2, 1, 0, 5, 4, 6, 3, 7, 8};
  for (std::uint8_t code = 0; code < nations.size(); ++code) EXPECT_EQ(nation_id_from_table_code(code), nations[code]);
  EXPECT_EQ(nation_id_from_table_code(9), std::nullopt);
  const std::vector<std::uint32_t> classes = {kClassHeavy, kClassMedium, kClassLight, kClassTankDestroyer};
  for (std::uint8_t code = 0; code < classes.size(); ++code) EXPECT_EQ(class_id_from_table_code(code), classes[code]);
  EXPECT_EQ(class_id_from_table_code(4), std::nullopt);
}

TEST(VehicleProfileTest, FromIdentifier) {
  // A small stand-in table, looked up by exact name.
  const std::map<std::string, VehicleTableFacts, std::less<>> table = {
      {"T14", {5, 0, 0}},         // heavy, USA
      {"PzIV", {5, 1, 1}},        // medium, Germany
      {"Odd", {3, 4, 9}},         // codes without an id
      {"Chieftain", {10, 0, 3}},  // heavy, UK
  };
  std::vector<std::string> asked;
  const VehicleTableLookup lookup = [&](std::string_view name) -> std::optional<VehicleTableFacts> {
    asked.emplace_back(name);
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::string identifier;
    VehicleProfile expected;
    std::string looked_up;
  };
  const std::vector<Case> cases = {
      // The nation word wins over the table's nation; class and tier come from the table.
      {"#germany_vehicles:T14", {kClassHeavy, 1, 5}, "T14"},
      {"#germany_vehicles:Unknown", {std::nullopt, 1, std::nullopt}, "Unknown"},
      {"#GB_vehicles:Unknown", {std::nullopt, 5, std::nullopt}, "Unknown"},
      {"#Multinational_x:PzIV", {kClassMedium, 7, 5}, "PzIV"},
      {"#poland_tanks:x", {std::nullopt, 8, std::nullopt}, "x"},
      // Without '_' the word runs to the end and matches nothing; the table decides.
      {"#germany:T14", {kClassHeavy, 2, 5}, "T14"},
      {"#germany", {std::nullopt, 1, std::nullopt}, "#germany"},
      {"#_vehicles:Chieftain", {kClassHeavy, 5, 10}, "Chieftain"},
      {"  #ussr_vehicles:  PzIV \t", {kClassMedium, 0, 5}, "PzIV"},
      {"usa:T14", {kClassHeavy, 2, 5}, "T14"},
      {"T14", {kClassHeavy, 2, 5}, "T14"},
      {"Unknown", {}, "Unknown"},
      {"#atlantis_vehicles:Unknown", {}, "Unknown"},
      {"#usa_vehicles:Odd", {std::nullopt, 2, 3}, "Odd"},
      {"Odd", {std::nullopt, std::nullopt, 3}, "Odd"},
      {"usa:", {}, ""},
  };
  for (const auto& c : cases) {
    asked.clear();
    EXPECT_EQ(nation_id_from_word(c.identifier, lookup), c.expected) << c.identifier;
    EXPECT_EQ(asked, std::vector<std::string>{c.looked_up}) << c.identifier;
  }
  EXPECT_EQ(nation_id_from_word("#japan_x:T14", nullptr), (VehicleProfile{std::nullopt, 6, std::nullopt}));
}

}  // namespace
}  // namespace kestrom::quests
