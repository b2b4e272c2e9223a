/*
 * Reports the players whose gun recoil has just started, by walking a linked list inside the
 * game's memory on each snapshot(). Where that list lies is kept in a TargetingLayout; without a
 * current one, snapshot() starts a throttled background search and returns nothing for the moment.
 * The search runs from run_reader_pass through scan_and_decode to decode_candidate, which works
 * out the field offsets by matching ids against the roster. A layout counts only for the pid and
 * generation it was found under, so bumping the generation discards a search still under way. The
 * layout, the tick handles and the recoil history are used under the tick lock.
 */
#include "memory_reader/battle/targeting.h"
#include "platform/process/threads.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/locked.h"
#include "common/log.h"
#include "memory_reader/diagnostics.h"
#include "memory_reader/battle/quick_commands.h"
#include "memory_reader/scan.h"

namespace kestrom::targeting {
namespace {

using namespace std::chrono_literals;

// Together these bound the cost of failed searches: 12 starts at least 1.5 s apart, so the twelfth
// comes no sooner than 16.5 s after the first. Then nothing starts until the pid or generation
// changes or the throttle is reset.
constexpr std::uint32_t kMaxStarts = 12;
constexpr auto kStartSpacing = 1500ms;
constexpr std::uint64_t kAnchorSpan = 16ULL << 20;
constexpr std::uint64_t kMaxElements = 128;
constexpr std::uint64_t kMaxNodes = 128;
// In the unit of the node's time field: a recoil first met while already active counts as new only
// up to this value.
constexpr float kFreshRecoil = 0.35f;
constexpr float kRecoilDrop = 0.05f;

// The explicit lengths take in the terminating zero; a string_view made from the literal alone
// would stop before it.
constexpr std::string_view kRecoilName{".?AVGunRecoilSystem@@\0", 22};
constexpr std::string_view kVisualName{".?AVTankVisual@@\0", 17};

// Search threads may outlive main's return; the state they touch is never destroyed.
template <class T>
T& leaked() {
  static T* value = new T();
  return *value;
}

struct Seams {
  Spawner spawner;
  std::shared_ptr<const Clock> clock;
  memreader::Opener opener;
};
Locked<Seams>& seams() { return leaked<Locked<Seams>>(); }

struct TickSlot {
  std::optional<TargetingLayout> layout;
  memreader::GameHandleCache handles{platform::kProcessVmRead, opener()};
};

// Search threads are detached; at exit the process waits a little for them to end (they
// stop at their next chunk) rather than pull the reader's statics from under them.
struct SearchThreads {
  std::mutex m;
  std::condition_variable cv;
  int running = 0;
  std::atomic<bool> exiting{false};
};
SearchThreads& search_threads() { return leaked<SearchThreads>(); }

// Runs at exit. The flag is set before waiting so that scans stop at their next chunk, and the
// wait ends after 5 s even if a thread is still busy.
void wait_for_search_threads() {
  SearchThreads& t = search_threads();
  t.exiting.store(true);
  std::unique_lock lock(t.m);
  t.cv.wait_for(lock, 5s, [&] { return t.running == 0; });
}

// Class table addresses hold for one process, so they are reused only while both pid and bitness
// match. A new battle in the same game keeps them.
struct TypeCache {
  bool filled = false;
  std::uint32_t pid = 0;
  TargetBitness bitness = TargetBitness::Bits64;
  std::uint64_t recoil = 0, visual = 0;
};

// generation is bumped to invalidate layouts and running searches, while running admits one search
// at a time. anchor is where the last recoil object was found, 0 for none.
struct State {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> anchor{0};
  std::atomic<bool> running{false};
  std::atomic<std::uint32_t> seen_pid{0};
  Locked<TickSlot> tick;
  Locked<TypeCache> types;
  Locked<SearchThrottle> throttle;
};
State& state() { return leaked<State>(); }

// Clamps at the top of the range, so a region or span near the end of the address space cannot
// wrap to a small address.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A 32-bit pointer is widened with zeros, so the rest of the code handles one address type. memcpy
// keeps reads at arbitrary byte offsets well defined.
std::uint64_t pointer_at(const std::uint8_t* bytes, std::size_t at, TargetBitness b) {
  if (b == TargetBitness::Bits64) {
    std::uint64_t v;
    std::memcpy(&v, bytes + at, 8);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, bytes + at, 4);
  return v;
}
std::uint32_t u32_at(const std::uint8_t* bytes, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, bytes + at, 4);
  return v;
}
float f32_at(const std::uint8_t* bytes, std::size_t at) {
  float v;
  std::memcpy(&v, bytes + at, 4);
  return v;
}

// The list node fields: next, previous, tank visual, active flag, recoil time.
struct NodeLayout {
  std::size_t visual, active, time, size;
};
// Offsets follow from the pointer width. With 8-byte pointers, next is at 0, previous at 8, visual
// at 16, the flag at 24 and the time at 28, 32 bytes in all. Node buffers elsewhere are 32 bytes,
// so size must not grow beyond that.
constexpr NodeLayout node_layout(TargetBitness b) {
  return b == TargetBitness::Bits64 ? NodeLayout{16, 24, 28, 32} : NodeLayout{8, 12, 16, 20};
}

struct VectorSpan {
  std::uint64_t begin = 0;
  std::uint64_t count = 0;
};
// begin < end, begin valid, a whole number of 1..128 pointers.
std::optional<VectorSpan> vector_span(const std::uint8_t* object, std::size_t at, TargetBitness b) {
  const std::size_t ps = memreader::pointer_size(b);
  const std::uint64_t begin = pointer_at(object, at, b), end = pointer_at(object, at + ps, b);
  if (begin >= end || !memreader::is_valid_pointer(begin, b) || (end - begin) % ps != 0) return std::nullopt;
  const std::uint64_t n = (end - begin) / ps;
  if (n < 1 || n > kMaxElements) return std::nullopt;
  return VectorSpan{begin, n};
}

struct ListHead {
  std::uint64_t head = 0;
  std::uint64_t count = 0;
};
// Takes the head pointer one word past the offset and the count two words past it, so callers need
// three words in the buffer. An empty list fails here just like a malformed one.
std::optional<ListHead> list_head(const std::uint8_t* object, std::size_t list_offset, TargetBitness b) {
  const std::size_t ps = memreader::pointer_size(b);
  const std::uint64_t head = pointer_at(object, list_offset + ps, b);
  const std::uint64_t count = pointer_at(object, list_offset + 2 * ps, b);
  if (!memreader::is_valid_pointer(head, b) || count < 1 || count > kMaxNodes) return std::nullopt;
  return ListHead{head, count};
}

// Candidate offsets in order of trial: 56 or 52 goes first and the rest ascend. decode_candidate
// returns on the first fit, so the order decides between several that would pass. The highest ones
// still leave room for two pointers in the object buffer.
std::vector<std::uint32_t> vector_offsets(TargetBitness b) {
  std::vector<std::uint32_t> out;
  if (b == TargetBitness::Bits64) {
    out.push_back(56);
    for (std::uint32_t v = 64; v <= 264; v += 8) out.push_back(v);
  } else {
    out.push_back(52);
    for (std::uint32_t v = 32; v <= 108; v += 4)
      if (v != 52) out.push_back(v);
  }
  return out;
}

// Starts three pointer widths past the vector offset v, so the list never overlaps the vector's
// fields. The upper bounds leave exactly three words: 280 + 24 = 304 and 116 + 12 = 128, the
// object sizes that decode_candidate reads.
std::vector<std::uint32_t> list_offsets(TargetBitness b, std::uint32_t v) {
  std::vector<std::uint32_t> out;
  if (b == TargetBitness::Bits64) {
    for (std::uint32_t l = v + 24; l <= 280; l += 8) out.push_back(l);
  } else {
    if (v == 52) out.push_back(96);
    for (std::uint32_t l = v + 12; l <= 116; l += 4)
      if (!(v == 52 && l == 96)) out.push_back(l);
  }
  return out;
}

// Checks up to four nodes and accepts a shorter list if at least one node passed. Each node must
// point at one of the vector's elements, which ties the list to that vector. A list of 10 is
// accepted after four good nodes, and a single bad node refuses the offset.
bool recoil_list_passes(const Handle& handle, const std::uint8_t* object, std::uint32_t list_offset, TargetBitness b,
                        const std::vector<std::uint64_t>& elements) {
  auto lh = list_head(object, list_offset, b);
  if (!lh) return false;
  auto first = memreader::read_remote_pointer(handle, lh->head, b);
  // A head whose next pointer is itself is an empty circular list, which gives nothing to check.
  if (!first || *first == lh->head) return false;
  const NodeLayout nl = node_layout(b);
  const std::uint64_t wanted = std::min<std::uint64_t>(lh->count, 4);
  std::uint64_t node = *first, passed = 0;
  std::uint8_t bytes[32];
  while (passed < wanted) {
    if (node == lh->head || !memreader::is_valid_pointer(node, b)) return passed >= 1;
    if (!memreader::read_exact(handle, node, bytes, nl.size)) return false;
    const std::uint8_t active = bytes[nl.active];
    const float time = f32_at(bytes, nl.time);
    const std::uint64_t visual = pointer_at(bytes, nl.visual, b);
    if (active > 1 || !std::isfinite(time) || time < 0.0f || time > 30.0f) return false;
    if (std::find(elements.begin(), elements.end(), visual) == elements.end()) return false;
    ++passed;
    node = pointer_at(bytes, 0, b);
  }
  return true;
}

}  // namespace

