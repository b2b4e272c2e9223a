#include "memory_reader/vehicles.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "common/text/text.h"

namespace kestrom::vehicles {
namespace {

#include "memory_reader/vehicle_table.inc"

struct Indexes {
  std::unordered_map<std::string_view, std::size_t> exact;  // code -> row
  std::unordered_map<std::string, std::size_t> by_name;    // lower-cased code/name -> row
};

// Built once by the first caller; read without locks afterwards.
const Indexes& indexes() {
  static const Indexes built = [] {
    Indexes ix;
    ix.exact.reserve(kVehicleCount);
    ix.by_name.reserve(kVehicleCount * 3);
    for (std::size_t i = 0; i < kVehicleCount; ++i) {
      const VehicleEntry& e = kVehicleRows[i];
      ix.exact.emplace(e.code, i);
      // emplace keeps an existing key: the earlier row wins a shared name.
      ix.by_name.emplace(text::to_lower(e.code), i);
      ix.by_name.emplace(text::to_lower(e.display_name), i);
      ix.by_name.emplace(text::to_lower(e.short_name), i);
    }
    return ix;
  }();
  return built;
}

VehicleInfo info_of(const VehicleEntry& e) {
  return VehicleInfo{std::string(e.display_name), std::string(e.short_name), e.tier(), e.class_code(),
                     e.nation_code(), e.flag()};
}

}  // namespace

std::span<const VehicleEntry> table() { return {kVehicleRows, kVehicleCount}; }

std::string_view strip_nation_prefix(std::string_view identifier) {
  auto colon = identifier.rfind(':');
  return colon == std::string_view::npos ? identifier : identifier.substr(colon + 1);
}

std::optional<VehicleInfo> find_by_code(std::string_view identifier) {
  std::string_view part = strip_nation_prefix(identifier);
  const Indexes& ix = indexes();
  if (auto it = ix.exact.find(part); it != ix.exact.end()) return info_of(kVehicleRows[it->second]);
  if (auto it = ix.by_name.find(text::to_lower(part)); it != ix.by_name.end())
    return info_of(kVehicleRows[it->second]);
  return std::nullopt;
}

std::optional<std::string_view> canonical_code(std::string_view text_in) {
  std::string_view part = text::trim(strip_nation_prefix(text_in));
  const Indexes& ix = indexes();
  // Codes are unique, so the exact index gives the first equal code of the table.
  if (auto it = ix.exact.find(part); it != ix.exact.end()) return kVehicleRows[it->second].code;
  if (auto it = ix.by_name.find(text::to_lower(part)); it != ix.by_name.end())
    return kVehicleRows[it->second].code;
  return std::nullopt;
}

}  // namespace kestrom::vehicles
