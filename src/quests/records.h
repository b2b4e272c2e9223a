#pragma once
// The records the quest pass consumes: a quest as read from the game's memory and the
// battle interface's live values. The memory reader fills them; the quest pass only reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrom::quests {

// Vehicle class ids. 3 is never produced for a vehicle.
inline constexpr std::uint32_t kClassLight = 0;
inline constexpr std::uint32_t kClassMedium = 1;
inline constexpr std::uint32_t kClassHeavy = 2;
inline constexpr std::uint32_t kClassTankDestroyer = 4;
inline constexpr std::size_t kClassSlots = 5;  // indexed by class id 0..4

// Nation ids: 0 USSR, 1 Germany, 2 USA, 3 China, 4 France, 5 United Kingdom, 6 Japan,
// 7 mixed nations, 8 European nations.
inline constexpr std::uint32_t kNationCount = 9;

// Battle mode ids of a quest's mode list.
// The battle mode the HUD shows (the capture bar: encounter; the team points bar: supremacy).
enum class BattleMode : std::uint8_t { unknown = 0, encounter = 1, supremacy = 2 };
// The own vehicle as the HUD reading saw it, and whether the player is in a platoon.
enum class AliveState : std::uint8_t { destroyed = 0, alive = 1, unknown = 2 };
enum class PlatoonState : std::uint8_t { solo = 0, in_platoon = 1, unknown = 2 };

inline constexpr std::uint32_t kModeEncounter = 0;
inline constexpr std::uint32_t kModeSupremacy = 1;

// Interface language indexes of the three-language tables; any value above 2 reads as
// Russian.
inline constexpr std::uint8_t kLangUkrainian = 0;
inline constexpr std::uint8_t kLangEnglish = 1;
inline constexpr std::uint8_t kLangRussian = 2;

struct VehicleProfile {
  std::optional<std::uint32_t> vehicle_class;  // class id
  std::optional<std::uint32_t> nation;         // nation id
  std::optional<std::uint8_t> tier;

  bool knows_anything() const { return vehicle_class || nation || tier; }
  friend bool operator==(const VehicleProfile&, const VehicleProfile&) = default;
};

// One quest object of the game with its condition.
struct QuestRow {
  std::string name;
  std::string path;                    // "regular/...", "bpwp/..." or "clan/..."
  std::string condition_id;            // e.g. "quest_destroyVehicles_plural_5_9"
  std::vector<std::uint32_t> modes;    // battle mode ids; empty = any
  std::vector<std::uint32_t> nations;  // nation ids; empty = any
  std::vector<std::uint32_t> classes;  // class ids; empty = any
  std::vector<std::pair<std::string, std::string>> parameters;
  std::uint64_t object_address = 0;
  std::uint64_t kind = 1;
  std::uint32_t current_progress = 0;
  std::uint32_t target = 0;
  std::uint32_t extra_counter = 0;
  friend bool operator==(const QuestRow&, const QuestRow&) = default;
};

// Where the battle interface's panels are, as fractions of the interface layer.
struct HudAnchors {
  std::optional<float> damage_stats_bottom;
  std::optional<float> ally_panel_bottom;
  std::array<float, 4> minimap{};  // left, top, right, bottom
  friend bool operator==(const HudAnchors&, const HudAnchors&) = default;
};

// The live values of one reading of the battle interface. A default value is what the
// reader hands on when the reading fails as a whole.
struct BattleHudState {
  std::optional<std::uint32_t> damage;
  std::optional<std::uint32_t> kills;
  VehicleProfile profile;
  std::optional<HudAnchors> anchors;
  std::array<std::uint32_t, kClassSlots> destroyed_per_class{};  // enemies, by class id
  AliveState alive_state = AliveState::unknown;
  PlatoonState platoon_state = PlatoonState::unknown;
  BattleMode battle_mode = BattleMode::unknown;
  friend bool operator==(const BattleHudState&, const BattleHudState&) = default;
};

}  // namespace kestrom::quests