// ---- seams ----

#ifdef KESTROM_TEST_SEAMS
void set_spawner_for_test(Spawner spawner) {
  seams().with([&](Seams& s) { s.spawner = std::move(spawner); });
}
void set_clock_for_test(std::shared_ptr<const Clock> c) {
  seams().with([&](Seams& s) { s.clock = std::move(c); });
}
void set_opener_for_test(memreader::Opener o) {
  seams().with([&](Seams& s) { s.opener = std::move(o); });
  close_handles();
}
#endif

std::shared_ptr<const Clock> clock() {
  auto c = seams().with([](Seams& s) { return s.clock; });
  return c ? c : Clock::real();
}

// Polled by the scan between chunks so that process exit is not held up.
bool stopping() { return search_threads().exiting.load(); }

// Returns false when no thread could be started; the job has then not run, and the caller must
// undo whatever it set up for it.
bool spawn(std::function<void()> job) {
  auto custom = seams().with([](Seams& s) { return s.spawner; });
  if (custom) return custom(std::move(job));
  // Function-local statics a search touches are created before the wait is registered,
  // so that at exit the wait runs before any of them is destroyed.
  static const bool registered = [] {
    (void)Clock::real();
    (void)memreader::read_diagnostics();
    (void)ears::active_game_pid();
    (void)ears::game_session_copy();
    (void)ears::lookup_player_id(0);
    return std::atexit(wait_for_search_threads) == 0;
  }();
  (void)registered;
  SearchThreads& t = search_threads();
  {
    std::lock_guard lock(t.m);
    // Counted before the thread exists, so the exit wait cannot see zero while one is about to
    // run. A failed start takes the count back through done.
    ++t.running;
  }
  auto done = [] {
    SearchThreads& st = search_threads();
    {
      // Changing the count under the mutex keeps the waiter from missing the notification between
      // its check and its sleep.
      std::lock_guard lock(st.m);
      --st.running;
    }
    st.cv.notify_all();
  };
  auto thread = platform::start_thread("target-search", [job = std::move(job), done] {
    job();
    done();
  });
  if (!thread) {
    done();
    return false;
  }
  thread->detach();
  return true;
}

