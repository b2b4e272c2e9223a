/*
 * Reads two things from the game's control tree: where the markers stand on their layer, and which
 * of them show the sixth-sense icon. tick and tick_worker take the process id from the ears
 * session and run one pass each over similar steps: acquire a handle, take the remembered layer
 * location or find it again, classify the layer's children, read their layouts or state words, and
 * put the location back. The location is out of its static while a pass runs. A pass that cannot
 * find the layer leaves the static empty, so the next one searches again.
 */
#include "memory_reader/battle/markers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/locked.h"
#include "common/text/text.h"
#include "memory_reader/battle/roster_cache.h"

namespace kestrom::markers {
namespace {

using memreader::LayoutRecord;

// Byte offset of the parent pointer inside a control; it depends on the pointer width of the game
// process, not of this one.
std::uint64_t parent_offset(TargetBitness b) { return b == TargetBitness::Bits64 ? 96 : 56; }

// Value of the state word that counts as visible, for a marker's icon and for the lamp alike.
constexpr std::uint32_t kShown = 2;

struct PassStatics {
  Locked<std::optional<MarkerLayerLocation>> location;
  Locked<memreader::GameHandleCache> handle{
      memreader::GameHandleCache(platform::kProcessQueryInformation | platform::kProcessVmRead)};
};
PassStatics& positions_pass() {
  static PassStatics s;
  return s;
}
PassStatics& sixth_sense_pass() {
  static PassStatics s;
  return s;
}

bool is_ignored_child(std::string_view name) {
  static const char* const kIgnored[] = {"",
                                         "Flag",
                                         "Progress",
                                         "ActiveEquip",
                                         "DamageMarkers",
                                         "LayoutProtector",
                                         "ProgressBackground",
                                         "EnemyDamagedModules",
                                         "ChatCommandAnimatedControl"};
  for (const char* n : kIgnored)
    if (name == n) return true;
  return false;
}

std::optional<std::string> name_of(const Handle& handle, std::uint64_t control, TargetBitness b) {
  return memreader::read_control_name(handle, control, b);
}

// Returns 0 when no child has the name. Callers store that 0 as "no such control", and
// read_layout_at and visibility_word both turn it into an empty result without reading memory.
std::uint64_t first_child_named(const Handle& handle, std::uint64_t control, std::string_view wanted, TargetBitness b) {
  for (std::uint64_t child : memreader::read_child_list(handle, control, b))
    if (name_of(handle, child, b) == std::optional<std::string>(std::string(wanted))) return child;
  return 0;
}

// A scale that is not finite or is at most 0.05 gives the fallback unchanged; others are held to
// 0.25..4, so 0.1 becomes 0.25 and 9 becomes 4. Callers pass 0 as the fallback to test for an
// unusable scale, since a clamped result can never be 0.
float clamp_scale(float s, float fallback) {
  if (!std::isfinite(s) || s <= 0.05f) return fallback;
  return std::clamp(s, 0.25f, 4.0f);
}

// Both ends are included, and NaN or infinity fails, so a broken layout value cannot pass as a
// plausible size.
bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Takes the pass's location out of its static, or locates the layer afresh.
std::optional<MarkerLayerLocation> take_location(PassStatics& pass, const Handle& handle, std::uint32_t pid,
                                                 TargetBitness b) {
  std::optional<MarkerLayerLocation> loc = pass.location.with([](std::optional<MarkerLayerLocation>& l) {
    // Moving from an optional leaves it engaged, so the reset is what really empties the static.
    std::optional<MarkerLayerLocation> taken = std::move(l);
    l.reset();
    return taken;
  });
  if (loc) {
    // The layer's first pointer must still be the type seen when it was located. If the game has
    // freed the layer or reused its memory, or the process or its bitness differs, the location
    // and its classified children are dropped and the search starts again.
    auto type = memreader::read_remote_pointer(handle, loc->layer, b);
    if (loc->pid != pid || loc->bitness != b || !type || *type != loc->layer_type) loc.reset();
  }
  if (!loc) loc = read_notification_lamp(pid, handle, b);
  if (loc->state == 2) return std::nullopt;
  return loc;
}

// Details of a layer child, classified once and remembered.
const ClassifiedChild& classify(MarkerLayerLocation& loc, const Handle& handle, std::uint64_t child) {
  auto it = loc.children.find(child);
  // Children that are not markers are remembered too, as an empty value, so their subtrees are not
  // read again on later passes. References into the map stay valid while further children are
  // added.
  if (it == loc.children.end())
    it = loc.children.emplace(child, match_marker_object(handle, child, loc.layout_offset, loc.bitness)).first;
  return it->second;
}

std::optional<std::uint32_t> visibility_word(const Handle& handle, std::uint64_t control, std::uint64_t offset) {
  if (control == 0) return std::nullopt;
  return memreader::read_u32(handle, control + offset);
}

}  // namespace

std::optional<LayoutRecord> read_layout_at(const Handle& handle, std::uint64_t control, std::uint64_t layout_offset) {
  if (control == 0) return std::nullopt;
  std::uint8_t bytes[memreader::kLayoutRecordSize];
  if (!memreader::read_exact(handle, control + layout_offset, bytes, sizeof bytes)) return std::nullopt;
  LayoutRecord r = memreader::layout_record_from_bytes(std::span<const std::uint8_t, memreader::kLayoutRecordSize>(bytes));
  if (!memreader::is_valid_layout_record(r)) return std::nullopt;
  return r;
}

PlacedChild place_child(float ox, float oy, float qx, float qy, const LayoutRecord& c) {
  PlacedChild p;
  // An unusable child scale means the parent's scale is taken over as it is; otherwise the two
  // multiply.
  p.sx = clamp_scale(c.scale_x(), 0) == 0 ? qx : qx * clamp_scale(c.scale_x(), 1);
  p.sy = clamp_scale(c.scale_y(), 0) == 0 ? qy : qy * clamp_scale(c.scale_y(), 1);
  // The child's position is scaled by the parent alone, while its size and pivot shift use the
  // combined scale. With ox 100, qx 2, x 10, width 40, pivot 0.5 and child scale 0.5, sx is 1, so
  // the left edge is 100 + 20 - 20 = 100 and the width is 40.
  p.x = ox + qx * c.x() - c.pivot_x() * c.width() * p.sx;
  p.y = oy + qy * c.y() - c.pivot_y() * c.height() * p.sy;
  p.w = c.width() * p.sx;
  p.h = c.height() * p.sy;
  return p;
}

// Picks the first child by its unscaled size alone, 24 to 180 wide and 6 to 32 high; its name is
// not looked at. Returns 0 when none fits.
std::uint64_t find_health_bar(const Handle& handle, std::uint64_t control, std::uint64_t layout_offset, TargetBitness b) {
  for (std::uint64_t child : memreader::read_child_list(handle, control, b)) {
    auto r = read_layout_at(handle, child, layout_offset);
    if (r && r->width() >= 24 && r->width() <= 180 && r->height() >= 6 && r->height() <= 32) return child;
  }
  return 0;
}

std::optional<std::uint64_t> find_debug_strings_child(const Handle& handle, const std::vector<std::uint64_t>& children,
                                                      TargetBitness b) {
  for (std::uint64_t child : children)
    if (name_of(handle, child, b) == std::optional<std::string>("DebugStrings")) return child;
  return std::nullopt;
}

// Learns where controls keep their state word by comparing two controls expected to differ in it:
// the health container should hold 2 and the DebugStrings child 1 at the same place. Without both
// controls, or with no such slot, nothing is learned and the caller keeps its present offset.
std::optional<std::uint64_t> find_state_field_offset(const Handle& handle, std::uint64_t identifying_child,
                                                     std::uint64_t health_container, std::uint64_t layout_offset,
                                                     TargetBitness b) {
  if (identifying_child == 0 || health_container == 0) return std::nullopt;
  auto debug = find_debug_strings_child(handle, memreader::read_child_list(handle, identifying_child, b), b);
  if (!debug) return std::nullopt;
  // 24 words from layout offset + 40 are compared. Slot 6 lies at 40 + 4 * 6 = 64, the offset
  // assumed until one is learned, which is why it is tried first; the order matters when several
  // slots match.
  std::uint32_t health[24], strings[24];
  if (!memreader::read_exact(handle, health_container + layout_offset + 40, health, sizeof health) ||
      !memreader::read_exact(handle, *debug + layout_offset + 40, strings, sizeof strings))
    return std::nullopt;
  // The usual place first.
  static constexpr int kOrder[] = {6, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  for (int i : kOrder)
    if (health[i] == 2 && strings[i] == 1) return layout_offset + 40 + 4 * static_cast<std::uint64_t>(i);
  return std::nullopt;
}

// Accepts a VehicleUIObject control whose subtree looks like a marker. The first child that is not
// on the ignored list and holds a class icon or a gun and health container becomes the identifying
// child, and its trimmed name becomes the marker's name.
ClassifiedChild match_marker_object(const Handle& handle, std::uint64_t control, std::uint64_t layout_offset,
                                    TargetBitness b) {
  if (name_of(handle, control, b) != std::optional<std::string>("VehicleUIObject")) return std::nullopt;
  for (std::uint64_t child : memreader::read_child_list(handle, control, b)) {
    auto raw = name_of(handle, child, b);
    if (!raw) continue;
    const std::string name(text::trim(*raw));
    // Tested after trimming, so a name made of spaces alone equals the empty entry in the list and
    // is skipped.
    if (is_ignored_child(name)) continue;
    MarkerDetails d;
    d.name = name;
    d.identifying_child = child;
    for (std::uint64_t sub : memreader::read_child_list(handle, child, b)) {
      auto sub_name = name_of(handle, sub, b);
      if (!sub_name) continue;
      if (*sub_name == "ClassIconShadow") {
        d.class_icon = sub;
      } else if (*sub_name == "GunNHealthContainer" && d.gun_and_health == 0) {
        d.gun_and_health = sub;
        d.health_container = first_child_named(handle, sub, "HealthContainer", b);
        if (d.health_container != 0) {
          d.health_bar = find_health_bar(handle, d.health_container, layout_offset, b);
          if (std::uint64_t status = first_child_named(handle, d.health_container, "StatusContainer", b))
            d.sixth_sense_icon = first_child_named(handle, status, "SixSense", b);
        }
      }
    }
    if (d.class_icon != 0 || d.gun_and_health != 0) return d;
  }
  return std::nullopt;
}

// Finds the marker layer by climbing from a known panel to the HUD root and then descending by
// name. Each failure returns the default location, whose state 2 tells take_location that nothing
// was found.
MarkerLayerLocation read_notification_lamp(std::uint32_t pid, const Handle& handle, TargetBitness b) {
  MarkerLayerLocation none;
  auto session = ears::game_session_copy();
  if (!session || session->pid != pid || session->records.empty()) return none;
  std::uint64_t current = session->records.front().panel_address;
  std::uint64_t root = 0;
  // At most 10 parents are followed, which ends the climb even if the parent pointers form a loop.
  // HUDLayer lies directly under the root, so its parent is taken; BattleHUD is the root itself.
  for (int step = 0; step < 10 && root == 0; ++step) {
    auto parent = memreader::read_remote_pointer(handle, current + parent_offset(b), b);
    if (!parent) return none;
    current = *parent;
    auto name = name_of(handle, current, b);
    if (name == std::optional<std::string>("HUDLayer")) {
      auto above = memreader::read_remote_pointer(handle, current + parent_offset(b), b);
      if (!above) return none;
      root = *above;
    } else if (name == std::optional<std::string>("BattleHUD")) {
      root = current;
    }
  }
  if (root == 0) return none;
  const std::uint64_t layer = first_child_named(handle, root, "BattleUILayer", b);
  if (layer == 0) return none;
  auto type = memreader::read_remote_pointer(handle, layer, b);
  auto layout = memreader::find_layout_record(handle, layer, b);
  if (!type || !layout) return none;
  MarkerLayerLocation loc;
  loc.layer = layer;
  loc.layer_type = *type;
  loc.layer_layout_offset = layout->offset;
  // The offset found for the layer is used for the controls below it as well, which saves a search
  // for each of them.
  loc.layout_offset = layout->offset;
  loc.visibility_offset = layout->offset + 64;
  // A missing lamp does not fail the location; it stays 0 and later reads as not lit.
  loc.lamp =
      memreader::find_control_by_path(handle, root, {"HUDLayer", "NotificationHolder", "NotificationIconContainer", "Lamp"}, b)
          .value_or(0);
  loc.pid = pid;
  loc.bitness = b;
  loc.state = 0;
  return loc;
}

std::optional<MarkersSnapshot> run_markers_pass(memreader::GameHandleCache& cache, std::uint32_t pid) {
  const Handle* handle = cache.acquire(pid);
  if (!handle) return std::nullopt;
  const TargetBitness b = memreader::bitness_of(*handle);
  PassStatics& pass = positions_pass();
  auto loc = take_location(pass, *handle, pid, b);
  if (!loc) return std::nullopt;
  auto layer = read_layout_at(*handle, loc->layer, loc->layer_layout_offset);
  if (!layer || layer->width() < 300 || layer->height() < 200) {
    // A layer this small gives no usable fractions, but its location is still good and goes back
    // for the next pass.
    pass.location.set(std::move(loc));
    return std::nullopt;
  }
  const float W = layer->width(), H = layer->height();
  const std::uint64_t off = loc->layout_offset;
  // Keeps the map from growing as the game creates and drops controls. It is emptied before the
  // loop, because details taken inside the loop refer into the map.
  if (loc->children.size() > 64) loc->children.clear();
  MarkersSnapshot snapshot;
  for (std::uint64_t child : memreader::read_child_list(*handle, loc->layer, b)) {
    if (snapshot.anchors.size() >= kMaxAnchors) break;
    const ClassifiedChild& classified = classify(*loc, *handle, child);
    if (!classified) continue;
    const MarkerDetails& d = *classified;
    auto o = read_layout_at(*handle, child, off);
    // Objects under 20 units high, or with a vertical pivot in the upper half, are not placed.
    if (!o || o->height() < 20 || o->pivot_y() < 0.5f) continue;
    const float sx = clamp_scale(o->scale_x(), 1), sy = clamp_scale(o->scale_y(), 1);
    const float top = o->y() - o->height() * o->pivot_y() * sy;
    // Starting guesses from the object alone, used where the icon or bar cannot be read: the bar
    // centre lies 32 scaled units above the object's y and the half width is 35 scaled units.
    float anchor_x = o->x(), icon_bottom = o->y(), bar_centre = o->y() - 32 * sy, half_width = 35 * sx;
    if (auto id = read_layout_at(*handle, d.identifying_child, off)) {
      const float isx = clamp_scale(id->scale_x(), 0) == 0 ? sx : sx * clamp_scale(id->scale_x(), 1);
      const float isy = clamp_scale(id->scale_y(), 0) == 0 ? sy : sy * clamp_scale(id->scale_y(), 1);
      // Left edge of the identifying child in layer units. With the object at x 400, width 100 and
      // pivot 0.5, and the child at x 50, width 80 and pivot 0.5, all scales 1, it is 400 - 50 +
      // 50 - 40 = 360.
      const float ox = o->x() - o->width() * o->pivot_x() * sx + sx * id->x() - id->width() * id->pivot_x() * isx;
      const float oy = top + sy * id->y() - id->height() * id->pivot_y() * isy;
      if (auto icon = read_layout_at(*handle, d.class_icon, off)) {
        const PlacedChild c = place_child(ox, oy, isx, isy, *icon);
        if (within(c.h, 6, 100) && std::isfinite(c.y)) {
          icon_bottom = c.y + c.h;
          // The icon sets the horizontal anchor only provisionally; a bar or container placed
          // below replaces it.
          if (within(c.w, 6, 100)) anchor_x = c.x + c.w / 2;
        }
      }
      if (auto gun = read_layout_at(*handle, d.gun_and_health, off)) {
        const PlacedChild dr = place_child(ox, oy, isx, isy, *gun);
        bool placed = false;
        // Sizes are tested after scaling here, unlike in find_health_bar. The order of choice is
        // the bar, then the health container, then the gun and health container.
        auto bar_fits = [](const PlacedChild& p) { return within(p.h, 6, 36) && within(p.w, 20, 180); };
        if (auto health = read_layout_at(*handle, d.health_container, off)) {
          const PlacedChild e = place_child(dr.x, dr.y, dr.sx, dr.sy, *health);
          std::uint64_t bar = d.health_bar;
          // The bar may have had no size yet when the marker was classified. It is looked for
          // again only while the container itself is too flat to stand in for it, and a hit is
          // stored in the remembered entry for later passes.
          if (bar == 0 && e.h < 6) {
            bar = find_health_bar(*handle, d.health_container, off, b);
            if (bar != 0) loc->children[child]->health_bar = bar;
          }
          if (auto bar_layout = read_layout_at(*handle, bar, off)) {
            const PlacedChild bb = place_child(e.x, e.y, e.sx, e.sy, *bar_layout);
            if (bar_fits(bb)) {
              anchor_x = bb.x + bb.w / 2;
              bar_centre = bb.y + bb.h / 2;
              half_width = bb.w / 2;
              placed = true;
            }
          }
          if (!placed && bar_fits(e)) {
            anchor_x = e.x + e.w / 2;
            bar_centre = e.y + e.h / 2;
            half_width = e.w / 2;
            placed = true;
          }
        }
        if (!placed && within(dr.w, 20, 180) && std::isfinite(dr.y)) {
          // A container too tall or too flat to be a bar counts as 14 scaled units high, so a
          // height of 60 at scale 1 puts the centre 7 below its top.
          const float hh = within(dr.h, 6, 36) ? dr.h : 14 * dr.sy;
          anchor_x = dr.x + dr.w / 2;
          bar_centre = dr.y + hh / 2;
          half_width = dr.w / 2;
        }
      }
    }
    // Written as a negated test so that NaN, which fails each comparison, is dropped as well.
    // Markers up to 40 units outside the layer are kept.
    if (!(anchor_x >= -40 && top >= -40 && anchor_x <= W + 40 && icon_bottom <= H + 40)) continue;
    // Stored as fractions, so the result does not depend on the layer's size: 640 on a layer 1280
    // wide becomes 0.5.
    snapshot.anchors.push_back({d.name, anchor_x / W, top / H, icon_bottom / H, bar_centre / H, half_width / W});
  }
  pass.location.set(std::move(loc));
  return snapshot;
}

std::optional<SixthSenseSnapshot> run_markers_pass_worker(memreader::GameHandleCache& cache, std::uint32_t pid) {
  const Handle* handle = cache.acquire(pid);
  if (!handle) return std::nullopt;
  const TargetBitness b = memreader::bitness_of(*handle);
  PassStatics& pass = sixth_sense_pass();
  auto loc = take_location(pass, *handle, pid, b);
  if (!loc) return std::nullopt;
  if (loc->children.size() > 64) loc->children.clear();
  SixthSenseSnapshot snapshot;
  for (std::uint64_t child : memreader::read_child_list(*handle, loc->layer, b)) {
    const ClassifiedChild& classified = classify(*loc, *handle, child);
    if (!classified) continue;
    // Learning needs a marker with both a health container and a DebugStrings child, so it is
    // tried on one marker after another until it succeeds. The learned offset then stays with the
    // location and is lost when the layer is located again.
    if (loc->state != 1) {
      if (auto learned = find_state_field_offset(*handle, classified->identifying_child, classified->health_container,
                                                 loc->layout_offset, b)) {
        loc->visibility_offset = *learned;
        loc->state = 1;
      }
    }
    if (visibility_word(*handle, classified->sixth_sense_icon, loc->visibility_offset) == kShown)
      snapshot.names.push_back(classified->name);
  }
  // Read after the loop, so an offset learned in this pass already applies to the lamp.
  snapshot.lamp_lit = visibility_word(*handle, loc->lamp, loc->visibility_offset) == kShown;
  pass.location.set(std::move(loc));
  return snapshot;
}

namespace {
// Gives 0 when there is no session or it has no records, and both ticks then return without
// touching a handle.
std::uint32_t session_pid() {
  return ears::game_session().with([](const std::optional<ears::GameSession>& s) -> std::uint32_t {
    return s && !s->records.empty() ? s->pid : 0;
  });
}
}  // namespace

std::optional<MarkersSnapshot> tick() {
  const std::uint32_t pid = session_pid();
  if (pid == 0) return std::nullopt;
  return positions_pass().handle.with([&](memreader::GameHandleCache& c) { return run_markers_pass(c, pid); });
}

std::optional<SixthSenseSnapshot> tick_worker() {
  const std::uint32_t pid = session_pid();
  if (pid == 0) return std::nullopt;
  return sixth_sense_pass().handle.with([&](memreader::GameHandleCache& c) { return run_markers_pass_worker(c, pid); });
}

// Handles stay open; the next pass of each kind locates the layer again and classifies its
// children from nothing.
void clear_location_caches() {
  positions_pass().location.set(std::nullopt);
  sixth_sense_pass().location.set(std::nullopt);
}

void reset_markers() {
  clear_location_caches();
  positions_pass().handle.with([](memreader::GameHandleCache& c) { c.reset(); });
  sixth_sense_pass().handle.with([](memreader::GameHandleCache& c) { c.reset(); });
}

}  // namespace kestrom::markers
