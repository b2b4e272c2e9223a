/*
 * Finds objects of known classes in another process by walking its address space region by region
 * and searching the bytes it reads. A class is traced from its type name to the locator that
 * refers to it, then to the slot that points at the locator, and the vtable starts right after
 * that slot. Objects are then the pointer-aligned words in private writable memory that equal the
 * vtable address. ChunkReader feeds that object scan: helper threads read the chunks, while the
 * calling thread takes the results in address order. The vtables found are cached for one pid
 * behind a lock until the cache is reset or replaced.
 */
#include "memory_reader/scan.h"

#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/locked.h"
#include "memory_reader/diagnostics.h"
#include "platform/process/process.h"
#include "platform/process/threads.h"

namespace kestrom::memreader {
namespace {

// Clamps at the top of the 64-bit range. A wrapped sum would give a region end below its base, and
// the walks take an end at or below the current address as the signal to stop.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// An empty needle would match at offset 0, so the public scans reject empty patterns before they
// get here.
std::optional<std::size_t> find_in(std::span<const std::uint8_t> hay, std::span<const std::uint8_t> needle) {
  std::string_view h(reinterpret_cast<const char*>(hay.data()), hay.size());
  std::string_view n(reinterpret_cast<const char*>(needle.data()), needle.size());
  auto pos = h.find(n);
  if (pos == std::string_view::npos) return std::nullopt;
  return pos;
}

// Reads [start, end) in chunks that overlap by the pattern's length; first hit wins.
std::optional<std::uint64_t> scan_range(const Handle& handle, std::uint64_t start, std::uint64_t end,
                                        std::span<const std::uint8_t> pattern, std::vector<std::uint8_t>& buffer) {
  std::uint64_t pos = start;
  while (pos < end) {
    std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - pos));
    // A chunk that can't be read is passed over and the walk goes on behind it, so one bad page
    // hides its whole chunk but not the rest of the region.
    if (len >= pattern.size() && read_exact(handle, pos, buffer.data(), len)) {
      if (auto at = find_in(std::span<const std::uint8_t>(buffer.data(), len), pattern)) return pos + *at;
    }
    // With len no greater than the pattern the next step would not move forward, so the loop ends
    // here. For a 100-byte buffer, a 24-byte pattern and a 200-byte range the chunks start at 0,
    // 76 and 152; a match at 80 to 104 crosses the end of the first chunk and is found whole in
    // the second.
    if (pos + len >= end || len <= pattern.size()) break;
    pos = pos + len - pattern.size();
  }
  return std::nullopt;
}

}  // namespace

// The mask 0xEE leaves out bits 0x01 and 0x10, so a region whose protection has nothing but those
// is passed over, as are guard pages. The separate zero test matters when pattern_size is 0, since
// the size comparison alone would let an empty region through.
bool region_is_scannable(const platform::MemoryRegion& r, std::size_t pattern_size) {
  return r.state == platform::kMemCommit && (r.protect & 0xEE) != 0 && (r.protect & platform::kPageGuard) == 0 &&
         r.size != 0 && r.size >= pattern_size;
}

// Walks upward from kLowestReadable and returns the first hit. The limit is compared after a
// region has been scanned, so a region that straddles upper_limit is searched to its end and a hit
// may lie above the limit.
std::optional<std::uint64_t> scan_address_space(const Handle& handle, std::span<const std::uint8_t> pattern,
                                                std::uint64_t upper_limit, bool images_only) {
  if (pattern.empty()) return std::nullopt;
  std::vector<std::uint8_t> buffer(kSpaceChunk, 0);
  std::uint64_t address = kLowestReadable;
  for (;;) {
    auto r = handle.query(address);
    if (!r) break;
    std::uint64_t end = saturating_add(r->base, r->size);
    // Without progress the loop would never finish. This also ends the walk once a saturated end
    // has become the address.
    if (end <= address) break;
    if (region_is_scannable(*r, pattern.size()) && (!images_only || r->type == platform::kMemImage)) {
      if (auto hit = scan_range(handle, r->base, end, pattern, buffer)) return hit;
    }
    if (end >= upper_limit) break;
    address = end;
  }
  return std::nullopt;
}