std::unique_ptr<Handle> open_for_search(std::uint32_t pid) {
  // Not through open_game_process: a search thread leaves the reader's diagnostics alone.
  auto opened = opener()(pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  if (!opened) return nullptr;
  return std::move(*opened);
}

// Looks up the replacement opener on each call, not when the function is built, so a handle cache
// made once still follows a later change.
memreader::Opener opener() {
  return [](std::uint32_t pid, std::uint32_t access) -> std::expected<std::unique_ptr<Handle>, std::uint32_t> {
    auto custom = seams().with([](Seams& s) { return s.opener; });
    return custom ? custom(pid, access) : platform::open_process(pid, access);
  };
}

std::unordered_set<std::uint32_t> primary_player_ids() {
  std::unordered_set<std::uint32_t> out;
  // The id map is built from the session's records; its primary keys are their vehicle ids.
  auto session = ears::game_session_copy();
  if (!session) return out;
  for (const auto& r : session->records) {
    if (r.vehicle_id == 0 || out.contains(r.vehicle_id)) continue;
    // The session and the id map have separate locks, so an id counts only if the map holds it as
    // a vehicle id right now.
    auto entry = ears::lookup_player_id(r.vehicle_id);
    if (entry && entry->primary == 1) out.insert(r.vehicle_id);
  }
  return out;
}

// ---- state ----

std::uint64_t generation() { return state().generation.load(); }
void bump_generation() { state().generation.fetch_add(1); }
std::uint64_t search_anchor() { return state().anchor.load(); }
void clear_search_anchor() { state().anchor.store(0); }
bool search_running() { return state().running.load(); }

// A leftover layout from another game or an earlier generation does not count, even if nobody has
// emptied it yet.
bool has_cached_layout() {
  const std::uint32_t pid = ears::active_game_pid();
  const std::uint64_t gen = generation();
  return state().tick.with(
      [&](TickSlot& t) { return t.layout && t.layout->pid == pid && t.layout->generation == gen; });
}

void reset_cache() {
  State& s = state();
  // Bumped before the layout is dropped: a search that stored under the old generation is emptied
  // by the next line, and one that arrives later fails its check. The anchor survives, so the next
  // search in the same game looks near the old object first.
  s.generation.fetch_add(1);
  s.tick.with([](TickSlot& t) { t.layout.reset(); });
  s.throttle.with([](SearchThrottle& t) { t.has_time = false; });
}

// Without a recorded start, or with a different pid or generation, a search may begin at once.
// Otherwise both the start limit and the spacing must allow it.
bool throttle_allows(const SearchThrottle& t, std::uint32_t pid, std::uint64_t gen, Clock::steady_time now) {
  if (!t.has_time || t.pid != pid || t.generation != gen) return true;
  return t.starts < kMaxStarts && now - t.last_start >= kStartSpacing;
}

// A change of pid or generation restarts the count at 1, so each gets its own allowance of starts.
void throttle_record(SearchThrottle& t, std::uint32_t pid, std::uint64_t gen, Clock::steady_time now) {
  const bool same = t.has_time && t.pid == pid && t.generation == gen;
  t.starts = same ? t.starts + 1 : 1;
  t.pid = pid;
  t.generation = gen;
  t.last_start = now;
  t.has_time = true;
}

// ---- the search ----

std::optional<DecodedRecoilSystem> decode_candidate(const Handle& handle, const SearchContext& ctx,
                                                    std::uint64_t object) {
  const TargetBitness b = ctx.bitness;
  const bool wide = b == TargetBitness::Bits64;
  const std::size_t ps = memreader::pointer_size(b);
  std::uint8_t bytes[304];
  const std::size_t size = wide ? 304 : 128;
  if (!memreader::read_exact(handle, object, bytes, size)) return std::nullopt;
  // The scan matched a buffered copy; the object is read afresh here and its class table must
  // still agree.
  if (pointer_at(bytes, 0, b) != ctx.recoil_vtable) return std::nullopt;

  const std::size_t visual_size = wide ? 320 : 224;
  std::vector<std::uint8_t> visuals;
  for (std::uint32_t v : vector_offsets(b)) {
    auto span = vector_span(bytes, v, b);
    if (!span) continue;
    const std::size_t n = static_cast<std::size_t>(span->count);
    std::vector<std::uint8_t> raw(n * ps);
    // A bad vector only rules out this offset, so the loop goes on to the next one.
    if (!memreader::read_exact(handle, span->begin, raw.data(), raw.size())) continue;
    std::vector<std::uint64_t> elements(n);
    bool all_valid = true;
    for (std::size_t i = 0; i < n; ++i) {
      elements[i] = pointer_at(raw.data(), i * ps, b);
      all_valid = all_valid && memreader::is_valid_pointer(elements[i], b);
    }
    if (!all_valid) continue;
    // The first two elements must carry the visual class table. The others are only checked as
    // plausible pointers, which keeps remote reads few.
    auto first_type = memreader::read_remote_pointer(handle, elements[0], b);
    if (!first_type || *first_type != ctx.visual_vtable) continue;
    if (n > 1) {
      auto second_type = memreader::read_remote_pointer(handle, elements[1], b);
      if (!second_type || *second_type != ctx.visual_vtable) continue;
    }

    // Up to six objects score the id offsets.
    visuals.assign(std::min<std::size_t>(n, 6) * visual_size, 0);
    std::size_t read = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 6); ++i) {
      if (elements[i] < memreader::kLowestReadable) continue;
      // Successful reads are packed together, so a failed one leaves no gap and score looks only
      // at the first "read" entries.
      if (memreader::read_exact(handle, elements[i], visuals.data() + read * visual_size, visual_size)) ++read;
    }
    if (read == 0) continue;
    // A single object can supply only one match; with more, two must agree with the roster. Four
    // objects of which two hold known vehicle ids at an offset score 2 and pass.
    const std::size_t needed = read == 1 ? 1 : 2;
    auto score = [&](std::uint32_t off) {
      std::size_t s = 0;
      for (std::size_t i = 0; i < read; ++i) {
        const std::uint32_t id = u32_at(visuals.data() + i * visual_size, off);
        if (id != 0 && ctx.primary_ids.contains(id)) ++s;
      }
      return s;
    };
    std::optional<std::uint32_t> id_offset;
    // In 32-bit games offset 88 wins as soon as it reaches the needed score, even if another
    // offset would score higher.
    if (!wide && score(88) >= needed) id_offset = 88;
    if (!id_offset) {
      std::size_t best = 0;
      const std::uint32_t lo = wide ? 96 : 48, hi = wide ? 316 : 220;
      for (std::uint32_t off = lo; off <= hi; off += 4) {
        const std::size_t s = score(off);
        // The strict comparison keeps the lowest offset on a tie. With scores of 3 at 120 and 3 at
        // 200, 120 stays.
        if (s >= needed && s > best) {
          best = s;
          id_offset = off;
        }
      }
    }
    if (!id_offset) continue;

    std::optional<std::uint32_t> list_offset;
    for (std::uint32_t l : list_offsets(b, v)) {
      if (recoil_list_passes(handle, bytes, l, b, elements)) {
        list_offset = l;
        break;
      }
    }
    if (!list_offset) continue;

    DecodedRecoilSystem d;
    // Reads every element, not just the six used for scoring. Failed reads and zero ids are left
    // out, and the tick looks those visuals up later.
    for (std::uint64_t e : elements) {
      auto id = memreader::read_u32(handle, e + *id_offset);
      if (id && *id != 0) d.ids[e] = *id;
    }
    if (d.ids.empty()) continue;
    d.object = object;
    d.vector_offset = v;
    d.list_offset = *list_offset;
    d.id_offset = *id_offset;
    d.bitness = b;
    return d;
  }
  return std::nullopt;
}

