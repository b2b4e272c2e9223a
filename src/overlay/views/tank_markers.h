#pragma once
// Small statistics badges shown beside the game's own vehicle markers, with the countdown of an
// enemy's reload.
#include <cstdint>
#include <string>
#include <vector>

#include "overlay/views/snapshot.h"
#include "overlay/views/side_lists.h"
#include "overlay/text/text.h"

namespace kestrom::overlay {

constexpr std::size_t kMaxMarkerBadges = 20;

struct MarkerSettings {
  bool show_tank_markers = false;
  std::string targets = "enemies";  // "enemies", "allies", "both"; anything else lists nobody
  std::string pos = "bottom";       // "bottom", "top", "hp_left", "hp_right"
  bool show_wr = true;
  bool show_dmg = true;
  bool show_battles = false;
  bool show_reload = false;
  std::uint32_t scale = 100;  // percent
};

struct MarkerBadge {
  std::string name;  // ASCII lower-cased
  PixelBuffer pixels;
  std::uint64_t generation = 0;
  bool has_reload = false;
  std::int32_t width() const { return pixels.width; }
  std::int32_t height() const { return pixels.height; }
};

// Sizes that follow the marker scale.
struct MarkerMetrics {
  std::int32_t min_height = 0;
  std::int32_t gap = 0;     // between the two boxes
  std::int32_t margin = 0;  // inside a box
  std::int32_t accent = 0;  // width of the win-rate strip
};
MarkerMetrics marker_metrics(std::uint32_t scale_percent);

// "999", "1.0k", "1.9k".
std::string marker_damage_text(std::uint32_t avg_damage);

// One badge per listed player (at most 20). Each new badge takes ++surface_generation; a badge
// without a reload box is taken over from `previous` when it has one of the same name.
std::vector<MarkerBadge> draw_tank_markers(const RenderSnapshot& snap, const SideListSettings& player,
                                           const MarkerSettings& settings, std::uint8_t bg_alpha,
                                           OverlayColor bg_color, const OverlayFont& font, Instant now,
                                           TextRasterizer& ctx, std::uint64_t& surface_generation,
                                           const std::vector<MarkerBadge>* previous);

}  // namespace kestrom::overlay
