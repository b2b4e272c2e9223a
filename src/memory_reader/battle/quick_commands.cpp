/*
 * Locates the memory fields that hold the aimed-at vehicle's id and turns that id into a nickname.
 * maybe_start_quick_commands_search claims a running flag and spawns a thread, which looks up
 * class tables, scans private read-write regions for pointers to them and publishes the field
 * addresses in the shared State. snapshot_fast then reads those addresses in order and returns the
 * first player the roster knows. A generation counter, read when a search starts and compared
 * before it publishes, ties a result to the game it was started for. Where both locks are needed,
 * targets is taken before fast.
 */
#include "memory_reader/battle/quick_commands.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/locked.h"
#include "common/log.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/scan.h"

namespace kestrom::ears {
namespace {

using namespace std::chrono_literals;

// The length is spelled out so that the view includes the closing NUL, which tells this name from
// a longer one that begins alike; built from the pointer alone it would end before it.
constexpr std::string_view kViewName{".?AVFastCommandsLayerView@@\0", 28};
constexpr std::string_view kControllerName{".?AVFastCommandsLayerController@@\0", 34};
constexpr std::uint64_t kScanStart = 0x100000;
constexpr std::size_t kChunk = 0x100000;  // 1 MiB
// Two size bands, 4 MiB and 32 MiB: find_quick_commands_layer tries regions up to the first limit
// and goes on to the larger ones only when that finds nothing.
constexpr std::uint64_t kSmallRegions = 0x400000, kLargeRegions = 0x2000000;
constexpr std::uint32_t kMaxSearches = 3;
constexpr auto kSearchSpacing = 2s;

struct Throttle {
  bool has_time = false;
  std::uint32_t pid = 0;
  std::uint32_t count = 0;
  Clock::steady_time last{};
};

struct State {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint32_t> last_searched{0};
  std::atomic<bool> running{false};
  Locked<std::vector<std::uint64_t>> targets;
  Locked<Throttle> throttle;
  Locked<memreader::GameHandleCache> fast{memreader::GameHandleCache(platform::kProcessVmRead, targeting::opener())};
};
// Never destroyed: a search thread may still run when main returns.
State& state() {
  static State* s = new State();
  return *s;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool listed(const std::vector<QuickCommandsEntry>& entries, std::uint64_t pattern) {
  return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.pattern == pattern; });
}

}  // namespace

std::uint64_t quick_commands_generation() { return state().generation.load(); }
void bump_quick_commands_generation() { state().generation.fetch_add(1); }
std::vector<std::uint64_t> quick_commands_targets() { return state().targets.copy(); }
bool quick_commands_search_running() { return state().running.load(); }

// The generation must move before the targets are emptied: a result published just before the bump
// is wiped by the last line, and a search that gets there later sees the new number and drops its
// result. Pid 0 stands for none, as no search is started for it.
void reset_quick_commands() {
  State& s = state();
  s.last_searched.store(0);
  s.generation.fetch_add(1);
  s.throttle.set(Throttle{});
  s.targets.set({});
}

void close_quick_commands_handle() {
  state().fast.with([](memreader::GameHandleCache& h) { h.reset(); });
}