// Stays inside one allocation, such as a loaded module: the walk stops at the first region with
// another allocation base, or once kAllocationSpan is covered. That makes it much cheaper than a
// walk of the whole space, which is why the vtable search tries it first.
std::optional<std::uint64_t> scan_allocation(const Handle& handle, std::uint64_t allocation_base,
                                             std::span<const std::uint8_t> pattern) {
  if (pattern.empty()) return std::nullopt;
  std::vector<std::uint8_t> buffer(kAllocationChunk, 0);
  const std::uint64_t limit = saturating_add(allocation_base, kAllocationSpan);
  std::uint64_t address = allocation_base;
  while (address < limit) {
    auto r = handle.query(address);
    if (!r || r->allocation_base != allocation_base) break;
    std::uint64_t end = saturating_add(r->base, r->size);
    if (end <= address) break;
    if (region_is_scannable(*r, pattern.size())) {
      if (auto hit = scan_range(handle, r->base, end, pattern, buffer)) return hit;
    }
    address = end;
  }
  return std::nullopt;
}

namespace {

// Bytes that are not set stay zero and must match as zeros; they are not wildcards. The locator
// searches rely on this for the fields they leave alone.
template <std::size_t N>
struct Pattern {
  std::uint8_t bytes[N] = {};
  void put_u32(std::size_t at, std::uint32_t v) { std::memcpy(bytes + at, &v, 4); }
  void put_u64(std::size_t at, std::uint64_t v) { std::memcpy(bytes + at, &v, 8); }
  std::span<const std::uint8_t> span() const { return std::span<const std::uint8_t>(bytes, N); }
};

}  // namespace

// Follows the Microsoft RTTI layout backwards: name, type descriptor, complete object locator,
// then the slot just before the vtable. Each step needs the address found by the one before, and a
// step without a hit gives no value. The hint carries the module from one call to the next, so a
// second class of the same module is looked for there first.
std::optional<std::uint64_t> find_vtable_by_rtti_name(const Handle& handle, std::span<const std::uint8_t> name,
                                                      TargetBitness b, ModuleHint& hint) {
  if (name.empty()) return std::nullopt;
  const std::uint64_t limit = scan_limit(b);
  std::optional<std::uint64_t> name_at;
  if (hint.valid) name_at = scan_allocation(handle, hint.allocation_base, name);
  // Loaded images come before the rest of memory: they are where type data normally lies, and a
  // copy of the name in a heap buffer would lead nowhere.
  if (!name_at) name_at = scan_address_space(handle, name, limit, true);
  if (!name_at) name_at = scan_address_space(handle, name, limit, false);
  if (!name_at) return std::nullopt;

  auto region = handle.query(*name_at);
  if (!region) return std::nullopt;
  // The hint is set as soon as the name is found, so it stays useful to the next call even when
  // the locator or the slot is missing.
  hint = ModuleHint{true, region->allocation_base};
  const std::uint64_t alloc = region->allocation_base;

  // In 64-bit modules the name lies 16 bytes into the descriptor, and the locator stores the
  // descriptor as a 32-bit offset from the module base. With the module at 0x140000000 and the
  // name at 0x140003010, the descriptor is 0x140003000 and the locator holds 0x3000. If the slot
  // pointing at the locator is at 0x140001500, the result is 0x140001508.
  if (b == TargetBitness::Bits64) {
    if (*name_at < 16) return std::nullopt;
    std::uint64_t descriptor = *name_at - 16;
    // Keeps the subtraction below from wrapping when the descriptor would start before the module.
    if (descriptor < alloc) return std::nullopt;
    Pattern<16> locator_pattern;
    // The signature is 1 for 64-bit locators. The zeros in bytes 4 to 11 demand zero offsets,
    // which picks the locator of the object's main vtable rather than that of a secondary base.
    locator_pattern.put_u32(0, 1);
    locator_pattern.put_u32(12, static_cast<std::uint32_t>(descriptor - alloc));
    auto locator = scan_allocation(handle, alloc, locator_pattern.span());
    if (!locator) locator = scan_address_space(handle, locator_pattern.span(), limit, true);
    if (!locator) return std::nullopt;
    Pattern<8> pointer_pattern;
    pointer_pattern.put_u64(0, *locator);
    auto slot = scan_allocation(handle, alloc, pointer_pattern.span());
    if (!slot) slot = scan_address_space(handle, pointer_pattern.span(), limit, true);
    if (!slot) return std::nullopt;
    return *slot + 8;
  }

  // In 32-bit modules the name lies 8 bytes into the descriptor, the locator's signature is 0 and
  // it holds the descriptor's absolute address, so its first 12 bytes are zeros. A name at
  // 0x00403008 gives descriptor 0x00403000, and a slot at 0x00402100 gives vtable 0x00402104.
  if (*name_at < 8) return std::nullopt;
  auto descriptor = static_cast<std::uint32_t>(*name_at - 8);
  auto find3 = [&](std::span<const std::uint8_t> p) {
    auto at = scan_allocation(handle, alloc, p);
    if (!at) at = scan_address_space(handle, p, limit, true);
    if (!at) at = scan_address_space(handle, p, limit, false);
    return at;
  };
  Pattern<16> locator_pattern;
  locator_pattern.put_u32(12, descriptor);
  auto locator = find3(locator_pattern.span());
  if (!locator) return std::nullopt;
  Pattern<4> pointer_pattern;
  pointer_pattern.put_u32(0, static_cast<std::uint32_t>(*locator));
  auto slot = find3(pointer_pattern.span());
  if (!slot) return std::nullopt;
  return *slot + 4;
}

