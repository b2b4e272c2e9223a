#pragma once
// The words and texts the quest pass matches and shows: condition id normalisation,
// excluded conditions, three-language descriptions and restriction words, and the vehicle
// profile behind a vehicle identifier. Pure functions over constant tables.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quests/records.h"

namespace kestrom::quests {

// Condition words that hide a quest (matched in the lower-cased condition id).
std::span<const std::string_view> excluded_condition_words();

// Words that, found in a description, make the corresponding note redundant.
std::span<const std::string_view> mode_note_suppressors();
std::span<const std::string_view> class_note_suppressors();  // Cyrillic abbreviations only
std::span<const std::string_view> squad_note_suppressors();

// Restriction words in the interface language. Empty for an id without a word
// (class 3 or above 4, nation above 8, mode above 1).
std::string_view mode_word(std::uint32_t mode_id, std::uint8_t language);
std::string_view class_abbreviation(std::uint32_t class_id, std::uint8_t language);
std::string_view nation_short_name(std::uint32_t nation_id, std::uint8_t language);
std::string_view squad_word(std::uint8_t language);

// "quest_destroyVehicles_plural_5_9" -> "destroyvehicles": the part after the last '/',
// ASCII-lowercased, one prefix off, then the wording suffixes until none is left.
std::string normalize_condition_id(std::string_view condition_id);

// The row's condition in the interface language (0 Ukrainian, 1 English, else Russian).
// Never empty unless the condition id ends with '/'.
std::string quest_condition_description(const QuestRow& row, std::uint8_t language);

// How many condition ids the description table knows.
std::size_t described_condition_count();

// What the vehicle table says of one vehicle, in the table's own codes.
struct VehicleTableFacts {
  std::uint8_t tier = 0;
  std::uint8_t class_code = 0;   // 0 heavy, 1 medium, 2 light, 3 tank destroyer
  std::uint8_t nation_code = 0;  // 0 USA, 1 Germany, 2 USSR, 3 UK, 4 France, 5 Japan,
                                 // 6 China, 7 mixed, 8 European
};
// The vehicle table is the memory reader's; it is handed in so that this library stays
// below the reader.
using VehicleTableLookup = std::function<std::optional<VehicleTableFacts>(std::string_view name)>;

std::optional<std::uint32_t> nation_id_from_table_code(std::uint8_t nation_code);
std::optional<std::uint32_t> class_id_from_table_code(std::uint8_t class_code);

// Class, nation and tier of the vehicle named by an identifier such as
// "#germany_vehicles:PzVI". A leading nation word wins over the table's nation.
VehicleProfile nation_id_from_word(std::string_view identifier, const VehicleTableLookup& lookup);

}  // namespace kestrom::quests