std::optional<DecodedRecoilSystem> scan_and_decode(const Handle& handle, const SearchContext& ctx,
                                                   std::uint64_t start, std::uint64_t end,
                                                   std::vector<std::uint8_t>& buffer) {
  const TargetBitness b = ctx.bitness;
  const std::size_t ps = memreader::pointer_size(b);
  // An empty buffer would make each chunk 0 bytes long, and the position would never advance.
  if (buffer.size() < ps) return std::nullopt;
  std::uint8_t pattern[8];
  if (b == TargetBitness::Bits64) {
    std::memcpy(pattern, &ctx.recoil_vtable, 8);
  } else {
    const auto v = static_cast<std::uint32_t>(ctx.recoil_vtable);
    std::memcpy(pattern, &v, 4);
  }
  std::uint64_t address = start;
  while (address < end) {
    auto r = handle.query(address);
    if (!r) break;
    const std::uint64_t region_end = saturating_add(r->base, r->size);
    // A region that ends at or before the address would stop the walk from moving, so it ends
    // here.
    if (region_end <= address) break;
    // Only committed private memory that is plainly read-write is searched. The mask keeps bit
    // 0x100 in the comparison, so a page with that bit set is passed over.
    const bool take = r->state == platform::kMemCommit && r->type == platform::kMemPrivate &&
                      (r->protect & 0x104) == platform::kPageReadWrite;
    if (take) {
      const std::uint64_t lo = std::max(r->base, start), hi = std::min(region_end, end);
      for (std::uint64_t pos = lo; pos < hi;) {
        if (stopping()) return std::nullopt;
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), hi - pos));
        const std::size_t got = handle.read(pos, buffer.data(), len);
        if (got >= ps) {
          // Steps by pointer width, so only aligned places are compared. The bound uses the bytes
          // actually read, not the length asked for.
          for (std::size_t i = 0; i + ps <= got; i += ps) {
            if (std::memcmp(buffer.data() + i, pattern, ps) != 0) continue;
            if (auto d = decode_candidate(handle, ctx, pos + i)) return d;
          }
        }
        // Advances by the requested length even after a short or failed read, so an unreadable
        // stretch is skipped and not retried.
        pos += len;
      }
    }
    if (region_end >= end) break;
    address = region_end;
  }
  return std::nullopt;
}

