/*
 * Emulates a process's address space with a map of zero-filled regions, so reader code can run
 * without a real process. Regions are added first and then filled through write or put; reads and
 * queries look up the same map. Reads are also logged, including those that fail, which lets
 * was_read answer which ranges were asked for.
 */
#pragma once
// An in-memory stand-in for an opened game process: regions with their query records
// and bytes, filled by the same layout builder as the stand-in game process. Every read
// is logged so tests can tell which regions a scan touched.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "fixtures/fake_game/layout.h"
#include "platform/process/process_memory.h"

namespace kestrom::test {

class MemoryImage final : public platform::ProcessMemory, public fake_game::Sink {
 public:
  // An empty wow64 makes is_wow64 give no answer, which lets a test cover an unknown bitness.
  explicit MemoryImage(std::uint32_t pid = 4242, std::optional<bool> wow64 = false) : pid_(pid), wow64_(wow64) {}

  void add_region(std::uint64_t base, std::uint64_t size, std::uint32_t protect = platform::kPageReadWrite,
                  std::uint32_t type = platform::kMemPrivate, std::uint64_t allocation_base = 0,
                  std::uint32_t state = platform::kMemCommit) {
    Region r;
    // An allocation base of 0 means the region is its own allocation. Regions must not overlap,
    // because find checks only the nearest base at or below an address; adding the same base again
    // replaces the region and its bytes.
    r.info = {base, allocation_base ? allocation_base : base, size, state, protect, type};
    r.bytes.assign(static_cast<std::size_t>(size), 0);
    regions_[base] = std::move(r);
  }

  // The fake game's regions: the module as a read-only image, the heap as private memory.
  static MemoryImage from_layout(const fake_game::Layout& l, std::uint32_t pid = 4242) {
    MemoryImage img(pid, l.width == 4);
    for (const auto& r : l.regions())
      img.add_region(r.base, r.size, r.image ? platform::kPageReadOnly : platform::kPageReadWrite,
                     r.image ? platform::kMemImage : platform::kMemPrivate);
    // The regions must exist before this call, since write silently drops bytes that fall outside
    // them.
    fake_game::build(l, img);
    return img;
  }

  void write(std::uint64_t address, const void* bytes, std::size_t length) override {
    Region* r = find(address);
    // A write that does not fit in one region is dropped whole, never cut short.
    if (!r || address + length > r->info.base + r->info.size) return;
    std::memcpy(r->bytes.data() + (address - r->info.base), bytes, length);
  }
  template <class T>
  void put(std::uint64_t address, T value) {
    write(address, &value, sizeof value);
  }

  std::uint32_t pid() const override { return pid_; }

  std::size_t read(std::uint64_t address, void* out, std::size_t length) const override {
    // Logged before any check and with the requested length, so failed and short reads count as
    // touched too.
    reads.emplace_back(address, length);
    const Region* r = find(address);
    if (!r || r->info.state != platform::kMemCommit) return 0;
    // A read stops at its region's end even if another region follows: 64 bytes asked 10 before
    // the end return 10.
    std::uint64_t avail = r->info.base + r->info.size - address;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(avail, length));
    std::memcpy(out, r->bytes.data() + (address - r->info.base), n);
    return n;
  }

  std::optional<platform::MemoryRegion> query(std::uint64_t address) const override {
    // Having no answer from this address up lets a walk over the regions end.
    if (address >= 0x7FFFFFFFF000ULL) return std::nullopt;
    if (const Region* r = find(address)) return r->info;
    auto next = regions_.upper_bound(address);
    platform::MemoryRegion free;
    // The free block starts at the queried page, not at the start of the gap. With the next region
    // at 0x10000, a query of 0x5123 gives base 0x5000 and size 0xB000.
    free.base = address & ~0xFFFULL;
    free.size = (next == regions_.end() ? 0x7FFFFFFFF000ULL : next->first) - free.base;
    free.state = platform::kMemFree;
    free.protect = platform::kPageNoAccess;
    return free;
  }

  std::optional<bool> is_wow64() const override { return wow64_; }

  bool was_read(std::uint64_t base, std::uint64_t size) const {
    // Both ranges exclude their end, so a read that stops exactly at base does not count.
    return std::any_of(reads.begin(), reads.end(),
                       [&](const auto& rd) { return rd.first < base + size && rd.first + rd.second > base; });
  }

  // Mutable because read is const. Entries pile up until a test clears them.
  mutable std::vector<std::pair<std::uint64_t, std::size_t>> reads;

 private:
  struct Region {
    platform::MemoryRegion info;
    std::vector<std::uint8_t> bytes;
  };
  Region* find(std::uint64_t a) {
    // upper_bound finds the first region that starts after the address, so the one before it is
    // the only candidate.
    auto it = regions_.upper_bound(a);
    if (it == regions_.begin()) return nullptr;
    --it;
    return a < it->first + it->second.info.size ? &it->second : nullptr;
  }
  const Region* find(std::uint64_t a) const { return const_cast<MemoryImage*>(this)->find(a); }

  std::uint32_t pid_;
  std::optional<bool> wow64_;
  std::map<std::uint64_t, Region> regions_;
};

}  // namespace kestrom::test
