#pragma once
// The reader's door to the game: which process is the game, read handles kept between
// ticks, the game's pointer width, and typed reads of values and of the game's strings.
// Every read is best effort: a failed, short or refused read is no value. Nothing here
// writes to the game.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "platform/process/process_memory.h"

namespace kestrom::memreader {

using Handle = platform::ProcessMemory;

enum class TargetBitness { Bits64, Bits32 };

inline constexpr std::uint64_t kLowestReadable = 0x10000;

constexpr std::size_t pointer_size(TargetBitness b) { return b == TargetBitness::Bits64 ? 8 : 4; }

// A pointer read from the game is followed only inside the range of its width.
constexpr bool is_valid_pointer(std::uint64_t p, TargetBitness b) {
  if (b == TargetBitness::Bits64) return p >= 0x10000 && p < 0x7FFFFFFF0000ULL;
  return p >= 0x10000 && p <= 0x7FFF0000ULL;
}

// 64-bit only when IsWow64Process succeeds and says FALSE.
TargetBitness bitness_of(const Handle& handle);

// ---- typed reads ----
bool read_exact(const Handle& handle, std::uint64_t address, void* out, std::size_t length);
std::optional<std::uint32_t> read_u32(const Handle& handle, std::uint64_t address);
std::optional<std::uint64_t> read_u64(const Handle& handle, std::uint64_t address);
std::optional<std::uint64_t> read_remote_pointer(const Handle& handle, std::uint64_t address, TargetBitness b);

// The game's string object: 32 bytes (64-bit) or 24 bytes (32-bit), inline below
// capacity 16, else behind a pointer; capacity 1..256, size <= capacity, UTF-8.
inline constexpr std::size_t game_string_size(TargetBitness b) { return b == TargetBitness::Bits64 ? 32 : 24; }
std::optional<std::string> decode_game_string(const Handle& handle, std::span<const std::uint8_t> object,
                                              TargetBitness b);
std::optional<std::string> decode_game_string_64(const Handle& handle, std::span<const std::uint8_t> object);
std::optional<std::string> decode_game_string_32(const Handle& handle, std::span<const std::uint8_t> object);
std::optional<std::string> read_game_string(const Handle& handle, std::uint64_t address, TargetBitness b);
std::optional<std::string> read_game_string_64(const Handle& handle, std::uint64_t address);
std::optional<std::string> read_game_string_32(const Handle& handle, std::uint64_t address);

// (object address, pointer at object + offset) for every object whose field reads as a
// valid pointer, in input order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> collect_pointer_fields(const Handle& handle,
                                                                           std::span<const std::uint64_t> objects,
                                                                           std::uint64_t field_offset, TargetBitness b);

struct NumericTextObject {
  std::uint64_t object = 0;
  std::uint32_t text_offset = 0;
};
// The first object of the expected type, inside the vectors of an outer array
// [begin, end), whose text field holds only spaces and digits.
std::optional<NumericTextObject> find_numeric_text_object(const Handle& handle, TargetBitness b,
                                                          std::uint64_t expected_type, std::uint64_t array_begin,
                                                          std::uint64_t array_end);

// ---- opening the game ----
using Opener = std::function<std::expected<std::unique_ptr<Handle>, std::uint32_t>(std::uint32_t pid,
                                                                                   std::uint32_t access)>;

// Opens the game and records the outcome for the diagnostics (last open error and the
// access-denied streak). No opener means the system's.
std::unique_ptr<Handle> open_game_process(std::uint32_t pid, std::uint32_t access, const Opener& opener = {});

// One handle kept open between the ticks of one reader. Not locked itself: each reader
// keeps its cache in a Locked<> and uses the handle only while holding that lock.
class GameHandleCache {
 public:
  explicit GameHandleCache(std::uint32_t access = platform::kProcessVmRead, Opener opener = {});
  // The open handle for `pid` (reused, or opened now), or null when the open failed.
  const Handle* acquire(std::uint32_t pid);
  void reset();
  bool is_open() const { return handle_ != nullptr; }
  std::uint32_t pid() const { return pid_; }

 private:
  std::uint32_t access_;
  Opener opener_;
  std::uint32_t pid_ = 0;
  std::unique_ptr<Handle> handle_;
};

// ---- process discovery ----
// Unit-by-unit match against lower-case ASCII names: every unit below 128, A-Z folded.
bool is_game_executable_name(std::u16string_view exe_name, const std::vector<std::string>& names);

// Where discovery gets its process list, and how it tells the game among them.
struct DiscoveryBackend {
  std::function<std::optional<std::vector<platform::ProcessEntry>>()> snapshot;
  std::function<bool(std::uint32_t pid)> probe;  // opens for query and closes at once
  // The game's executable names; none: every process the snapshot lists is the game.
  std::function<std::vector<std::string>()> names;
  std::shared_ptr<const Clock> clock;
  // Every process of the system, told by the game's names.
  static DiscoveryBackend system();
  // Only the system's processes among `pids`, still told by the game's names: a caller
  // that started its own game processes sees no other.
  static DiscoveryBackend system_among(std::vector<std::uint32_t> pids);
  // The one process `pid` while it runs, whatever its executable is called: a game the
  // user named by its id.
  static DiscoveryBackend only(std::uint32_t pid);
};

// The pid list of the game's processes, reused for 1.2 s while every pid still opens;
// an empty result is kept for 1 s.
class PidDiscovery {
 public:
  explicit PidDiscovery(DiscoveryBackend backend);
  std::vector<std::uint32_t> find();
  void reset();

 private:
  struct State;
  DiscoveryBackend backend_;
  std::shared_ptr<State> state_;
};

// The program's own discovery over every process of the system.
PidDiscovery& system_game_processes();

std::vector<std::uint32_t> find_game_process_ids();
std::optional<std::uint32_t> pick_game_pid();
// The pid choice among the processes `games` lists.
std::optional<std::uint32_t> pick_game_pid(PidDiscovery& games);
// Several games: the one owning the game window when it is listed, else the first.
std::optional<std::uint32_t> choose_game_pid(const std::vector<std::uint32_t>& pids, std::uint32_t window_pid);
// Told by the game-window finder whenever it finds the game's window (0: none).
void set_game_window_pid(std::uint32_t pid);

// Returns the reader's process-wide caches (pid list, tank-panel classes) to their
// starting state.
void reset_all_caches();

}  // namespace kestrom::memreader
