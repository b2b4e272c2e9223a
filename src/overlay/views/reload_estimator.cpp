/*
 * Turns reported enemy shots into reload timers kept by player name. A report is matched to a
 * living roster row, the gun's data is looked up, and the player's previous timer tells whether
 * the shot is a repeat or continues a magazine. Because that stored timer is the only memory of
 * the magazine, shots should be recorded in time order.
 */
#include "overlay/views/reload_estimator.h"

#include <algorithm>

#include "overlay/views/battle_items.h"
#include "overlay/render/numeric.h"

namespace kestrom::overlay {

float reload_progress(const ReloadTimer& timer, Instant now) {
  // Very short durations count as loaded, which also keeps a zero out of the division below.
  if (timer.duration_s <= 0.05f) return 1.0f;
  const auto elapsed = static_cast<float>(seconds_since(timer.shot, now));
  return std::min(elapsed / timer.duration_s, 1.0f);
}

bool reload_is_reloading(const ReloadTimer& timer, Instant now) { return reload_remaining(timer, now) > 0.0f; }

std::optional<ReloadTimer> estimate_reload(const GunReloadInfo& info, const ReloadTimer* previous, Instant shot) {
  double elapsed = 0;
  bool previous_in_clip = false;
  std::uint32_t next = 1;
  if (previous != nullptr) {
    // Signed on purpose: a report older than the last one is no new shot either.
    elapsed = std::chrono::duration<double>(shot - previous->shot).count();
    if (elapsed < kDuplicateShotS) return std::nullopt;
    previous_in_clip = previous->within_clip;
    // Added in 32 bits and capped at 255, so the later cast to 8 bits cannot wrap.
    next = std::min<std::uint32_t>(previous->shot_number + 1u, 255u);
  }
  const double r = info.reload_s;
  const double c = info.intra_clip_s;
  const double s = info.shell_reload_s;
  const std::uint8_t n = info.clip_size;
  const bool x = info.auto_reloader;

  ReloadTimer t;
  t.shot = shot;
  t.exact = x;
  t.clip_size = n;
  // Here a shot starts a full reload, without counting shells. A 10 s reload becomes 8.9 s, and an
  // auto reloader with an 8 s shell 7.28 s.
  if (n < 2 || x || c <= 0.4) {
    double secs = r * 0.89;
    if (x && s > 0.5)
      secs = s * 0.91;
    else if (n > 1 && c > 0.5)
      secs = r * 0.92;
    t.duration_s = static_cast<float>(clamp_lo(secs, 1.2, 60.0));
    t.within_clip = false;
    t.shot_number = 1;
    return t;
  }
  // A magazine with a real pause between shells: count the shells of the running magazine.
  const double window = std::min(16.0, std::max(4.0, 8.0 + c));
  // The timer after the last shell has within_clip false, so the next shot starts again at 1. With
  // c = 2 the window is 10 s.
  const bool same_magazine = previous_in_clip && elapsed <= window;
  const std::uint32_t number = same_magazine ? next : 1u;
  // In a magazine of 4, shells 1 to 3 wait the short pause and the fourth the full reload.
  if (number < n) {
    t.within_clip = true;
    t.shot_number = static_cast<std::uint8_t>(number);
    t.duration_s = static_cast<float>(clamp_lo(c, 0.8, 12.0));
  } else {
    t.within_clip = false;
    t.shot_number = n;
    t.duration_s = static_cast<float>(clamp_lo(r * (c > 0.5 ? 0.92 : 0.89), 1.2, 60.0));
  }
  return t;
}

bool record_enemy_shot(ReloadTimers& timers, std::span<const RosterRow> enemies, const VehicleDirectory* vehicles,
                       std::string_view name, std::optional<std::string_view> vehicle, std::uint8_t clip_hint,
                       Instant shot) {
  const auto row = std::find_if(enemies.begin(), enemies.end(), [&](const RosterRow& r) { return r.name == name; });
  if (row == enemies.end() || row->dead != 0) return false;
  std::string_view tag;
  if (vehicle)
    tag = *vehicle;
  else if (row->vehicle_name)
    tag = *row->vehicle_name;
  else
    return false;
  const bool has_clip = clip_hint != 0 || row->clip != 0;
  const std::uint8_t clip = clip_hint != 0 ? clip_hint : row->clip;
  const auto info = gun_reload_info(vehicles, tag, has_clip, clip);
  if (!info) return false;
  const std::string key(name);
  const auto prev = timers.find(key);
  // prev points into the map, so the new timer is computed before the entry is overwritten.
  // Failures up to here leave timers unchanged.
  const auto next = estimate_reload(*info, prev == timers.end() ? nullptr : &prev->second, shot);
  if (!next) return false;
  timers.insert_or_assign(key, *next);
  return true;
}

}  // namespace kestrom::overlay
