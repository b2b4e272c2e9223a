#pragma once
// Battle content several views share: enemy reload bars and labels, the ally sixth-sense
// bulb, short vehicle names and team averages.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "overlay/render/pixels.h"
#include "overlay/views/roster.h"
#include "overlay/text/text.h"

namespace kestrom::overlay {

struct ReloadLabelRequest {
  std::int32_t show = 0;  // 1 = draw the label box
  std::int32_t right = 0;  // x where the box ends
  std::int32_t centre_y = 0;
};

struct TeamAverages {
  bool present = false;
  double avg_win_rate = 0;
  std::uint32_t avg_damage = 0;
};

// Bar colours (also the label border).
constexpr OverlayColor kReloadTrack = 0xd21c120c;
constexpr OverlayColor kReloadSky = 0xf5f8bd38;
constexpr OverlayColor kReloadGreen = 0xf535e6a3;
constexpr OverlayColor kReloadAmber = 0xf50b9ef5;
constexpr OverlayColor kReloadRed = 0xf54444ef;

// Seconds left of a timer at `now` (0 when expired); a shot in the future counts as just fired.
float reload_remaining(const ReloadTimer& timer, Instant now);
OverlayColor reload_bar_color(const ReloadTimer& timer, float progress);

void draw_reload_bar(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t length, const ReloadTimer& timer,
                     Instant now, ReloadLabelRequest label, TextRasterizer& ctx, const OverlayFont& font);
std::string format_reload_label(float remaining_s, const ReloadTimer& timer);
TextExtent reload_label_size(TextRasterizer& ctx, const OverlayFont& font, const ReloadTimer& timer, Instant now);

// state: 0 lit, 1 counting down, 2 grey; t: animation seconds (lit) or seconds left (counting down).
void draw_sixth_sense_bulb(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t size, std::int32_t state, float t,
                           TextRasterizer& ctx, const OverlayFont& font);

std::string vehicle_short_name(const VehicleDirectory* vehicles, std::string_view vehicle_id);

TeamAverages team_averages(std::span<const RosterRow> rows, const StatsMap& stats);

// Fixed-point text of a value with `decimals` digits, rounded as printf does (ties to even on
// the exact binary value).
std::string fixed_text(double value, int decimals);

}  // namespace kestrom::overlay
