#pragma once
// The vehicle markers the game draws over the battle ("VehicleUIObject" controls on its
// marker layer) and the sixth-sense lamp. One pass gives where the overlay may anchor a
// badge on each marker, the other which markers show their sixth-sense icon and whether
// the lamp is lit. Each pass keeps its own handle and its own remembered layer.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "memory_reader/interface/controls.h"

namespace kestrom::markers {

using memreader::Handle;
using memreader::TargetBitness;

struct MarkerDetails {
  std::string name;
  std::uint64_t identifying_child = 0;
  std::uint64_t class_icon = 0;
  std::uint64_t gun_and_health = 0;
  std::uint64_t health_container = 0;
  std::uint64_t health_bar = 0;
  std::uint64_t sixth_sense_icon = 0;
  friend bool operator==(const MarkerDetails&, const MarkerDetails&) = default;
};

// A child of the marker layer: its details, or none when it is not a vehicle marker.
using ClassifiedChild = std::optional<MarkerDetails>;

struct MarkerLayerLocation {
  std::map<std::uint64_t, ClassifiedChild> children;
  std::uint64_t layer = 0;
  std::uint64_t layer_type = 0;
  std::uint64_t layer_layout_offset = 0;
  std::uint64_t layout_offset = 0;      // for every control under the layer
  std::uint64_t visibility_offset = 0;  // layout offset + 64 until learned
  std::uint64_t lamp = 0;
  std::uint32_t pid = 0;
  TargetBitness bitness = TargetBitness::Bits64;
  std::uint8_t state = 2;  // 0 located, 1 located with the visibility offset learned, 2 nothing
};

struct MarkerAnchor {
  std::string name;
  float x = 0;            // badge centre, fraction of the layer's width
  float top = 0;          // fractions of the layer's height from here on
  float icon_bottom = 0;
  float bar_centre = 0;
  float half_width = 0;   // fraction of the width
  friend bool operator==(const MarkerAnchor&, const MarkerAnchor&) = default;
};

inline constexpr std::size_t kMaxAnchors = 20;

struct MarkersSnapshot {
  std::vector<MarkerAnchor> anchors;  // at most 20, in the layer's child order
};

struct SixthSenseSnapshot {
  std::vector<std::string> names;
  bool lamp_lit = false;
};

struct PlacedChild {
  float x = 0, y = 0, w = 0, h = 0;
  float sx = 1, sy = 1;
};

std::optional<MarkersSnapshot> tick();
std::optional<SixthSenseSnapshot> tick_worker();
std::optional<MarkersSnapshot> run_markers_pass(memreader::GameHandleCache& cache, std::uint32_t pid);
std::optional<SixthSenseSnapshot> run_markers_pass_worker(memreader::GameHandleCache& cache, std::uint32_t pid);

MarkerLayerLocation read_notification_lamp(std::uint32_t pid, const Handle& handle, TargetBitness b);
ClassifiedChild match_marker_object(const Handle& handle, std::uint64_t control, std::uint64_t layout_offset,
                                    TargetBitness b);
std::optional<memreader::LayoutRecord> read_layout_at(const Handle& handle, std::uint64_t control,
                                                      std::uint64_t layout_offset);
PlacedChild place_child(float ox, float oy, float qx, float qy, const memreader::LayoutRecord& child);
std::uint64_t find_health_bar(const Handle& handle, std::uint64_t control, std::uint64_t layout_offset, TargetBitness b);
std::optional<std::uint64_t> find_state_field_offset(const Handle& handle, std::uint64_t identifying_child,
                                                     std::uint64_t health_container, std::uint64_t layout_offset,
                                                     TargetBitness b);
std::optional<std::uint64_t> find_debug_strings_child(const Handle& handle, const std::vector<std::uint64_t>& children,
                                                      TargetBitness b);
// Empties both passes' remembered layers.
void clear_location_caches();
// Also closes both passes' handles.
void reset_markers();

}  // namespace kestrom::markers