std::optional<std::uint64_t> find_vtable_by_rtti_name(const Handle& handle, std::string_view name, TargetBitness b,
                                                      ModuleHint& hint) {
  return find_vtable_by_rtti_name(
      handle, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()), b, hint);
}

namespace {

// Empty vtables mean that nothing is known yet. The bitness is kept beside them so that a hit
// needs no call on the handle.
struct TankPanelTypeCache {
  std::vector<std::uint64_t> vtables;
  std::uint32_t pid = 0;
  TargetBitness bitness = TargetBitness::Bits64;
};

Locked<TankPanelTypeCache>& tank_panel_cache() {
  static Locked<TankPanelTypeCache> cache;
  return cache;
}

}  // namespace

// The lock is held for the lookup and for the store but not during the search, which can walk the
// whole address space. Two threads that miss together therefore both search, and the later store
// stays.
std::optional<TankPanelTypes> find_tank_panel_vtables(const Handle& handle, std::uint32_t pid) {
  auto cached = tank_panel_cache().with([&](TankPanelTypeCache& c) -> std::optional<TankPanelTypes> {
    if (c.vtables.empty() || c.pid != pid) return std::nullopt;
    return TankPanelTypes{c.vtables, c.bitness};
  });
  if (cached) return cached;

  TargetBitness b = bitness_of(handle);
  ModuleHint hint;
  std::vector<std::uint64_t> found;
  // The explicit length takes in the terminating zero, so a longer type name that merely begins
  // the same way does not match.
  static constexpr std::string_view kRandom{".?AVUITankPanelRandom@@\0", 24};
  static constexpr std::string_view kTournament{".?AVUITankPanelTournament@@\0", 28};
  for (std::string_view name : {kRandom, kTournament}) {
    if (auto vt = find_vtable_by_rtti_name(handle, name, b, hint)) {
      if (std::find(found.begin(), found.end(), *vt) == found.end()) found.push_back(*vt);
    }
  }
  // A failed search is not cached: the next call searches again, which lets the classes turn up
  // later in the life of the same process.
  if (found.empty()) {
    note_tank_panel_search(false);
    return std::nullopt;
  }
  note_tank_panel_search(true);
  // One class found is enough to fill the cache; the other name is then not searched again for
  // this pid until the entry is reset or replaced.
  tank_panel_cache().set(TankPanelTypeCache{found, pid, b});
  return TankPanelTypes{found, b};
}

