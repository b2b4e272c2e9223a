/*
 * Keeps what is derived from the latest roster records: a change hash, one panel rectangle address
 * per team, and a map from player ids to names. store_session feeds records to update_roster_cache
 * and then publishes them as the game session. The derived parts are rebuilt only when the
 * process, the hash or the tracked layout calls for it. clear_active_pid drops the derived parts,
 * and clear_session drops the session as well. The values sit behind separate atomics and locks,
 * so two queries in a row may straddle an update.
 */
#include "memory_reader/battle/roster_cache.h"

#include <algorithm>
#include <unordered_map>

#include "common/formats/hash.h"
#include "common/text/text.h"
#include "memory_reader/interface/interface_tree.h"
#include "memory_reader/battle/markers.h"
#include "memory_reader/battle/targeting.h"
#include "memory_reader/interface/tracked_control.h"

namespace kestrom::ears {
namespace {

// Zero means "none" in the pid, hash and address fields; rebuilds only counts up.
struct CacheState {
  std::atomic<std::uint32_t> active_pid{0};
  std::atomic<std::uint64_t> roster_hash{0};
  std::atomic<std::uint64_t> last_panel{0};
  std::atomic<std::uint64_t> team_rect[2]{0, 0};
  std::atomic<std::uint64_t> rebuilds{0};
};
CacheState& state() {
  static CacheState s;
  return s;
}

using PlayerIdMap = std::optional<std::unordered_map<std::uint32_t, PlayerIdEntry>>;
Locked<PlayerIdMap>& player_ids() {
  static Locked<PlayerIdMap> m;
  return m;
}

// Folds the whole 64-bit value in one multiply instead of byte by byte, so results differ from a
// bytewise FNV-1a over the same data.
inline void step(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * fnv1a64_prime; }

// Lowest row with a rectangle per team (first on equal rows).
std::uint64_t rect_address_for(const std::vector<RosterPlayerRecord>& records, std::uint32_t team) {
  const RosterPlayerRecord* best = nullptr;
  for (const auto& r : records)
    if (r.team == team && r.panel_rect_address != 0 && (!best || r.row_index < best->row_index)) best = &r;
  return best ? best->panel_rect_address : 0;
}

}  // namespace

Locked<std::optional<GameSession>>& game_session() {
  static Locked<std::optional<GameSession>> s;
  return s;
}

// Depends on record order, so two swapped records count as a change. Names, the destroyed flag and
// the battle list are left out, and a change in those alone triggers no rebuild.
std::uint64_t roster_hash(std::uint32_t pid, const std::vector<RosterPlayerRecord>& records) {
  std::uint64_t h = fnv1a64_offset ^ static_cast<std::uint64_t>(pid);
  for (const auto& r : records) {
    step(h, r.panel_address);
    step(h, r.panel_rect_address);
    step(h, r.vehicle_id);
    step(h, r.account_id);
    step(h, r.team);
    step(h, r.row_index);
    step(h, r.gun_status);
  }
  // Zero is the stored value for "no roster", so a real roster must not hash to it.
  if (!records.empty() && h == 0) h = 1;
  return h;
}

void update_roster_cache(std::uint32_t pid, const Handle& /*handle*/, const std::vector<RosterPlayerRecord>& records,
                         TargetBitness /*b*/) {
  CacheState& s = state();
  const std::uint64_t hash = roster_hash(pid, records);
  const std::uint32_t previous = s.active_pid.exchange(pid);
  // Must follow the exchange above, because it reads the active pid back and drops targeting data
  // of the previous game.
  targeting::follow_active_pid();
  bool changed;
  if (previous == pid) {
    changed = s.roster_hash.load() != hash;
  } else {
    // Everything read for the old game is stale.
    s.roster_hash.store(0);
    changed = true;
  }
  // The layout is current when it was found for this pid; otherwise it is discovered again
  // (by the pass, after this update) and the map rebuilt.
  if (!changed && tracked_layout_found_for(pid)) return;

  s.team_rect[0].store(rect_address_for(records, 0));
  s.team_rect[1].store(rect_address_for(records, 1));

  player_ids().with([&](PlayerIdMap& map) {
    if (!map) map.emplace();
    map->clear();
    // On a repeated vehicle id the last record wins, whereas the account pass below keeps the
    // first. If one record has account 500 and another vehicle 500, key 500 ends up with the
    // vehicle's entry.
    for (const auto& r : records)
      if (r.vehicle_id != 0) (*map)[r.vehicle_id] = PlayerIdEntry{r.nickname, r.vehicle_name, 1, r.gun_status};
    for (const auto& r : records) {
      // A vehicle id (primary) keeps its key whichever record came first.
      if (r.account_id != 0 && !map->contains(r.account_id))
        map->emplace(r.account_id, PlayerIdEntry{r.nickname, r.vehicle_name, 0, r.gun_status});
    }
  });
  // Stored after the rectangles and the map, since a matching hash lets the next update skip
  // building them.
  s.roster_hash.store(hash);
  s.rebuilds.fetch_add(1);
}

void store_session(std::uint32_t pid, const Handle& handle, const std::vector<RosterPlayerRecord>& records,
                   TargetBitness b) {
  // An empty read leaves the previous session and caches as they were.
  if (records.empty()) return;
  state().last_panel.store(records.front().panel_address);
  const std::uint64_t battle_list = records.front().battle_list;
  update_roster_cache(pid, handle, records, b);
  game_session().set(GameSession{pid, battle_list, records});
}

// Leaves the game session and the last panel address in place; clear_session removes those too.
void clear_active_pid() {
  CacheState& s = state();
  s.active_pid.store(0, std::memory_order_release);
  s.roster_hash.store(0);
  s.team_rect[0].store(0);
  s.team_rect[1].store(0);
  forget_tracked_layout();
  player_ids().with([](PlayerIdMap& map) {
    if (map) map->clear();
  });
  forget_gun_status_location();
  // Needs the pid already zeroed above, or targeting would see no change and keep its layout.
  targeting::follow_active_pid();
}

void clear_session() {
  clear_active_pid();
  state().last_panel.store(0);
  game_session().set(std::nullopt);
}

// Rows are lower-cased and sorted by team, nickname and vehicle before hashing, so input order
// does not matter. A missing vehicle name hashes like an empty one.
std::uint64_t join_roster_rows(const std::vector<RosterPlayer>& allies, const std::vector<RosterPlayer>& enemies) {
  struct Row {
    std::string nickname;
    std::uint8_t team;
    std::string vehicle;
  };
  std::vector<Row> rows;
  rows.reserve(allies.size() + enemies.size());
  for (const auto& p : allies) rows.push_back({text::to_lower(p.nickname), 0, text::to_lower(p.vehicle_name.value_or(""))});
  for (const auto& p : enemies) rows.push_back({text::to_lower(p.nickname), 1, text::to_lower(p.vehicle_name.value_or(""))});
  // std::string compares bytes as unsigned char: a shorter text first on a common prefix.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.team != b.team) return a.team < b.team;
    if (a.nickname != b.nickname) return a.nickname < b.nickname;
    return a.vehicle < b.vehicle;
  });
  std::uint64_t h = fnv1a64_offset;
  for (const auto& r : rows) {
    step(h, r.team);
    for (unsigned char c : r.nickname) step(h, c);
    // Separates the two texts: without it "ab" with "c" would hash the same as "a" with "bc".
    step(h, 0xFF);
    for (unsigned char c : r.vehicle) step(h, c);
  }
  return h;
}

