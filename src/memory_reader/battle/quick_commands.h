#pragma once
// The player under the crosshair. The game's quick-commands layer keeps the game id of the
// aimed-at vehicle in a u32 field of its view and controller objects; a one-shot search
// thread finds those fields once per battle, and the overlay reads them cheaply.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/targeting.h"

namespace kestrom::ears {

using memreader::Handle;
using memreader::TargetBitness;

struct QuickCommandsEntry {
  std::uint64_t pattern = 0;       // a class's table address, or a fixed address
  std::uint32_t field_offset = 0;  // of the target-id field from the object's start
  std::uint8_t tag = 0;            // orders the results: view 0, controller 1, fallbacks 2
};

struct QuickCommandsHit {
  std::uint8_t tag = 0;
  std::uint64_t address = 0;
  friend bool operator==(const QuickCommandsHit&, const QuickCommandsHit&) = default;
};

inline constexpr std::uint32_t kViewFieldOffset64 = 1104, kViewFieldOffset32 = 776;
inline constexpr std::uint32_t kControllerFieldOffset64 = 576, kControllerFieldOffset32 = 348;
inline constexpr std::uint32_t kFallbackFieldOffset32 = 496;
inline constexpr std::uint64_t kFallbackPanelDelta = 0x26BC;
inline constexpr std::uint64_t kFallbackModuleDelta = 0x344B454;
inline constexpr std::uint64_t kFallbackFixedAddress = 0x364B454;

// Thread body: one search for `pid`; kept only while `token` is still the generation.
void run_quick_commands_search(std::uint64_t token, std::uint32_t pid);
// The target-id field addresses of the game's quick-commands layer, view first.
std::vector<std::uint64_t> find_quick_commands_layer(std::uint32_t pid);
// The search entries for an opened game (class lookups and 32-bit fallbacks).
std::vector<QuickCommandsEntry> quick_commands_entries(const Handle& handle, std::uint32_t pid, TargetBitness b);
std::vector<QuickCommandsHit> scan_quick_commands_regions(const Handle& handle,
                                                          const std::vector<QuickCommandsEntry>& entries,
                                                          TargetBitness b, std::uint64_t smallest,
                                                          std::uint64_t largest);

// Starts the search after a roster update when its conditions hold; true when started.
bool maybe_start_quick_commands_search(std::uint32_t pid);

std::uint64_t quick_commands_generation();
void bump_quick_commands_generation();
std::vector<std::uint64_t> quick_commands_targets();
bool quick_commands_search_running();
// A new or cleared game pid: the generation moves on (a running search's result is
// dropped), the targets and the throttle are emptied and the last searched pid forgotten.
void reset_quick_commands();
void close_quick_commands_handle();

}  // namespace kestrom::ears

namespace kestrom::targeting {

// The name of the player whose vehicle is under the crosshair.
std::optional<std::string> snapshot_fast();
std::optional<std::string> read_fast_with_handle(memreader::GameHandleCache& handles, std::uint32_t pid,
                                                 const std::vector<std::uint64_t>& targets);

}  // namespace kestrom::targeting
