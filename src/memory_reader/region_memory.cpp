#include "memory_reader/region_memory.h"

#include <algorithm>

namespace kestrom::memreader {

void RegionMemory::begin_pass() {
  budget_ = kSliceBytes;
  moved_ = false;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> RegionMemory::plan(const platform::MemoryRegion& r,
                                                                          std::uint64_t from, std::uint64_t to) {
  if (from >= to) return std::nullopt;
  auto it = regions_.find(r.base);
  const bool same_shape = it != regions_.end() && it->second.size == r.size && it->second.protect == r.protect &&
                          it->second.type == r.type;
  if (!same_shape || !it->second.whole || it->second.hot) return std::pair{from, to};
  // A quiet region: its turn, as far as the budget reaches.
  if (budget_ == 0 || to <= cursor_) return std::nullopt;
  const std::uint64_t start = std::max(from, cursor_);
  const std::uint64_t stop = std::min(to, start + budget_);
  budget_ -= stop - start;
  cursor_ = stop;
  moved_ = true;
  return std::pair{start, stop};
}

void RegionMemory::note_read(const platform::MemoryRegion& r, std::uint64_t from, std::uint64_t to,
                             bool held_panel) {
  Known& k = regions_[r.base];
  const bool same_shape = k.size == r.size && k.protect == r.protect && k.type == r.type;
  if (!same_shape) k = Known{r.size, r.protect, r.type, false, false};
  if (from <= r.base && to >= r.base + r.size) k.whole = true;
  k.hot = k.hot || held_panel;
}

void RegionMemory::end_pass(bool reached_top) {
  // A pass whose budget was left over found no quiet bytes above the cursor: start again
  // at the bottom. One that stopped early (a battle found) keeps its place.
  if (reached_top && (budget_ > 0 || !moved_)) cursor_ = 0;
  // Regions that went away are forgotten at the next full walk.
}

void RegionMemory::forget() {
  regions_.clear();
  cursor_ = 0;
  budget_ = 0;
  moved_ = false;
}

}  // namespace kestrom::memreader
