/*
 * Builds one small pixel badge for each living player on the wanted teams, carrying a statistics
 * part, an enemy reload part, or both. The draw call first settles what the settings allow, then
 * walks enemies before allies and hands each row to a lambda that gathers text, measures it and
 * paints. Badges without a reload part can be copied from the previous frame's list, while those
 * with a running timer are painted again on each call. A caller-owned counter numbers the newly
 * painted badges.
 */
#include "overlay/views/tank_markers.h"

#include <algorithm>
#include <unordered_map>

#include "common/text/text.h"
#include "overlay/views/battle_items.h"
#include "overlay/views/crosshair_card.h"
#include "overlay/render/numeric.h"
#include "overlay/views/reload_estimator.h"

namespace kestrom::overlay {
namespace {

constexpr OverlayColor kEnemyBorder = 0xAF423EB4;
constexpr OverlayColor kAllyBorder = 0xAF82AF30;
constexpr OverlayColor kSeparator = rgba(128, 144, 162, 0);
constexpr OverlayColor kDamage = rgba(232, 238, 245, 0);
constexpr OverlayColor kBattles = rgba(165, 182, 198, 0);

}  // namespace

MarkerMetrics marker_metrics(std::uint32_t scale_percent) {
  // The scale is held to 70..160 percent, and each size then has its own limits so small scales
  // stay readable: at 70 the first size would be 14 * 0.7 = 9.8, but its floor lifts it to 12.
  const double s = clamp_lo<std::uint32_t>(scale_percent, 70, 160) / 100.0;
  return {clamp_lo(round_i32(14 * s), 12, 26), clamp_lo(round_i32(3 * s), 2, 6), clamp_lo(round_i32(4 * s), 3, 8),
          round_i32(2 * s) > 2 ? 3 : 2};
}

std::string marker_damage_text(std::uint32_t avg_damage) {
  // Values below 1000 stay exact, so 999 gives "999" while 2345 gives "2.3k".
  if (avg_damage < 1000) return std::to_string(avg_damage);
  return fixed_text(avg_damage / 1000.0, 1) + "k";
}

std::vector<MarkerBadge> draw_tank_markers(const RenderSnapshot& snap, const SideListSettings& player,
                                           const MarkerSettings& settings, std::uint8_t bg_alpha,
                                           OverlayColor bg_color, const OverlayFont& font, Instant now,
                                           TextRasterizer& ctx, std::uint64_t& surface_generation,
                                           const std::vector<MarkerBadge>* previous) {
  std::vector<MarkerBadge> out;
  const bool any_stat = settings.show_wr || settings.show_dmg || settings.show_battles;
  if (!settings.show_tank_markers || (!any_stat && !settings.show_reload)) return out;
  const bool stats_wanted = any_stat && !snap.player_stats.empty();
  const bool list_enemies = settings.targets == "enemies" || settings.targets == "both";
  const bool list_allies = settings.targets == "allies" || settings.targets == "both";
  if (!list_enemies && !list_allies) return out;

  // The keys are views into the names held by the previous list, so that list must stay alive and
  // unchanged until this call returns.
  std::unordered_map<std::string_view, const MarkerBadge*> reusable;
  if (previous != nullptr)
    for (const MarkerBadge& b : *previous) reusable.emplace(b.name, &b);

  const MarkerMetrics mm = marker_metrics(settings.scale);
  // The sum is taken in 32 bits so it cannot wrap at 255; a background alpha of 140 gives 205, and
  // from 173 upward the result stays at 238.
  const OverlayColor fill = with_alpha(bg_color, std::min<std::uint32_t>(bg_alpha + 65u, 238u));

  auto add = [&](const RosterRow& row, bool enemy) {
    // Reload part.
    std::string label;
    TextExtent label_size;
    OverlayColor reload_color = 0;
    float progress = 0;
    bool has_reload = false;
    if (enemy && settings.show_reload && !snap.reload_timers.empty()) {
      const auto it = snap.reload_timers.find(row.name);
      if (it != snap.reload_timers.end()) {
        const float remaining = reload_remaining(it->second, now);
        // An expired timer adds no part, so the row falls back to its statistics or gets no badge.
        if (remaining > 0.0f) {
          has_reload = true;
          label = format_reload_label(remaining, it->second);
          label_size = measure_text(ctx, font, label);
          progress = reload_progress(it->second, now);
          reload_color = reload_bar_color(it->second, progress);
        }
      }
    }
    // Statistics part.
    std::vector<TextRun> segments;
    const PlayerStats* stats = stats_wanted ? known_stats(snap.player_stats, row.name) : nullptr;
    if (stats != nullptr) {
      auto push = [&](std::string text, OverlayColor color) {
        if (!segments.empty()) segments.push_back({" \xC2\xB7 ", kSeparator});
        segments.push_back({std::move(text), color});
      };
      if (settings.show_wr) push(fixed_text(stats->win_rate, 1) + "%", win_rate_color(stats->win_rate));
      if (settings.show_dmg) push(marker_damage_text(stats->avg_damage), kDamage);
      if (settings.show_battles) push(format_count_k(stats->battles), kBattles);
    }
    const bool has_stats = !segments.empty();
    if (!has_stats && !has_reload) return;

    std::string key = text::ascii_lower(row.name);
    if (!has_reload) {
      // The match is by lower-cased name alone, so the caller must pass no previous list once
      // statistics, settings, colours or font have changed. A badge that still shows a reload is
      // not reused for a row whose timer has ended.
      if (const auto it = reusable.find(key); it != reusable.end() && !it->second->has_reload) {
        out.push_back(*it->second);
        return;
      }
    }

    std::vector<TextExtent> sizes;
    std::int32_t text_h = has_reload ? label_size.height : 0, segments_w = 0;
    for (const TextRun& r : segments) {
      sizes.push_back(measure_text(ctx, font, r.text));
      segments_w += sizes.back().width;
      text_h = std::max(text_h, sizes.back().height);
    }
    const std::int32_t h = std::max(mm.min_height, text_h + 1);
    // With an accent of 3, a margin of 4 and a gap of 2, 60 pixels of text give 60 + 3 + 8 = 71; a
    // 20 pixel label gives 28, raised to 32, and the badge is 71 + 2 + 32 = 105 wide.
    const std::int32_t stats_w = has_stats ? std::max(segments_w + mm.accent + 2 * mm.margin, 28) : 0;
    const std::int32_t reload_w = has_reload ? std::max(label_size.width + 2 * mm.margin, 32) : 0;
    const std::int32_t w = has_stats && has_reload ? stats_w + mm.gap + reload_w : stats_w + reload_w;
    std::int32_t stats_x = 0, reload_x = 0;
    // A part that stands alone starts at 0; the offsets matter only when both are drawn.
    if (has_stats && has_reload && settings.pos == "hp_left")
      stats_x = reload_w + mm.gap;
    else if (has_stats)
      reload_x = stats_w + mm.gap;

    MarkerBadge badge;
    badge.name = std::move(key);
    badge.pixels = PixelBuffer(w, h);
    badge.has_reload = has_reload;
    PixelSurface surf = badge.pixels.surface();
    if (has_stats) {
      const OverlayColor wr = win_rate_color(stats->win_rate);
      draw_bordered_rect(surf, stats_x, 0, stats_x + stats_w, h, fill, enemy ? kEnemyBorder : kAllyBorder);
      fill_rect(surf, stats_x + 1, 1, stats_x + mm.accent + 1, h < 4 ? 2 : h - 1, with_alpha(wr, 0xF0));
      std::int32_t x = stats_x + mm.margin + mm.accent;
      for (std::size_t i = 0; i < segments.size(); ++i) {
        draw_text(surf, ctx, font, segments[i].text, x, (h - text_h) / 2, segments[i].color);
        x += sizes[i].width;
      }
    }
    if (has_reload) {
      draw_bordered_rect(surf, reload_x, 0, reload_x + reload_w, h, fill, reload_color);
      // Two pixels stay free at each end: a 32 pixel part at half progress gets a 14 pixel bar.
      const std::int32_t bar = round_i32((reload_w - 4) * static_cast<double>(progress));
      if (bar > 0)
        fill_rect(surf, reload_x + 2, h < 5 ? 1 : h - 3, reload_x + 2 + bar, h < 4 ? 2 : h - 1, reload_color);
      draw_text(surf, ctx, font, label, reload_x + mm.margin, std::max(0, (h - label_size.height - 1) / 2),
                reload_color);
    }
    // A reused badge keeps its old number, so a new number means new pixels.
    badge.generation = ++surface_generation;
    out.push_back(std::move(badge));
  };

  auto walk = [&](const std::vector<RosterRow>& rows, bool enemy) {
    for (const RosterRow& row : rows) {
      // Enemies are walked first, so they take the limited places before allies do.
      if (out.size() >= kMaxMarkerBadges) return;
      if (row.dead != 0 || is_own_player(player, row.account_id, row.name)) continue;
      add(row, enemy);
    }
  };
  if (list_enemies) walk(snap.enemies, true);
  if (list_allies) walk(snap.allies, false);
  return out;
}

}  // namespace kestrom::overlay