void reset_tank_panel_cache() { tank_panel_cache().set(TankPanelTypeCache{}); }

namespace {

// Offsets of `want` among the words of `bytes` from `first` on: 64 bytes a block compared as
// 32-bit lanes against the value's low half (SSE2 has no 64-bit compare), a block with a
// candidate checked word by word.
template <class Word>
void collect_pointer(std::span<const std::uint8_t> bytes, std::size_t first, std::uint64_t base, Word want,
                     std::vector<std::uint64_t>& out, std::size_t max_results) {
  // Expects `first` to make base + first pointer-aligned and `out` to hold fewer than max_results
  // entries, because the limit is tested after an entry is added.
  constexpr std::size_t ps = sizeof(Word);
  if (bytes.size() < first + ps) return;
  const std::uint8_t* const data = bytes.data() + first;
  const std::size_t words = (bytes.size() - first) / ps;
  using Lane [[gnu::vector_size(16)]] = std::uint32_t;
  constexpr std::size_t kLanes = 4, kBlock = 64 / ps;
  const Lane low = Lane{} + static_cast<std::uint32_t>(want);
  std::size_t k = 0;
  auto check = [&](std::size_t from, std::size_t to) {
    for (std::size_t j = from; j < to; ++j) {
      Word v;
      std::memcpy(&v, data + j * ps, ps);
      if (v != want) continue;
      out.push_back(base + first + j * ps);
      if (out.size() >= max_results) return true;
    }
    return false;
  };
  for (; k + kBlock <= words; k += kBlock) {
    Lane lanes[kLanes];
    std::memcpy(lanes, data + k * ps, sizeof lanes);
    Lane seen = lanes[0] == low;
    for (std::size_t j = 1; j < kLanes; ++j) seen |= lanes[j] == low;
    std::uint64_t folded[2];
    std::memcpy(folded, &seen, sizeof folded);
    // A set lane only marks a candidate: in 64-bit mode it may be the high half of a word, or a
    // low half whose high half differs. The word-by-word check settles it.
    if ((folded[0] | folded[1]) == 0) [[likely]]
      continue;
    if (check(k, k + kBlock)) return;
  }
  // The words left after the last full block. With 100 aligned bytes and 8-byte words there are 12
  // words: 8 go through the block loop and 4 are compared here.
  check(k, words);
}

}  // namespace

// Alignment is that of the game's address, not of the local buffer: with base 0x1003 and 8-byte
// pointers the first offset is 5, for address 0x1008. A value that does not fit in 32 bits cannot
// match in a 32-bit game and adds nothing.
void find_pointer_in_buffer(std::span<const std::uint8_t> bytes, std::uint64_t base, std::uint64_t value,
                            TargetBitness b, std::vector<std::uint64_t>& out, std::size_t max_results) {
  const std::size_t ps = pointer_size(b);
  if (out.size() >= max_results) return;
  // First pointer-aligned offset of the buffer.
  const std::size_t first = static_cast<std::size_t>((ps - (base % ps)) % ps);
  if (b == TargetBitness::Bits64) {
    collect_pointer<std::uint64_t>(bytes, first, base, value, out, max_results);
  } else {
    const auto want = static_cast<std::uint32_t>(value);
    if (want != value) return;
    collect_pointer<std::uint32_t>(bytes, first, base, want, out, max_results);
  }
}