// Runs on the search thread with the pid and generation seen when it was started. Every early
// return leaves the layout as it was, and a later snapshot may search again.
void run_reader_pass(std::uint32_t pid, std::uint64_t gen) {
  SearchContext ctx;
  ctx.primary_ids = primary_player_ids();
  if (ctx.primary_ids.size() < 2) return;
  auto handle = open_for_search(pid);
  if (!handle) return;
  const TargetBitness b = memreader::bitness_of(*handle);
  ctx.bitness = b;

  State& s = state();
  auto cached = s.types.with([&](TypeCache& t) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
    if (t.filled && t.pid == pid && t.bitness == b) return std::pair{t.recoil, t.visual};
    return std::nullopt;
  });
  if (!cached) {
    memreader::ModuleHint hint;
    auto recoil = memreader::find_vtable_by_rtti_name(*handle, kRecoilName, b, hint);
    if (!recoil) return;
    auto visual = memreader::find_vtable_by_rtti_name(*handle, kVisualName, b, hint);
    if (!visual) return;
    cached = std::pair{*recoil, *visual};
    // Cached only once both tables are found, so a partial lookup is repeated by the next search.
    s.types.set(TypeCache{true, pid, b, *recoil, *visual});
  }
  ctx.recoil_vtable = cached->first;
  ctx.visual_vtable = cached->second;

  const std::uint64_t limit = memreader::scan_limit(b);
  std::vector<std::uint8_t> buffer(kSearchBuffer, 0);
  std::optional<DecodedRecoilSystem> found;
  const std::uint64_t anchor = s.anchor.load();
  // Tries 16 MiB on either side of the last object before the whole range: an anchor of 0x30000000
  // gives 0x2F000000 to 0x31000000. With no usable anchor only the full scan runs.
  if (memreader::is_valid_pointer(anchor, b)) {
    const std::uint64_t lo = anchor > kAnchorSpan ? anchor - kAnchorSpan : 0;
    const std::uint64_t hi = std::min(saturating_add(anchor, kAnchorSpan), limit);
    found = scan_and_decode(*handle, ctx, lo, hi, buffer);
  }
  if (!found) found = scan_and_decode(*handle, ctx, b == TargetBitness::Bits64 ? 0x10000 : 0x100000, limit, buffer);
  handle.reset();
  if (!found) return;

  s.tick.with([&](TickSlot& t) {
    // Checked under the lock: a reset bumps the generation before it empties the cache.
    if (s.generation.load() != gen || ears::active_game_pid() != pid) return;
    // Set only after the check above, or an outdated search could put back an address that a
    // change of game had just cleared.
    s.anchor.store(found->object);
    TargetingLayout l;
    l.generation = gen;
    l.pid = pid;
    l.bitness = found->bitness;
    l.object = found->object;
    l.vtable = ctx.recoil_vtable;
    l.vector_offset = found->vector_offset;
    l.list_offset = found->list_offset;
    l.id_offset = found->id_offset;
    l.ids = std::move(found->ids);
    t.layout = std::move(l);
  });
}