std::vector<QuickCommandsEntry> quick_commands_entries(const Handle& handle, std::uint32_t pid, TargetBitness b) {
  const bool wide = b == TargetBitness::Bits64;
  std::optional<std::uint64_t> panel_table;
  if (auto types = memreader::find_tank_panel_vtables(handle, pid);
      types && !types->vtables.empty() && types->bitness == b)
    panel_table = types->vtables.front();
  memreader::ModuleHint hint;
  if (panel_table) {
    auto q = handle.query(*panel_table);
    hint = memreader::ModuleHint{q.has_value(), q ? q->allocation_base : 0};
  }

  std::vector<QuickCommandsEntry> entries;
  if (auto view = memreader::find_vtable_by_rtti_name(handle, kViewName, b, hint); view && *view != 0)
    entries.push_back({*view, wide ? kViewFieldOffset64 : kViewFieldOffset32, 0});
  if (auto controller = memreader::find_vtable_by_rtti_name(handle, kControllerName, b, hint);
      controller && *controller != 0 && !listed(entries, *controller))
    entries.push_back({*controller, wide ? kControllerFieldOffset64 : kControllerFieldOffset32, 1});

  // Without either class a 32-bit game is searched for computed addresses instead. With an
  // allocation base of 0x400000 the module entry is 0x400000 + 0x344B454 = 0x384B454; with
  // 0x200000 it equals the fixed address, which is then not added twice. The fixed entry needs no
  // panel table, so a 32-bit result is not empty.
  if (!wide && entries.empty()) {
    if (panel_table) {
      const std::uint64_t a = *panel_table + kFallbackPanelDelta;
      if (a != 0) entries.push_back({a, kFallbackFieldOffset32, 2});
      std::optional<std::uint64_t> base;
      if (hint.valid) {
        base = hint.allocation_base;
      } else if (auto q = handle.query(*panel_table)) {
        base = q->allocation_base;
      }
      if (base) {
        const std::uint64_t bv = *base + kFallbackModuleDelta;
        if (bv != 0 && !listed(entries, bv)) entries.push_back({bv, kFallbackFieldOffset32, 2});
      }
    }
    if (!listed(entries, kFallbackFixedAddress)) entries.push_back({kFallbackFixedAddress, kFallbackFieldOffset32, 2});
  }
  return entries;
}

std::vector<QuickCommandsHit> scan_quick_commands_regions(const Handle& handle,
                                                          const std::vector<QuickCommandsEntry>& entries,
                                                          TargetBitness b, std::uint64_t smallest,
                                                          std::uint64_t largest) {
  std::vector<QuickCommandsHit> hits;
  if (entries.empty()) return hits;
  const std::size_t ps = memreader::pointer_size(b);
  const std::uint64_t limit = memreader::scan_limit(b);
  std::vector<std::string> patterns;
  for (const auto& e : entries) {
    std::string p(ps, '\0');
    if (ps == 8) {
      std::memcpy(p.data(), &e.pattern, 8);
    } else {
      const auto v = static_cast<std::uint32_t>(e.pattern);
      std::memcpy(p.data(), &v, 4);
    }
    patterns.push_back(std::move(p));
  }
  std::vector<std::uint8_t> buffer(kChunk, 0);
  std::uint64_t address = kScanStart;
  for (;;) {
    auto r = handle.query(address);
    if (!r) break;
    const std::uint64_t end = saturating_add(r->base, r->size);
    if (end <= address) break;
    const bool take = r->state == platform::kMemCommit && r->type == platform::kMemPrivate &&
                      (r->protect & 0x104) == platform::kPageReadWrite && r->size >= smallest && r->size <= largest;
    if (take) {
      // Chunks need no overlap: regions start on a page border and a chunk is a whole number of
      // pointers, so an aligned pointer can't lie across two chunks.
      for (std::uint64_t pos = r->base; pos < end;) {
        if (targeting::stopping()) return hits;
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - pos));
        const std::size_t got = handle.read(pos, buffer.data(), len);
        if (got >= ps) {
          const std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), got);
          for (std::size_t k = 0; k < entries.size(); ++k) {
            for (std::size_t at = chunk.find(patterns[k]); at != std::string_view::npos;
                 at = chunk.find(patterns[k], at + 1)) {
              // An object starts with its class pointer at an aligned address, so other matches
              // are chance. A 64-bit view found at 0x5000008 gives the field 0x5000008 + 1104 =
              // 0x5000458.
              if ((pos + at) % ps != 0) continue;
              const std::uint64_t field = pos + at + entries[k].field_offset;
              if (std::none_of(hits.begin(), hits.end(), [&](const auto& h) { return h.address == field; }))
                hits.push_back({entries[k].tag, field});
            }
          }
        }
        pos += len;
      }
    }
    if (end >= limit) break;
    address = end;
  }
  return hits;
}

