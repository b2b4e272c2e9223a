#pragma once
// The vehicles that have just fired. The game keeps one gun-recoil system object with a
// vector of the battle's tank-visual objects and a list of recoil entries; a one-shot
// search thread finds it and works out its layout, and every snapshot afterwards reads
// the list through a kept handle and reports the entries whose recoil has just started.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/roster_cache.h"

namespace kestrom::targeting {

using memreader::Handle;
using memreader::TargetBitness;

struct TargetingRow {
  std::string player_name;
  std::optional<std::string> vehicle_name;
  std::uint8_t gun_status = 0;
  friend bool operator==(const TargetingRow&, const TargetingRow&) = default;
};

// In the order in which the ids were reported.
struct TargetingSnapshot {
  std::vector<TargetingRow> rows;
  bool empty() const { return rows.empty(); }
};

using PlayerIdMap = std::unordered_map<std::uint32_t, ears::PlayerIdEntry>;

// ---- the reader ----
TargetingSnapshot snapshot();
// A new battle: bumps the generation, empties the cache and lets a search start at once.
void reset_cache();
// Thread body of one search for `pid`, stored only while `generation` is still current.
void run_reader_pass(std::uint32_t pid, std::uint64_t generation);

std::uint64_t generation();
void bump_generation();
std::uint64_t search_anchor();
void clear_search_anchor();
bool search_running();
// Whether the layout of a gun-recoil system is known for the current pid and generation.
bool has_cached_layout();

// ---- the steps, for the tests ----
struct SearchContext {
  TargetBitness bitness = TargetBitness::Bits64;
  std::uint64_t recoil_vtable = 0;
  std::uint64_t visual_vtable = 0;
  std::unordered_set<std::uint32_t> primary_ids;  // keys of the player id map with primary flag 1
};

struct DecodedRecoilSystem {
  std::uint64_t object = 0;
  std::uint32_t vector_offset = 0;
  std::uint32_t list_offset = 0;
  std::uint32_t id_offset = 0;
  TargetBitness bitness = TargetBitness::Bits64;
  std::unordered_map<std::uint64_t, std::uint32_t> ids;  // tank-visual object -> vehicle id
};

inline constexpr std::size_t kSearchBuffer = 0x400000;  // 4 MiB

// Scans committed private read-write memory in [start, end) for the gun-recoil system.
std::optional<DecodedRecoilSystem> scan_and_decode(const Handle& handle, const SearchContext& context,
                                                   std::uint64_t start, std::uint64_t end,
                                                   std::vector<std::uint8_t>& buffer);
// The layout of one candidate object whose first pointer was found at `object`.
std::optional<DecodedRecoilSystem> decode_candidate(const Handle& handle, const SearchContext& context,
                                                    std::uint64_t object);

struct RecoilState {
  std::uint8_t active = 0;
  float time = 0;
};

struct TargetingLayout {
  std::uint64_t generation = 0;
  std::uint32_t pid = 0;
  TargetBitness bitness = TargetBitness::Bits64;
  std::uint64_t object = 0;
  std::uint64_t vtable = 0;
  std::uint32_t vector_offset = 0, list_offset = 0, id_offset = 0;
  std::unordered_map<std::uint64_t, std::uint32_t> ids;
  std::unordered_map<std::uint32_t, RecoilState> recoil;
};

struct TickResult {
  bool invalid = false;                       // the object is gone: empty the cache
  std::optional<std::vector<std::uint32_t>> ids;  // reported vehicle ids, in list order
};
TickResult read_snapshot_with_handle(memreader::GameHandleCache& handles, std::uint32_t pid, TargetingLayout& layout);

std::vector<TargetingRow> collect_rows(const std::vector<std::uint32_t>& ids, const PlayerIdMap& map);

// Decides under the throttle whether a search may start now for (pid, generation), at
// most 12 per pair and 1.5 s apart. Only a start that is allowed is recorded: a refused
// call leaves the time alone, so calls in quick succession do not push the next search
// away for ever.
struct SearchThrottle {
  bool has_time = false;
  std::uint64_t generation = 0;
  std::uint32_t pid = 0;
  std::uint32_t starts = 0;
  Clock::steady_time last_start{};
};
bool throttle_allows(const SearchThrottle& t, std::uint32_t pid, std::uint64_t generation, Clock::steady_time now);
void throttle_record(SearchThrottle& t, std::uint32_t pid, std::uint64_t generation, Clock::steady_time now);

// ---- keeping in step with the roster cache ----
// Compares the roster cache's active pid with the one seen last; a new or cleared pid
// resets everything kept for the old game (targeting and quick-commands state).
void follow_active_pid();
// After each roster update: follows the pid, then lets the quick-commands search start.
void after_roster_update();
// Closes the kept handles of the targeting tick and the crosshair-target read.
void close_handles();
// Back to the starting state: caches, throttles, anchors, type caches and handles.
void reset_all();

// ---- seams ----
// Runs `job` on a detached thread; false when none could be started.
using Spawner = std::function<bool(std::function<void()> job)>;
#ifdef KESTROM_TEST_SEAMS
void set_spawner_for_test(Spawner spawner);  // empty: a real thread
void set_clock_for_test(std::shared_ptr<const Clock> clock);  // null: the real clock
void set_opener_for_test(memreader::Opener opener);  // empty: the system's
#endif
std::shared_ptr<const Clock> clock();
bool spawn(std::function<void()> job);
// True once the process is exiting: searches stop at their next chunk.
bool stopping();
std::unique_ptr<Handle> open_for_search(std::uint32_t pid);
memreader::Opener opener();

// The primary keys of the player id map (empty when there is no battle).
std::unordered_set<std::uint32_t> primary_player_ids();

}  // namespace kestrom::targeting
