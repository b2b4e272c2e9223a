#pragma once
// The built-in table of the game's vehicles: internal code -> shown name, tier, class and
// nation. Generated from data/vehicles.tsv at build time; the lookups are pure and may be
// called from any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrom::vehicles {

struct VehicleEntry {
  std::string_view code;          // unique in the table
  std::string_view display_name;  // the game's own spelling
  std::string_view short_name;    // at most 10 characters
  std::uint64_t packed;           // tier | class << 8 | nation << 16 | flag << 24

  std::uint8_t tier() const { return static_cast<std::uint8_t>(packed & 0xFF); }
  std::uint8_t class_code() const { return static_cast<std::uint8_t>((packed >> 8) & 0xFF); }
  std::uint8_t nation_code() const { return static_cast<std::uint8_t>((packed >> 16) & 0xFF); }
  std::uint8_t flag() const { return static_cast<std::uint8_t>((packed >> 24) & 0xFF); }
};

// 0 heavy, 1 medium, 2 light, 3 tank destroyer.
// Nations: 0 USA, 1 Germany, 2 USSR, 3 UK, 4 France, 5 Japan, 6 China, 7 mixed, 8 European.
struct VehicleInfo {
  std::string display_name;
  std::string short_name;
  std::uint8_t tier = 0;
  std::uint8_t class_code = 0;
  std::uint8_t nation_code = 0;
  std::uint8_t flag = 0;
  friend bool operator==(const VehicleInfo&, const VehicleInfo&) = default;
};

// Every row, in table order.
std::span<const VehicleEntry> table();

// The part after the last ':' of an identifier ("usa:T14" -> "T14"); empty when it ends
// with ':'.
std::string_view strip_nation_prefix(std::string_view identifier);

// Exact code first, then the lower-cased code, display name or short name (the earliest
// row owns a shared name). No trimming.
std::optional<VehicleInfo> find_by_code(std::string_view identifier);
// The table's code for a text naming a vehicle: trimmed, exact code first, then any
// lower-cased name.
std::optional<std::string_view> canonical_code(std::string_view text);

}  // namespace kestrom::vehicles
