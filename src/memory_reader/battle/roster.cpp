/*
 * Builds the list of a battle's players from the game's memory. Panels are recognised by their
 * class table pointer, read together with the player object they point to, and grouped by battle
 * list address. scan_battle goes from cheap to costly: the stored session, the owners' panel maps,
 * the area near the last panel, the whole address space, then the best-scored group. open_session,
 * refresh and read_players serve a longer-lived session that re-reads known addresses and grows an
 * incomplete group. Both ways share the stored game session and the roster cache, and gun status
 * lookups are remembered in locked statics.
 */
#include "memory_reader/battle/roster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "common/locked.h"
#include "common/text/text.h"
#include "memory_reader/interface/controls.h"
#include "memory_reader/diagnostics.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/vehicles.h"

namespace kestrom::ears {
namespace {

using memreader::is_valid_pointer;
using memreader::pointer_size;

// Byte offsets inside the panel, the player object, the vehicle, the battle list and a map node
// for one pointer width. Both constants below fill the members by position, so a member added or
// moved here must be added or moved in both.
struct Offsets {
  std::size_t panel_size, panel_refresh_size, name, owner, marker, player, battle_list, row, team;
  std::size_t player_size, player_refresh_size, vehicle_id, name_holder, vehicle, account, clan, platoon, alive;
  std::size_t descriptor, identifier;
  std::size_t list_check, list_count;
  std::size_t map_first, node_size, node_left, node_parent, node_right, node_end, node_panel;
  std::uint32_t layout_from, rect_start_min, preferred_rect;
};

// The team word closes the part of the panel that is needed: 484 + 4 = 488 here, 352 + 4 = 356 of
// 360 in the 32-bit layout. The refresh sizes stop after the last field refresh_records looks at,
// such as the alive byte at 144 with 148 bytes read.
constexpr Offsets kOffsets64{488, 488, 80, 96, 448, 464, 472, 480, 484, 152, 148, 48, 56, 72, 88, 96, 128, 144,
                             80,  16,  544, 552, 480, 48, 0, 8, 16, 25, 40, 104, 224, 272};
constexpr Offsets kOffsets32{360, 356, 48, 56, 332, 340, 344, 348, 352, 104, 100, 24, 28, 36, 48, 56, 88, 96,
                             52,  8,   272, 276, 360, 24, 0, 4, 8, 13, 20, 60, 152, 176};

const Offsets& offsets(TargetBitness b) { return b == TargetBitness::Bits64 ? kOffsets64 : kOffsets32; }
static_assert(kOffsets64.panel_size <= kMaxPanelSize && kOffsets64.player_size <= kMaxPlayerObjectSize);
static_assert(kOffsets32.panel_size <= kMaxPanelSize && kOffsets32.player_size <= kMaxPlayerObjectSize);

// The loaders copy with memcpy because the offsets need not be aligned for the type. None checks
// bounds: the caller must know that the value lies wholly inside the span.
std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
std::uint64_t load_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, bytes.data() + at, 8);
  return v;
}
std::uint64_t load_ptr(std::span<const std::uint8_t> bytes, std::size_t at, TargetBitness b) {
  return b == TargetBitness::Bits64 ? load_u64(bytes, at) : load_u32(bytes, at);
}
float load_f32(std::span<const std::uint8_t> bytes, std::size_t at) {
  float v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The panel and its player object live in the game's heap: a 32-bit game never puts them
// in the lowest megabyte.
bool valid_object_pointer(std::uint64_t p, TargetBitness b) {
  if (b == TargetBitness::Bits64) return is_valid_pointer(p, b);
  return p >= 0x100000 && p <= 0x7FFF0000ULL;
}
// The 32-bit upper bound is 64 KiB lower than the one for objects: 0x7FFE8000 passes as an object
// address but not as a class table.
bool valid_player_class(std::uint64_t p, TargetBitness b) {
  if (b == TargetBitness::Bits64) return is_valid_pointer(p, b);
  return p >= 0x100000 && p <= 0x7FFE0000ULL;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Second source for a nickname, used when the player object gives none. The 64 bytes must be
// readable as a whole; the text ends at the first NUL, or fills all 64. Broken UTF-8 yields
// nothing, while blank text yields an empty string that the caller has to refuse.
std::optional<std::string> control_name_nickname(const Handle& handle, std::uint64_t name_ptr, TargetBitness b) {
  if (!is_valid_pointer(name_ptr, b)) return std::nullopt;
  char buf[64];
  if (!memreader::read_exact(handle, name_ptr, buf, sizeof buf)) return std::nullopt;
  std::string_view raw(buf, sizeof buf);
  if (auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
  if (!text::is_valid_utf8(raw)) return std::nullopt;
  return std::string(text::trim(raw));
}

std::optional<std::string> identifier_of(const Handle& handle, std::uint64_t vehicle, TargetBitness b) {
  const Offsets& o = offsets(b);
  if (!is_valid_pointer(vehicle, b)) return std::nullopt;
  auto descriptor = memreader::read_remote_pointer(handle, vehicle + o.descriptor, b);
  if (!descriptor) return std::nullopt;
  return memreader::read_game_string(handle, *descriptor + o.identifier, b);
}

std::optional<std::string> vehicle_name_of(const Handle& handle, std::uint64_t vehicle, TargetBitness b) {
  auto identifier = identifier_of(handle, vehicle, b);
  if (!identifier) return std::nullopt;
  std::string_view part = vehicles::strip_nation_prefix(*identifier);
  if (part.empty()) return std::nullopt;
  // A code the vehicle table lacks still gets a readable name: with the prefix gone, T-34_85 would
  // be shown as T-34 85.
  if (auto info = vehicles::find_by_code(part)) return info->display_name;
  std::string spaced(part);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return spaced;
}

// True for an empty list as well, so callers that go on to use front() test for emptiness
// themselves.
bool all_teams_valid(const std::vector<RosterPlayerRecord>& records) {
  return std::all_of(records.begin(), records.end(), [](const RosterPlayerRecord& r) { return r.team < 2; });
}
std::pair<std::size_t, std::size_t> team_counts(const std::vector<RosterPlayerRecord>& records) {
  std::size_t t0 = 0, t1 = 0;
  for (const auto& r : records) (r.team == 0 ? t0 : t1) += r.team < 2 ? 1 : 0;
  return {t0, t1};
}

bool classes_current(const std::vector<RosterPlayerRecord>& records, const memreader::TankPanelTypes& types) {
  return std::all_of(records.begin(), records.end(), [&](const RosterPlayerRecord& r) {
    return std::find(types.vtables.begin(), types.vtables.end(), r.panel_class_table) != types.vtables.end();
  });
}

// Any one match is enough. Account id 0 is not compared, or all players without an id would merge
// into one.
bool same_player(const RosterPlayerRecord& a, const RosterPlayerRecord& b) {
  return a.panel_address == b.panel_address || a.player_object == b.player_object ||
         (b.account_id != 0 && a.account_id == b.account_id);
}

// ---- gun status statics ----
struct GunStatusClass {
  bool looked_up = false;
  std::optional<std::uint64_t> table;  // none: the game has no such class
  std::uint32_t pid = 0;
  TargetBitness bitness = TargetBitness::Bits64;
};
// Where the last presenter was found: the pointer's offset in the panel and the value's offset in
// the presenter. It is used for the same pid and panel class, so one sweep can serve the panels
// that follow.
struct GunStatusLocation {
  bool valid = false;
  std::uint64_t panel_class = 0;
  std::uint32_t panel_offset = 0;
  std::uint32_t pid = 0;
  std::uint32_t inner_offset = 0;
};
Locked<GunStatusClass>& gun_status_class() {
  static Locked<GunStatusClass> c;
  return c;
}
Locked<GunStatusLocation>& gun_status_location() {
  static Locked<GunStatusLocation> l;
  return l;
}
std::atomic<std::uint64_t> g_gun_status_lookups{0};

std::optional<std::uint64_t> presenter_class(const Handle& handle, std::uint64_t panel_class_table, TargetBitness b) {
  const std::uint32_t pid = handle.pid();
  // The outer optional says whether anything is remembered for this pid and width, the inner one
  // whether the class exists. The lock is let go before the lookup, which can take long.
  auto kept = gun_status_class().with([&](GunStatusClass& c) -> std::optional<std::optional<std::uint64_t>> {
    // A class the game lacks is remembered too: every panel read would otherwise scan the
    // whole address space again.
    if (c.looked_up && c.pid == pid && c.bitness == b) return c.table;
    return std::nullopt;
  });
  if (kept) return *kept;
  memreader::ModuleHint hint;
  if (auto region = handle.query(panel_class_table); region && region->allocation_base != 0) {
    hint.valid = true;
    hint.allocation_base = region->allocation_base;
  }
  static constexpr std::string_view kName{".?AVGunStatusPresenter@@\0", 25};
  g_gun_status_lookups.fetch_add(1);
  auto table = memreader::find_vtable_by_rtti_name(handle, kName, b, hint);
  gun_status_class().set(GunStatusClass{true, table, pid, b});
  return table;
}

// The presenter's value counts when it lies in 1..12, equals the third word and is not
// below the second.
std::optional<std::uint8_t> presenter_value(const Handle& handle, std::uint64_t presenter, std::uint64_t table,
                                            std::uint32_t inner, TargetBitness b) {
  if (!is_valid_pointer(presenter, b)) return std::nullopt;
  std::uint8_t bytes[48];
  if (!memreader::read_exact(handle, presenter, bytes, sizeof bytes)) return std::nullopt;
  std::span<const std::uint8_t> s(bytes, sizeof bytes);
  // All four words have to fit in the 48 bytes read: inner offset 24 ends at 40. For words 3, 1,
  // x, 3 the result is 3; 3, 4, x, 3 fails because 3 is below 4.
  if (load_ptr(s, 0, b) != table || inner + 16 > sizeof bytes) return std::nullopt;
  std::uint32_t v0 = load_u32(s, inner), v1 = load_u32(s, inner + 4), v3 = load_u32(s, inner + 12);
  if (v0 < 1 || v0 > 12 || v0 != v3 || v0 < v1) return std::nullopt;
  return static_cast<std::uint8_t>(v0);
}

// ---- region scan helpers ----
bool roster_region(const platform::MemoryRegion& r) {
  return r.state == platform::kMemCommit && r.type == platform::kMemPrivate &&
         (r.protect & 0x104) == platform::kPageReadWrite;
}

bool known_panel(const GroupCollection& groups, std::uint64_t address) {
  for (const auto& g : groups)
    for (const auto& r : g)
      if (r.panel_address == address) return true;
  return false;
}

// Every pointer-aligned place in `bytes` (first byte at `base`) holding `value`.
template <class F>
void for_each_occurrence(std::span<const std::uint8_t> bytes, std::uint64_t base, std::uint64_t value,
                         TargetBitness b, F&& f) {
  const std::size_t ps = pointer_size(b);
  // Bytes to skip to the first aligned address: a base ending in 3 with 8-byte pointers gives (8 -
  // 3) % 8 = 5, and the outer remainder turns 8 into 0 for an aligned base. The callback ends the
  // walk by returning false.
  std::size_t i = static_cast<std::size_t>((ps - base % ps) % ps);
  if (b == TargetBitness::Bits64) {
    for (; i + 8 <= bytes.size(); i += 8)
      if (load_u64(bytes, i) == value && !f(base + i)) return;
  } else {
    const auto want = static_cast<std::uint32_t>(value);
    for (; i + 4 <= bytes.size(); i += 4)
      if (load_u32(bytes, i) == want && !f(base + i)) return;
  }
}

// Pointer-aligned places holding any of `tables`, one list per table, in one pass (the scan
// of the whole heap is bound by this loop and the reads).
template <class Word>
[[gnu::noinline]] void note_word_hit(Word v, std::uint64_t address, const std::vector<std::uint64_t>& tables,
                                     std::vector<std::vector<std::uint64_t>>& hits) {
  for (std::size_t t = 0; t < tables.size(); ++t)
    if (static_cast<std::uint64_t>(v) == tables[t]) hits[t].push_back(address);
}

// Finds the words equal to a table in one pass over the bytes. Up to two tables are held in t0 and
// t1 and filtered in blocks of 64 bytes; with more, each word is compared with the whole list.
template <class Word>
void collect_words(std::span<const std::uint8_t> bytes, std::uint64_t base, const std::vector<std::uint64_t>& tables,
                   std::vector<std::vector<std::uint64_t>>& hits) {
  constexpr std::size_t ps = sizeof(Word);
  const std::size_t first = static_cast<std::size_t>((ps - base % ps) % ps);
  // Must come before the subtraction below: with fewer bytes than the alignment gap it would wrap
  // to a huge word count.
  if (bytes.size() < first + ps) return;
  const std::uint8_t* const data = bytes.data() + first;
  const std::size_t words = (bytes.size() - first) / ps;
  // Tables wider than a word never match a 32-bit game's memory.
  Word t0 = 0, t1 = 0;
  bool any = false;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (static_cast<std::uint64_t>(static_cast<Word>(tables[t])) != tables[t]) continue;
    (any ? t1 : t0) = static_cast<Word>(tables[t]);
    // A single table fills both slots. Left at 0, t1 would make each block with a zero lane a
    // candidate, and zeros are common in a heap.
    if (!any) t1 = t0;
    any = true;
  }
  if (!any) return;
  // Counted on the full list, before tables too wide for the word were dropped; t0 and t1 stand
  // for the whole list only when it has at most two.
  const bool two_or_fewer = tables.size() <= 2;
  std::size_t k = 0;
  if (two_or_fewer) {
    // 64 bytes per block, compared as 32-bit lanes against the tables' low halves (SSE2
    // has no 64-bit compare); a block with a candidate is checked word by word.
    using Lane [[gnu::vector_size(16)]] = std::uint32_t;
    constexpr std::size_t kLanes = 4, kBlock = 64 / ps;
    const Lane l0 = Lane{} + static_cast<std::uint32_t>(t0), l1 = Lane{} + static_cast<std::uint32_t>(t1);
    for (; k + kBlock <= words; k += kBlock) {
      Lane lanes[kLanes];
      std::memcpy(lanes, data + k * ps, sizeof lanes);
      // A lane may also match by the upper half of a 64-bit word, or by a low half alone; the
      // comparison with the full words below sorts these out.
      Lane seen = (lanes[0] == l0) | (lanes[0] == l1);
      for (std::size_t j = 1; j < kLanes; ++j) seen |= (lanes[j] == l0) | (lanes[j] == l1);
      std::uint64_t folded[2];
      std::memcpy(folded, &seen, sizeof folded);
      if ((folded[0] | folded[1]) == 0) [[likely]]
        continue;
      Word v[kBlock];
      std::memcpy(v, data + k * ps, sizeof v);
      for (std::size_t j = 0; j < kBlock; ++j)
        if (v[j] == t0 || v[j] == t1) note_word_hit<Word>(v[j], base + first + (k + j) * ps, tables, hits);
    }
  }
  // Takes the words left after the last full block, or all of them when there are more than two
  // tables.
  for (; k < words; ++k) {
    Word v;
    std::memcpy(&v, data + k * ps, ps);
    if (two_or_fewer && v != t0 && v != t1) continue;
    note_word_hit<Word>(v, base + first + k * ps, tables, hits);
  }
}


std::optional<std::uint64_t> owner_of(const Handle& handle, std::uint64_t panel, TargetBitness b) {
  return memreader::read_remote_pointer(handle, panel + offsets(b).owner, b);
}

// The windows of 512 KiB on each side of the group's panels, each committed region once.
void search_around(const Handle& handle, std::uint64_t table, TargetBitness b, PanelGroup& group,
                   std::vector<std::uint8_t>& window) {
  std::set<std::uint64_t> regions;
  const std::size_t initial = group.size();
  // Panels added on the way don't open windows of their own. The address is copied out because
  // try_add_panel appends to the same vector and may move its elements.
  for (std::size_t i = 0; i < initial && group.size() < kMaxGroupRecords; ++i) {
    const std::uint64_t address = group[i].panel_address;
    auto r = handle.query(address);
    // insert() refuses a region base seen before, so a second panel in the same region adds no
    // window, even if it lies outside the first.
    if (!r || r->state != platform::kMemCommit || !regions.insert(r->base).second) continue;
    // For a panel at 0x200000 in a region from 0x1F0000 to 0x300000 the window is 0x1F0000 to
    // 0x280000: the region cuts the lower side, the 512 KiB reach cuts the upper.
    std::uint64_t from = std::max(r->base, address >= 0x80000 ? address - 0x80000 : 0);
    std::uint64_t to = std::min(saturating_add(r->base, r->size), saturating_add(address, 0x80000));
    if (to <= from) continue;
    window.resize(static_cast<std::size_t>(to - from));
    if (!memreader::read_exact(handle, from, window.data(), window.size())) continue;
    for_each_occurrence(window, from, table, b, [&](std::uint64_t at) {
      try_add_panel(handle, at, table, b, group);
      return group.size() < kMaxGroupRecords;
    });
  }
}

// A live interface control holds its geometry record, and a 64-bit one several pointers;
// heap noise that happens to hold a class table has neither (a 32-bit pointer's range is
// half of all values, so there the record alone counts).
bool looks_like_object(std::span<const std::uint8_t> bytes, TargetBitness b) {
  for (std::size_t at = 0; at + memreader::kLayoutRecordSize <= bytes.size(); at += 4) {
    // The record's last value is always 30: the rest is looked at only then.
    if (std::fabs(load_f32(bytes, at + memreader::kLayoutRecordSize - 4) - 30.0f) > 0.001f) continue;
    auto rec = memreader::layout_record_from_bytes(
        std::span<const std::uint8_t, memreader::kLayoutRecordSize>(bytes.data() + at, memreader::kLayoutRecordSize));
    if (memreader::is_valid_layout_record(rec)) return true;
  }
  if (b != TargetBitness::Bits64) return false;
  int pointers = 0;
  // Starts behind the first word: that is the class table the search went by, so it says nothing
  // new.
  for (std::size_t at = 8; at + 8 <= bytes.size(); at += 8)
    if (is_valid_pointer(load_u64(bytes, at), b) && ++pointers >= 4) return true;
  return false;
}

// A panel the game keeps but does not use (its marker 0, its other fields in place): no sign
// of fields that moved.
bool inactive_panel(std::span<const std::uint8_t> panel, TargetBitness b) {
  const Offsets& o = offsets(b);
  if (panel.size() < o.panel_size) return false;
  return load_u32(panel, o.marker) == 0 && valid_object_pointer(load_ptr(panel, o.player, b), b) &&
         valid_object_pointer(load_ptr(panel, o.battle_list, b), b) && load_u32(panel, o.row) < 10 &&
         load_u32(panel, o.team) < 2;
}

// A battle's players all have account ids: a group without any read them from a field that
// moved.
bool has_account_ids(const PanelGroup& group) {
  return std::any_of(group.begin(), group.end(), [](const RosterPlayerRecord& r) { return r.account_id != 0; });
}

// Looser than accept_group: the battle is already known here, so one team alone is enough. Without
// an expected count 14 panels are needed.
bool accept_in_refresh(const PanelGroup& group, ExpectedCount expected) {
  if (!all_teams_valid(group)) return false;
  return expected.known ? group.size() >= expected.count : group.size() > 13;
}

}  // namespace

void find_table_words(std::span<const std::uint8_t> bytes, std::uint64_t base, const std::vector<std::uint64_t>& tables,
                      TargetBitness b, std::vector<std::vector<std::uint64_t>>& hits) {
  hits.resize(tables.size());
  for (auto& h : hits) h.clear();
  if (tables.empty()) return;
  if (b == TargetBitness::Bits64)
    collect_words<std::uint64_t>(bytes, base, tables, hits);
  else
    collect_words<std::uint32_t>(bytes, base, tables, hits);
}

std::size_t panel_size(TargetBitness b) { return offsets(b).panel_size; }
std::size_t player_object_size(TargetBitness b) { return offsets(b).player_size; }

// Four floats count as the panel's rectangle when they lie in plausible screen ranges: x 10, y
// 300, 220 by 24 passes, a height of 8 doesn't. The place is refused first if a layout record
// starts there, because that record's own numbers could pass for a rectangle.
std::optional<PanelRect> check_panel_rect(std::span<const std::uint8_t> panel, std::uint32_t offset) {
  if (static_cast<std::size_t>(offset) + 16 > panel.size()) return std::nullopt;
  if (static_cast<std::size_t>(offset) + memreader::kLayoutRecordSize <= panel.size()) {
    auto rec = memreader::layout_record_from_bytes(
        std::span<const std::uint8_t, memreader::kLayoutRecordSize>(panel.data() + offset, memreader::kLayoutRecordSize));
    if (memreader::is_valid_layout_record(rec)) return std::nullopt;
  }
  PanelRect r{load_f32(panel, offset), load_f32(panel, offset + 4), load_f32(panel, offset + 8),
              load_f32(panel, offset + 12)};
  auto within = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
  if (!within(r.x, -1500.f, 16000.f) || !within(r.y, -50.f, 4000.f) || !within(r.width, 50.f, 900.f) ||
      !within(r.height, 10.f, 60.f))
    return std::nullopt;
  return r;
}

// Moves the start past the last valid layout record in the first 392 bytes, but not below the
// layout's minimum. A search from further up could take the contents of those records for the
// rectangle.
std::uint32_t panel_rect_search_start(std::span<const std::uint8_t> panel, TargetBitness b) {
  const Offsets& o = offsets(b);
  std::uint32_t start = o.rect_start_min;
  const std::size_t limit = std::min<std::size_t>(panel.size(), 392);
  for (std::uint32_t off = o.layout_from; off + memreader::kLayoutRecordSize <= limit; off += 4) {
    auto rec = memreader::layout_record_from_bytes(
        std::span<const std::uint8_t, memreader::kLayoutRecordSize>(panel.data() + off, memreader::kLayoutRecordSize));
    if (memreader::is_valid_layout_record(rec))
      start = std::max<std::uint32_t>(start, off + static_cast<std::uint32_t>(memreader::kLayoutRecordSize));
  }
  return start;
}

// Tries the hint, then the preferred offset, then sweeps the rest. A hint of 0 is below any start
// and so means none. If nothing fits, a default FoundRect is returned, and callers take offset 0
// as not found.
FoundRect find_panel_rect(std::span<const std::uint8_t> panel, std::uint32_t hint_offset, TargetBitness b) {
  const std::uint32_t start = panel_rect_search_start(panel, b);
  if (hint_offset >= start)
    if (auto r = check_panel_rect(panel, hint_offset)) return {*r, hint_offset};
  const std::uint32_t preferred = offsets(b).preferred_rect;
  if (preferred >= start)
    if (auto r = check_panel_rect(panel, preferred)) return {*r, preferred};
  FoundRect last;
  for (std::uint32_t off = start; static_cast<std::size_t>(off) + 16 <= panel.size();) {
    if (auto r = check_panel_rect(panel, off)) {
      // The last match in the sweep wins. After one the step is 16, past its four floats, so that
      // overlapping numbers aren't tried as a rectangle of their own.
      last = {*r, off};
      off += 16;
    } else {
      off += 4;
    }
  }
  return last;
}

// Returns 0 when the game has no such class or the panel leads to no accepted value. The
// remembered location is tried first and costs two small reads; if it fails, the panel's bytes are
// fetched once and the possible pointer offsets are tried in order.
std::uint8_t find_gun_status_presenter(const Handle& handle, std::uint64_t panel, std::uint64_t panel_class_table,
                                       TargetBitness b) {
  auto table = presenter_class(handle, panel_class_table, b);
  if (!table) return 0;
  const std::uint32_t pid = handle.pid();
  auto location = gun_status_location().copy();
  if (location.valid && location.panel_class == panel_class_table && location.pid == pid) {
    if (auto presenter = memreader::read_remote_pointer(handle, panel + location.panel_offset, b))
      if (auto v = presenter_value(handle, *presenter, *table, location.inner_offset, b)) return *v;
  }
  const bool wide = b == TargetBitness::Bits64;
  std::vector<std::uint8_t> bytes(wide ? 832 : 576);
  if (!memreader::read_exact(handle, panel, bytes.data(), bytes.size())) return 0;
  struct Candidate {
    std::uint32_t offset;
    std::uint32_t inner[2];
    int inner_count;
  };
  std::vector<Candidate> candidates;
  if (wide) {
    candidates.push_back({488, {16, 24}, 2});
    for (std::uint32_t off = 496; off <= 824; off += 8) candidates.push_back({off, {16, 24}, 2});
  } else {
    candidates.push_back({432, {8, 0}, 1});
    candidates.push_back({360, {8, 12}, 2});
    for (std::uint32_t off = 364; off <= 572; off += 4) candidates.push_back({off, {8, 12}, 2});
  }
  for (const Candidate& c : candidates) {
    std::uint64_t presenter = load_ptr(bytes, c.offset, b);
    if (!is_valid_pointer(presenter, b)) continue;
    for (int k = 0; k < c.inner_count; ++k) {
      if (auto v = presenter_value(handle, presenter, *table, c.inner[k], b)) {
        gun_status_location().set(GunStatusLocation{true, panel_class_table, c.offset, pid, c.inner[k]});
        return *v;
      }
    }
  }
  return 0;
}

// Forgetting the location costs the next panel read a sweep of the offsets; forgetting the class
// makes it look the class up again.
void forget_gun_status_location() { gun_status_location().set(GunStatusLocation{}); }
void forget_gun_status_class() { gun_status_class().set(GunStatusClass{}); }
std::uint64_t gun_status_class_lookups() { return g_gun_status_lookups.load(); }

std::optional<std::string> read_vehicle_identifier(const Handle& handle, std::uint64_t player_object, TargetBitness b) {
  auto vehicle = memreader::read_remote_pointer(handle, player_object + offsets(b).vehicle, b);
  if (!vehicle) return std::nullopt;
  return identifier_of(handle, *vehicle, b);
}

std::optional<RosterPlayerRecord> read_tank_panel(const Handle& handle, std::uint64_t panel,
                                                  std::uint64_t expected_class_table, TargetBitness b) {
  if (panel < memreader::kLowestReadable) return std::nullopt;
  std::array<std::uint8_t, kMaxPanelSize> bytes;
  const std::span<std::uint8_t> pb(bytes.data(), offsets(b).panel_size);
  if (!memreader::read_exact(handle, panel, pb.data(), pb.size())) return std::nullopt;
  return read_tank_panel_bytes(handle, panel, pb, expected_class_table, b);
}

// Decides from the given bytes first (class table, marker, row, team, pointer ranges) and reads
// the player object only when they pass, which keeps chance matches cheap. A record needs a
// nickname; clan tag, vehicle name and rectangle may be missing.
std::optional<RosterPlayerRecord> read_tank_panel_bytes(const Handle& handle, std::uint64_t panel,
                                                        std::span<const std::uint8_t> pb,
                                                        std::uint64_t expected_class_table, TargetBitness b) {
  const Offsets& o = offsets(b);
  if (panel < memreader::kLowestReadable || pb.size() < o.panel_size) return std::nullopt;
  pb = pb.first(o.panel_size);
  if (load_ptr(pb, 0, b) != expected_class_table) return std::nullopt;
  const std::uint64_t player = load_ptr(pb, o.player, b), battle_list = load_ptr(pb, o.battle_list, b);
  const std::uint32_t row = load_u32(pb, o.row), team = load_u32(pb, o.team);
  if (load_u32(pb, o.marker) != 1 || row >= 10 || team >= 2 || !valid_object_pointer(player, b) ||
      !valid_object_pointer(battle_list, b))
    return std::nullopt;

  std::array<std::uint8_t, kMaxPlayerObjectSize> player_bytes;
  const std::span<std::uint8_t> ab(player_bytes.data(), o.player_size);
  if (!memreader::read_exact(handle, player, ab.data(), ab.size())) return std::nullopt;
  // Kept in the record: refresh_records later compares it to notice that the address holds
  // something else.
  const std::uint64_t player_class = load_ptr(ab, 0, b);
  if (!valid_player_class(player_class, b)) return std::nullopt;

  std::optional<std::string> nickname;
  // The string object lies 8 bytes into the holder for both widths. An unreadable or empty name
  // falls through to the control's own name.
  if (std::uint64_t holder = load_ptr(ab, o.name_holder, b); is_valid_pointer(holder, b)) {
    auto name = memreader::read_game_string(handle, holder + 8, b);
    if (name && !name->empty()) nickname = std::move(name);
  }
  if (!nickname) nickname = control_name_nickname(handle, load_ptr(pb, o.name, b), b);
  // The control name can be this fixed text instead of a player's name, and that is no nickname.
  if (!nickname || nickname->empty() || *nickname == "UITankPanel") return std::nullopt;

  RosterPlayerRecord rec;
  rec.nickname = std::move(*nickname);
  // Blank or undecodable clan text leaves clan_tag unset, so the display name is Driver and not []
  // Driver; with the tag ABC it is [ABC] Driver.
  auto clan = memreader::decode_game_string(
      handle, std::span<const std::uint8_t>(ab.data() + o.clan, memreader::game_string_size(b)), b);
  if (clan) {
    std::string_view trimmed = text::trim(*clan);
    if (!trimmed.empty()) rec.clan_tag = std::string(trimmed);
  }
  rec.display_name = rec.clan_tag ? "[" + *rec.clan_tag + "] " + rec.nickname : rec.nickname;
  rec.vehicle_name = vehicle_name_of(handle, load_ptr(ab, o.vehicle, b), b);
  rec.platoon_key = load_u32(ab, o.platoon);
  rec.panel_address = panel;
  rec.panel_class_table = expected_class_table;
  rec.player_object = player;
  rec.battle_list = battle_list;
  rec.player_object_class_table = player_class;
  FoundRect rect = find_panel_rect(pb, 0, b);
  // Address 0 stands for no rectangle; refresh_records then searches without a hint.
  rec.panel_rect_address = rect.offset != 0 ? panel + rect.offset : 0;
  rec.panel_rect = rect.rect;
  rec.account_id = load_u32(ab, o.account);
  rec.team = team;
  rec.row_index = row;
  rec.vehicle_id = load_u32(ab, o.vehicle_id);
  rec.destroyed = ab[o.alive] == 0 ? 1 : 0;
  rec.gun_status = find_gun_status_presenter(handle, panel, expected_class_table, b);
  return rec;
}

// Adds the panel only if it belongs to the group's battle and is new by address, player object and
// nonzero account id. The first member sets the battle list, so an empty group takes any readable
// panel. Addresses are compared before the read, which spares reading a known panel again.
bool try_add_panel(const Handle& handle, std::uint64_t address, std::uint64_t panel_class_table, TargetBitness b,
                   PanelGroup& group) {
  const std::uint64_t top = b == TargetBitness::Bits64 ? 0x7FFFFFFEFFFFULL : 0x7FFF0000ULL;
  if (address < 0x10000 || address > top || address % pointer_size(b) != 0) return false;
  for (const auto& r : group)
    if (r.panel_address == address) return false;
  auto rec = read_tank_panel(handle, address, panel_class_table, b);
  if (!rec) return false;
  if (!group.empty() && rec->battle_list != group.front().battle_list) return false;
  for (const auto& r : group)
    if (r.player_object == rec->player_object || (rec->account_id != 0 && r.account_id == rec->account_id))
      return false;
  group.push_back(std::move(*rec));
  return true;
}

// Walks the owner's tree of panels without recursion. Left, parent and right links are all
// followed, so the walk can reach the whole tree from whichever node the first pointer gives.
void walk_owner_panel_map(const Handle& handle, std::uint64_t owner, std::uint64_t panel_class_table,
                          TargetBitness b, PanelGroup& group) {
  const Offsets& o = offsets(b);
  if (!is_valid_pointer(owner, b)) return;
  auto first = memreader::read_remote_pointer(handle, owner + o.map_first, b);
  if (!first) return;
  // Parent links lead back to visited nodes; the set ends those loops, and its size caps a walk
  // through bad data.
  std::set<std::uint64_t> seen{*first};
  std::vector<std::uint64_t> stack{*first};
  std::vector<std::uint8_t> node(o.node_size);
  while (!stack.empty()) {
    if (seen.size() > kMaxMapNodes) return;
    const std::uint64_t at = stack.back();
    stack.pop_back();
    if (!memreader::read_exact(handle, at, node.data(), node.size())) continue;
    // The end node carries no panel, but its links are still followed below.
    if (node[o.node_end] == 0) {
      try_add_panel(handle, load_ptr(node, o.node_panel, b), panel_class_table, b, group);
      if (group.size() >= kMaxGroupRecords) return;
    }
    for (std::size_t link : {o.node_left, o.node_parent, o.node_right}) {
      std::uint64_t p = load_ptr(node, link, b);
      if (is_valid_pointer(p, b) && seen.insert(p).second) stack.push_back(p);
    }
  }
}

// Updates the records in place from their known addresses. A record fails when its panel or player
// object no longer shows the stored class, pointers, battle list or account id; it then keeps its
// old values and stays in the list. Names, vehicle name and gun status are not read again. The
// result says whether enough records passed to go on with the set.
bool refresh_records(const Handle& handle, std::vector<RosterPlayerRecord>& records, TargetBitness b) {
  const Offsets& o = offsets(b);
  std::size_t passed = 0;
  std::array<std::uint8_t, kMaxPanelSize> panel_bytes;
  std::array<std::uint8_t, kMaxPlayerObjectSize> player_bytes;
  const std::span<std::uint8_t> pb(panel_bytes.data(), o.panel_refresh_size), ab(player_bytes.data(), o.player_refresh_size);
  for (auto& r : records) {
    if (!memreader::read_exact(handle, r.panel_address, pb.data(), pb.size())) continue;
    const std::uint32_t row = load_u32(pb, o.row), team = load_u32(pb, o.team);
    if (load_ptr(pb, 0, b) != r.panel_class_table || load_u32(pb, o.marker) != 1 ||
        load_ptr(pb, o.player, b) != r.player_object || load_ptr(pb, o.battle_list, b) != r.battle_list ||
        team >= 2 || row >= 10)
      continue;
    if (!memreader::read_exact(handle, r.player_object, ab.data(), ab.size())) continue;
    if (load_ptr(ab, 0, b) != r.player_object_class_table || load_u32(ab, o.account) != r.account_id) continue;
    ++passed;
    r.destroyed = ab[o.alive] == 0 ? 1 : 0;
    r.vehicle_id = load_u32(ab, o.vehicle_id);
    r.row_index = row;
    r.team = team;
    const std::uint32_t start = panel_rect_search_start(pb, b);
    std::uint32_t hint = 0;
    // The rectangle is kept as an absolute address; the difference turns it back into an offset in
    // the panel. An offset before the search start or above 512 is dropped, and the search runs
    // without a hint.
    const std::uint64_t previous = r.panel_rect_address >= r.panel_address ? r.panel_rect_address - r.panel_address : 0;
    if (r.panel_rect_address != 0 && previous >= start && previous <= 512) {
      hint = static_cast<std::uint32_t>(previous);
    } else {
      r.panel_rect_address = 0;
    }
    FoundRect found = find_panel_rect(pb, hint, b);
    if (found.rect.width >= 50) {
      r.panel_rect = found.rect;
      if (found.offset != 0) r.panel_rect_address = r.panel_address + found.offset;
    } else {
      r.panel_rect = {};
    }
  }
  // Fewer than four records need one pass, more need half: 14 need 7, and 15 need 8 because 7 * 2
  // = 14 falls short. An empty list fails.
  if (records.size() < 4) return passed >= 1;
  return passed * 2 >= records.size();
}

// A count is believed in the range 1 to 20 and only if the pointer at list_check can be read;
// otherwise the answer is unknown, and the callers use their own thresholds.
ExpectedCount read_expected_player_count(const Handle& handle, std::uint64_t battle_list, TargetBitness b) {
  const Offsets& o = offsets(b);
  if (!is_valid_pointer(battle_list, b)) return {};
  if (!memreader::read_remote_pointer(handle, battle_list + o.list_check, b)) return {};
  auto count = memreader::read_u32(handle, battle_list + o.list_count);
  if (!count || *count < 1 || *count > 20) return {};
  return {true, *count};
}

// Asks for players on both teams. A known count must be at least 6 and reached; without one it
// takes seven on each side. A battle with a known count of 4 is thus never accepted here and is
// left to the scoring at the end of scan_battle.
bool accept_group(const PanelGroup& group, ExpectedCount expected) {
  if (!all_teams_valid(group)) return false;
  auto [t0, t1] = team_counts(group);
  if (t0 == 0 || t1 == 0) return false;
  if (expected.known) return expected.count >= 6 && group.size() >= expected.count;
  return group.size() >= 14 && t0 >= 7 && t1 >= 7;
}

// For records accepted before: a known count has neither the minimum of 6 nor the need for both
// teams, so a small battle taken by score can be kept.
bool reaccept_group(const PanelGroup& group, ExpectedCount expected) {
  if (!all_teams_valid(group)) return false;
  if (expected.known) return group.size() >= expected.count;
  auto [t0, t1] = team_counts(group);
  return group.size() >= 14 && t0 >= 7 && t1 >= 7;
}

// Goes through the private read-write regions from start to end and collects panels into groups by
// battle list. Returns the first group accepted, or nothing; groups keeps what was collected
// either way, and the callers use it after a scan without a result. Groups already in it are
// extended.
std::optional<std::vector<RosterPlayerRecord>> scan_regions_for_panels(
    const Handle& handle, const memreader::TankPanelTypes& types, std::uint32_t pid, std::uint64_t start,
    std::uint64_t end, std::span<std::uint8_t> scratch, GroupCollection& groups, const RegionScanMode& mode) {
  const TargetBitness b = types.bitness;
  const std::size_t ps = pointer_size(b);
  const std::size_t panel_bytes = offsets(b).panel_size;
  if (scratch.size() < 4 * ps) return std::nullopt;
  memreader::ChunkReader reader(handle, scratch.first(scratch.size() - scratch.size() % ps));
  std::vector<std::uint8_t> window;
  std::optional<std::vector<RosterPlayerRecord>> accepted;
  PanelTally ignored;
  PanelTally& tally = mode.tally ? *mode.tally : ignored;
  // Whether the region being read showed a panel, readable or not; passed to the region memory
  // after the region.
  bool region_held = false;

  // Offers one occurrence, with the chunk it was found in; true ends the scan (a group was
  // accepted). A panel that lies inside the chunk is taken from it, not read again.
  auto offer = [&](std::uint64_t at, std::uint64_t table, std::span<const std::uint8_t> chunk,
                   std::uint64_t chunk_base) -> bool {
    if (known_panel(groups, at)) return false;
    if (mode.refresh && table != mode.panel_class) return false;
    ++tally.candidates;
    std::optional<std::span<const std::uint8_t>> local;
    if (at >= chunk_base && at - chunk_base + panel_bytes <= chunk.size())
      local = chunk.subspan(static_cast<std::size_t>(at - chunk_base), panel_bytes);
    auto rec = local ? read_tank_panel_bytes(handle, at, *local, table, b) : read_tank_panel(handle, at, table, b);
    if (!rec) {
      // Only a miss that looks like a control in use is counted. An unused panel and heap noise
      // fail to read too, and say nothing about the offsets.
      if (local && looks_like_object(*local, b) && !inactive_panel(*local, b)) {
        ++tally.unreadable;
        region_held = true;
      }
      return false;
    }
    ++tally.readable;
    region_held = true;
    if (mode.refresh && rec->battle_list != mode.key) return false;
    PanelGroup* group = nullptr;
    for (auto& g : groups)
      if (!g.empty() && g.front().battle_list == rec->battle_list) group = &g;
    if (!group) {
      if (groups.size() >= kMaxGroups) return false;
      groups.emplace_back();
      group = &groups.back();
    } else {
      for (const auto& r : *group)
        if (same_player(r, *rec)) return false;
      if (group->size() >= kMaxGroupRecords) return false;
    }
    // The panel goes in first because try_add_panel compares others with the group's first member.
    // Then its neighbours are gathered, by the owner's map and from the memory nearby, so one hit
    // can complete the group without reading the rest of the address space.
    group->push_back(std::move(*rec));
    if (auto owner = owner_of(handle, at, b)) walk_owner_panel_map(handle, *owner, table, b, *group);
    if (group->size() < kMaxGroupRecords) search_around(handle, table, b, *group, window);
    ExpectedCount expected = read_expected_player_count(handle, group->front().battle_list, b);
    bool ok = mode.refresh ? accept_in_refresh(*group, expected) : accept_group(*group, expected);
    if (!ok) return false;
    // The group stays in the collection but isn't accepted, and the scan goes on to look for
    // another.
    if (!mode.refresh && !has_account_ids(*group)) {
      ++tally.impossible;
      return false;
    }
    if (!mode.refresh) store_session(pid, handle, *group, b);
    accepted = *group;
    return true;
  };

  if (mode.memory) mode.memory->begin_pass();
  // Becomes false only when an accepted group ends the pass early, so the region memory can tell a
  // full pass from a cut one.
  bool reached_top = true;
  std::uint64_t address = std::max<std::uint64_t>(start, memreader::kLowestReadable);
  while (address < end) {
    auto r = handle.query(address);
    if (!r) break;
    const std::uint64_t region_end = saturating_add(r->base, r->size);
    if (region_end <= address) break;
    if (roster_region(*r)) {
      if (r->size > 0x20000000ULL) {
        memreader::note_skipped_large_region();
      } else {
        // The region is clipped to the requested range; the region memory may narrow it or leave
        // nothing to read.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> part{{std::max(r->base, address), std::min(region_end, end)}};
        if (mode.memory) part = mode.memory->plan(*r, part->first, part->second);
        region_held = false;
        // Chunks overlap by a pointer: a table address on the border is still found. The
        // helpers find the tables' places and keep the bytes of each panel that lies inside
        // its chunk; the hits are then offered table by table, each in address order.
        const bool done =
            part && reader.for_each_digest(
                        part->first, part->second, ps,
                        [&](std::span<const std::uint8_t> bytes, std::uint64_t pos, memreader::ChunkReader::Digest& d) {
                          find_table_words(bytes, pos, types.vtables, b, d.hits);
                          d.kept.clear();
                          for (const auto& list : d.hits)
                            for (std::uint64_t at : list) {
                              const std::size_t from = d.kept.size();
                              // Each hit gets a slot of panel_bytes, zero-filled if its panel runs
                              // past the chunk, so the slot number alone finds its bytes again.
                              d.kept.resize(from + panel_bytes, 0);
                              if (at - pos + panel_bytes <= bytes.size())
                                std::memcpy(d.kept.data() + from, bytes.data() + (at - pos), panel_bytes);
                            }
                        },
                        [&](memreader::ChunkReader::Digest& d, std::uint64_t) {
                          // Counts slots in the order the first step filled them: table by table,
                          // then address by address. Both places must keep the same order, or a
                          // panel would be read with another's bytes.
                          std::size_t k = 0;
                          for (std::size_t t = 0; t < types.vtables.size(); ++t)
                            for (std::uint64_t at : d.hits[t]) {
                              // A panel past the chunk's end was kept as zeros: it is read from the game.
                              const auto kept = std::span<const std::uint8_t>(d.kept).subspan(k++ * panel_bytes, panel_bytes);
                              // A real table address isn't 0, so a zero slot fails this test. The
                              // panel's own address is passed as the chunk's start, which puts the
                              // kept bytes at offset 0.
                              const bool whole = load_ptr(kept, 0, b) == types.vtables[t];
                              if (offer(at, types.vtables[t], whole ? kept : std::span<const std::uint8_t>{}, at))
                                return true;
                            }
                          return false;
                        });
        if (part && mode.memory) mode.memory->note_read(*r, part->first, part->second, region_held || done);
        if (done) {
          reached_top = false;
          break;
        }
      }
    }
    address = region_end;
  }
  if (mode.memory) mode.memory->end_pass(reached_top);
  return accepted;
}

// Upper-case hex padded to eight digits: 0x1A2B3C gives ARENA_001A2B3C. A longer 64-bit address
// keeps all its digits.
std::string arena_key(std::uint64_t battle_list) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (std::uint64_t v = battle_list; v != 0; v >>= 4) hex.insert(hex.begin(), digits[v & 15]);
  if (hex.size() < 8) hex.insert(hex.begin(), 8 - hex.size(), '0');
  return "ARENA_" + hex;
}

