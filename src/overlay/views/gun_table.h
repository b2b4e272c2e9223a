#pragma once
// The built-in gun reload table and its lookup by vehicle id.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "overlay/views/roster.h"

namespace kestrom::overlay {

struct GunReloadInfo {
  float reload_s = 0;        // full reload (a magazine gun: the whole magazine)
  float intra_clip_s = 0;    // between two shells of a magazine
  float shell_reload_s = 0;  // one shell of an auto-reloader
  std::uint8_t clip_size = 1;
  bool auto_reloader = false;
};

struct GunReloadRow {
  std::string_view id;
  GunReloadInfo info;
  bool primary = false;
};

// Every row, sorted by id in byte order.
std::span<const GunReloadRow> gun_reload_rows();

// Table id for a vehicle id that the table knows under another name.
std::string_view reload_alias(std::string_view id);

// Reload data of a vehicle text ("nation:tag" or a tag); with a clip hint the gun of that
// magazine size, else (or when there is none) the vehicle's default gun.
std::optional<GunReloadInfo> gun_reload_info(const VehicleDirectory* vehicles, std::string_view vehicle,
                                             bool has_clip, std::uint8_t clip_size);

// Rows whose vehicle resolves to no row of the table (they get no reload timer and no clip
// badge from it); counted for the diagnostics so that a gap in the table shows.
std::uint32_t rows_without_reload(const VehicleDirectory* vehicles, std::span<const RosterRow> rows);

}  // namespace kestrom::overlay
