#pragma once
// The battle records the overlay views draw from (private copies made for a frame).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrom::overlay {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Seconds from `from` to `now` as f32 (0 when `now` is not later), whole seconds and the
// nanosecond rest converted apart so long runs keep their sub-second precision.
inline float seconds_f32(Instant from, Instant now) {
  if (now <= from) return 0.0f;
  const auto d = now - from;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

struct PlayerStats {
  double win_rate = 0;  // percent
  std::uint32_t battles = 0;
  std::uint32_t avg_damage = 0;
  bool operator==(const PlayerStats&) const = default;
};

// Player name -> statistics (an entry may hold none).
using StatsMap = std::unordered_map<std::string, std::optional<PlayerStats>>;

struct RosterRow {
  std::string name;
  std::string nickname;
  std::optional<std::string> clan_tag;
  std::optional<std::string> vehicle_name;  // the game's vehicle tag
  std::uint64_t stat_key = 0;               // group id, 0 = none
  std::uint32_t account_id = 0;
  std::int32_t vehicle_id = 0;  // position in the game's team panel (order key)
  std::uint8_t dead = 0;        // 1 = destroyed
  std::uint8_t clip = 0;        // 0 = unknown, 1 = no autoloader, 2+ = clip size
};

struct ReloadTimer {
  Instant shot{};
  float duration_s = 0;
  bool exact = false;
  bool within_clip = false;
  std::uint8_t clip_size = 1;
  std::uint8_t shot_number = 0;
  friend bool operator==(const ReloadTimer&, const ReloadTimer&) = default;
};

// The statistics of a row when they count: an entry with statistics and battles != 0.
inline const PlayerStats* known_stats(const StatsMap& stats, std::string_view name) {
  const auto it = stats.find(std::string(name));
  if (it == stats.end() || !it->second || it->second->battles == 0) return nullptr;
  return &*it->second;
}

// Seconds from `from` to `now`, 0 when now is earlier.
inline double seconds_since(Instant from, Instant now) {
  if (now <= from) return 0.0;
  return std::chrono::duration<double>(now - from).count();
}

// What the overlay needs of the vehicle database; the memory reader provides the real one.
class VehicleDirectory {
 public:
  virtual ~VehicleDirectory() = default;
  // Canonical id of a vehicle text (after its last ':', trimmed), or none when unknown.
  virtual std::optional<std::string> intern_vehicle_name(std::string_view text) const = 0;
  // Short display name of a vehicle text, or none when unknown.
  virtual std::optional<std::string> short_name(std::string_view text) const = 0;
};

}  // namespace kestrom::overlay
