#pragma once
// What the full scans have learnt about the game's heap regions while waiting for a battle:
// each region's shape when it was read, and whether it ever held a panel. A region that never
// did and kept its shape is read again only in turn, a slice per pass, so that waiting in the
// garage does not read the whole heap on every pass; new, changed and panel-holding regions
// are read on every pass.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/process/process_memory.h"

namespace kestrom::memreader {

class RegionMemory {
 public:
  // Bytes of quiet regions read per pass.
  static constexpr std::uint64_t kSliceBytes = 8ULL << 20;

  // Starts a pass: the slice budget is full again.
  void begin_pass();
  // The part of [from, to) of region `r` this pass reads; none: the region waits its turn.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> plan(const platform::MemoryRegion& r, std::uint64_t from,
                                                              std::uint64_t to);
  // After [from, to) of `r` was read whole; `held_panel`: a panel (or what looks like one)
  // lay there.
  void note_read(const platform::MemoryRegion& r, std::uint64_t from, std::uint64_t to, bool held_panel);
  // Ends a pass that reached the top of the space: the turn starts from the bottom again.
  void end_pass(bool reached_top);
  void forget();

  bool empty() const { return regions_.empty(); }
  std::size_t known_regions() const { return regions_.size(); }

 private:
  struct Known {
    std::uint64_t size = 0;
    std::uint32_t protect = 0, type = 0;
    bool whole = false;  // read whole since it got this shape
    bool hot = false;    // held a panel
  };
  std::map<std::uint64_t, Known> regions_;
  std::uint64_t cursor_ = 0;  // where the turn over quiet regions stands
  std::uint64_t budget_ = 0;
  bool moved_ = false;  // the cursor went on during this pass
};

}  // namespace kestrom::memreader
