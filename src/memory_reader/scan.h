#pragma once
// Region scans of the game's memory and the lookup of a class's virtual-function table
// from its MSVC decorated type name (type descriptor -> complete-object locator -> table).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_reader/process.h"

namespace kestrom::memreader {

inline constexpr std::uint64_t kScanLimit64 = 0x7FFFFFFEFFFFULL;
inline constexpr std::uint64_t kScanLimit32 = 0x7FFE0000ULL;
constexpr std::uint64_t scan_limit(TargetBitness b) { return b == TargetBitness::Bits64 ? kScanLimit64 : kScanLimit32; }

inline constexpr std::size_t kSpaceChunk = 0x200000;       // 2 MiB
inline constexpr std::size_t kAllocationChunk = 0x400000;  // 4 MiB
inline constexpr std::uint64_t kAllocationSpan = 0xC000000;  // 192 MiB
// Helper threads of a ChunkReader that read at once (the benchmarks' baselines read with as
// many).
inline constexpr std::size_t kScanReaders = 3;

// Reads a range of the game's memory in chunks for a scan. With a handle that reads from any
// thread, the scratch is split in six slots and three helper threads read the range into them,
// slot after slot, while the caller scans the chunks in address order, so that reading and
// scanning overlap and the memory stays the scratch alone; otherwise the chunks are as large
// as the scratch.
class ChunkReader {
 public:
  ChunkReader(const Handle& handle, std::span<std::uint8_t> scratch);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Chunks of [from, to), each starting `overlap` bytes before
  // the end of the previous one; `scan` gets each chunk that read whole, with its address,
  // in address order. True when `scan` ended the walk by returning true.
  bool for_each_chunk(std::uint64_t from, std::uint64_t to, std::size_t overlap,
                      const std::function<bool(std::span<const std::uint8_t>, std::uint64_t)>& scan);

  // What a digest keeps of one chunk: places found, one list per thing looked for, and bytes
  // the caller wants from around them.
  struct Digest {
    std::vector<std::vector<std::uint64_t>> hits;
    std::vector<std::uint8_t> kept;
  };
  using DigestFn = std::function<void(std::span<const std::uint8_t>, std::uint64_t, Digest&)>;
  // The same chunks, each read and digested on a helper thread (`digest` runs on several
  // threads at once and touches nothing but its arguments), the helpers each on chunks of
  // their own so that none waits for another; `take` gets the digests on the caller's thread
  // in address order. True when `take` ended the walk.
  bool for_each_digest(std::uint64_t from, std::uint64_t to, std::size_t overlap, const DigestFn& digest,
                       const std::function<bool(Digest&, std::uint64_t)>& take);

 private:
  struct Worker;
  bool start_helpers();
  const Handle& handle_;
  std::span<std::uint8_t> scratch_;
  std::unique_ptr<Worker> worker_;
  bool worker_failed_ = false;
};

// Committed, readable (one of 0xEE), not a guard page, large enough for the pattern.
bool region_is_scannable(const platform::MemoryRegion& r, std::size_t pattern_size);

// First occurrence of `pattern` over the whole space from 0x10000 up to `upper_limit`.
std::optional<std::uint64_t> scan_address_space(const Handle& handle, std::span<const std::uint8_t> pattern,
                                                std::uint64_t upper_limit, bool images_only);
// First occurrence inside the allocation starting at `allocation_base` (at most 192 MiB).
std::optional<std::uint64_t> scan_allocation(const Handle& handle, std::uint64_t allocation_base,
                                             std::span<const std::uint8_t> pattern);

// Where the previous lookup of one search found its decorated name.
struct ModuleHint {
  bool valid = false;
  std::uint64_t allocation_base = 0;
};

// `decorated_name` includes its terminating NUL (".?AVName@@\0").
std::optional<std::uint64_t> find_vtable_by_rtti_name(const Handle& handle, std::span<const std::uint8_t> decorated_name,
                                                      TargetBitness b, ModuleHint& hint);
std::optional<std::uint64_t> find_vtable_by_rtti_name(const Handle& handle, std::string_view decorated_name_with_nul,
                                                      TargetBitness b, ModuleHint& hint);

struct TankPanelTypes {
  std::vector<std::uint64_t> vtables;  // Random first, then Tournament
  TargetBitness bitness = TargetBitness::Bits64;
};
// Cached per pid until a reset or until a search for another pid succeeds.
std::optional<TankPanelTypes> find_tank_panel_vtables(const Handle& handle, std::uint32_t pid);
void reset_tank_panel_cache();

// Objects of a class: pointer-aligned places in committed private read-write memory
// that hold `vtable`. Regions larger than `max_region_size` are passed over (and counted
// in the diagnostics when `count_skipped` is set).
struct ObjectScanOptions {
  std::uint64_t lowest = 0x10000;
  std::uint64_t upper_limit = kScanLimit64;
  std::uint64_t max_region_size = 0x20000000;  // 512 MiB
  std::size_t max_results = 4096;
  bool count_skipped = false;
};
std::vector<std::uint64_t> find_objects_with_vtable(const Handle& handle, std::uint64_t vtable, TargetBitness b,
                                                    const ObjectScanOptions& options, std::span<std::uint8_t> scratch);
std::vector<std::uint64_t> find_objects_with_vtable(const Handle& handle, std::uint64_t vtable, TargetBitness b,
                                                    const ObjectScanOptions& options = {});

// Pointer-aligned offsets (relative to `bytes`, whose first byte lies at `base`) that hold
// `value` in the target's width.
void find_pointer_in_buffer(std::span<const std::uint8_t> bytes, std::uint64_t base, std::uint64_t value,
                            TargetBitness b, std::vector<std::uint64_t>& out, std::size_t max_results);

}  // namespace kestrom::memreader
