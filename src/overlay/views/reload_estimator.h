#pragma once
// Enemy reload estimates: a shot report becomes a countdown until that gun is loaded again.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "overlay/views/gun_table.h"
#include "overlay/views/roster.h"

namespace kestrom::overlay {

using ReloadTimers = std::unordered_map<std::string, ReloadTimer>;

// Two reports closer than this are the same shot.
constexpr double kDuplicateShotS = 0.28;

// Time queries of a timer; a shot in the future counts as just fired.
float reload_progress(const ReloadTimer& timer, Instant now);
bool reload_is_reloading(const ReloadTimer& timer, Instant now);

// The timer a shot starts, from the gun's data and the player's previous timer (if any).
// None when the report repeats the previous shot.
std::optional<ReloadTimer> estimate_reload(const GunReloadInfo& info, const ReloadTimer* previous, Instant shot);

// Records an enemy's shot into `timers` (the caller holds the lock of the shared state).
// vehicle: the reported tag, or none to take the row's; clip_hint 0 = none.
bool record_enemy_shot(ReloadTimers& timers, std::span<const RosterRow> enemies, const VehicleDirectory* vehicles,
                       std::string_view name, std::optional<std::string_view> vehicle, std::uint8_t clip_hint,
                       Instant shot);

}  // namespace kestrom::overlay