// Returns addresses in ascending order, at most max_results of them. A scratch under 64 bytes
// gives an empty result, the same as finding nothing. The hits are words equal to the vtable
// address, so a stale or stray copy of it is reported too.
std::vector<std::uint64_t> find_objects_with_vtable(const Handle& handle, std::uint64_t vtable, TargetBitness b,
                                                    const ObjectScanOptions& options, std::span<std::uint8_t> scratch) {
  std::vector<std::uint64_t> out;
  if (scratch.size() < 64 || options.max_results == 0) return out;
  const std::size_t ps = pointer_size(b);
  ChunkReader reader(handle, scratch.first(scratch.size() - scratch.size() % ps));
  std::uint64_t address = std::max<std::uint64_t>(options.lowest, kLowestReadable);
  while (address < options.upper_limit) {
    auto r = handle.query(address);
    if (!r) break;
    std::uint64_t end = saturating_add(r->base, r->size);
    if (end <= address) break;
    bool private_rw = r->state == platform::kMemCommit && r->type == platform::kMemPrivate &&
                      (r->protect & (platform::kPageReadWrite | platform::kPageExecuteReadWrite)) != 0 &&
                      (r->protect & platform::kPageGuard) == 0;
    if (private_rw && r->size > options.max_region_size) {
      if (options.count_skipped) note_skipped_large_region();
    } else if (private_rw) {
      const std::uint64_t stop = std::min(end, options.upper_limit);
      const bool full = reader.for_each_digest(
          std::max(r->base, address), stop, 0,
          [&](std::span<const std::uint8_t> bytes, std::uint64_t pos, ChunkReader::Digest& d) {
            // This part may run on several helper threads at once, so it writes to its own digest
            // and leaves `out` to the second callback, which runs on the calling thread. Digests
            // are used again, hence the clear.
            d.hits.resize(1);
            d.hits[0].clear();
            find_pointer_in_buffer(bytes, pos, vtable, b, d.hits[0], options.max_results);
          },
          [&](ChunkReader::Digest& d, std::uint64_t) {
            for (std::uint64_t at : d.hits[0]) {
              if (out.size() >= options.max_results) break;
              out.push_back(at);
            }
            return out.size() >= options.max_results;
          });
      if (full) return out;
    }
    address = end;
  }
  return out;
}

std::vector<std::uint64_t> find_objects_with_vtable(const Handle& handle, std::uint64_t vtable, TargetBitness b,
                                                    const ObjectScanOptions& options) {
  std::vector<std::uint8_t> scratch(kAllocationChunk, 0);
  return find_objects_with_vtable(handle, vtable, b, options, scratch);
}

// ---- chunked reads with read-ahead ----

// Slots of the scratch while helpers read: enough that a late wake-up of the scanning
// thread seldom stalls the reading.
constexpr std::size_t kSlots = 6;
// Helpers that read at once, each its own slots (chunk i goes to slot i % kSlots and to helper
// i % kReaders): copying out of the game is bound by the page walk as much as by memory, so a few
// readers outpace one (three kept up best on a busy machine) and the scans still come in
// address order.
constexpr std::size_t kReaders = kScanReaders;
// Ties each slot to a single helper. With three readers, chunks 4, 10 and 16 share slot 4 and all
// belong to helper 1, so the caller knows whom to wake when it frees a slot.
static_assert(kSlots % kReaders == 0);

// Reads the chunks of one range into the slots of the scratch, each slot as soon as the caller
// has done with it, so that reading seldom waits for scanning.
struct ChunkReader::Worker {
  // Guards the state shared below. The bytes in the buffers are read and written without it:
  // `ready` or the helper's own buffer decides who may touch them.
  std::mutex mutex;
  // Each side sleeps on its own: the caller waits for a chunk, each helper for its slot.
  std::condition_variable caller_cv;
  std::condition_variable reader_cv[kReaders];
  bool caller_waits = false;
  bool reader_waits[kReaders] = {};
  bool quit = false, cancel = false;
  std::uint64_t generation = 0;  // one per range
  std::size_t busy = 0;          // helpers still on the current range
  const Handle* handle = nullptr;
  std::uint8_t* buffers[kSlots] = {};
  std::vector<std::pair<std::uint64_t, std::size_t>> plan;  // address and length of each chunk
  // False: the slot belongs to its helper. True: it belongs to the caller until the scan is over.
  // A failed read sets `ready` as well, with `whole` false, or the caller would wait forever.
  bool ready[kSlots] = {};
  bool whole[kSlots] = {};
  // Digest mode: each helper reads into a slot of its own and digests there; the digests wait
  // for the caller, at most kAhead chunks beyond the one it takes next.
  const ChunkReader::DigestFn* digest = nullptr;
  std::vector<ChunkReader::Digest> digests;
  std::vector<std::uint8_t> done, read_whole;
  std::size_t taken = 0;
  // Limits the digests waiting for a slow caller. With `taken` at 0, chunks 0 to 15 may go ahead
  // and chunk 16 waits until the caller has finished with chunk 0.
  static constexpr std::size_t kAhead = 16;
  // Must stay the last member: members are destroyed in reverse order, so the threads are joined
  // before the mutex and the condition variables they use go away.
  std::vector<std::jthread> threads;