// The key comes from the first record, so all records must be of one battle. Names are listed in
// record order, while the two sides are sorted by row.
BattleRoster build_battle_roster(const std::vector<RosterPlayerRecord>& records) {
  BattleRoster roster;
  if (records.empty()) return roster;
  roster.arena_key = arena_key(records.front().battle_list);
  for (const auto& r : records) {
    RosterPlayer p{r.display_name, r.nickname,  r.clan_tag,  r.vehicle_name, r.platoon_key,
                   r.account_id,   r.row_index, r.destroyed, r.gun_status};
    (r.team == 0 ? roster.allies : roster.enemies).push_back(std::move(p));
    roster.names.push_back({r.nickname, r.account_id});
  }
  // Two players on the same row are ordered alive before destroyed; the stable sort leaves other
  // ties in record order.
  auto by_row = [](const RosterPlayer& a, const RosterPlayer& b) {
    auto ra = static_cast<std::int32_t>(a.row_index), rb = static_cast<std::int32_t>(b.row_index);
    if (ra != rb) return ra < rb;
    return a.destroyed < b.destroyed;
  };
  std::stable_sort(roster.allies.begin(), roster.allies.end(), by_row);
  std::stable_sort(roster.enemies.begin(), roster.enemies.end(), by_row);
  // The side-list fraction and the row layout come from the tracked interface control,
  // which is read elsewhere; without it they stay absent.
  return roster;
}

