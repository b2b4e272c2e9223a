/*
 * Finds where the two teams' panels sit on the battle screen by reading control records from the
 * game's memory, and turns that into the fraction of the screen width the left panel takes up.
 * Discovery runs after a roster pass: it picks one panel per team, finds the record offset that
 * fits both panels and their owners, and stores the chain of record addresses. Polling re-reads
 * the records at those addresses, composes both panels to screen positions and passes the
 * resulting width through a filter before the fraction is given out. Without a found layout,
 * polling uses the teams' rectangle addresses, and the roster's own rectangles stand in when
 * polling gives nothing. Layout, discovery stamp, width filter and process handle are shared
 * statics, each in its own Locked wrapper.
 */
#include "memory_reader/interface/tracked_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/locked.h"
#include "memory_reader/battle/roster_cache.h"

namespace kestrom::ears {
namespace {

// Discovery uses this one offset for the step from a panel to its owner and for each step from the
// owner up through its ancestors.
std::uint64_t parent_offset(TargetBitness b) { return b == TargetBitness::Bits64 ? 96 : 56; }

// Addresses in the lowest 64 KiB are refused before any read, which catches null and small offsets
// added to null. A record that reads well but fails the validity check counts as absent too, so
// callers get a plausible record or none.
std::optional<LayoutRecord> record_at(const Handle& handle, std::uint64_t address) {
  if (address <= 0xFFFF) return std::nullopt;
  std::uint8_t bytes[memreader::kLayoutRecordSize];
  if (!memreader::read_exact(handle, address, bytes, sizeof bytes)) return std::nullopt;
  LayoutRecord r = memreader::layout_record_from_bytes(std::span<const std::uint8_t, memreader::kLayoutRecordSize>(bytes));
  if (!memreader::is_valid_layout_record(r)) return std::nullopt;
  return r;
}

std::optional<LayoutRecord> record_in(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
  // The offset is widened before the addition, so on a 64-bit build a huge offset cannot wrap
  // round and pass the bounds check.
  if (static_cast<std::size_t>(offset) + memreader::kLayoutRecordSize > bytes.size()) return std::nullopt;
  LayoutRecord r = memreader::layout_record_from_bytes(
      std::span<const std::uint8_t, memreader::kLayoutRecordSize>(bytes.data() + offset, memreader::kLayoutRecordSize));
  if (!memreader::is_valid_layout_record(r)) return std::nullopt;
  return r;
}

// Ancestors outermost first: their origin and accumulated scale.
struct Composed {
  float origin_x = 0, scale_x = 1, scale_y = 1;
};
// Only the horizontal origin is tracked, since the fraction needs no vertical position. For
// example, an ancestor with x 100, pivot 0.5, width 200 and scale 0.5 gives origin 100 - 0.5 * 200
// * 0.5 = 50, and a child at x 20 with pivot 0 then lands at 50 + 0.5 * 20 = 60. An empty span
// gives origin 0 and scale 1.
Composed compose_ancestors(std::span<const LayoutRecord> outermost_first) {
  Composed c;
  for (const auto& r : outermost_first) {
    // The origin must be updated before the scale: the control's x is in its parent's units, while
    // its pivot shift also carries its own scale.
    c.origin_x += c.scale_x * r.x() - r.pivot_x() * r.width() * (c.scale_x * r.scale_x());
    c.scale_x *= r.scale_x();
    c.scale_y *= r.scale_y();
  }
  return c;
}

// The owner's left edge and its accumulated scale F below the ancestors.
struct OwnerPlace {
  float left = 0, fx = 1, fy = 1;
};
// This is the same step as in compose_ancestors, kept apart so that the owner's record can be read
// fresh and supplied separately from its ancestors.
OwnerPlace place_owner(const Composed& g, const LayoutRecord& owner) {
  OwnerPlace o;
  o.fx = g.scale_x * owner.scale_x();
  o.fy = g.scale_y * owner.scale_y();
  o.left = g.origin_x + g.scale_x * owner.x() - owner.pivot_x() * owner.width() * o.fx;
  return o;
}
// The panel's offset from the owner's left edge and its size.
PanelSide place_panel(const OwnerPlace& o, const LayoutRecord& panel) {
  // The left value is relative to the owner and can be negative. With fx 2, x 10, pivot 0.5, scale
  // 1 and width 100 it is 2 * (10 - 50) = -80, and the width is 200.
  return {o.fx * (panel.x() - panel.pivot_x() * panel.scale_x() * panel.width()), o.fx * panel.width() * panel.scale_x(),
          o.fy * panel.height() * panel.scale_y()};
}
PanelSide compose_panel(const Composed& g, const LayoutRecord& owner, const LayoutRecord& panel) {
  const OwnerPlace o = place_owner(g, owner);
  PanelSide p = place_panel(o, panel);
  p.left += o.left;
  return p;
}

Locked<TrackedControlLayout>& layout_static() {
  static Locked<TrackedControlLayout> l;
  return l;
}
// Which roster build the layout was discovered for.
struct DiscoveryStamp {
  std::uint32_t pid = 0;
  // Together with pid 0 this start value means "never discovered"; refresh_tracked_layout turns
  // pid 0 away, so a fresh stamp matches no real game.
  std::uint64_t rebuilds = ~0ULL;
};
Locked<DiscoveryStamp>& stamp_static() {
  static Locked<DiscoveryStamp> s;
  return s;
}
Locked<WidthFilter>& filter_static() {
  static Locked<WidthFilter> f;
  return f;
}
Locked<memreader::GameHandleCache>& handle_static() {
  static Locked<memreader::GameHandleCache> h{memreader::GameHandleCache(platform::kProcessVmRead)};
  return h;
}

// Both bounds are inclusive, and NaN or infinity is always out of range.
bool in(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

// The screen width is not read anywhere but derived: the layout is taken as mirrored, so the gap
// right of the right panel equals the left panel's right edge e. With x0 10, w0 240 and x1 1670, e
// is 250, the width 1920 and the fraction (250 - 6) / 1920, about 0.127.
std::optional<FractionReading> panel_fraction(float x0, float w0, float x1) {
  const float e = x0 + w0;
  const float width = x1 + e;
  if (!std::isfinite(e) || !std::isfinite(width)) return std::nullopt;
  if (width < 550 || width > 12000 || e < 20 || e > 0.52f * width) return std::nullopt;
  const float fraction = std::max(e - 6.0f, 20.0f) / width;
  // Written as a negated range so that a NaN would be refused as well. The floor of 20 above does
  // not bypass this check: at e 22 and width 1920 the result is about 0.0104 and is dropped.
  if (!(fraction >= 0.02f && fraction <= 0.5f)) return std::nullopt;
  return FractionReading{fraction, width};
}

// Discovery, chain polling and rectangle polling all end here, so a layout is stored as found only
// if it passes the same plausibility limits as later readings. The two panels must also resemble
// each other, within 3 in height and 40 in width.
std::optional<FractionReading> pair_panel_sides(const PanelSide& left, const PanelSide& right) {
  if (!std::isfinite(left.left) || !std::isfinite(right.left)) return std::nullopt;
  if (!in(left.width, 50, 900) || !in(right.width, 50, 900)) return std::nullopt;
  if (!in(left.height, 10, 60) || !in(right.height, 10, 60)) return std::nullopt;
  if (std::fabs(left.height - right.height) > 3 || std::fabs(left.width - right.width) > 40) return std::nullopt;
  return panel_fraction(left.left, left.width, right.left);
}

// Takes its own copy because it sorts. An even count averages the middle two: 3, 1, 10, 4 gives (3
// + 4) / 2 = 3.5. Callers that dereference the result directly must first make sure the list is
// not empty.
std::optional<float> median(std::vector<float> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2.0f;
}

// ---- filter ----

void WidthFilter::accept(float width) {
  accepted_ = width;
  pending_.reset();
}

// Returns whether a reading with this width may be used. A new process is believed at once; after
// that a change of more than 2 needs a second reading to back it, so a single odd reading is held
// back.
bool WidthFilter::offer(std::uint32_t pid, float width) {
  if (pid != pid_) {
    pid_ = pid;
    accepted_.reset();
    pending_.reset();
    accept(width);
    return true;
  }
  if (!accepted_ || std::fabs(width - *accepted_) <= 2) {
    // Accepting the new value, not just tolerating it, lets the reference follow a slow drift, and
    // drops a pending width that turned out to be a one-off.
    accept(width);
    return true;
  }
  if (!pending_) {
    pending_ = width;
    return false;
  }
  // h is the last accepted width, l the pending one. Normally the new width must repeat l within
  // 1.5.
  const float h = *accepted_, l = *pending_;
  float limit = 1.5f;
  const bool same_direction = (width - l) * (l - h) > 0;
  // Two clear steps in the same direction look like a width still changing, so the limit is
  // widened. From 1920 to 1600 to 1300 the steps are -320 and -300, the limit is 480 and 1300 is
  // accepted. From 1920 to 1600 to 1700 the direction turns, the limit stays 1.5 and 1700 becomes
  // the new pending width.
  if (std::fabs(l - h) >= 2 && std::fabs(width - l) >= 2 && same_direction) limit = std::max(0.25f * h, 120.0f);
  if (std::fabs(width - l) <= limit) {
    accept(width);
    return true;
  }
  pending_ = width;
  return false;
}

void WidthFilter::clear() { *this = WidthFilter{}; }

// ---- discovery ----

std::optional<std::pair<RosterPlayerRecord, std::uint64_t>> pick_team_representative(
    const Handle& handle, const std::vector<RosterPlayerRecord>& records, std::uint32_t team, TargetBitness b) {
  std::vector<RosterPlayerRecord> team_records;
  for (const auto& r : records)
    if (r.team == team && r.panel_address != 0 && r.panel_rect_address != 0) team_records.push_back(r);
  std::stable_sort(team_records.begin(), team_records.end(),
                   [](const RosterPlayerRecord& a, const RosterPlayerRecord& c) { return a.row_index < c.row_index; });
  // Runs parallel to team_records, so the sorted records must not be reordered after this point.
  std::vector<std::optional<std::uint64_t>> owners;
  for (const auto& r : team_records)
    owners.push_back(memreader::read_remote_pointer(handle, r.panel_address + parent_offset(b), b));
  // An owner shared by two panels of the team is the preferred one, as it is more likely the
  // team's list than an unrelated control. The lowest such row wins; only without a shared owner
  // does the first readable one do.
  for (std::size_t i = 0; i < team_records.size(); ++i) {
    if (!owners[i]) continue;
    for (std::size_t k = 0; k < team_records.size(); ++k)
      if (k != i && owners[k] == owners[i]) return std::pair{team_records[i], *owners[i]};
  }
  for (std::size_t i = 0; i < team_records.size(); ++i)
    if (owners[i]) return std::pair{team_records[i], *owners[i]};
  return std::nullopt;
}

// Tests one candidate offset. The buffers come in the order panel 0, panel 1, owner 0, owner 1,
// and the same offset must hold a valid record in all four. The reference holds the width and
// height of panel 0, then of panel 1, and a lower score is a better match.
std::optional<ValidatedLayout> validate_layout_record(std::array<std::span<const std::uint8_t>, 4> buffers,
                                                      std::array<float, 4> reference,
                                                      std::optional<std::pair<float, float>> scale,
                                                      std::uint32_t offset) {
  ValidatedLayout v;
  for (std::size_t i = 0; i < 4; ++i) {
    auto r = record_in(buffers[i], offset);
    if (!r) return std::nullopt;
    v.records[i] = *r;
  }
  // Only the owners are held to this minimum; the panels are judged by how closely they match the
  // reference.
  for (std::size_t i = 2; i < 4; ++i)
    if (v.records[i].width() < 60 || v.records[i].height() < 60) return std::nullopt;
  const auto& p0 = v.records[0];
  const auto& p1 = v.records[1];
  const float plain = std::fabs(p0.width() - reference[0]) + std::fabs(p0.height() - reference[1]) +
                      std::fabs(p1.width() - reference[2]) + std::fabs(p1.height() - reference[3]);
  if (plain <= 2) {
    v.score = plain;
    return v;
  }
  if (scale) {
    const auto [s0, s1] = *scale;
    const float scaled = std::fabs(p0.width() * s0 - reference[0]) + std::fabs(p0.height() * s1 - reference[1]) +
                         std::fabs(p1.width() * s0 - reference[2]) + std::fabs(p1.height() * s1 - reference[3]);
    if (scaled <= 4) {
      // The added 10 ranks each scaled match behind any plain one, whose score is at most 2. A
      // record of 120 by 20 with scale 2 against a reference of 240 by 40 scores 0 + 10.
      v.score = scaled + 10;
      return v;
    }
  }
  return std::nullopt;
}

std::optional<CommonLayout> find_common_layout_offset(std::array<std::span<const std::uint8_t>, 4> buffers,
                                                      std::uint32_t rect0, std::uint32_t rect1, TargetBitness b) {
  auto f32_at = [](std::span<const std::uint8_t> bytes, std::size_t at) -> float {
    // A read past the end yields NaN, which fails the later comparisons and so ends as "no match"
    // without a separate error path.
    float v = std::nanf("");
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  const std::array<float, 4> reference = {f32_at(buffers[0], rect0 + 8), f32_at(buffers[0], rect0 + 12),
                                          f32_at(buffers[1], rect1 + 8), f32_at(buffers[1], rect1 + 12)};
  std::optional<std::pair<float, float>> scale;
  const float s0 = f32_at(buffers[0], rect0 + 24), s1 = f32_at(buffers[0], rect0 + 28);
  // The scale comes from panel 0 alone and is applied to both panels. If either factor is
  // implausible, only unscaled matches count.
  if (in(s0, 0.1f, 10) && in(s1, 0.1f, 10)) scale = std::pair{s0, s1};
  const std::uint32_t smaller = std::min(rect0, rect1);
  // Guards the unsigned subtraction below, which would otherwise wrap to a huge search limit.
  if (smaller < 40) return std::nullopt;
  const std::uint32_t last = smaller - 40;
  std::optional<CommonLayout> best;
  float best_score = 0;
  auto consider = [&](std::uint32_t offset) {
    auto v = validate_layout_record(buffers, reference, scale, offset);
    if (!v) return;
    // The strict comparison keeps the lowest offset when scores tie.
    if (!best || v->score < best_score) {
      best = CommonLayout{offset, v->records};
      best_score = v->score;
    }
  };
  if (b == TargetBitness::Bits32) {
    if (last < 60) return std::nullopt;
    // For this pair of distances offset 108 is taken as soon as it validates, even if the scan
    // might find a better score. If it fails, the scan covers offsets 60 to 136 in steps of 4.
    if (rect0 == 176 && rect1 == 176) {
      consider(108);
      if (best) return best;
    }
    for (std::uint32_t off = 60; off <= last; off += 4) consider(off);
  } else {
    if (last < 104) return std::nullopt;
    for (std::uint32_t off = 104; off <= last; off += 4) consider(off);
  }
  return best;
}

// Walks from the owner's parent upwards, storing record addresses nearest first. The walk ends at
// an invalid pointer, a repeated control, an invalid record or kMaxAncestors, and what was
// gathered until then still counts as the chain.
AncestorChain compose_ancestor_chain(const Handle& handle, std::uint64_t owner, std::uint32_t record_offset,
                                     TargetBitness b) {
  AncestorChain chain;
  std::vector<LayoutRecord> records;  // nearest first
  std::vector<std::uint64_t> seen;
  auto parent = memreader::read_remote_pointer(handle, owner + parent_offset(b), b);
  std::uint64_t current = parent ? *parent : 0;
  while (parent && memreader::is_valid_pointer(current, b) && records.size() < kMaxAncestors) {
    // A control seen before means the parent pointers form a loop.
    if (std::find(seen.begin(), seen.end(), current) != seen.end()) break;
    seen.push_back(current);
    auto r = record_at(handle, current + record_offset);
    if (!r) break;
    // The address goes in before the push_back, because records.size() is still the index of this
    // entry.
    chain.records[records.size()] = current + record_offset;
    records.push_back(*r);
    parent = memreader::read_remote_pointer(handle, current + parent_offset(b), b);
    if (!parent) break;
    current = *parent;
  }
  chain.count = static_cast<std::uint8_t>(records.size());
  // Composition needs the outermost ancestor first. chain.records keeps the nearest-first order,
  // which is why compose_tracked_side walks it backwards.
  std::reverse(records.begin(), records.end());
  const Composed c = compose_ancestors(records);
  chain.origin_x = c.origin_x;
  chain.scale_x = c.scale_x;
  chain.scale_y = c.scale_y;
  return chain;
}

// Each exit stores a layout, on failure an empty one that replaces the previous, so no addresses
// from an earlier roster stay in use.
void discover_tracked_control(std::uint32_t pid, const Handle& handle, const std::vector<RosterPlayerRecord>& records,
                              TargetBitness b) {
  auto store = [&](TrackedControlLayout layout) {
    layout.pid = pid;
    layout_static().set(layout);
  };
  auto rep0 = pick_team_representative(handle, records, 0, b);
  auto rep1 = pick_team_representative(handle, records, 1, b);
  // Both teams need an owner of their own; with a shared one, left and right could not be told
  // apart.
  if (!rep0 || !rep1 || rep0->second == rep1->second) return store({});
  const RosterPlayerRecord& p0 = rep0->first;
  const RosterPlayerRecord& p1 = rep1->first;
  // These unsigned differences can wrap if a rectangle lies below its panel; the next check
  // discards that case before they are used.
  const std::uint64_t r0 = p0.panel_rect_address - p0.panel_address, r1 = p1.panel_rect_address - p1.panel_address;
  if (p0.panel_rect_address < p0.panel_address || p1.panel_rect_address < p1.panel_address) return store({});
  if (r0 < 80 || r1 < 80 || r0 > 512 || r1 > 512) return store({});
  const auto rect0 = static_cast<std::uint32_t>(r0), rect1 = static_cast<std::uint32_t>(r1);
  // The panel buffers reach 40 bytes past the rectangle's start, so that its size and the scale
  // floats behind it are included. The limit of 512 keeps each buffer at 552 bytes or less.
  std::vector<std::uint8_t> panel0(rect0 + 40), panel1(rect1 + 40), owner0(std::min(rect0, rect1)),
      owner1(std::min(rect0, rect1));
  if (!memreader::read_exact(handle, p0.panel_address, panel0.data(), panel0.size()) ||
      !memreader::read_exact(handle, p1.panel_address, panel1.data(), panel1.size()) ||
      !memreader::read_exact(handle, rep0->second, owner0.data(), owner0.size()) ||
      !memreader::read_exact(handle, rep1->second, owner1.data(), owner1.size()))
    return store({});
  auto common = find_common_layout_offset({panel0, panel1, owner0, owner1}, rect0, rect1, b);
  if (!common) return store({});
  const std::uint32_t x = common->offset;

  TrackedControlLayout layout;
  std::array<PanelSide, 2> sides{};
  const std::uint64_t owners[2] = {rep0->second, rep1->second};
  const std::uint64_t panels[2] = {p0.panel_address, p1.panel_address};
  for (int s = 0; s < 2; ++s) {
    const AncestorChain chain = compose_ancestor_chain(handle, owners[s], x, b);
    const LayoutRecord& owner = common->records[2 + s];
    const LayoutRecord& panel = common->records[s];
    const Composed g{chain.origin_x, chain.scale_x, chain.scale_y};
    sides[s] = compose_panel(g, owner, panel);
    SideChain& side = layout.sides[s];
    side.owner_record = owners[s] + x;
    side.ancestors = chain.records;
    side.ancestor_count = chain.count;
    side.panel_record = panels[s] + x;
    side.origin_x = chain.origin_x;
    side.scale_x = chain.scale_x;
    side.scale_y = chain.scale_y;
    const PanelSide below = place_panel(place_owner(g, owner), panel);
    // These values are relative to the owner, not to the screen: compose_tracked_side adds them to
    // a freshly placed owner when a side has no panel record.
    side.panel_offset_x = below.left;
    side.panel_width = below.width;
    side.panel_height = below.height;
  }
  layout.found = pair_panel_sides(sides[0], sides[1]).has_value();
  if (!layout.found) return store({});
  store(layout);
}

void refresh_tracked_layout(std::uint32_t pid, const Handle& handle, TargetBitness b) {
  if (pid == 0 || active_game_pid() != pid) return;
  // The counter is read before the session copy. If the roster is rebuilt in between, the stamp
  // holds the older count and the next call discovers again, instead of taking the old layout as
  // current.
  const std::uint64_t rebuilds = roster_rebuilds();
  const bool stamped = stamp_static().with(
      [&](const DiscoveryStamp& s) { return s.pid == pid && s.rebuilds == rebuilds; });
  // A layout that was not found is looked for again at the next roster update.
  if (stamped && tracked_layout_found_for(pid)) return;
  auto session = game_session_copy();
  if (!session || session->pid != pid || session->records.empty()) return;
  discover_tracked_control(pid, handle, session->records, b);
  stamp_static().set(DiscoveryStamp{pid, rebuilds});
}

// The layout is refreshed first because apply_roster_estimates polls it straight away. A null
// roster is allowed and means only the refresh is wanted.
void after_roster_pass(std::uint32_t pid, const Handle& handle, BattleRoster* roster) {
  refresh_tracked_layout(pid, handle, memreader::bitness_of(handle));
  if (!roster) return;
  auto session = game_session_copy();
  if (session && session->pid == pid) apply_roster_estimates(*roster, session->records);
}

std::optional<TrackedControlLayout> tracked_layout_copy() {
  // Checks only that a layout was found, not which process it belongs to; callers that care must
  // compare its pid.
  auto l = layout_static().copy();
  if (!l.found) return std::nullopt;
  return l;
}

// ---- polling ----

std::optional<PanelSide> compose_tracked_side(const SideChain& side, const Handle& handle, const LayoutRecord& owner,
                                              RecordCache& cache) {
  auto cached_record = [&](std::uint64_t address) -> std::optional<LayoutRecord> {
    // Both sides share this cache, so a common ancestor is read once and both panels are composed
    // from the same values. Only good reads are kept; past 24 entries reading goes on, just
    // without caching.
    for (const auto& [a, r] : cache)
      if (a == address) return r;
    auto r = record_at(handle, address);
    if (r && cache.size() < 24) cache.emplace_back(address, *r);
    return r;
  };
  Composed g{side.origin_x, side.scale_x, side.scale_y};
  // Without stored ancestors the origin and scale saved at discovery apply. With them, one
  // unreadable record fails the whole side, since skipping it would shift the panel.
  if (side.ancestor_count > 0) {
    std::vector<LayoutRecord> records;
    for (std::size_t i = side.ancestor_count; i-- > 0;) {
      auto r = cached_record(side.ancestors[i]);
      if (!r) return std::nullopt;
      records.push_back(*r);
    }
    g = compose_ancestors(records);
  }
  if (side.panel_record == 0)
    return PanelSide{place_owner(g, owner).left + side.panel_offset_x, side.panel_width, side.panel_height};
  auto panel = cached_record(side.panel_record);
  if (!panel) return std::nullopt;
  return compose_panel(g, owner, *panel);
}

std::optional<FractionReading> read_tracked_chains(const Handle& handle, const TrackedControlLayout& layout) {
  auto owner0 = record_at(handle, layout.sides[0].owner_record);
  auto owner1 = record_at(handle, layout.sides[1].owner_record);
  if (!owner0 || !owner1) return std::nullopt;
  // The cache lives for a single call, so no position is carried over from an earlier poll.
  RecordCache cache;
  auto left = compose_tracked_side(layout.sides[0], handle, *owner0, cache);
  if (!left) return std::nullopt;
  auto right = compose_tracked_side(layout.sides[1], handle, *owner1, cache);
  if (!right) return std::nullopt;
  return pair_panel_sides(*left, *right);
}

// The rectangles hold x, y, width and height as four floats and are used as they stand, with no
// ancestors composed.
std::optional<FractionReading> read_tracked_rects(const Handle& handle, std::uint64_t rect0, std::uint64_t rect1) {
  float a[4], c[4];
  if (rect0 <= 0xFFFF || rect1 <= 0xFFFF) return std::nullopt;
  if (!memreader::read_exact(handle, rect0, a, sizeof a) || !memreader::read_exact(handle, rect1, c, sizeof c))
    return std::nullopt;
  return pair_panel_sides({a[0], a[2], a[3]}, {c[0], c[2], c[3]});
}

std::optional<FractionReading> read_tracked_control_with_handle(memreader::GameHandleCache& cache, std::uint32_t pid,
                                                                const std::optional<TrackedControlLayout>& layout) {
  const Handle* handle = cache.acquire(pid);
  if (!handle) return std::nullopt;
  // A layout that fails to read does not fall through to the rectangles; they serve only while no
  // layout is given.
  if (layout) return read_tracked_chains(*handle, *layout);
  const std::uint64_t rect0 = team_rect_address(0), rect1 = team_rect_address(1);
  if (rect0 != 0 && rect1 != 0) return read_tracked_rects(*handle, rect0, rect1);
  return std::nullopt;
}

// Gives the fraction only if the filter accepts the width that came with it, so for a moment after
// a jump in width there is no result even though the read succeeded.
std::optional<float> poll_tracked_control() {
  const std::uint32_t pid = active_game_pid();
  if (pid == 0) {
    // No battle: the next one starts without a remembered width.
    filter_static().with([](WidthFilter& f) { f.clear(); });
    return std::nullopt;
  }
  // The layout is copied out first, so that the reads from the game happen after the access to the
  // shared layout has ended.
  std::optional<TrackedControlLayout> layout;
  layout_static().with([&](const TrackedControlLayout& l) {
    if (l.found && l.pid == pid) layout = l;
  });
  auto reading = handle_static().with(
      [&](memreader::GameHandleCache& cache) { return read_tracked_control_with_handle(cache, pid, layout); });
  if (!reading) return std::nullopt;
  const bool accepted = filter_static().with([&](WidthFilter& f) { return f.offer(pid, reading->width); });
  if (!accepted) return std::nullopt;
  return reading->fraction;
}

// Says whether there is something to poll, without reading the game; a poll can still come back
// empty.
bool has_tracked_control() {
  const std::uint32_t pid = active_game_pid();
  if (pid == 0) return false;
  const bool found = layout_static().with([&](const TrackedControlLayout& l) { return l.found && l.pid == pid; });
  if (found) return true;
  return team_rect_address(0) != 0 && team_rect_address(1) != 0;
}

bool tracked_layout_found_for(std::uint32_t pid) {
  return pid != 0 && layout_static().with([&](const TrackedControlLayout& l) { return l.found && l.pid == pid; });
}

// The discovery stamp stays as it is, yet the next refresh searches again, because
// refresh_tracked_layout skips only when the stamp matches and a layout is found.
void forget_tracked_layout() {
  filter_static().with([](WidthFilter& f) { f.clear(); });
  layout_static().with([](TrackedControlLayout& l) { l.found = false; });
}

void reset_tracked_control() {
  layout_static().set({});
  stamp_static().set({});
  filter_static().with([](WidthFilter& f) { f.clear(); });
  handle_static().with([](memreader::GameHandleCache& c) { c.reset(); });
}

// ---- estimates from a roster ----

DecodedPlayers decode_players(const std::vector<RosterPlayerRecord>& records, float height_limit) {
  std::vector<const RosterPlayerRecord*> teams[2];
  for (const auto& r : records) {
    if (r.team > 1 || r.row_index > 9) continue;
    const PanelRect& p = r.panel_rect;
    // The negated comparisons also drop records whose width or height is NaN.
    if (!(p.width >= 50) || !(p.height >= 10 && p.height <= height_limit) || !std::isfinite(p.x)) continue;
    teams[r.team].push_back(&r);
  }
  if (teams[0].empty() || teams[1].empty()) return {};
  for (auto& t : teams)
    std::stable_sort(t.begin(), t.end(),
                     [](const RosterPlayerRecord* a, const RosterPlayerRecord* c) { return a->row_index < c->row_index; });
  auto sizes_match = [](const PanelRect& a, const PanelRect& c) {
    return std::fabs(a.height - c.height) <= 3 && std::fabs(a.width - c.width) <= 40;
  };
  std::vector<float> fractions, widths, edges;
  auto add = [&](const FractionReading& f, const PanelRect& left) {
    fractions.push_back(f.fraction);
    widths.push_back(f.width);
    edges.push_back(left.x + left.width);
  };
  // First choice is to pair equal rows of the two teams. The break allows one size-matching
  // partner per left panel, whether or not it yields a fraction.
  for (const auto* a : teams[0]) {
    for (const auto* c : teams[1]) {
      if (c->row_index != a->row_index || !sizes_match(a->panel_rect, c->panel_rect)) continue;
      if (auto f = panel_fraction(a->panel_rect.x, a->panel_rect.width, c->panel_rect.x)) add(*f, a->panel_rect);
      break;
    }
  }
  // Only if no equal rows fit, for instance when the usable rows of the teams do not overlap, is
  // each left panel paired with the first right one that gives a valid fraction.
  if (fractions.empty()) {
    for (const auto* a : teams[0]) {
      for (const auto* c : teams[1]) {
        if (!sizes_match(a->panel_rect, c->panel_rect)) continue;
        if (auto f = panel_fraction(a->panel_rect.x, a->panel_rect.width, c->panel_rect.x)) {
          add(*f, a->panel_rect);
          break;
        }
      }
    }
  }
  if (fractions.empty()) return {};
  return {true, *median(fractions), *median(widths), *median(edges)};
}

// Fits evenly spaced rows to one team's rectangles. With rows 0, 1 and 3 at y 40, 80 and 160, both
// pitches are 40, each row points back to top 40, and at width 1920 top and pitch are both about
// 0.0208. All results are fractions of the width, the vertical ones too.
RowLayout estimate_team_rows(const std::vector<RosterPlayerRecord>& records, std::uint32_t team, float width) {
  struct Slot {
    bool filled = false;
    float y = 0, w = 0, h = 0;
  };
  std::array<Slot, 10> slots{};
  std::size_t team_count = 0;
  for (const auto& r : records) {
    if (r.team != team) continue;
    ++team_count;
    const PanelRect& p = r.panel_rect;
    if (r.row_index > 9 || !(p.width >= 50) || !(p.height >= 10 && p.height <= 45) || !in(p.y, 0, 500)) continue;
    // If two records claim the same row, the later one replaces the earlier.
    slots[r.row_index] = {true, p.y, p.width, p.height};
  }
  std::vector<std::pair<std::uint32_t, Slot>> filled;
  for (std::uint32_t i = 0; i < 10; ++i)
    if (slots[i].filled) filled.emplace_back(i, slots[i]);
  // Members with unusable rectangles still count towards team_count, so a team of more than three
  // needs three good rows and a smaller one two. A single row never gives a pitch.
  if (filled.size() < (team_count > 3 ? 3u : 2u)) return {};
  float wmin = filled.front().second.w, wmax = wmin;
  for (std::size_t i = 0; i < filled.size(); ++i) {
    if (i > 0 && !(filled[i].second.y > filled[i - 1].second.y)) return {};
    wmin = std::min(wmin, filled[i].second.w);
    wmax = std::max(wmax, filled[i].second.w);
  }
  if (wmax - wmin > 24) return {};
  std::vector<float> pitches;
  for (std::size_t i = 1; i < filled.size(); ++i) {
    // Dividing by the difference in row numbers allows for missing rows. It cannot be zero, as the
    // filled slots are in ascending row order.
    const float p = (filled[i].second.y - filled[i - 1].second.y) /
                    static_cast<float>(filled[i].first - filled[i - 1].first);
    if (!(p > 0)) return {};
    pitches.push_back(p);
  }
  const float pitch = *median(pitches);
  if (!(pitch > 0)) return {};
  for (float p : pitches)
    if (std::fabs(p - pitch) > 0.18f * pitch) return {};
  std::vector<float> tops, heights;
  for (const auto& [row, s] : filled) {
    tops.push_back(s.y - static_cast<float>(row) * pitch);
    heights.push_back(s.h);
  }
  const float top = *median(tops);
  if (!(top >= 0)) return {};
  for (const auto& [row, s] : filled)
    if (std::fabs(s.y - (top + static_cast<float>(row) * pitch)) > 0.22f * pitch) return {};
  const float e = *median(heights);
  if (!(0.9f * e <= pitch && pitch <= 1.45f * e)) return {};
  // After the check above only the upper bound can take effect: height 40 at pitch 37 passes, and
  // is then cut to 38.85.
  const float row_height = std::clamp(e, 0.5f * pitch, 1.05f * pitch);
  if (!(width > 0)) return {};
  RowLayout out{true, top / width, pitch / width, row_height / width};
  if (!in(out.top, 0, 0.08f) || !in(out.pitch, 0.005f, 0.055f) || !in(out.row_height, 0.004f, 0.055f)) return {};
  return out;
}

RowLayout decode_roster(const std::vector<RosterPlayerRecord>& records) {
  const DecodedPlayers d = decode_players(records, 45);
  if (!d.found || !(d.right_edge < d.width / 2)) return {};
  const RowLayout a = estimate_team_rows(records, 0, d.width);
  const RowLayout c = estimate_team_rows(records, 1, d.width);
  if (a.found && c.found) {
    // Two estimates that disagree cancel each other, as nothing tells which is right. At width
    // 1920 the tolerance is about 7.7 for the top and 2.9 for pitch and height.
    if (std::fabs(a.top - c.top) > 0.004f || std::fabs(a.pitch - c.pitch) > 0.0015f ||
        std::fabs(a.row_height - c.row_height) > 0.0015f)
      return {};
    return {true, (a.top + c.top) / 2, (a.pitch + c.pitch) / 2, (a.row_height + c.row_height) / 2};
  }
  auto team_size = [&](std::uint32_t team) {
    return std::count_if(records.begin(), records.end(), [&](const RosterPlayerRecord& r) { return r.team == team; });
  };
  // One team's rows are enough only if the other has fewer than two records and so could not have
  // produced an estimate. A larger team without one makes the result doubtful, and none is given.
  if (a.found && team_size(1) < 2) return a;
  if (c.found && team_size(0) < 2) return c;
  return {};
}

void apply_roster_estimates(BattleRoster& roster, const std::vector<RosterPlayerRecord>& records) {
  // The tracked control first; the rectangles only stand in for it. The value 60 lets the
  // taller panels of some interface scales count for the fraction.
  if (const std::optional<float> tracked = poll_tracked_control()) {
    roster.fraction_flag = 1;
    roster.fraction = *tracked;
  } else {
    const DecodedPlayers d = decode_players(records, 60);
    roster.fraction_flag = d.found ? 1 : 0;
    roster.fraction = d.found ? d.fraction : 0;
  }
  // The rows come from the roster rectangles even when the tracked control supplied the fraction,
  // so either flag can be set without the other.
  const RowLayout rows = decode_roster(records);
  roster.row_layout_flag = rows.found ? 1 : 0;
  roster.first_row_top = rows.top;
  roster.row_pitch = rows.pitch;
  roster.row_height = rows.row_height;
}

}  // namespace kestrom::ears
