#pragma once
// The roster cache: the game session being read, the active game pid the other readers
// check, the change hash of the records and the player id map.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/locked.h"
#include "memory_reader/battle/roster.h"

namespace kestrom::ears {

struct GameSession {
  std::uint32_t pid = 0;
  std::uint64_t battle_list = 0;
  std::vector<RosterPlayerRecord> records;
};

struct PlayerIdEntry {
  std::string nickname;
  std::optional<std::string> vehicle_name;
  std::uint8_t primary = 0;  // 1: keyed by the vehicle id, 0: by the account id
  std::uint8_t gun_status = 0;
  friend bool operator==(const PlayerIdEntry&, const PlayerIdEntry&) = default;
};

// Whole-value FNV-1a steps over addresses, ids, team, row and gun status.
std::uint64_t roster_hash(std::uint32_t pid, const std::vector<RosterPlayerRecord>& records);

void update_roster_cache(std::uint32_t pid, const Handle& handle, const std::vector<RosterPlayerRecord>& records,
                         TargetBitness b);
void store_session(std::uint32_t pid, const Handle& handle, const std::vector<RosterPlayerRecord>& records,
                   TargetBitness b);
void clear_active_pid();
void clear_session();

// Order- and letter-case-blind signature of the two team lists.
std::uint64_t join_roster_rows(const std::vector<RosterPlayer>& allies, const std::vector<RosterPlayer>& enemies);

// ---- queries ----
std::uint32_t active_game_pid();
std::uint64_t stored_roster_hash();
std::uint64_t last_panel_address();
std::uint64_t team_rect_address(std::uint32_t team);
std::optional<GameSession> game_session_copy();
std::optional<PlayerIdEntry> lookup_player_id(std::uint32_t id);
std::size_t player_id_count();
// Bumped whenever the records changed and the dependent caches were rebuilt.
std::uint64_t roster_rebuilds();

// ---- internal to the reader: the game session under its lock ----
Locked<std::optional<GameSession>>& game_session();
void set_last_panel_address(std::uint64_t address);

}  // namespace kestrom::ears

namespace kestrom::memreader {
// Every per-battle cache of the reader.
void reset_battle_caches();
}  // namespace kestrom::memreader