  // Entered and left with the lock held; it is dropped just for the read and the digest. The
  // digest is moved out first, so the helper works on it alone and its buffers' capacity is
  // reused.
  void digest_range(std::unique_lock<std::mutex>& lock, std::size_t reader) {
    for (std::size_t i = reader; i < plan.size(); i += kReaders) {
      wait_reader(lock, reader, [&] { return i < taken + kAhead || cancel || quit; });
      if (cancel || quit) return;
      const auto [address, length] = plan[i];
      ChunkReader::Digest out = std::move(digests[i]);
      lock.unlock();
      const bool ok = read_exact(*handle, address, buffers[reader], length);
      if (ok) (*digest)(std::span<const std::uint8_t>(buffers[reader], length), address, out);
      lock.lock();
      digests[i] = std::move(out);
      read_whole[i] = ok;
      done[i] = 1;
      if (caller_waits) caller_cv.notify_one();
    }
  }

  void run(std::size_t reader) {
    platform::set_current_thread_name("scan-read");
    std::unique_lock lock(mutex);
    std::uint64_t seen = 0;
    for (;;) {
      // Comparing generations rather than waiting for a bare signal means that a range handed over
      // before this helper went to sleep is not missed.
      wait_reader(lock, reader, [&] { return generation != seen || quit; });
      if (quit) return;
      seen = generation;
      if (digest) {
        digest_range(lock, reader);
        --busy;
        if (caller_waits) caller_cv.notify_one();
        continue;
      }
      for (std::size_t i = reader; i < plan.size(); i += kReaders) {
        const std::size_t slot = i % kSlots;
        wait_reader(lock, reader, [&] { return !ready[slot] || cancel || quit; });
        if (cancel || quit) break;
        const auto [address, length] = plan[i];
        lock.unlock();
        const bool ok = read_exact(*handle, address, buffers[slot], length);
        lock.lock();
        whole[slot] = ok;
        ready[slot] = true;
        if (caller_waits) caller_cv.notify_one();
      }
      // Reached after a cancel too. The caller waits for `busy` to fall to zero, so a helper that
      // skipped this would hang it.
      --busy;
      if (caller_waits) caller_cv.notify_one();
    }
  }
  template <class Pred>
  void wait_reader(std::unique_lock<std::mutex>& lock, std::size_t reader, Pred pred) {
    // The flag changes under the mutex, so the other side can leave out the notify when nobody
    // sleeps. The loop repeats the test because a wait can also end without a notify.
    while (!pred()) {
      reader_waits[reader] = true;
      reader_cv[reader].wait(lock);
      reader_waits[reader] = false;
    }
  }
  template <class Pred>
  void wait_caller(std::unique_lock<std::mutex>& lock, Pred pred) {
    while (!pred()) {
      caller_waits = true;
      caller_cv.wait(lock);
      caller_waits = false;
    }
  }
  // Hands the helpers a new range: `prepare` sets the slots up under the lock.
  template <class Prepare>
  void start(const std::vector<std::pair<std::uint64_t, std::size_t>>& chunks, const ChunkReader::DigestFn* d,
             Prepare prepare) {
    {
      // The previous range must be finished, with `busy` at 0, before a new one starts, since the
      // plan and the buffers are replaced here. Helpers without a chunk in a short plan are
      // counted as well, because they too wake and report back.
      std::lock_guard lock(mutex);
      plan = chunks;
      digest = d;
      prepare();
      cancel = false;
      busy = kReaders;
      ++generation;
    }
    wake_readers();
  }
  void wake_readers() {
    for (auto& cv : reader_cv) cv.notify_one();
  }
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      quit = true;
    }
    wake_readers();
  }
};

