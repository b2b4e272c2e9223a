/*
 * Looks up reload data in a compiled-in table through two indexes, one by id and magazine size and
 * one by id alone. gun_reload_info reduces the vehicle text to a tag, lets the directory replace
 * it with its canonical name, applies reload_alias and then tries the magazine index before the
 * default one.
 */
#include "overlay/views/gun_table.h"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "common/text/text.h"

namespace kestrom::overlay {
namespace {

constexpr GunReloadRow kRows[] = {
#include "overlay/gun_reload_table.inc"
};

struct Indexes {
  std::map<std::pair<std::string_view, std::uint8_t>, const GunReloadRow*> by_clip;
  std::map<std::string_view, const GunReloadRow*> by_id;
};

const Indexes& indexes() {
  // Built once on first use, which the language makes thread-safe; the pointers stay valid because
  // kRows is static.
  static const Indexes built = [] {
    Indexes ix;
    for (const GunReloadRow& row : kRows) {
      ix.by_clip.try_emplace({row.id, row.info.clip_size}, &row);
      auto [it, inserted] = ix.by_id.try_emplace(row.id, &row);
      // The first row of an id is its default until a row marked primary replaces it.
      if (!inserted && row.primary) it->second = &row;
    }
    return ix;
  }();
  return built;
}

std::string_view after_last_colon(std::string_view text) {
  const auto colon = text.rfind(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

}  // namespace

std::span<const GunReloadRow> gun_reload_rows() { return kRows; }

std::string_view reload_alias(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAliases{{
      {"GB83_FV4005", "GB83_4005"},
      {"GB84_Chieftain", "GB84_Chieftain_Mk6"},
      {"R140_Object_140", "Object_140"},
      {"GB_Vickers_Light", "GB_Vickers_Light_105"},
  }};
  for (const auto& [from, to] : kAliases) {
    if (id == from) return to;
  }
  return id;
}

std::optional<GunReloadInfo> gun_reload_info(const VehicleDirectory* vehicles, std::string_view vehicle,
                                             bool has_clip, std::uint8_t clip_size) {
  const std::string_view tag = text::trim(after_last_colon(vehicle));
  if (tag.empty()) return std::nullopt;
  std::string id(tag);
  if (vehicles != nullptr) {
    if (auto canonical = vehicles->intern_vehicle_name(tag)) id = std::move(*canonical);
  }
  // May be a view into `id`, which therefore has to outlive both lookups.
  const std::string_view table_id = reload_alias(id);
  const Indexes& ix = indexes();
  // A hint of size 0 counts as none; an unlisted size falls through to the default gun.
  if (has_clip && clip_size != 0) {
    if (auto it = ix.by_clip.find({table_id, clip_size}); it != ix.by_clip.end()) return it->second->info;
  }
  if (auto it = ix.by_id.find(table_id); it != ix.by_id.end()) return it->second->info;
  return std::nullopt;
}

std::uint32_t rows_without_reload(const VehicleDirectory* vehicles, std::span<const RosterRow> rows) {
  std::uint32_t n = 0;
  for (const RosterRow& r : rows) {
    // Rows without a vehicle name are not counted.
    if (r.vehicle_name && !gun_reload_info(vehicles, *r.vehicle_name, false, 0)) ++n;
  }
  return n;
}

}  // namespace kestrom::overlay