std::vector<std::uint64_t> find_quick_commands_layer(std::uint32_t pid) {
  auto handle = targeting::open_for_search(pid);
  if (!handle) return {};
  const TargetBitness b = memreader::bitness_of(*handle);
  auto entries = quick_commands_entries(*handle, pid, b);
  if (entries.empty()) return {};
  auto hits = scan_quick_commands_regions(*handle, entries, b, 1, kSmallRegions);
  if (hits.empty()) hits = scan_quick_commands_regions(*handle, entries, b, kSmallRegions + 1, kLargeRegions);
  handle.reset();
  // This is also the reading order of read_fast_with_handle: a view's field is tried before a
  // controller's, a fallback's last.
  std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) {
    return x.tag != y.tag ? x.tag < y.tag : x.address < y.address;
  });
  std::vector<std::uint64_t> out;
  out.reserve(hits.size());
  for (const auto& h : hits) out.push_back(h.address);
  return out;
}

void run_quick_commands_search(std::uint64_t token, std::uint32_t pid) {
  State& s = state();
  auto found = find_quick_commands_layer(pid);
  // Checked under the targets' lock: a reset moves the generation before it empties them.
  const bool current = s.targets.with([&](std::vector<std::uint64_t>& t) {
    if (s.generation.load() != token) return false;
    if (!found.empty()) t = std::move(found);
    return true;
  });
  if (current) {
    const Clock::steady_time now = targeting::clock()->now();
    s.throttle.with([&](Throttle& th) {
      // Counts up for the same pid and starts again at 1 for another. Three searches that find
      // nothing give 1, 2, 3, and maybe_start_quick_commands_search then refuses this pid until a
      // reset or a search of another pid.
      th.count = th.has_time && th.pid == pid ? std::min(th.count, std::numeric_limits<std::uint32_t>::max() - 1) + 1 : 1;
      th.pid = pid;
      th.last = now;
      th.has_time = true;
    });
    s.last_searched.store(pid);
  }
  // Cleared last, so that the next start already sees the throttle and the last searched pid.
  s.running.store(false);
}

bool maybe_start_quick_commands_search(std::uint32_t pid) {
  State& s = state();
  if (pid == 0) return false;
  if (s.targets.with([](std::vector<std::uint64_t>& t) { return !t.empty(); })) return false;
  // The first search of a pid starts at once; a repeat needs a count under three and at least two
  // whole seconds since the last one ended.
  if (s.last_searched.load() == pid) {
    const Clock::steady_time now = targeting::clock()->now();
    const bool again = s.throttle.with([&](Throttle& th) {
      return th.has_time && th.pid == pid && th.count < kMaxSearches &&
             std::chrono::duration_cast<std::chrono::seconds>(now - th.last) >= kSearchSpacing;
    });
    if (!again) return false;
  }
  // The exchange tests and claims in one step, so of two callers at once just one spawns; the flag
  // is given back if the thread can't be started.
  if (s.running.exchange(true)) return false;
  const std::uint64_t token = s.generation.load();
  if (!targeting::spawn([token, pid] { run_quick_commands_search(token, pid); })) {
    log::error("failed to spawn thread");
    s.running.store(false);
    return false;
  }
  return true;
}

}  // namespace kestrom::ears

namespace kestrom::targeting {

std::optional<std::string> read_fast_with_handle(memreader::GameHandleCache& handles, std::uint32_t pid,
                                                 const std::vector<std::uint64_t>& targets) {
  const Handle* handle = handles.acquire(pid);
  if (!handle) return std::nullopt;
  for (std::uint64_t address : targets) {
    auto id = memreader::read_u32(*handle, address);
    // An unreadable field, a zero id or an id the roster doesn't know moves on to the next
    // address, so one stale target doesn't hide the others.
    if (!id || *id == 0) continue;
    if (auto entry = ears::lookup_player_id(*id)) return entry->nickname;
  }
  return std::nullopt;
}

std::optional<std::string> snapshot_fast() {
  follow_active_pid();
  const std::uint32_t pid = ears::active_game_pid();
  if (pid == 0) return std::nullopt;
  auto& s = ears::state();
  // The targets stay locked during the read, so a reset waits for it and can't empty the list in
  // the middle of the loop.
  return s.targets.with([&](std::vector<std::uint64_t>& targets) -> std::optional<std::string> {
    if (targets.empty()) return std::nullopt;
    return s.fast.with([&](memreader::GameHandleCache& h) { return read_fast_with_handle(h, pid, targets); });
  });
}

}  // namespace kestrom::targeting
