// What the full scans remember of the game's heap: new and changed regions are read whole,
// quiet ones a slice per pass in turn, and regions that held a panel on every pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "memory_reader/region_memory.h"

namespace kestrom::memreader {
namespace {

constexpr std::uint64_t kMiB = 1ULL << 20;

platform::MemoryRegion region(std::uint64_t base, std::uint64_t size, std::uint32_t protect = platform::kPageReadWrite) {
  return {base, base, size, platform::kMemCommit, protect, platform::kMemPrivate};
}

struct Walk {
  std::uint64_t bytes = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
};

// One pass over `regions`, each planned part read whole; `held` names the bases holding a panel.
Walk walk(RegionMemory& m, const std::vector<platform::MemoryRegion>& regions, std::vector<std::uint64_t> held = {}) {
  Walk w;
  m.begin_pass();
  for (const auto& r : regions) {
    auto part = m.plan(r, r.base, r.base + r.size);
    if (!part) continue;
    w.bytes += part->second - part->first;
    w.parts.push_back(*part);
    m.note_read(r, part->first, part->second, std::find(held.begin(), held.end(), r.base) != held.end());
  }
  m.end_pass(true);
  return w;
}

TEST(RegionMemory, QuietHeapIsReadASliceAPassAndEveryByteInTurn) {
  RegionMemory m;
  std::vector<platform::MemoryRegion> heap;
  for (std::uint64_t k = 0; k < 8; ++k) heap.push_back(region(0x10000000 + k * 64 * kMiB, 40 * kMiB));
  EXPECT_EQ(walk(m, heap).bytes, 8 * 40 * kMiB) << "the first pass reads everything";
  // Afterwards each pass reads one slice; in as many passes as slices every byte was read again.
  std::uint64_t total = 0;
  std::vector<std::uint64_t> covered(heap.size(), 0);
  const std::uint64_t passes = 8 * 40 * kMiB / RegionMemory::kSliceBytes;
  for (std::uint64_t pass = 0; pass < passes; ++pass) {
    const Walk w = walk(m, heap);
    EXPECT_LE(w.bytes, RegionMemory::kSliceBytes);
    total += w.bytes;
    for (auto [from, to] : w.parts)
      for (std::size_t k = 0; k < heap.size(); ++k)
        if (from >= heap[k].base && to <= heap[k].base + heap[k].size) covered[k] += to - from;
  }
  EXPECT_GE(total, 8 * 40 * kMiB);
  for (std::size_t k = 0; k < heap.size(); ++k) EXPECT_GE(covered[k], 40 * kMiB) << k;
}

TEST(RegionMemory, NewChangedAndPanelRegionsAreReadEveryPass) {
  RegionMemory m;
  const auto quiet = region(0x10000000, 64 * kMiB), panels = region(0x20000000, 2 * kMiB);
  walk(m, {quiet, panels}, {panels.base});
  // The region that held a panel is read whole each time; a new one at once.
  const auto fresh = region(0x30000000, 8 * kMiB);
  Walk w = walk(m, {quiet, panels, fresh});
  EXPECT_EQ(w.bytes, RegionMemory::kSliceBytes + 2 * kMiB + 8 * kMiB);
  w = walk(m, {quiet, panels, fresh});
  EXPECT_EQ(w.bytes, RegionMemory::kSliceBytes + 2 * kMiB);
  // A region that grew or changed its protection is new again.
  const auto grown = region(0x30000000, 12 * kMiB);
  w = walk(m, {quiet, panels, grown});
  EXPECT_EQ(w.bytes, RegionMemory::kSliceBytes + 2 * kMiB + 12 * kMiB);
  const auto reprotected = region(0x30000000, 12 * kMiB, platform::kPageExecuteReadWrite);
  w = walk(m, {quiet, panels, reprotected});
  EXPECT_EQ(w.bytes, RegionMemory::kSliceBytes + 2 * kMiB + 12 * kMiB);
  // Forgotten (a new game): everything is read again.
  m.forget();
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(walk(m, {quiet, panels}).bytes, 66 * kMiB);
}

TEST(RegionMemory, ARegionReadOnlyInPartIsStillNew) {
  RegionMemory m;
  const auto r = region(0x10000000, 32 * kMiB);
  m.begin_pass();
  m.note_read(r, r.base, r.base + 8 * kMiB, false);  // a pass that stopped inside it
  m.end_pass(false);
  EXPECT_EQ(walk(m, {r}).bytes, 32 * kMiB);
}

}  // namespace
}  // namespace kestrom::memreader