// ---- one tick ----

TickResult read_snapshot_with_handle(memreader::GameHandleCache& handles, std::uint32_t pid, TargetingLayout& l) {
  TickResult result;
  const Handle* handle = handles.acquire(pid);
  if (!handle) return result;
  const TargetBitness b = l.bitness;
  const std::size_t ps = memreader::pointer_size(b);
  // Reads just far enough to cover the vector's two pointers and the list's three words, whichever
  // end further out.
  const std::size_t size =
      std::min<std::size_t>(std::max<std::size_t>(l.list_offset + 3 * ps, l.vector_offset + 2 * ps), 320);
  std::uint8_t bytes[320];
  if (!memreader::read_exact(*handle, l.object, bytes, size) || pointer_at(bytes, 0, b) != l.vtable ||
      !vector_span(bytes, l.vector_offset, b)) {
    result.invalid = true;
    return result;
  }
  auto lh = list_head(bytes, l.list_offset, b);
  // An empty list also lands here; it is an ordinary state between shots and no reason to search
  // again.
  if (!lh) return result;
  auto first = memreader::read_remote_pointer(*handle, lh->head, b);
  if (!first) return result;

  const NodeLayout nl = node_layout(b);
  std::vector<std::uint32_t> reported;
  std::uint64_t node = *first;
  std::uint8_t nb[32];
  // Bounded by the list's own count, at most 128, so links changing during the walk cannot keep it
  // going for ever.
  for (std::uint64_t k = 0; k < lh->count; ++k) {
    if (node == lh->head || !memreader::is_valid_pointer(node, b)) break;
    if (!memreader::read_exact(*handle, node, nb, nl.size)) break;
    const std::uint8_t active = nb[nl.active];
    const float time = f32_at(nb, nl.time);
    if (active > 1 || !std::isfinite(time)) break;
    const std::uint64_t visual = pointer_at(nb, nl.visual, b);
    // Moves on before any of the skips below, so a skipped node cannot be visited again in place
    // of the next one.
    node = pointer_at(nb, 0, b);
    if (!memreader::is_valid_pointer(visual, b)) continue;
    std::uint32_t id = 0;
    if (auto it = l.ids.find(visual); it != l.ids.end()) {
      id = it->second;
    } else if (auto read = memreader::read_u32(*handle, visual + l.id_offset); read && *read != 0) {
      id = *read;
      l.ids[visual] = id;
    }
    if (id == 0) continue;
    auto seen = l.recoil.find(id);
    bool report = false;
    // Reports a start of recoil, not recoil as such. An id not seen before counts at 0.10 but not
    // at 2.0, which began earlier; a flag going from 0 to 1 counts at once. While it stays active,
    // only a fall in time counts: 1.20 to 0.10 is a new start, 0.50 to 0.47 is not.
    if (active == 1) {
      if (seen == l.recoil.end())
        report = time >= 0.0f && time <= kFreshRecoil;
      else if (seen->second.active == 0)
        report = true;
      else
        report = time >= 0.0f && seen->second.time - time > kRecoilDrop;
    }
    if (report) reported.push_back(id);
    // Kept for inactive nodes too, since the next tick needs the 0 to recognise the change to 1.
    l.recoil[id] = RecoilState{active, time};
  }
  result.ids = std::move(reported);
  return result;
}

