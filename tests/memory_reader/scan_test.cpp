/*
 * Plants known bytes in in-memory process images, runs the scanner over them and compares the
 * addresses it returns with the planted ones. Region tests check the choice by protection, type
 * and limit; lookup tests go from a decorated type name to a table address; chunk tests drive the
 * walker with and without helper threads. An image logs its reads, so several tests also prove
 * that some memory was left untouched. The tank-panel cache and the diagnostics counters are
 * shared by the whole process, so the tests reset the cache or compare counters with an earlier
 * value.
 */
#include "memory_reader/scan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "memory_image.h"
#include "memory_reader/diagnostics.h"

namespace kestrom::memreader {
namespace {

using fake_game::Cls;
using test::MemoryImage;
namespace p = platform;

// The span borrows the view's bytes, so the text must outlive it. The size travels along, which
// keeps embedded zero bytes in the needle.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
// The explicit length of 7 makes the terminating zero part of the needle. Built from the pointer
// alone, the view would end after six characters.
const std::string_view kNeedle{"needle\0", 7};

// Each row builds one 64 KiB region with the needle 0x1234 bytes in and puts it to both scans,
// which have to agree. The type varies between rows but doesn't decide the result here, because
// the image filter is off.
TEST(RegionScan, OnlyCommittedReadableRegionsAreRead) {
  struct Case {
    const char* what;
    std::uint32_t protect, type, state;
    bool found;
  };
  // The guard row has a readable base protection with the guard bit on top, so a check that looked
  // at the readable bits alone would accept it.
  const std::vector<Case> cases = {
      {"read-write", p::kPageReadWrite, p::kMemPrivate, p::kMemCommit, true},
      {"read-only", p::kPageReadOnly, p::kMemPrivate, p::kMemCommit, true},
      {"write-copy", p::kPageWriteCopy, p::kMemMapped, p::kMemCommit, true},
      {"execute-read", p::kPageExecuteRead, p::kMemImage, p::kMemCommit, true},
      {"execute-read-write", p::kPageExecuteReadWrite, p::kMemPrivate, p::kMemCommit, true},
      {"execute-write-copy", p::kPageExecuteWriteCopy, p::kMemImage, p::kMemCommit, true},
      {"guard", p::kPageReadWrite | p::kPageGuard, p::kMemPrivate, p::kMemCommit, false},
      {"no access", p::kPageNoAccess, p::kMemPrivate, p::kMemCommit, false},
      {"execute only", p::kPageExecute, p::kMemImage, p::kMemCommit, false},
      {"reserved", p::kPageReadWrite, p::kMemPrivate, p::kMemReserve, false},
  };
  for (const auto& c : cases) {
    MemoryImage img;
    img.add_region(0x100000, 0x10000, c.protect, c.type, 0, c.state);
    img.write(0x100000 + 0x1234, kNeedle.data(), kNeedle.size());
    EXPECT_EQ(scan_address_space(img, bytes_of(kNeedle), kScanLimit64, false).has_value(), c.found) << c.what;
    EXPECT_EQ(scan_allocation(img, 0x100000, bytes_of(kNeedle)).has_value(), c.found) << c.what;
    // A scan that read the region and then reported nothing would pass the two checks above. The
    // read log shows that a refused region was turned down from its description, before its bytes
    // were touched.
    if (!c.found) {
      EXPECT_FALSE(img.was_read(0x100000, 0x10000)) << c.what;
    }
  }
}

// The needle is seven bytes long. At 0x200000 - 3, three bytes lie before the chunk end and four
// after it, so chunks that didn't overlap would miss it. At 0xA00000 - 7 it ends on the region's
// last byte, which catches an end check that is off by one.
TEST(RegionScan, OccurrencesAcrossChunkBoundariesAndFirstWins) {
  // Offsets of the needle inside a 10 MiB region: across the 2 MiB and 4 MiB chunk ends.
  for (std::uint64_t off : {std::uint64_t{0x200000 - 3}, std::uint64_t{0x400000 - 3}, std::uint64_t{0x200000},
                            std::uint64_t{0xA00000 - 7}}) {
    // A new image for each offset, because a copy left from an earlier round would lie at a lower
    // address and be found first.
    MemoryImage img;
    img.add_region(0x1000000, 0xA00000);
    img.write(0x1000000 + off, kNeedle.data(), kNeedle.size());
    EXPECT_EQ(scan_address_space(img, bytes_of(kNeedle), kScanLimit64, false), 0x1000000 + off) << std::hex << off;
    EXPECT_EQ(scan_allocation(img, 0x1000000, bytes_of(kNeedle)), 0x1000000 + off) << std::hex << off;
  }
  MemoryImage img;
  img.add_region(0x100000, 0x10000);
  img.add_region(0x200000, 0x10000);
  // The higher copy is written first, so the expected 0x100800 shows that address order decides
  // and not the order of writing. 0x100900 adds a later copy within the same region.
  img.write(0x200010, kNeedle.data(), kNeedle.size());
  img.write(0x100800, kNeedle.data(), kNeedle.size());
  img.write(0x100900, kNeedle.data(), kNeedle.size());
  EXPECT_EQ(scan_address_space(img, bytes_of(kNeedle), kScanLimit64, false), 0x100800u);
}

TEST(RegionScan, ImageFilterUpperLimitAndAllocationBounds) {
  MemoryImage img;
  img.add_region(0x100000, 0x10000, p::kPageReadWrite, p::kMemPrivate);
  img.write(0x100100, kNeedle.data(), kNeedle.size());
  // The last argument limits the scan to image regions. The region and the needle are the same in
  // both calls, so the flag alone makes the difference.
  EXPECT_FALSE(scan_address_space(img, bytes_of(kNeedle), kScanLimit64, true)) << "not an image";
  EXPECT_TRUE(scan_address_space(img, bytes_of(kNeedle), kScanLimit64, false));

  // A region that starts at the upper limit is past it.
  MemoryImage high;
  high.add_region(0x7FFE0000, 0x10000);
  high.write(0x7FFE0100, kNeedle.data(), kNeedle.size());
  EXPECT_FALSE(scan_address_space(high, bytes_of(kNeedle), kScanLimit32, false));
  // With the 64-bit limit the same image gives a hit, so the miss before it came from the limit
  // and not from the region.
  EXPECT_TRUE(scan_address_space(high, bytes_of(kNeedle), kScanLimit64, false));

  // One allocation: stops at a region of another allocation and at 192 MiB.
  MemoryImage alloc;
  const std::uint64_t base = 0x10000000;
  alloc.add_region(base, 0x10000, p::kPageReadOnly, p::kMemImage, base);
  // The two regions touch and differ in their allocation base. The scan has to compare that base,
  // because the addresses run on from 0x1000FFFF to 0x10010000 without a gap.
  alloc.add_region(base + 0x10000, 0x10000, p::kPageReadOnly, p::kMemImage, base + 0x10000);
  alloc.write(base + 0x10100, kNeedle.data(), kNeedle.size());
  EXPECT_FALSE(scan_allocation(alloc, base, bytes_of(kNeedle)));
  MemoryImage far;
  far.add_region(base, 0x10000, p::kPageReadOnly, p::kMemImage, base);
  // This unreadable filler belongs to the same allocation and closes the gap up to the span, so
  // neither a hole nor a foreign base can end the scan. The needle's region starts at 0x10000000 +
  // 0xC000000 = 0x1C000000, which leaves the distance as the one reason to miss it.
  far.add_region(base + 0x10000, kAllocationSpan - 0x10000, p::kPageNoAccess, p::kMemImage, base);
  far.add_region(base + kAllocationSpan, 0x10000, p::kPageReadOnly, p::kMemImage, base);
  far.write(base + kAllocationSpan + 0x10, kNeedle.data(), kNeedle.size());
  EXPECT_FALSE(scan_allocation(far, base, bytes_of(kNeedle)));
  // A second needle inside the span shows that this allocation can be scanned, so the miss above
  // was due to the distance.
  far.write(base + 0x10, kNeedle.data(), kNeedle.size());
  EXPECT_EQ(scan_allocation(far, base, bytes_of(kNeedle)), base + 0x10);
}

std::string decorated(Cls c) { return fake_game::decorated_name(c); }

TEST(VtableLookup, ResolvesEveryClassOfBothWidths) {
  // One hint is passed through the whole class list, so each lookup starts from what the one
  // before it left. The heap class has to stay last, because the check after the loop expects the
  // hint to name the heap.
  for (int width : {8, 4}) {
    auto l = fake_game::layout_for(width);
    auto img = MemoryImage::from_layout(l);
    TargetBitness b = width == 8 ? TargetBitness::Bits64 : TargetBitness::Bits32;
    ModuleHint hint;
    for (Cls c : {Cls::TankPanelRandom, Cls::TankPanelTournament, Cls::Control, Cls::HeapOnly}) {
      EXPECT_EQ(find_vtable_by_rtti_name(img, decorated(c), b, hint), l.vtable(c)) << width << decorated(c);
    }
    EXPECT_TRUE(hint.valid);
    EXPECT_EQ(hint.allocation_base, l.heap_base) << "the last name was found in the heap";
    EXPECT_FALSE(find_vtable_by_rtti_name(img, decorated(Cls::SecondaryOnly), b, hint));
    // Seventeen characters plus the terminator make 18 bytes. The length is spelled out so that
    // the zero stays in the string.
    std::string missing(".?AVNoSuchClass@@\0", 18);
    EXPECT_FALSE(find_vtable_by_rtti_name(img, missing, b, hint));
  }
}

TEST(VtableLookup, HintConfinesTheNameSearchToItsAllocation) {
  auto l = fake_game::layout_for(8);
  auto img = MemoryImage::from_layout(l);
  // The hint is filled in by hand as valid, so this first lookup already starts confined to the
  // module.
  ModuleHint hint{true, l.image_base};
  // Empties the log so that the check below judges the reads of this lookup alone.
  img.reads.clear();
  EXPECT_EQ(find_vtable_by_rtti_name(img, decorated(Cls::Control), TargetBitness::Bits64, hint), l.vtable(Cls::Control));
  EXPECT_FALSE(img.was_read(l.heap_base, l.heap_size)) << "name, locator and table all lie in the module";
}

TEST(TankPanels, ListOrderCacheAndFailureCount) {
  // The cache is keyed by pid and outlives a test. Each image below also has its own pid (501,
  // 502, 503), so no search is answered from another image's result.
  reset_tank_panel_cache();
  auto l = fake_game::layout_for(8);
  // Only the Tournament class present.
  auto img = MemoryImage::from_layout(l, 501);
  // Changes the fifth character of the stored name, the first one after the ".?AV" prefix. The
  // name stops matching while the rest of the class data stays as it was.
  img.put<std::uint8_t>(l.name_address(Cls::TankPanelRandom) + 4, 'X');
  auto only = find_tank_panel_vtables(img, 501);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->vtables, std::vector<std::uint64_t>{l.vtable(Cls::TankPanelTournament)});

