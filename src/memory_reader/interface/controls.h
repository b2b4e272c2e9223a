#pragma once
// The game's interface controls: name, children, descent by names, layout record and
// absolute rectangle. Stateless reads through the caller's handle.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "memory_reader/process.h"

namespace kestrom::memreader {

// Ten little-endian f32: position x, y; size w, h; scale x, y; pivot x, y; a further value;
// the marker (30.0).
struct LayoutRecord {
  std::array<float, 10> v{};
  float x() const { return v[0]; }
  float y() const { return v[1]; }
  float width() const { return v[2]; }
  float height() const { return v[3]; }
  float scale_x() const { return v[4]; }
  float scale_y() const { return v[5]; }
  float pivot_x() const { return v[6]; }
  float pivot_y() const { return v[7]; }
};
inline constexpr std::size_t kLayoutRecordSize = 40;

LayoutRecord layout_record_from_bytes(std::span<const std::uint8_t, kLayoutRecordSize> bytes);
bool is_valid_layout_record(const LayoutRecord& r);

struct ControlRect {
  float x = 0, y = 0, width = 0, height = 0;
};

struct ChainEntry {
  std::uint64_t control = 0;
  std::uint32_t layout_offset = 0;
};

struct FoundLayout {
  std::uint32_t offset = 0;
  LayoutRecord record;
};

std::optional<std::string> read_control_name(const Handle& handle, std::uint64_t control, TargetBitness b);
std::vector<std::uint64_t> read_child_list(const Handle& handle, std::uint64_t control, TargetBitness b);
std::optional<std::uint64_t> find_control_by_path(const Handle& handle, std::uint64_t start,
                                                  const std::vector<std::string>& names, TargetBitness b);
std::optional<FoundLayout> find_layout_record(const Handle& handle, std::uint64_t control, TargetBitness b);
// Outermost control first, the control itself last.
std::optional<ControlRect> read_control_rect(const Handle& handle, std::span<const ChainEntry> chain);

}  // namespace kestrom::memreader