// Keeps the order of the ids and drops those not keyed as a vehicle id, so an equal account id
// cannot name the wrong player.
std::vector<TargetingRow> collect_rows(const std::vector<std::uint32_t>& ids, const PlayerIdMap& map) {
  std::vector<TargetingRow> rows;
  for (std::uint32_t id : ids) {
    auto it = map.find(id);
    if (it == map.end() || it->second.primary != 1) continue;
    rows.push_back(TargetingRow{it->second.nickname, it->second.vehicle_name, it->second.gun_status});
  }
  return rows;
}

TargetingSnapshot snapshot() {
  // Comes first so that a change of game has bumped the generation before it is read below.
  follow_active_pid();
  const std::uint32_t pid = ears::active_game_pid();
  if (pid == 0) return {};
  State& s = state();
  const std::uint64_t gen = s.generation.load();
  std::optional<std::vector<std::uint32_t>> ids;
  const bool known = s.tick.with([&](TickSlot& t) {
    if (t.layout && t.layout->pid == pid && t.layout->generation == gen) {
      TickResult r = read_snapshot_with_handle(t.handles, pid, *t.layout);
      if (r.invalid)
        t.layout.reset();
      else
        ids = std::move(r.ids);
      // True even if the layout was just dropped: this call returns nothing, and the next one goes
      // on to the search.
      return true;
    }
    t.layout.reset();
    return false;
  });
  if (known) {
    if (!ids || ids->empty()) return {};
    PlayerIdMap map;
    for (std::uint32_t id : *ids)
      if (auto entry = ears::lookup_player_id(id)) map.emplace(id, std::move(*entry));
    return TargetingSnapshot{collect_rows(*ids, map)};
  }

  if (primary_player_ids().size() < 2) return {};
  const Clock::steady_time now = clock()->now();
  const bool start = s.throttle.with([&](SearchThrottle& t) {
    // Asked before the running flag is taken; the other way round, a refusal would leave the flag
    // set with no search to clear it.
    if (!throttle_allows(t, pid, gen, now)) return false;
    // Only a search that really starts counts, and only then is its time kept.
    if (s.running.exchange(true)) return false;
    throttle_record(t, pid, gen, now);
    return true;
  });
  if (start && !spawn([pid, gen] {
        run_reader_pass(pid, gen);
        state().running.store(false);
      })) {
    log::warn("targeting: no search thread could be started");
    // The job that clears the flag never ran, and a flag left set would block all later searches.
    s.running.store(false);
  }
  return {};
}

