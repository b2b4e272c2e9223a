#pragma once
// The statistics card of the player under the crosshair, beside the screen centre, with the
// estimated reload of an enemy's gun.
#include <cstdint>
#include <optional>
#include <string>

#include "overlay/views/snapshot.h"
#include "overlay/views/side_lists.h"
#include "overlay/text/text.h"
#include "overlay/views/widget.h"

namespace kestrom::overlay {

struct CrosshairCardSettings {
  std::string targets = "both";  // "allies", "enemies", anything else both
  std::uint32_t scale = 100;     // percent
  bool show_clip_indicator = false;
  bool show_reload = false;
};

struct CardStyle {
  OverlayFont font;  // ensure_card_font
  std::int32_t screen_w = 0;
  std::int32_t screen_h = 0;
  std::uint8_t bg_alpha = 0;
  std::uint8_t bg_r = 0, bg_g = 0, bg_b = 0;
};

// One piece of card text in its own colour.
struct TextRun {
  std::string text;
  OverlayColor color = 0;
};

// "[52.34%, 1834, 5k •4]" as runs; dashes when the player has no counting statistics.
std::vector<TextRun> card_runs(const PlayerStats* stats, std::optional<std::uint8_t> clip);

// The card at its window position (x, y), or none when nobody (alive) is aimed at.
// `player` gives the own player's identity.
std::optional<WidgetSurface> draw_crosshair_card(const RenderSnapshot& snap, const SideListSettings& player,
                                                 const CrosshairCardSettings& settings, const CardStyle& style,
                                                 Instant now, TextRasterizer& ctx, const VehicleDirectory* vehicles);

}  // namespace kestrom::overlay
