#pragma once
// The quest pass: turns the quests read from the game and the live battle values into the
// ranked lines of the overlay's quests panel, keeping the battle's progress in a tracker
// from pass to pass.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quests/records.h"

namespace kestrom::quests {

enum class QuestSource : std::uint8_t { Regular = 0, Operation = 1, Clan = 2 };

enum class QuestCounterKind : std::uint8_t {
  BattleDamage = 0,
  AddedDamage = 1,
  BattleKills = 2,
  AddedKills = 3,
  WinAndSurvive = 4,
  Untracked = 5,
};

// The battle's progress between passes. Owned by the battle-session loop; a pass borrows
// it exclusively, so it needs no lock.
struct QuestTracker {
  std::vector<QuestRow> rows;
  std::optional<std::uint32_t> kills_baseline;  // kill count of the first pass that saw one
  std::optional<HudAnchors> anchors;
  VehicleProfile profile;
  std::uint32_t last_kills = 0;  // kills since the baseline as last counted
  std::array<std::uint32_t, kClassSlots> previous_destroyed{};
  std::uint32_t damage = 0;  // largest value read so far
  std::uint32_t kills = 0;
  std::array<std::uint32_t, kClassSlots> kills_per_class{};
  bool per_class_snapshot = false;
  bool died = false;
  bool profile_captured = false;
  BattleMode battle_mode = BattleMode::unknown;
  PlatoonState squad_state = PlatoonState::unknown;  // unknown: never read

  // A tracker for a new battle over the rows of one quests reading.
  static QuestTracker fresh(std::vector<QuestRow> quest_rows);
};

struct QuestEntry {
  std::string key;  // path ":" name
  std::string description;
  std::uint64_t rank = 0;  // higher first
  std::uint32_t shown_progress = 0;
  std::uint32_t target = 0;
  std::uint32_t live_value = 0;
  bool tracked = false;
  bool completed = false;
  bool win_and_survive = false;
  bool alive = false;
  QuestSource source = QuestSource::Regular;
  friend bool operator==(const QuestEntry&, const QuestEntry&) = default;
};

struct QuestsSnapshot {
  std::vector<QuestEntry> entries;  // display order
  std::optional<HudAnchors> anchors;
};

// One pass: updates the tracker from the interface values, then filters, measures, ranks
// and describes its rows in the interface language. Never fails.
QuestsSnapshot parse_quest_texts(QuestTracker& tracker, const BattleHudState& hud, std::uint8_t language);

// Quests that count only in a platoon (by condition id or path).
bool is_squad_quest(const QuestRow& row);

}  // namespace kestrom::quests