// ---- keeping in step ----

void follow_active_pid() {
  State& s = state();
  const std::uint32_t pid = ears::active_game_pid();
  // The exchange lets only one of several concurrent callers act on a given change of pid.
  const std::uint32_t previous = s.seen_pid.exchange(pid);
  if (previous == pid) return;
  if (pid != 0) {
    // Another game: nothing found in the old one applies.
    s.generation.fetch_add(1);
    s.anchor.store(0);
    s.tick.with([](TickSlot& t) { t.layout.reset(); });
    s.throttle.set(SearchThrottle{});
    ears::reset_quick_commands();
  } else {
    ears::reset_quick_commands();
    reset_cache();
  }
}

void after_roster_update() {
  follow_active_pid();
  if (const std::uint32_t pid = ears::active_game_pid(); pid != 0) ears::maybe_start_quick_commands_search(pid);
}

// Releases the tick's handles but keeps the layout; the next tick has to acquire a handle again.
void close_handles() {
  state().tick.with([](TickSlot& t) { t.handles.reset(); });
  ears::close_quick_commands_handle();
}

void reset_all() {
  State& s = state();
  // Makes the next follow_active_pid treat a running game as newly seen.
  s.seen_pid.store(0);
  reset_cache();
  s.anchor.store(0);
  s.throttle.set(SearchThrottle{});
  // The only place that forgets the class tables, which the other resets keep for the same
  // process.
  s.types.set(TypeCache{});
  ears::reset_quick_commands();
  close_handles();
}

}  // namespace kestrom::targeting