// Looks on team 0 alone. Blank names on either side are skipped, since two empty strings would
// compare equal.
bool team0_has_own_name(const std::vector<RosterPlayerRecord>& records, const std::vector<std::string>& own_nicknames) {
  for (const auto& r : records) {
    if (r.team != 0) continue;
    std::string_view nick = text::trim(r.nickname);
    if (nick.empty()) continue;
    for (const auto& own : own_nicknames)
      if (!own.empty() && text::ascii_iequals(nick, own)) return true;
  }
  return false;
}

// Rates a group that met no acceptance rule. Fourteen players, seven a side, with a count of 14
// and the own name on team 0 give 1, 1, 1, 1, 1, 14, 1. The own name can set apart battles that
// are otherwise alike.
CandidateScore score_candidate_group(const std::vector<RosterPlayerRecord>& records, ExpectedCount expected,
                                     const std::vector<std::string>& own_nicknames) {
  const bool count_ok = expected.known ? records.size() >= expected.count : records.size() >= 14;
  auto [t0, t1] = team_counts(records);
  const bool both = t0 > 0 && t1 > 0;
  const bool own = team0_has_own_name(records, own_nicknames);
  return {count_ok && both && records.size() > 9 ? 1u : 0u,
          count_ok && both && records.size() > 1 ? 1u : 0u,
          count_ok && own ? 1u : 0u,
          both ? 1u : 0u,
          own ? 1u : 0u,
          records.size(),
          both && t0 == t1 ? 1u : 0u};
}

