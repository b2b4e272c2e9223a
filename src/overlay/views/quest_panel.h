#pragma once
// The combat missions of the running battle, just above (or beside) the game's quest area.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "overlay/text/text.h"
#include "overlay/views/widget.h"

namespace kestrom::overlay {

struct QuestEntry {
  std::string detail;
  std::uint32_t progress = 0;
  std::uint32_t target = 0;
  std::uint32_t extra = 0;  // gained in this battle
  std::uint8_t live = 0;
  std::uint8_t completed = 0;
  std::uint8_t survival = 0;
  std::uint8_t alive = 0;
  std::uint8_t kind = 0;  // 0 personal, 1 operation, 2 clan
};

// The game's quest area, as screen fractions.
struct QuestHud {
  std::optional<float> hud_value_a;  // top reserve while the area is on the left
  std::optional<float> hud_value_b;  // top reserve
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct QuestPanelState {
  std::vector<QuestEntry> entries;
  std::optional<QuestHud> hud;
};

struct QuestSettings {
  bool show_quests_widget = true;
  bool quests_only_live = false;
  std::uint32_t quests_max_rows = 5;
  std::uint32_t quests_scale = 100;
};

struct QuestStyle {
  OverlayFont fonts[4];  // title bold, text regular, progress bold, small regular
  std::int32_t screen_w = 0;
  std::int32_t screen_h = 0;
  std::uint8_t bg_alpha = 0;
  std::uint8_t bg_r = 0, bg_g = 0, bg_b = 0;
  std::uint8_t language = 1;  // 0 Ukrainian, 1 English, 2 Russian
};

// Decimal below 100000, else thousands (truncated) and "k".
std::string decimal_text(std::uint32_t n);

// The panel at its window position, or none when there is nothing to list.
std::optional<WidgetSurface> draw_quests_panel(const std::optional<QuestPanelState>& quests,
                                               const QuestSettings& settings, const QuestStyle& style,
                                               TextRasterizer& ctx);

}  // namespace kestrom::overlay
