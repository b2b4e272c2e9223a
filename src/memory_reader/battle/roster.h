#pragma once
// The battle roster: tank panels found through their class tables, each read with its
// player object into a record, panels of one battle collected into a group, and a group
// accepted when it looks like a whole battle. Nothing here writes to the game.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "memory_reader/process.h"
#include "memory_reader/region_memory.h"
#include "memory_reader/scan.h"

namespace kestrom::ears {

using memreader::Handle;
using memreader::TargetBitness;

struct PanelRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

struct RosterPlayerRecord {
  std::string nickname;
  std::string display_name;
  std::optional<std::string> clan_tag;
  std::optional<std::string> vehicle_name;
  std::uint64_t platoon_key = 0;
  std::uint64_t panel_address = 0;
  std::uint64_t panel_class_table = 0;
  std::uint64_t player_object = 0;
  std::uint64_t battle_list = 0;
  std::uint64_t player_object_class_table = 0;
  std::uint64_t panel_rect_address = 0;
  std::uint32_t account_id = 0;
  std::uint32_t team = 0;
  std::uint32_t row_index = 0;
  PanelRect panel_rect;
  std::uint32_t vehicle_id = 0;
  std::uint8_t destroyed = 0;
  std::uint8_t gun_status = 0;
  friend bool operator==(const RosterPlayerRecord&, const RosterPlayerRecord&) = default;
};

struct RosterPlayer {
  std::string display_name;
  std::string nickname;
  std::optional<std::string> clan_tag;
  std::optional<std::string> vehicle_name;
  std::uint64_t platoon_key = 0;
  std::uint32_t account_id = 0;
  std::uint32_t row_index = 0;
  std::uint8_t destroyed = 0;
  std::uint8_t gun_status = 0;
  friend bool operator==(const RosterPlayer&, const RosterPlayer&) = default;
};

struct RosterName {
  std::string nickname;
  std::uint32_t account_id = 0;
  friend bool operator==(const RosterName&, const RosterName&) = default;
};

struct BattleRoster {
  std::string arena_key;  // "ARENA_" + battle-list pointer in upper-case hex, >= 8 digits
  std::vector<RosterPlayer> allies;
  std::vector<RosterPlayer> enemies;
  std::vector<RosterName> names;
  std::uint32_t fraction_flag = 0;
  float fraction = 0;
  std::uint32_t row_layout_flag = 0;
  float first_row_top = 0, row_pitch = 0, row_height = 0;
};

struct ExpectedCount {
  bool known = false;
  std::uint32_t count = 0;
};

struct PanelClasses {
  std::vector<std::uint64_t> tables;
  TargetBitness bitness = TargetBitness::Bits64;
  std::uint32_t pid = 0;
};

struct RosterReaderSession {
  bool expected_known = false;
  std::uint64_t expected_count = 0;
  std::vector<RosterPlayerRecord> records;
  std::optional<memreader::TankPanelTypes> panel_types;
  std::unique_ptr<Handle> handle;  // null: the open failed
  std::uint32_t pid = 0;
  std::uint8_t panels_found = 0;
  std::uint8_t growth_attempts = 0;
};

// What one full scan met of the panel classes: places holding a panel class's table, those
// among them that look like live objects (several pointers) yet do not read as a panel, those
// that read as one, and groups turned down for impossible values (no account ids). Objects
// that exist but never read are what a game update that moved the panels' fields leaves.
struct PanelTally {
  std::uint32_t candidates = 0;
  std::uint32_t unreadable = 0;
  std::uint32_t readable = 0;
  std::uint32_t impossible = 0;
  bool drifted() const { return impossible > 0 || (readable == 0 && unreadable > 0); }
};

// The full-scan pass's reusable state.
struct ScanSession {
  std::unique_ptr<Handle> handle;
  std::uint32_t pid = 0;
  std::vector<std::uint8_t> scratch;  // 4 MiB
  memreader::RegionMemory regions;     // what the earlier passes learnt of the heap
  PanelTally last_tally;               // the last scan's
  bool is_open() const { return handle != nullptr; }
};

using PanelGroup = std::vector<RosterPlayerRecord>;
using GroupCollection = std::vector<PanelGroup>;

inline constexpr std::size_t kScratchSize = 0x400000;
inline constexpr std::size_t kMaxGroupRecords = 20;
inline constexpr std::size_t kMaxGroups = 16;
inline constexpr std::size_t kMaxMapNodes = 64;
inline constexpr std::uint8_t kMaxGrowthAttempts = 20;

// Panel and player-object layouts (byte sizes as read whole).
std::size_t panel_size(TargetBitness b);
std::size_t player_object_size(TargetBitness b);

// The vehicle identifier (nation prefix, ':' and code) of a player object, as the game holds it.
std::optional<std::string> read_vehicle_identifier(const Handle& handle, std::uint64_t player_object, TargetBitness b);

inline constexpr std::size_t kMaxPanelSize = 488;
inline constexpr std::size_t kMaxPlayerObjectSize = 152;

std::optional<RosterPlayerRecord> read_tank_panel(const Handle& handle, std::uint64_t panel,
                                                  std::uint64_t expected_class_table, TargetBitness b);
// The same from the panel's bytes as already read (at least panel_size(b) of them); only the
// player object and what hangs off it are read from the game.
std::optional<RosterPlayerRecord> read_tank_panel_bytes(const Handle& handle, std::uint64_t panel,
                                                        std::span<const std::uint8_t> panel_bytes,
                                                        std::uint64_t expected_class_table, TargetBitness b);

struct FoundRect {
  PanelRect rect;
  std::uint32_t offset = 0;  // 0: none
};
std::uint32_t panel_rect_search_start(std::span<const std::uint8_t> panel, TargetBitness b);
FoundRect find_panel_rect(std::span<const std::uint8_t> panel, std::uint32_t hint_offset, TargetBitness b);
std::optional<PanelRect> check_panel_rect(std::span<const std::uint8_t> panel, std::uint32_t offset);

std::uint8_t find_gun_status_presenter(const Handle& handle, std::uint64_t panel, std::uint64_t panel_class_table,
                                       TargetBitness b);
// Forgets the presenter location (the active pid was cleared) or also the class.
void forget_gun_status_location();
void forget_gun_status_class();
// How many times the presenter class was looked up in a game's memory (tests check that
// a class the game lacks is not searched for again on every panel).
std::uint64_t gun_status_class_lookups();

// Pointer-aligned places in `bytes` (first byte at `base`) that hold one of `tables`, one
// address list per table, in address order.
void find_table_words(std::span<const std::uint8_t> bytes, std::uint64_t base, const std::vector<std::uint64_t>& tables,
                      TargetBitness b, std::vector<std::vector<std::uint64_t>>& hits);

bool try_add_panel(const Handle& handle, std::uint64_t address, std::uint64_t panel_class_table, TargetBitness b,
                   PanelGroup& group);
void walk_owner_panel_map(const Handle& handle, std::uint64_t owner, std::uint64_t panel_class_table,
                          TargetBitness b, PanelGroup& group);
bool refresh_records(const Handle& handle, std::vector<RosterPlayerRecord>& records, TargetBitness b);
ExpectedCount read_expected_player_count(const Handle& handle, std::uint64_t battle_list, TargetBitness b);

// Acceptance of a group as a whole battle (the scans) and the milder re-acceptance of a
// stored session.
bool accept_group(const PanelGroup& group, ExpectedCount expected);
bool reaccept_group(const PanelGroup& group, ExpectedCount expected);

struct RegionScanMode {
  bool refresh = false;  // only the session's key and panel class are taken, nothing stored
  std::uint64_t key = 0;
  std::uint64_t panel_class = 0;
  PanelTally* tally = nullptr;                // counts what was met
  memreader::RegionMemory* memory = nullptr;  // reads only what is due
};
std::optional<std::vector<RosterPlayerRecord>> scan_regions_for_panels(
    const Handle& handle, const memreader::TankPanelTypes& types, std::uint32_t pid, std::uint64_t start,
    std::uint64_t end, std::span<std::uint8_t> scratch, GroupCollection& groups, const RegionScanMode& mode = {});

std::optional<BattleRoster> scan_battle(ScanSession& session, const std::vector<std::string>& own_nicknames);

RosterReaderSession open_session(std::uint32_t pid);
std::optional<std::vector<RosterPlayerRecord>> refresh(RosterReaderSession& session);
std::optional<BattleRoster> read_players(RosterReaderSession& session);
bool scan_pid(std::uint32_t pid);

BattleRoster build_battle_roster(const std::vector<RosterPlayerRecord>& records);
std::string arena_key(std::uint64_t battle_list);

// Compared field by field, larger first.
using CandidateScore = std::array<std::uint64_t, 7>;
CandidateScore score_candidate_group(const std::vector<RosterPlayerRecord>& records, ExpectedCount expected,
                                     const std::vector<std::string>& own_nicknames);
bool team0_has_own_name(const std::vector<RosterPlayerRecord>& records, const std::vector<std::string>& own_nicknames);

}  // namespace kestrom::ears