std::optional<BattleRoster> scan_battle(ScanSession& session, const std::vector<std::string>& own_nicknames) {
  session.last_tally = PanelTally{};
  if (!session.handle) return std::nullopt;
  const Handle& handle = *session.handle;
  const std::uint32_t pid = session.pid;
  auto types = memreader::find_tank_panel_vtables(handle, pid);
  if (!types) return std::nullopt;
  const TargetBitness b = types->bitness;
  PanelTally& tally = session.last_tally;

  // 1. The stored session of this pid, when it still reads.
  std::vector<RosterPlayerRecord> taken;
  std::optional<BattleRoster> kept = game_session().with([&](std::optional<GameSession>& gs) -> std::optional<BattleRoster> {
    if (!gs) return std::nullopt;
    if (gs->pid != pid || gs->records.empty() || !all_teams_valid(gs->records) || !classes_current(gs->records, *types)) {
      gs.reset();
      return std::nullopt;
    }
    if (!refresh_records(handle, gs->records, b)) {
      gs.reset();
      return std::nullopt;
    }
    ExpectedCount expected = read_expected_player_count(handle, gs->battle_list, b);
    if (reaccept_group(gs->records, expected)) {
      update_roster_cache(pid, handle, gs->records, b);
      return build_battle_roster(std::vector<RosterPlayerRecord>(gs->records));
    }
    // The records still read but are too few. They are moved out as a start for step 2, and the
    // stored session is emptied until a group is accepted.
    taken = std::move(gs->records);
    gs.reset();
    return std::nullopt;
  });
  if (kept) return kept;
  // Left in place when records were taken over, because the battle they belong to still reads.
  if (taken.empty()) clear_active_pid();

  GroupCollection groups;
  // 2. The taken records grown through their owners' panel maps.
  if (!taken.empty()) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> walked;
    const std::size_t initial = taken.size();
    for (std::size_t i = 0; i < initial; ++i) {
      auto owner = owner_of(handle, taken[i].panel_address, b);
      // Panels can share an owner; each pair of owner and class is walked once. The loop counts to
      // the initial size because the walk appends to the same vector.
      if (!owner || !walked.insert({*owner, taken[i].panel_class_table}).second) continue;
      walk_owner_panel_map(handle, *owner, taken[i].panel_class_table, b, taken);
    }
    ExpectedCount expected = read_expected_player_count(handle, taken.front().battle_list, b);
    if (accept_group(taken, expected)) {
      store_session(pid, handle, taken, b);
      return build_battle_roster(taken);
    }
    // Handed to the scans as the first group, so they add to it instead of starting over.
    groups.push_back(std::move(taken));
  }

  if (session.scratch.size() < kScratchSize) session.scratch.assign(kScratchSize, 0);
  const std::uint64_t limit = memreader::scan_limit(b);
  // 3. Near the last panel, then everywhere.
  if (std::uint64_t last = last_panel_address(); last != 0) {
    // 16 MiB on either side of the last panel, clamped at 0 and at the scan limit. This pass gets
    // no region memory, as it sees just part of the address space.
    std::uint64_t from = last > 0x1000000 ? last - 0x1000000 : 0;
    std::uint64_t to = std::min(saturating_add(last, 0x1000000), limit);
    RegionScanMode near;
    near.tally = &tally;
    if (auto found = scan_regions_for_panels(handle, *types, pid, from, to, session.scratch, groups, near))
      return build_battle_roster(*found);
  }
  const std::uint64_t lowest = b == TargetBitness::Bits64 ? 0x10000 : 0x100000;
  RegionScanMode everywhere;
  everywhere.tally = &tally;
  everywhere.memory = &session.regions;
  if (auto found = scan_regions_for_panels(handle, *types, pid, lowest, limit, session.scratch, groups, everywhere))
    return build_battle_roster(*found);

  // 4. The best of what was collected.
  const PanelGroup* best = nullptr;
  CandidateScore best_score{};
  for (const auto& g : groups) {
    // Groups with a bad team number or without any account id aren't scored at all, so a large
    // misread one can't win by its size.
    if (g.empty() || !all_teams_valid(g)) continue;
    if (!has_account_ids(g)) {
      ++tally.impossible;
      continue;
    }
    CandidateScore s = score_candidate_group(g, read_expected_player_count(handle, g.front().battle_list, b), own_nicknames);
    if (!best || s >= best_score) {  // the later group wins a tie
      best = &g;
      best_score = s;
    }
  }
  if (!best) return std::nullopt;
  store_session(pid, handle, *best, b);
  return build_battle_roster(*best);
}