  // Two failed searches, then one that finds both (Random first).
  auto none = MemoryImage::from_layout(l, 502);
  none.put<std::uint8_t>(l.name_address(Cls::TankPanelRandom) + 4, 'X');
  none.put<std::uint8_t>(l.name_address(Cls::TankPanelTournament) + 4, 'X');
  EXPECT_FALSE(find_tank_panel_vtables(none, 502));
  // The second call for the same pid counts as another failure, so a failed search isn't
  // remembered as an answer. A later success sets the counter back to 0.
  EXPECT_FALSE(find_tank_panel_vtables(none, 502));
  EXPECT_EQ(read_diagnostics().failed_tank_panel_searches, 2u);
  EXPECT_FALSE(read_diagnostics().panels_found);
  auto both = MemoryImage::from_layout(fake_game::layout_for(4), 503);
  auto found = find_tank_panel_vtables(both, 503);
  ASSERT_TRUE(found);
  auto l32 = fake_game::layout_for(4);
  EXPECT_EQ(found->vtables,
            (std::vector<std::uint64_t>{l32.vtable(Cls::TankPanelRandom), l32.vtable(Cls::TankPanelTournament)}));
  // The caller passes no width, so the 32-bit result has to come from the search itself.
  EXPECT_EQ(found->bitness, TargetBitness::Bits32);
  EXPECT_EQ(read_diagnostics().failed_tank_panel_searches, 0u);
  EXPECT_TRUE(read_diagnostics().panels_found);
  // Cached for the pid: the memory is not scanned again.
  both.reads.clear();
  EXPECT_TRUE(find_tank_panel_vtables(both, 503));
  EXPECT_TRUE(both.reads.empty());
  reset_tank_panel_cache();
}

// The block search finds what a word-by-word search finds: aligned copies only, words that
// share only the low half are no hits, at block borders, at the end and past a buffer base
// that is not aligned.
// A process whose memory is one array that any thread may read, as the system's handles.
class SharedBytes final : public platform::ProcessMemory {
 public:
  // The pattern grows by one per 4 KiB page: the first byte of page 0 is 0 and that of page 1 is
  // 28672 + 1, which is 1 modulo 256. Data taken from a wrong page less than 1 MiB away therefore
  // shows up as a mismatch.
  SharedBytes(std::uint64_t base, std::size_t size) : base_(base), bytes_(size) {
    for (std::size_t i = 0; i < size; ++i) bytes_[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  }
  std::uint32_t pid() const override { return 9; }
  std::size_t read(std::uint64_t address, void* out, std::size_t length) const override {
    // The lower bound is tested first because the subtraction is unsigned and would wrap for a
    // smaller address. A read that runs over the end is cut short: with 0x90000 bytes at 0x100000,
    // asking for 0x100 bytes at 0x18FFF0 returns 0x10.
    if (address < base_ || address - base_ >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(length, bytes_.size() - (address - base_));
    std::memcpy(out, bytes_.data() + (address - base_), n);
    return n;
  }
  std::optional<platform::MemoryRegion> query(std::uint64_t) const override { return std::nullopt; }
  std::optional<bool> is_wow64() const override { return false; }
  bool reads_from_any_thread() const override { return reads_any_; }
  // Has no range check, so the address must lie inside the array.
  std::uint8_t at(std::uint64_t address) const { return bytes_[address - base_]; }
  // Public so that a test can choose the reading mode before it builds the reader.
  bool reads_any_ = true;

 private:
  std::uint64_t base_;
  std::vector<std::uint8_t> bytes_;
};

// With and without the helper thread the chunks cover the range in address order with the
// game's bytes, overlap as asked, and a scan that is done ends the walk.
TEST(ChunkReads, ChunksCoverTheRangeInOrderAndStopWhenAsked) {
  for (const bool threads : {true, false}) {
    SharedBytes game(0x100000, 0x90000);
    game.reads_any_ = threads;
    std::vector<std::uint8_t> scratch(0x10000);
    ChunkReader reader(game, scratch);
    // The range starts 8 bytes into the memory and stops 16 bytes before its end, so reads that
    // ignored the limits would still succeed and be noticed by their addresses.
    const std::uint64_t from = 0x100008, to = 0x18FFF0;
    std::uint64_t expect = from, chunks = 0;
    bool content = true;
    const bool stopped = reader.for_each_chunk(from, to, 8, [&](std::span<const std::uint8_t> bytes, std::uint64_t at) {
      // Reports the mismatch and carries on. The fatal ASSERT macros return without a value, which
      // a callback that returns bool can't do.
      if (at != expect) ADD_FAILURE() << std::hex << at << " instead of " << expect;
      for (std::size_t i = 0; i < bytes.size(); i += 97) content = content && bytes[i] == game.at(at + i);
      // With an overlap of 8 the next chunk must begin 8 bytes before this one ends. After the
      // last chunk the value is therefore 8 below the end of the range, which the check after the
      // walk adds back.
      expect = at + bytes.size() - 8;
      ++chunks;
      return false;
    });
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(content) << threads;
    EXPECT_EQ(expect + 8, to) << threads;
    // The range holds 0x8FFE8 = 589,800 bytes. Eight chunks of 64 KiB cover 524,288, so nine or
    // more are needed if none is larger than the scratch buffer.
    EXPECT_GT(chunks, 8u) << threads;
    std::uint64_t seen = 0;
    // Returning true on the third chunk has to end the walk and become its result. Another call
    // would raise the count to 4, even if more chunks had been read ahead.
    EXPECT_TRUE(reader.for_each_chunk(from, to, 8, [&](std::span<const std::uint8_t>, std::uint64_t) { return ++seen == 3; }));
    EXPECT_EQ(seen, 3u);
  }
}

// Digests are made on the helpers from the game's bytes and taken in address order; a take
// that is done ends the walk, and the next walk reuses the helpers.
TEST(ChunkReads, DigestsComeInOrderFromTheGamesBytesAndStopWhenAsked) {
  for (const bool threads : {true, false}) {
    SharedBytes game(0x100000, 0x300000);
    game.reads_any_ = threads;
    std::vector<std::uint8_t> scratch(0x10000);
    ChunkReader reader(game, scratch);
    const std::uint64_t from = 0x100008, to = 0x3FFFF0;
    // Captures nothing and writes just to the digest it is given, so helpers can run it side by
    // side. Both assigns replace older content, which matters if a digest is used again. A chunk
    // must hold at least 16 bytes for the second one.
    auto digest = [](std::span<const std::uint8_t> bytes, std::uint64_t at, ChunkReader::Digest& d) {
      d.hits.assign(1, {at, at + bytes.size()});
      d.kept.assign(bytes.begin(), bytes.begin() + 16);
    };
    std::uint64_t expect = from, chunks = 0;
    bool content = true;
    const bool stopped = reader.for_each_digest(from, to, 8, digest, [&](ChunkReader::Digest& d, std::uint64_t at) {
      // Comparing the address stored by the digest step with the one handed to the take step
      // catches a digest that was paired with the wrong chunk.
      if (at != expect || d.hits[0][0] != at) ADD_FAILURE() << std::hex << at << " instead of " << expect;
      for (std::size_t i = 0; i < d.kept.size(); ++i) content = content && d.kept[i] == game.at(at + i);
      expect = d.hits[0][1] - 8;
      ++chunks;
      return false;
    });
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(content) << threads;
    EXPECT_EQ(expect + 8, to) << threads;
    EXPECT_GT(chunks, 40u) << threads;
    // Each of these walks stops at its fifth digest, when others may already be in the making. The
    // next walk on the same reader must still start and count from one.
    for (int again = 0; again < 3; ++again) {
      std::uint64_t seen = 0;
      EXPECT_TRUE(reader.for_each_digest(from, to, 8, digest, [&](ChunkReader::Digest&, std::uint64_t) { return ++seen == 5; }));
      EXPECT_EQ(seen, 5u);
    }
  }
}

TEST(ObjectScan, PointerSearchMatchesAPlainSearch) {
  struct Case {
    TargetBitness b;
    std::uint64_t value;
    std::uint64_t base;
  } cases[] = {
      {TargetBitness::Bits64, 0x00007FF612345678ULL, 0x10000},
      {TargetBitness::Bits64, 0x00007FF612345678ULL, 0x10003},
      {TargetBitness::Bits32, 0x12345678ULL, 0x10000},
      {TargetBitness::Bits32, 0x12345678ULL, 0x10002},
  };
  for (const Case& c : cases) {
    // Pointer size in bytes, which is also the step and the alignment of the search.
    const std::size_t ps = c.b == TargetBitness::Bits64 ? 8 : 4;
    std::vector<std::uint8_t> bytes(1000, 0xAB);
    auto put = [&](std::size_t at, std::uint64_t v) { std::memcpy(bytes.data() + at, &v, ps); };
    // Bytes to skip to the first aligned address, since alignment is judged by the game's address
    // and not by the buffer index. For base 0x10003 and 8-byte pointers that is (8 - 3) % 8 = 5,
    // giving 0x10008. The outer remainder turns 8 into 0 for an aligned base.
    const std::size_t lead = (ps - c.base % ps) % ps;
    for (std::size_t at : {std::size_t{0}, std::size_t{56}, std::size_t{64}, std::size_t{128 - ps}, std::size_t{600}})
      put(lead + at, c.value);
    put(lead + 3 + 200, c.value);                                    // not aligned
    put(lead + 300, c.value ^ (c.b == TargetBitness::Bits64 ? 1ULL << 40 : 1ULL << 20));  // low half only (64)
    // Leaves the incomplete tail out. With a lead of 5, the remaining 995 bytes end in 3 spare
    // ones, so the word goes to 1000 - 8 - 3 = 989, which is address 0x103E0.
    put(bytes.size() - ps - (bytes.size() - lead) % ps, c.value);    // the last whole word
    std::vector<std::uint64_t> plain;
    for (std::size_t at = lead; at + ps <= bytes.size(); at += ps) {
      std::uint64_t v = 0;
      std::memcpy(&v, bytes.data() + at, ps);
      if (v == c.value) plain.push_back(c.base + at);
    }
    std::vector<std::uint64_t> found;
    find_pointer_in_buffer(bytes, c.base, c.value, c.b, found, 100);
    EXPECT_EQ(found, plain) << c.base;
    // Five planted words plus the last whole one. Without this count, two empty lists would also
    // compare as equal.
    EXPECT_EQ(plain.size(), 6u);
    std::vector<std::uint64_t> two;
    find_pointer_in_buffer(bytes, c.base, c.value, c.b, two, 2);
    // A limit of 2 must keep the two lowest addresses, not just any two hits.
    EXPECT_EQ(two, std::vector<std::uint64_t>(plain.begin(), plain.begin() + 2));
  }
}

TEST(ObjectScan, AlignedHitsInPrivateReadWriteMemoryOnly) {
  auto l = fake_game::layout_for(8);
  auto img = MemoryImage::from_layout(l);
  const std::uint64_t vt = l.vtable(Cls::TankPanelRandom);
  img.add_region(0x900000000ULL, 0x10000, p::kPageReadOnly, p::kMemPrivate);
  img.put<std::uint64_t>(0x900000000ULL, vt);  // read-only: not the heap
  img.put<std::uint64_t>(l.heap_base + 0x3004, vt);  // misaligned
  auto hits = find_objects_with_vtable(img, vt, TargetBitness::Bits64);
  EXPECT_EQ(hits, (std::vector<std::uint64_t>{l.random_panel(0), l.random_panel(1), l.random_panel(2)}));

  ObjectScanOptions small;
  small.max_region_size = 0x1000;
  small.count_skipped = true;
  // The counter runs on across tests, so the check looks at the difference.
  auto before = read_diagnostics().skipped_large_regions;
  EXPECT_TRUE(find_objects_with_vtable(img, vt, TargetBitness::Bits64, small).empty());
  // The read-only region of 64 KiB is over the 4 KiB limit as well, yet the count rises by one.
  // Only a region that would otherwise have been searched counts as skipped.
  EXPECT_EQ(read_diagnostics().skipped_large_regions, before + 1);
  ObjectScanOptions two;
  two.max_results = 2;
  EXPECT_EQ(find_objects_with_vtable(img, vt, TargetBitness::Bits64, two).size(), 2u);
}

}  // namespace
}  // namespace kestrom::memreader