std::uint32_t active_game_pid() { return state().active_pid.load(std::memory_order_acquire); }
std::uint64_t stored_roster_hash() { return state().roster_hash.load(); }
std::uint64_t last_panel_address() { return state().last_panel.load(); }
void set_last_panel_address(std::uint64_t address) { state().last_panel.store(address); }
// Any team above 1 gives 0 and never indexes past the two-element array.
std::uint64_t team_rect_address(std::uint32_t team) { return team < 2 ? state().team_rect[team].load() : 0; }
std::optional<GameSession> game_session_copy() { return game_session().copy(); }
std::uint64_t roster_rebuilds() { return state().rebuilds.load(); }

// Returns a copy, so the caller keeps nothing that a later rebuild could invalidate.
std::optional<PlayerIdEntry> lookup_player_id(std::uint32_t id) {
  return player_ids().with([&](PlayerIdMap& map) -> std::optional<PlayerIdEntry> {
    if (!map) return std::nullopt;
    auto it = map->find(id);
    if (it == map->end()) return std::nullopt;
    return it->second;
  });
}

std::size_t player_id_count() {
  return player_ids().with([](PlayerIdMap& map) -> std::size_t { return map ? map->size() : 0; });
}

}  // namespace kestrom::ears

namespace kestrom::memreader {
void reset_battle_caches() {
  // The roster keeps nothing per battle beyond the game session; the interface, markers and
  // targeting readers keep their own caches.
  quests_hud::reset_hud_tree_cache();
  markers::clear_location_caches();
  targeting::reset_cache();
}
}  // namespace kestrom::memreader