// Each failed step returns the session as far as it got, so callers have to test the handle, the
// panel types and panels_found. No panel scan is made: records come from the stored session or
// stay empty.
RosterReaderSession open_session(std::uint32_t pid) {
  RosterReaderSession s;
  s.pid = pid;
  s.handle = memreader::open_game_process(pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  if (!s.handle) return s;
  s.panel_types = memreader::find_tank_panel_vtables(*s.handle, pid);
  if (!s.panel_types) return s;
  auto stored = game_session_copy();
  if (stored && stored->pid == pid && !stored->records.empty() && classes_current(stored->records, *s.panel_types)) {
    // Refreshed as a copy; a failure leaves the stored session as it is.
    std::vector<RosterPlayerRecord> copy = stored->records;
    if (refresh_records(*s.handle, copy, s.panel_types->bitness)) {
      s.records = std::move(copy);
      ExpectedCount e = read_expected_player_count(*s.handle, s.records.front().battle_list, s.panel_types->bitness);
      s.expected_known = e.known;
      s.expected_count = e.count;
      // A flag, 0 or 1, and not a number of panels.
      s.panels_found = s.records.empty() ? 0 : 1;
    }
  }
  return s;
}

// A failed re-read gives the battle up as a whole: the session's records, the active pid and the
// stored session are all cleared. On success the new values go to the cache, and to the stored
// session if it is still this pid's.
std::optional<std::vector<RosterPlayerRecord>> refresh(RosterReaderSession& session) {
  if (!session.handle || session.records.empty()) return std::nullopt;
  if (!session.panel_types) session.panel_types = memreader::find_tank_panel_vtables(*session.handle, session.pid);
  const TargetBitness b = session.panel_types ? session.panel_types->bitness : memreader::bitness_of(*session.handle);
  if (!refresh_records(*session.handle, session.records, b)) {
    session.records.clear();
    session.panels_found = 0;
    clear_active_pid();
    game_session().set(std::nullopt);
    return std::nullopt;
  }
  update_roster_cache(session.pid, *session.handle, session.records, b);
  game_session().with([&](std::optional<GameSession>& gs) {
    if (gs && gs->pid == session.pid) gs->records = session.records;
  });
  return session.records;
}

// Tries to complete a session with too few players and returns a roster only when it grew. Nothing
// is also the answer when the goal is already reached or the attempts are used up.
std::optional<BattleRoster> read_players(RosterReaderSession& session) {
  if (!session.handle || !session.panels_found || session.growth_attempts >= kMaxGrowthAttempts ||
      session.records.empty())
    return std::nullopt;
  // Looks at the session at each call, so a count learned further down applies to the second use.
  auto goal_reached = [&](const std::vector<RosterPlayerRecord>& records) {
    return session.expected_known ? records.size() >= session.expected_count : records.size() > 13;
  };
  if (goal_reached(session.records)) return std::nullopt;
  if (!session.expected_known) {
    auto [t0, t1] = team_counts(session.records);
    // Without an expected count, equal teams after six attempts are taken as complete: 5 against 5
    // would otherwise be scanned for again.
    if (session.growth_attempts >= 6 && t0 > 0 && t0 == t1) return std::nullopt;
  }
  ++session.growth_attempts;
  if (!session.panel_types) session.panel_types = memreader::find_tank_panel_vtables(*session.handle, session.pid);
  if (!session.panel_types) return std::nullopt;
  const Handle& handle = *session.handle;
  const TargetBitness b = session.panel_types->bitness;
  ExpectedCount e = read_expected_player_count(handle, session.records.front().battle_list, b);
  if (e.known) {
    session.expected_known = true;
    session.expected_count = e.count;
  }

  std::vector<RosterPlayerRecord> grown = session.records;
  std::set<std::pair<std::uint64_t, std::uint64_t>> walked;
  for (std::size_t i = 0; i < session.records.size(); ++i) {
    auto owner = owner_of(handle, session.records[i].panel_address, b);
    if (!owner || !walked.insert({*owner, session.records[i].panel_class_table}).second) continue;
    walk_owner_panel_map(handle, *owner, session.records[i].panel_class_table, b, grown);
  }
  if (!goal_reached(grown)) {
    GroupCollection groups{grown};
    std::vector<std::uint8_t> scratch(kScratchSize, 0);
    // Limits the scan to this battle list and panel class; panels of other battles are left out of
    // the groups.
    RegionScanMode mode{true, session.records.front().battle_list, session.records.front().panel_class_table};
    const std::uint64_t lowest = b == TargetBitness::Bits64 ? 0x10000 : 0x100000;
    auto found = scan_regions_for_panels(handle, *session.panel_types, session.pid, lowest, memreader::scan_limit(b),
                                         scratch, groups, mode);
    // Without an accepted group the first one still holds what the scan added to the records,
    // which may be more than before.
    grown = found ? std::move(*found) : std::move(groups.front());
  }
  if (grown.size() <= session.records.size()) return std::nullopt;
  refresh_records(handle, grown, b);
  store_session(session.pid, handle, grown, b);
  session.records = std::move(grown);
  e = read_expected_player_count(handle, session.records.front().battle_list, b);
  if (e.known) {
    session.expected_known = true;
    session.expected_count = e.count;
  }
  return build_battle_roster(session.records);
}

// Checks the stored session against the running game without scanning for panels. Any failure,
// from opening the process to too few records that pass, empties the stored session and clears the
// active pid.
bool scan_pid(std::uint32_t pid) {
  auto handle = memreader::open_game_process(pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  auto types = handle ? memreader::find_tank_panel_vtables(*handle, pid) : std::nullopt;
  bool valid = game_session().with([&](std::optional<GameSession>& gs) {
    if (handle && types && gs && gs->pid == pid && !gs->records.empty() && all_teams_valid(gs->records) &&
        classes_current(gs->records, *types) && refresh_records(*handle, gs->records, types->bitness)) {
      update_roster_cache(pid, *handle, gs->records, types->bitness);
      return true;
    }
    gs.reset();
    return false;
  });
  if (!valid) clear_active_pid();
  return valid;
}

}  // namespace kestrom::ears
