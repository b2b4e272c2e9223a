#pragma once
// Win chance, the balance panel, the voice banner and the network warning.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "overlay/views/roster.h"
#include "overlay/views/snapshot.h"
#include "overlay/text/text.h"
#include "overlay/views/widget.h"

namespace kestrom::overlay {

struct WinChance {
  bool valid = false;
  double chance = 0;  // percent, for the allies
};

double player_weight(const RosterRow& row, const StatsMap& stats);
std::vector<RosterRow> collect_alive_rows(std::span<const RosterRow> rows);
WinChance win_chance(std::span<const RosterRow> allies, std::span<const RosterRow> enemies, const StatsMap& stats);

void draw_balance_bar(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, double chance);

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

std::optional<WidgetSurface> draw_balance_panel(const RenderSnapshot& snap, std::int32_t sw, std::int32_t sh,
                                                std::uint8_t bg_alpha, Rgb8 bg, float fx, float fy, bool edit_mode,
                                                const OverlayFont& font, TextRasterizer& ctx);

// What the voice banner shows: the room's controls, an invitation with accept and decline
// buttons, or nothing.
enum class BannerKind : std::uint32_t { room = 0, invitation = 1, none = 2 };

struct VoiceBannerContent {
  BannerKind kind = BannerKind::none;
  std::uint64_t invitation_id = 0;
  std::string hint;
  std::optional<std::string> invitation;
  std::optional<std::string> room_title;
  std::optional<std::string> speakers;
  std::uint8_t in_room = 0;
  std::uint8_t can_join = 0;
  std::uint8_t mic_muted = 0;
  std::uint8_t sound_muted = 0;
  std::uint8_t voice_active = 0;
};

// Hit-region kinds of the banner.
enum BannerRegion : std::int32_t {
  kRegionMicrophone = 0,
  kRegionSound = 1,
  kRegionLeave = 2,
  kRegionJoinHint = 3,
  kRegionAccept = 4,
  kRegionDecline = 5,
};

struct Point {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

WidgetSurface draw_voice_banner(const VoiceBannerContent& content, std::int32_t sw, std::int32_t sh, float fx, float fy,
                                const OverlayFont& caption_font, const OverlayFont& regular_font, TextRasterizer& ctx);
Point voice_banner_position(std::int32_t sw, std::int32_t sh, std::int32_t bw, std::int32_t bh, float fx, float fy);

WidgetSurface draw_network_warning(std::int32_t avail_w, std::int32_t avail_h, const OverlayFont& regular_font,
                                   std::string_view warning_text, TextRasterizer& ctx);

// A panel's rectangle in the game's client area.
struct PanelRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool overlaps(const PanelRect& o) const {
    return w > 0 && h > 0 && o.w > 0 && o.h > 0 && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};
// Where a network warning of ww x wh goes in a client area of w x h so that it covers none of
// `avoid` (the shown lists, table and balance panel): its own place near the top left when
// that is free, else the first free place from the top, at the left edge, the centre or the
// right edge; its own place when there is none.
Point place_network_warning(std::int32_t ww, std::int32_t wh, std::int32_t w, std::int32_t h,
                            std::span<const PanelRect> avoid);

// Where a placed panel goes: both fractions in 0..1, else the default place.
bool fractions_placed(float fx, float fy);

}  // namespace kestrom::overlay
