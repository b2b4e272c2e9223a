/*
 * Finds the aimed-at player by name in the roster, turns their statistics into coloured text runs
 * and paints these into a pixel buffer sized to fit them. draw_crosshair_card measures the runs
 * from card_runs, settles the sizes and only then draws, because the buffer cannot be allocated
 * before the widths are known. An enemy with a running reload timer gets a second box to the right
 * in the same buffer. No state is kept here between calls: the picture follows from the arguments,
 * and an empty result means no card.
 */
#include "overlay/views/crosshair_card.h"

#include <algorithm>

#include "overlay/views/battle_items.h"
#include "overlay/render/numeric.h"
#include "overlay/views/reload_estimator.h"

namespace kestrom::overlay {
namespace {

// Colours read 0xAABBGGRR, as the packing of `fill` below shows: kEnemyBorder is red (FF in the
// low byte), kAllyBorder green. The text colours leave the alpha byte at zero.
constexpr OverlayColor kBracket = 0x00EBE1D7;
constexpr OverlayColor kDash = 0x00A2998E;
constexpr OverlayColor kComma = 0x00B9AA9B;
constexpr OverlayColor kDamage = 0x00F0E8E2;
constexpr OverlayColor kBattles = 0x00C2B2A0;
constexpr OverlayColor kClip = 0x0024BFFB;
constexpr OverlayColor kEnemyBorder = 0xE14646FF;
constexpr OverlayColor kAllyBorder = 0xE16EFF37;

// Exact name match; a row counts as living only at dead == 0, and the first such row wins. The
// pointer goes into `rows`, so it lasts no longer than the snapshot's list.
const RosterRow* live_row(const std::vector<RosterRow>& rows, const std::string& name) {
  for (const RosterRow& r : rows)
    if (r.dead == 0 && r.name == name) return &r;
  return nullptr;
}

bool own_player_destroyed(const RenderSnapshot& snap, const SideListSettings& player) {
  for (const auto* side : {&snap.allies, &snap.enemies})
    for (const RosterRow& r : *side)
      if (r.dead != 0 && is_own_player(player, r.account_id, r.name)) return true;
  return false;
}

}  // namespace

std::vector<TextRun> card_runs(const PlayerStats* stats, std::optional<std::uint8_t> clip) {
  std::vector<TextRun> runs;
  runs.push_back({"[", kBracket});
  if (stats != nullptr) {
    runs.push_back({fixed_text(stats->win_rate, 2) + "%", win_rate_color(stats->win_rate)});
    runs.push_back({", ", kComma});
    runs.push_back({std::to_string(stats->avg_damage), kDamage});
    runs.push_back({", ", kComma});
    runs.push_back({format_count_k(stats->battles), kBattles});
  } else {
    runs.push_back({"--.--%", kDash});
    runs.push_back({", ", kComma});
    runs.push_back({"--", kDamage});
    runs.push_back({", ", kComma});
    runs.push_back({"--", kBattles});
  }
  if (clip) runs.push_back({" \xE2\x80\xA2" + std::to_string(*clip), kClip});
  runs.push_back({"]", kBracket});
  return runs;
}

std::optional<WidgetSurface> draw_crosshair_card(const RenderSnapshot& snap, const SideListSettings& player,
                                                 const CrosshairCardSettings& settings, const CardStyle& style,
                                                 Instant now, TextRasterizer& ctx, const VehicleDirectory* vehicles) {
  // Once the own player's row, on either side, has a non-zero `dead`, the card stays away whoever
  // is aimed at.
  if (own_player_destroyed(snap, player)) return std::nullopt;
  if (!snap.crosshair_target || snap.crosshair_target->empty()) return std::nullopt;
  const std::string& target = *snap.crosshair_target;
  const RosterRow* row = nullptr;
  bool enemy = false;
  if (settings.targets == "allies") {
    row = live_row(snap.allies, target);
  } else {
    row = live_row(snap.enemies, target);
    enemy = row != nullptr;
    // Enemies are searched first, so with both sides wanted a name found on each gives the enemy.
    if (row == nullptr && settings.targets != "enemies") row = live_row(snap.allies, target);
  }
  if (row == nullptr) return std::nullopt;

  const auto runs =
      card_runs(known_stats(snap.player_stats, row->name),
                settings.show_clip_indicator ? row_clip_size(*row, vehicles) : std::optional<std::uint8_t>{});

  const double s = clamp_lo<double>(settings.scale, 70, 200) / 100.0;
  const std::int32_t p = clamp_lo(round_i32(8 * s), 5, 18);
  const std::int32_t v = clamp_lo(round_i32(4 * s), 3, 12);
  std::vector<TextExtent> sizes;
  std::int32_t runs_w = 0, tallest = 0;
  for (const TextRun& r : runs) {
    sizes.push_back(measure_text(ctx, style.font, r.text));
    runs_w += sizes.back().width;
    tallest = std::max(tallest, sizes.back().height);
  }
  // With s = 1 and runs 120 wide, p is 8 and the card is max(88, 136, 60) = 136 wide.
  const std::int32_t card_w = std::max({round_i32(88 * s), runs_w + 2 * p, 60});
  const std::int32_t card_h = std::max({round_i32(22 * s), tallest + 2 * v, 18});

  // The reload box of an enemy whose gun is still loading.
  const ReloadTimer* timer = nullptr;
  if (settings.show_reload && enemy) {
    const auto it = snap.reload_timers.find(row->name);
    if (it != snap.reload_timers.end() && reload_is_reloading(it->second, now)) timer = &it->second;
  }
  std::string label;
  std::int32_t gap = 0, box_w = 0;
  float progress = 0;
  OverlayColor reload_color = 0;
  if (timer != nullptr) {
    label = format_reload_label(reload_remaining(*timer, now), *timer);
    progress = reload_progress(*timer, now);
    reload_color = reload_bar_color(*timer, progress);
    gap = clamp_lo(round_i32(5 * s), 4, 10);
    box_w = measure_text(ctx, style.font, label).width + 2 * p;
  }
  const std::int32_t surface_w = card_w + (timer != nullptr ? gap + box_w : 0);

  WidgetSurface out;
  out.pixels = PixelBuffer(surface_w, card_h);
  PixelSurface surf = out.pixels.surface();
  // The cap keeps the sum within the alpha byte: 140 gives 195, and anything from 185 up gives
  // 240. Uncapped, 255 + 55 would wrap to 54 and leave the card nearly clear.
  const OverlayColor fill = (static_cast<std::uint32_t>(std::min<std::uint32_t>(style.bg_alpha, 185) + 55) << 24) +
                            style.bg_r + (static_cast<std::uint32_t>(style.bg_g) << 8) +
                            (static_cast<std::uint32_t>(style.bg_b) << 16);
  draw_bordered_rect(surf, 0, 0, card_w, card_h, fill, enemy ? kEnemyBorder : kAllyBorder);
  const std::int32_t ty = (card_h - tallest) / 2;
  std::int32_t x = p;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    draw_text(surf, ctx, style.font, runs[i].text, x, ty, runs[i].color);
    x += sizes[i].width;
  }
  if (timer != nullptr) {
    const std::int32_t x0 = card_w + gap;
    draw_bordered_rect(surf, x0, 0, x0 + box_w, card_h, fill, with_alpha(reload_color, 0xEB));
    // The track lies two pixels inside the box, and max() keeps it at least one long so that the
    // clamp below has a valid range. A box 60 wide gives 56, and half progress fills 28.
    const std::int32_t length = std::max(x0 + box_w - 2, x0 + 3) - (x0 + 2);
    const std::int32_t f = clamp_lo(round_i32(static_cast<double>(progress) * length), 1, length);
    fill_rect(surf, x0 + 2, card_h - 3, x0 + 2 + f, card_h - 1, with_alpha(reload_color, 0xF5));
    draw_text(surf, ctx, style.font, label, x0 + p, ty, reload_color);
  }
  // On 1920 x 1080 a card 22 high goes to x = 960 + 38 = 998 and y = 540 - 28 - 22 = 490. A taller
  // card grows upwards, until y stops at 4.
  out.x = style.screen_w / 2 + clamp_lo(round_i32(style.screen_w * 0.02), 22, 54);
  out.y = std::max(style.screen_h / 2 - clamp_lo(round_i32(style.screen_h * 0.026), 18, 44) - card_h, 4);
  return out;
}

}  // namespace kestrom::overlay