ChunkReader::ChunkReader(const Handle& handle, std::span<std::uint8_t> scratch) : handle_(handle), scratch_(scratch) {}

ChunkReader::~ChunkReader() = default;  // the helper thread is joined with its worker

namespace {

// Address and length of each chunk of [from, to), each starting `overlap` bytes before the
// end of the one before.
std::vector<std::pair<std::uint64_t, std::size_t>> chunk_plan(std::uint64_t from, std::uint64_t to, std::size_t chunk,
                                                              std::size_t overlap) {
  // Needs from < to and overlap < chunk, or the position would not advance. From 0 to 2500 with
  // chunk 1000 and overlap 100 the plan is (0, 1000), (900, 1000), (1800, 700).
  std::vector<std::pair<std::uint64_t, std::size_t>> plan;
  for (std::uint64_t pos = from;;) {
    const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, to - pos));
    plan.emplace_back(pos, len);
    if (pos + len >= to) return plan;
    pos = pos + len - overlap;
  }
}

}  // namespace

// Helpers are started at the first range that is large enough and then kept for later ones. A
// failed start is remembered and not tried again, and the reader goes on with sequential reads.
bool ChunkReader::start_helpers() {
  if (worker_) return true;
  if (worker_failed_ || !handle_.reads_from_any_thread()) return false;
  auto w = std::make_unique<Worker>();
  w->handle = &handle_;
  // The raw pointer stays good when the owner moves into worker_, because the Worker itself does
  // not move.
  Worker* raw = w.get();
  for (std::size_t k = 0; k < kReaders; ++k) {
    if (auto thread = platform::start_thread("scan-reader", [raw, k] { raw->run(k); })) {
      w->threads.push_back(std::move(*thread));
    } else {
      worker_failed_ = true;  // read one chunk after the other; the helpers that started end with `w`
      return false;
    }
  }
  worker_ = std::move(w);
  return true;
}

// Chunks of at most 1 MiB: a helper digests its chunk while the bytes are still in its cache.
constexpr std::size_t kDigestChunk = 0x100000;

// `digest` may run on several helpers at once and must not touch shared state without its own
// locking; `take` runs on the calling thread in address order. Chunks that can't be read reach
// neither. True means that `take` stopped the scan; false also covers an empty range and an
// overlap too large for the chunk.
bool ChunkReader::for_each_digest(std::uint64_t from, std::uint64_t to, std::size_t overlap, const DigestFn& digest,
                                  const std::function<bool(Digest&, std::uint64_t)>& take) {
  if (from >= to || scratch_.empty()) return false;
  const bool split = to - from > kDigestChunk && start_helpers();
  std::size_t chunk = std::min(split ? scratch_.size() / kReaders : scratch_.size(), kDigestChunk);
  // Multiples of 8 keep the chunk starts aligned like `from` when there is no overlap, so with an
  // aligned start no pointer is cut in two. With a 4 MiB scratch and three readers a third is
  // about 1.33 MiB, which the cap brings down to 1 MiB.
  chunk -= chunk % 8;
  if (chunk == 0 || overlap >= chunk) return false;
  const std::vector<std::pair<std::uint64_t, std::size_t>> plan = chunk_plan(from, to, chunk, overlap);
  if (!split) {
    Digest d;
    for (const auto& [pos, len] : plan) {
      if (!read_exact(handle_, pos, scratch_.data(), len)) continue;
      digest(scratch_.first(len), pos, d);
      if (take(d, pos)) return true;
    }
    return false;
  }
  Worker& w = *worker_;
  w.start(plan, &digest, [&] {
    for (std::size_t k = 0; k < kReaders; ++k) w.buffers[k] = scratch_.data() + k * chunk;
    // The vector grows but does not shrink, so digests from earlier, longer ranges keep their
    // buffers.
    w.digests.resize(std::max(w.digests.size(), plan.size()));
    w.done.assign(plan.size(), 0);
    w.read_whole.assign(plan.size(), 0);
    w.taken = 0;
  });
  bool stopped = false;
  for (std::size_t i = 0; i < w.plan.size() && !stopped; ++i) {
    Digest d;
    bool whole = false;
    {
      std::unique_lock lock(w.mutex);
      w.wait_caller(lock, [&] { return w.done[i] != 0; });
      whole = w.read_whole[i] != 0;
      d = std::move(w.digests[i]);
    }
    // Runs without the lock, so the helpers go on reading while the caller works.
    stopped = whole && take(d, w.plan[i].first);
    {
      std::lock_guard lock(w.mutex);
      w.digests[i] = std::move(d);  // its buffers serve again
      w.taken = i + 1;
      if (stopped) w.cancel = true;
      for (std::size_t k = 0; k < kReaders; ++k)
        if (w.reader_waits[k]) w.reader_cv[k].notify_one();
    }
  }
  // The helpers use the caller's scratch and its `digest` function, so returning before the last
  // one is done would leave them with dangling pointers.
  std::unique_lock lock(w.mutex);
  w.wait_caller(lock, [&] { return w.busy == 0; });
  w.digest = nullptr;
  return stopped;
}

