/*
 * Draws the two-team roster table into its own pixel buffer and returns it with its screen
 * position and the clickable voice regions. The size and row count are settled first, then the
 * header, then the column metrics and small cell helpers that both halves share. Each half sorts a
 * copy of its team, works out its columns from the switched-on settings and draws row by row. A
 * hidden column gives its width to the names, and the enemy half roughly mirrors the allied one.
 */
#include "overlay/classic_table.h"

#include <algorithm>

#include "overlay/battle_items.h"
#include "overlay/crosshair_card.h"
#include "overlay/numeric.h"

namespace kestrom::overlay {
namespace {

constexpr OverlayColor kDash = 0x00A2998E;
constexpr OverlayColor kDeadWinRate = 0xFF9C9078;
constexpr OverlayColor kDeadName = 0x00AEA490;
constexpr OverlayColor kDeadSmall = 0x007A6E54;
constexpr OverlayColor kVs = 0x009C9078;

OverlayColor rgb(Rgb8 c, std::uint32_t a = 0) { return rgba(c.r, c.g, c.b, a); }

// Orders by vehicle id and puts the living before the dead within one id. The sort is stable, so
// rows equal in both keep the snapshot's order and do not swap places between frames.
std::vector<RosterRow> sorted_rows(const std::vector<RosterRow>& rows) {
  std::vector<RosterRow> out = rows;
  std::stable_sort(out.begin(), out.end(), [](const RosterRow& a, const RosterRow& b) {
    if (a.vehicle_id != b.vehicle_id) return a.vehicle_id < b.vehicle_id;
    return a.dead == 0 && b.dead != 0;
  });
  return out;
}

struct Lamp {
  std::int32_t state = 0;
  float t = 0;
};

// Turns an ally's last sixth-sense mark into a lamp: state 0 carries the seconds since being
// spotted, state 1 a countdown from 7 s, state 2 a lamp with no time left. Unspotted 2.5 s ago
// gives {1, 4.5}, 9 s ago {2, 0}. With the timer setting off, only state 0 is ever returned.
std::optional<Lamp> lamp_of(const RenderSnapshot& snap, const SideListSettings& s, const RosterRow& row, Instant now) {
  if (!s.show_ally_sixth_sense) return std::nullopt;
  const auto it = snap.ally_sixth_sense.find(row.name);
  if (it == snap.ally_sixth_sense.end()) return std::nullopt;
  const double since = seconds_since(it->second.first, now);
  switch (it->second.mark) {
    case SixthSenseEntry::Mark::spotted:
      return Lamp{0, static_cast<float>(since)};
    case SixthSenseEntry::Mark::unspotted: {
      if (!s.ally_sixth_sense_timer) return std::nullopt;
      const float left = static_cast<float>(std::max(7.0 - since, 0.0));
      return Lamp{left > 0 ? 1 : 2, left};
    }
    case SixthSenseEntry::Mark::other:
      break;
  }
  if (!s.ally_sixth_sense_timer) return std::nullopt;
  return Lamp{2, 0};
}

std::string rate_text(double wr) { return fixed_text(wr, 2) + "%"; }

}  // namespace

WidgetSurface draw_classic_table(const RenderSnapshot& snap, const ClassicTableSettings& settings,
                                 const ClassicStyle& style, Instant now, TextRasterizer& ctx, EmojiImageCache& emoji) {
  const SideListSettings& ls = settings.lists;
  const std::int32_t f = style.font_size;
  const std::int32_t sw = style.screen_w, sh = style.screen_h;
  const std::size_t larger = std::max(snap.allies.size(), snap.enemies.size());
  // The cap at 1000 keeps the cast in range. Five players still get the height of 7 rows, and
  // fifteen get 10.
  const std::int32_t rows = clamp_lo(static_cast<std::int32_t>(std::min<std::size_t>(larger, 1000)), 7, 10);
  const double scale = clamp_lo(settings.overlay_scale / 100.0, 0.65, 1.8);
  std::int32_t base_h = std::max(sat_i32(f * 24.0), 226);
  // Only the part below the 52 px header grows, so the row height stays about the same. Font size
  // 14 gives 336; with 8 players that becomes 52 + 284 * 8 / 7 = 376.
  if (larger >= 8) base_h = 52 + (base_h - 52) * rows / 7;
  const std::int32_t table_w = ls.show_tank_name ? 780 : 600;
  const std::int32_t w = std::min(std::max(sw - 8, 240), sat_i32(table_w * scale));
  const std::int32_t h = std::min(std::max(sh - 8, 160), sat_i32(base_h * scale));

  WidgetSurface out;
  // The x offset is counted from the centred position, the y offset from the top. The inner max
  // keeps the upper bound at 0 or more when the table is wider than the screen.
  out.x = clamp_lo(sat_i32(settings.overlay_x_offset + (sw - w) * 0.5), 0, std::max(sw - w, 0));
  out.y = clamp_lo(sat_i32(settings.overlay_y_offset), 0, std::max(sh - h, 0));
  out.pixels = PixelBuffer(w, h);
  PixelSurface s = out.pixels.surface();
  const std::uint8_t a = style.bg_alpha;
  draw_bordered_rect(s, 0, 0, w, h, rgb(style.bg, a), 0x18FFFFFF);

  const OverlayFont& f_caption = style.fonts[0];
  const OverlayFont& f_bold = style.fonts[1];
  const OverlayFont& f_regular = style.fonts[2];
  const OverlayFont& f_minus1 = style.fonts[3];
  const OverlayFont& f_small = style.fonts[4];
  const OverlayFont& f_name = settings.text_bold ? f_bold : f_regular;

  // Header captions.
  auto caption = [&](const std::vector<RosterRow>& team, const std::string& word, bool enemy) -> TextRun {
    if (!ls.show_team_average) return {word, enemy ? 0x00658AFFu : 0x00F7C34Fu};
    const TeamAverages av = team_averages(team, snap.player_stats);
    const std::string wr = av.present ? rate_text(av.avg_win_rate) : "--.--%";
    const OverlayColor color = av.present ? win_rate_color(av.avg_win_rate) : kDash;
    if (ls.show_avg_damage && av.avg_damage != 0) {
      const std::string dmg = std::to_string(av.avg_damage);
      return {enemy ? word + " (~" + dmg + " \xE2\x80\xA2 " + wr + ")" : word + " (" + wr + " \xE2\x80\xA2 ~" + dmg + ")",
              color};
    }
    return {word + " (" + wr + ")", color};
  };
  const TextRun left_caption = caption(snap.allies, style.allies_caption, false);
  draw_text(s, ctx, f_caption, left_caption.text, 16, 10, left_caption.color);
  const TextRun right_caption = caption(snap.enemies, style.enemies_caption, true);
  draw_text(s, ctx, f_caption, right_caption.text, w - measure_text(ctx, f_caption, right_caption.text).width - 16, 10,
            right_caption.color);

  const WinChance chance = win_chance(snap.allies, snap.enemies, snap.player_stats);
  if (settings.show_win_chance && chance.valid) {
    // Neither side ever shows 0% or 100%, and the two numbers add up to 100: a chance of 99.7
    // rounds to 100 and is shown as 99% and 1%.
    const std::int32_t p = clamp_lo(round_i32(chance.chance), 1, 99);
    const std::string pt = std::to_string(p) + "%", qt = std::to_string(100 - p) + "%";
    const std::int32_t wp = measure_text(ctx, f_bold, pt).width, wv = measure_text(ctx, f_bold, "VS").width;
    const std::int32_t wq = measure_text(ctx, f_bold, qt).width;
    const std::int32_t x0 = w / 2 - (wp + wv + wq + 20) / 2;
    // Colour and bar use the unrounded chance, so 54.6 reads "55%" but still gets the middle
    // colour.
    const double c = chance.chance;
    const OverlayColor pc = c >= 55 ? 0xFF80DE4A : (c > 45 ? 0xFFFCD37D : 0x003C92FB);
    draw_text(s, ctx, f_bold, pt, x0, 7, pc);
    draw_text(s, ctx, f_bold, "VS", x0 + wp + 10, 7, kVs);
    draw_text(s, ctx, f_bold, qt, x0 + wp + wv + 20, 7, 0x007171F8);
    const std::int32_t bw = clamp_lo(wp + wv + wq + 20, 72, 140);
    draw_balance_bar(s, w / 2 - static_cast<std::int32_t>(static_cast<std::uint32_t>(bw) / 2), 28, bw, 4, c);
  } else {
    draw_text(s, ctx, f_bold, "VS", w / 2 - measure_text(ctx, f_bold, "VS").width / 2, 11, kVs);
  }
  fill_rect(s, 12, 36, w - 12, 37, 0x19FFFFFF);
  fill_rect(s, w / 2, 40, w / 2 + 1, h - 12, 0x14FFFFFF);

  // Shared column geometry.
  const std::int32_t mid = w / 2;
  // Row pitch. The cells centre themselves in rh - 4, which leaves a gap between rows.
  const std::int32_t rh = std::max((h - 52) / rows, 22);
  // Estimated width of one character, about 60% of the font size: 14 gives 8. It turns pixel room
  // into character limits without measuring each name, and never falls below 5, so limit has no
  // zero divisor.
  std::int32_t cw = std::max(f, 8) * 6 / 10;
  if (cw < 6) cw = 5;
  const std::int32_t wr_w = std::max(4 * f + 10, 50), battles_w = std::max(3 * f + 6, 34);
  const std::int32_t damage_w = std::max(4 * f + 8, 46);
  // Distance from the row's top to the line through a dead player's row, about half the text
  // height: font size 14 gives 9 in a row of normal height.
  const std::int32_t strike = f + 4 < 10 ? 5 : std::min((f + 4) / 2, rh - 4);
  // Characters that fit into px at per pixels each, kept between lo and hi. 200 px at 8 gives 25,
  // which a hi of 20 cuts to 20.
  auto limit = [](std::int32_t px, std::int32_t per, std::int32_t lo, std::int32_t hi) {
    return clamp_lo(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::max(px, 0)) /
                                              static_cast<std::uint32_t>(per)),
                    lo, hi);
  };
  const std::int32_t clip_h = std::min(rh - 6, 18);
  // The badge is at most 20 px wide because both halves reserve 24 px for it; a wider one would
  // run into the next column.
  auto clip_badge = [&](const RosterRow& r, std::int32_t x, std::int32_t y) {
    if (!ls.show_clip_indicator) return;
    if (const auto clip = row_clip_size(r, style.vehicles)) {
      draw_clip_badge(s, x, y + (rh - 4 - clip_h) / 2, std::min(clip_badge_width(ctx, f_small, *clip), 20), clip_h,
                      *clip, r.dead != 0, a, ctx, f_small);
    }
  };
  // Unknown players leave these cells blank. An average damage of 0 is also skipped, while a
  // battle count of 0 is still drawn.
  auto stats_cells = [&](const RosterRow& r, const PlayerStats* st, std::int32_t battles_x, std::int32_t damage_x,
                         std::int32_t y) {
    const bool dead = r.dead != 0;
    if (ls.show_avg_damage && st != nullptr && st->avg_damage != 0)
      draw_text(s, ctx, f_minus1, "(" + std::to_string(st->avg_damage) + ")", damage_x, y + 1,
                dead ? kDeadSmall : 0xFFC5BEB0);
    if (ls.show_battles_count && st != nullptr)
      draw_text(s, ctx, f_small, format_count(st->battles), battles_x, y + 1, dead ? kDeadSmall : 0xFFAEA490);
  };
  // A dead player keeps the figure but loses the rating colour, so the row reads as greyed out.
  auto win_rate_cell = [&](const RosterRow& r, const PlayerStats* st) -> TextRun {
    const OverlayColor c = st != nullptr ? win_rate_color(st->win_rate) : kDash;
    return {st != nullptr ? rate_text(st->win_rate) : "--.--%", r.dead != 0 ? kDeadWinRate : c};
  };
  // Both halves dereference crosshair_target only behind this flag.
  const bool target_on = ls.highlight_target && snap.crosshair_target.has_value();
  // Capping at 195 before adding 50 keeps the alpha at 245 or less, so it fits its byte. The low
  // 24 bits are zero, which is why the colour can simply be added.
  const std::uint32_t hl_alpha = (std::min<std::uint32_t>(a, 195) + 50) << 24;

  // Left half: allies.
  {
    const std::vector<RosterRow> team = sorted_rows(snap.allies);
    const std::size_t drawn = std::min<std::size_t>(team.size(), static_cast<std::size_t>(rows));
    // The lamp column is reserved only if a living, drawn ally has a lamp to show. Dead rows do
    // not count, as the row loop draws no lamp for them.
    bool lamps = false;
    if (ls.show_ally_sixth_sense && !snap.ally_sixth_sense.empty())
      for (std::size_t i = 0; i < drawn && !lamps; ++i)
        lamps = team[i].dead == 0 && lamp_of(snap, ls, team[i], now).has_value();
    const std::int32_t lamp_size = std::min(rh - 1, 26);
    const std::int32_t lamp_x = mid - 10 - lamp_size;
    // The right-hand columns are placed from the middle line outwards: lamp, clip badge, battles,
    // damage. With w 780, font size 14, all options on and no lamp, right is 380, battles_x 308,
    // damage_x 238 and edge 232.
    const std::int32_t right = lamps ? lamp_x - 4 : mid - 10;
    const std::int32_t r1 = ls.show_clip_indicator ? right - 24 : right;
    const std::int32_t battles_x = r1 - battles_w;
    const std::int32_t r2 = ls.show_battles_count ? battles_x - 6 : r1;
    const std::int32_t damage_x = r2 - damage_w;
    const std::int32_t edge = ls.show_avg_damage ? damage_x - 6 : r2;
    bool voices = false;
    for (std::size_t i = 0; i < drawn && !voices; ++i) voices = voice_state_of(snap, team[i]).second != 0;
    // The column widens for all rows as soon as one drawn ally has a voice state, so the win rates
    // stay aligned.
    const std::int32_t voice_col = voices ? 38 : 14;
    const std::int32_t badge_h = std::min(rh - 4, 20), badge_w = std::min(badge_h + 2, 20);
    const std::int32_t badge_dy = std::max((rh - 4 - badge_h) / 2, 0) - 1;
    const std::int32_t name_x = voice_col + wr_w + 6;
    // Continuing that example without voice icons, name_x is 86 and room 146. The name gets 54% of
    // it, 78 px, so vehicle_x is 164 and the limits are 9 and 8 characters.
    const std::int32_t room = std::max(edge - name_x, 40);
    std::int32_t name_limit = 0, vehicle_x = 0, vehicle_limit = 0;
    if (ls.show_tank_name) {
      const std::int32_t t = room * 54 / 100;
      vehicle_x = name_x + t;
      name_limit = limit(t >= 25 ? t - 4 : 20, cw, 5, 16);
      vehicle_limit = limit(std::max(edge - vehicle_x - 4, 20), cw, 5, 15);
    } else {
      name_limit = limit(room, cw, 6, 20);
    }
    for (std::size_t i = 0; i < drawn; ++i) {
      const RosterRow& r = team[i];
      const bool dead = r.dead != 0;
      const std::int32_t y = 44 + static_cast<std::int32_t>(i) * rh;
      const bool own = is_own_player(ls, r.account_id, r.name);
      // The target frame wins over the own-player frame, and a row gets at most one. Frames come
      // first so that the text lies on top.
      if (target_on && !dead && r.name == *snap.crosshair_target)
        draw_bordered_rect(s, 8, y - 2, mid - 8, y + rh - 2, hl_alpha + 0x122A0C, 0xF050FF37);
      else if (ls.highlight_self && own)
        draw_bordered_rect(s, 8, y - 2, mid - 8, y + rh - 2, rgb(style.own, 0x30), rgb(style.own, 0xA5));
      const auto [uid, state] = voice_state_of(snap, r);
      if (state >= 1 && state <= 8) {
        fill_rect(s, 9, y, 11, std::max(y + rh - 4, y + 4), voice_state_colors(state).accent);
        if (voices) {
          const std::int32_t by = y + badge_dy;
          draw_voice_state_icon(s, 14, by, badge_w, badge_h, state);
          // States 6 to 8 share one region without a user id. Below that a region needs an id, so
          // an icon with uid 0 is drawn but cannot be clicked. The coordinates are relative to
          // this surface, not the screen.
          if (state >= 6)
            out.regions.push_back({kRegionVoiceOther, 0, 0, 0, 14, by, 14 + badge_w, by + badge_h});
          else if (uid != 0)
            out.regions.push_back(
                {state == 1 ? kRegionVoiceSpeaking : kRegionVoiceUser, uid, 0, 0, 14, by, 14 + badge_w, by + badge_h});
        }
      }
      const PlayerStats* st = known_stats(snap.player_stats, r.name);
      const TextRun wr = win_rate_cell(r, st);
      draw_text(s, ctx, f_bold, wr.text, voice_col, y, wr.color);
      draw_text(s, ctx, own ? f_bold : f_name, truncate_chars(r.nickname, static_cast<std::size_t>(name_limit)), name_x,
                y, own ? rgb(style.own) : (dead ? kDeadName : rgb(style.nick)));
      if (ls.show_tank_name && r.vehicle_name)
        draw_text(s, ctx, f_regular, truncate_chars(*r.vehicle_name, static_cast<std::size_t>(vehicle_limit)),
                  vehicle_x, y, dead ? kDeadSmall : rgb(style.vehicle));
      clip_badge(r, right - 20, y);
      stats_cells(r, st, battles_x, damage_x, y);
      if (lamps && !dead) {
        // Asked again per row, because lamps only says that some row has one.
        if (const auto lamp = lamp_of(snap, ls, r, now)) {
          const std::int32_t ly = clamp_lo(y + (rh - 4 - lamp_size) / 2, 0, std::max(h - lamp_size, 0));
          draw_sixth_sense_bulb(s, lamp_x, ly, lamp_size, lamp->state, lamp->t, ctx, f_small);
        }
      }
      // Drawn last, so the line crosses the text of the row.
      if (dead) blend_rect(s, 10, y + strike, mid - 10, 1, 0xDCEBE1D2);
    }
  }

  // Right half: enemies.
  {
    const std::vector<RosterRow> team = sorted_rows(snap.enemies);
    const std::size_t drawn = std::min<std::size_t>(team.size(), static_cast<std::size_t>(rows));
    const std::int32_t emoji_size = std::min(rh - 4, 22);
    bool any_emoji = false;
    for (const RosterRow& r : team) any_emoji = any_emoji || enemy_clan_emoji(ls, r.clan_tag).has_value();
    // One enemy with a clan emoji shifts the columns of all rows, which keeps them aligned; rows
    // without one leave the space empty.
    const std::int32_t emoji_col = any_emoji ? emoji_size + 4 : 0;
    // These columns run from the middle line to the right: emoji, clip badge, battles, damage,
    // vehicle, name. With w 780, font size 14, all options on and no emoji, bx is 428, dx 482 and
    // tx 552.
    const std::int32_t bx = ls.show_clip_indicator ? mid + emoji_col + 38 : mid + emoji_col + 14;
    const std::int32_t dx = ls.show_battles_count ? bx + battles_w + 6 : bx;
    const std::int32_t tx = ls.show_avg_damage ? dx + damage_w + 6 : dx;
    const std::int32_t room = std::max(w - 14 - wr_w - tx - 6, 40);
    std::int32_t name_x = tx, name_limit = 0, vehicle_limit = 0;
    if (ls.show_tank_name) {
      // The vehicle comes first here and gets 46%, leaving the name the larger share as in the
      // allied half. In the example room is 142 and t is 65, so name_x is 617.
      const std::int32_t t = room * 46 / 100;
      vehicle_limit = limit(t >= 25 ? t - 4 : 20, cw, 5, 15);
      name_x = tx + t;
      name_limit = limit(std::max(w - 24 - wr_w - name_x, 20), cw, 5, 16);
    } else {
      name_limit = limit(room, cw, 6, 20);
    }
    for (std::size_t i = 0; i < drawn; ++i) {
      const RosterRow& r = team[i];
      const bool dead = r.dead != 0;
      const std::int32_t y = 44 + static_cast<std::int32_t>(i) * rh;
      if (target_on && !dead && r.name == *snap.crosshair_target)
        draw_bordered_rect(s, mid + 8, y - 2, w - 8, y + rh - 2, hl_alpha + 0x100C2D, 0xF03737FF);
      if (any_emoji) {
        if (const auto e = enemy_clan_emoji(ls, r.clan_tag)) {
          // A null image only skips the drawing; the column keeps its width. The size follows the
          // row height, up to 22 px.
          if (const EmojiImage* img = emoji.get(std::string(*e), emoji_size)) {
            blit_image(s, {img->pixels, img->size, img->size}, mid + 14, y + (rh - 4 - img->size) / 2, dead ? 55 : 100,
                       100);
          }
        }
      }
      const PlayerStats* st = known_stats(snap.player_stats, r.name);
      stats_cells(r, st, bx, dx, y);
      if (ls.show_tank_name && r.vehicle_name)
        draw_text(s, ctx, f_regular, truncate_chars(*r.vehicle_name, static_cast<std::size_t>(vehicle_limit)), tx, y,
                  dead ? kDeadSmall : rgb(style.vehicle));
      draw_text(s, ctx, f_name, truncate_chars(r.nickname, static_cast<std::size_t>(name_limit)), name_x, y,
                dead ? kDeadName : rgb(style.nick));
      clip_badge(r, mid + 14 + emoji_col, y);
      const TextRun wr = win_rate_cell(r, st);
      // Measured so that the win rate ends 14 px from the right edge whatever its length.
      const std::int32_t wr_text_w = measure_text(ctx, f_bold, wr.text).width;
      draw_text(s, ctx, f_bold, wr.text, w - 14 - wr_text_w, y, wr.color);
      if (ls.show_enemy_reload_beta && !dead && !snap.reload_timers.empty()) {
        // Timers are keyed by player name. One that has run out may still be in the map, so the
        // remaining time is checked before a bar is drawn along the bottom of the row.
        if (const auto it = snap.reload_timers.find(r.name);
            it != snap.reload_timers.end() && reload_remaining(it->second, now) > 0.0f) {
          draw_reload_bar(s, mid + 10, y + rh - 6, std::max(w - 14 - (mid + 10), 20), it->second, now,
                          {1, std::max(mid + 50, w - 24 - wr_w), y + (rh - 4) / 2}, ctx, f_bold);
        }
      }
      if (dead) blend_rect(s, mid + 14, y + strike, w - 10, 1, 0xDCEBE1D2);
    }
  }
  return out;
}

}  // namespace kestrom::overlay
