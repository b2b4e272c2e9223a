#pragma once
// The battle interface tree below the game's "HUDLayer" control: damage and kill labels,
// the minimap and two panel edges as anchors, the battle mode from its score bar, and the
// user's own vehicle, platoon and the destroyed enemies from the roster. The first call of
// a battle walks the tree; later calls re-read only the values at the places found.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory_reader/interface/controls.h"
#include "memory_reader/battle/roster.h"
#include "quests/records.h"

namespace kestrom::quests_hud {

using memreader::Handle;
using memreader::TargetBitness;

struct HudClasses {
  std::uint64_t quest = 0;       // ".?AVQuest@@"
  std::uint64_t hud_layer = 0;   // ".?AVHUDLayer@@"
  std::uint64_t text_component = 0;  // ".?AVUITextComponent@DAVA@@"
  std::uint32_t pid = 0;
  TargetBitness bitness = TargetBitness::Bits64;
};

struct NumberTextCache {
  bool found = false;
  std::uint64_t component = 0;
  std::uint64_t text_offset = 0;
};

using ControlChain = std::vector<memreader::ChainEntry>;

struct EnemyClassEntry {
  std::uint64_t player_object = 0;
  std::uint32_t class_known = 0;
  std::uint32_t vehicle_class = 0;
};

struct HudTreeCache {
  NumberTextCache damage_text;
  NumberTextCache kills_text;
  ControlChain minimap;
  ControlChain damage_stats;
  ControlChain ally_panel;
  std::vector<EnemyClassEntry> enemies;
  std::uint64_t hud_layer_vtable = 0;
  std::uint64_t text_vtable = 0;
  std::uint64_t root = 0;
  std::uint64_t root_layout_offset = 0;
  std::uint64_t damage_label = 0;
  std::uint64_t kills_label = 0;
  std::uint64_t own_player = 0;
  quests::VehicleProfile profile;
  std::uint32_t pid = 0;
  std::uint64_t battle_list = 0;  // the battle the enemies and the own record belong to
  TargetBitness bitness = TargetBitness::Bits64;
  quests::PlatoonState platoon_state = quests::PlatoonState::unknown;
  quests::BattleMode battle_mode = quests::BattleMode::unknown;
};

// Absent when neither the quest class nor the HUD layer class was found. Cached per pid and
// bitness while the quest class is known.
std::optional<HudClasses> lookup_hud_classes(const Handle& handle, std::uint32_t pid);
// How many lookups scanned the game's memory since the start (for the tests).
std::uint64_t hud_class_lookups();

// The label's digits as a number (other characters dropped). No digit: 0 with
// `empty_is_zero`, else none.
std::optional<std::uint32_t> read_number_text(const Handle& handle, std::uint64_t label, NumberTextCache& cache,
                                              std::uint64_t text_vtable, TargetBitness b, bool empty_is_zero);
struct TextComponent {
  std::uint64_t component = 0;
  std::uint64_t text_offset = 0;
};
std::optional<TextComponent> find_text_component(const Handle& handle, std::uint64_t control,
                                                 std::uint64_t text_vtable, TargetBitness b);
std::optional<std::string> read_vehicle_text(const Handle& handle, std::uint64_t player_object, TargetBitness b);
// `path` starts at the root, which is left out of the chain.
ControlChain collect_control_chain(const Handle& handle, const std::vector<std::uint64_t>& path, TargetBitness b);

std::optional<ears::RosterPlayerRecord> find_own_record_by_id(const std::vector<ears::RosterPlayerRecord>& records,
                                                              const std::vector<std::uint32_t>& ids);
std::optional<ears::RosterPlayerRecord> find_own_record_by_name(const std::vector<ears::RosterPlayerRecord>& records,
                                                                const std::vector<std::string>& nicknames);
std::optional<ears::RosterPlayerRecord> find_own_record_fallback(const Handle& handle,
                                                                 const std::vector<ears::RosterPlayerRecord>& records,
                                                                 TargetBitness b);
// Records with the same platoon key and team as `record` (itself included).
std::size_t count_matching_roster_records(const std::vector<ears::RosterPlayerRecord>& records,
                                          const ears::RosterPlayerRecord& record);

// Class, nation and tier of a vehicle identifier, through the built-in vehicle table.
quests::VehicleProfile vehicle_profile(std::string_view identifier);

std::optional<quests::BattleHudState> read_battle_hud_tree(std::uint32_t pid, const std::vector<std::uint32_t>& account_ids,
                                                           const std::vector<std::string>& nicknames);

// Empties the tree cache (per battle) or also the class cache.
void reset_hud_tree_cache();
void reset_hud_caches();

}  // namespace kestrom::quests_hud