// Here the scan itself runs on the calling thread, directly on the slot's bytes, and the helpers
// do nothing but read. `scan` must not keep the span, as the slot is filled again afterwards.
bool ChunkReader::for_each_chunk(std::uint64_t from, std::uint64_t to, std::size_t overlap,
                                 const std::function<bool(std::span<const std::uint8_t>, std::uint64_t)>& scan) {
  if (from >= to || scratch_.empty()) return false;
  // With helpers the scratch is split in slots: one is scanned while the others are read.
  const bool split = to - from > scratch_.size() / kSlots && start_helpers();
  std::size_t chunk = split ? scratch_.size() / kSlots : scratch_.size();
  chunk -= chunk % 8;
  if (chunk == 0 || overlap >= chunk) return false;
  const std::vector<std::pair<std::uint64_t, std::size_t>> plan = chunk_plan(from, to, chunk, overlap);
  if (!split) {
    for (const auto& [pos, len] : plan)
      if (read_exact(handle_, pos, scratch_.data(), len) && scan(scratch_.first(len), pos)) return true;
    return false;
  }
  Worker& w = *worker_;
  // The null digest is what sends the helpers into slot mode.
  w.start(plan, nullptr, [&] {
    for (std::size_t k = 0; k < kSlots; ++k) {
      w.buffers[k] = scratch_.data() + k * chunk;
      w.ready[k] = false;
    }
  });
  bool stopped = false;
  for (std::size_t i = 0; i < w.plan.size() && !stopped; ++i) {
    const std::size_t half = i % kSlots;
    bool whole = false;
    {
      std::unique_lock lock(w.mutex);
      w.wait_caller(lock, [&] { return w.ready[half]; });
      whole = w.whole[half];
    }
    // Each chunk is read whole from the game, the overlap included.
    stopped = whole && scan(std::span<const std::uint8_t>(w.buffers[half], w.plan[i].second), w.plan[i].first);
    {
      std::lock_guard lock(w.mutex);
      // Gives the slot back, so the scanned bytes may be overwritten from here on. In the normal
      // case the one helper that owns the slot is woken; after a stop the sleeping helpers are all
      // woken, since each must see the cancel and report back.
      w.ready[half] = false;
      if (stopped) {
        w.cancel = true;
        for (std::size_t k = 0; k < kReaders; ++k)
          if (w.reader_waits[k]) w.reader_cv[k].notify_one();
      } else if (const std::size_t k = half % kReaders; w.reader_waits[k]) {
        w.reader_cv[k].notify_one();
      }
    }
  }
  // The helper may still be filling another slot: it is done with the range before the
  // scratch goes back to the caller.
  std::unique_lock lock(w.mutex);
  w.wait_caller(lock, [&] { return w.busy == 0; });
  return stopped;
}

}  // namespace kestrom::memreader
