/*
 * Turns roster, voice and network state into finished pixel buffers with a position on the screen.
 * win_chance adds up player_weight per side, and draw_balance_panel shows the result as two
 * percentages around draw_balance_bar. The panels share one pattern: measure the texts, clamp the
 * size, then paint in the buffer's own coordinates, while x and y place the buffer as a whole. The
 * voice banner's hit regions use those same buffer coordinates, so a button and its region have to
 * move together.
 */
#include "overlay/views/panels.h"

#include <algorithm>
#include <cmath>

#include "overlay/render/numeric.h"

namespace kestrom::overlay {

// A win rate of 50 and 1500 damage give exactly 1.0; 52 and 1800 give 1 + 0.09 + 0.05 = 1.14.
// Without known statistics the weight is 0.955, and an average damage of zero leaves the win rate
// alone to decide.
double player_weight(const RosterRow& row, const StatsMap& stats) {
  double weight = 0.955;
  if (const PlayerStats* st = known_stats(stats, row.name)) {
    weight = (clamp_lo(st->win_rate, 35.0, 75.0) - 50.0) * 0.045 + 1.0;
    if (st->avg_damage != 0) weight += (clamp_lo(st->avg_damage / 1500.0, 0.4, 2.2) - 1.0) * 0.25;
  }
  return clamp_lo(weight, 0.45, 2.2);
}

std::vector<RosterRow> collect_alive_rows(std::span<const RosterRow> rows) {
  std::vector<RosterRow> out;
  for (const RosterRow& r : rows) {
    if (r.dead != 1) out.push_back(r);
  }
  return out;
}

// A logistic curve over the difference of the two sums relative to their total, so scaling both
// sides alike changes nothing. Sums of 8 and 7 give 3.2 / 15 = 0.213 in the exponent and a chance
// of about 55.3. Rows with dead == 1 are left out.
WinChance win_chance(std::span<const RosterRow> allies, std::span<const RosterRow> enemies, const StatsMap& stats) {
  double s1 = 0, s2 = 0;
  std::size_t n1 = 0, n2 = 0;
  for (const RosterRow& r : allies) {
    if (r.dead == 1) continue;
    s1 += player_weight(r, stats);
    ++n1;
  }
  for (const RosterRow& r : enemies) {
    if (r.dead == 1) continue;
    s2 += player_weight(r, stats);
    ++n2;
  }
  if (n1 > 0 && n2 > 0) {
    const double c = 100.0 / (1.0 + std::exp(-3.2 * (s1 - s2) / std::max(s1 + s2, 0.1)));
    return {true, clamp_lo(c, 3.0, 97.0)};
  }
  // A side that faces nobody gets 99 to 1 without any weighing; with both sides empty the result
  // stays invalid.
  if (n1 > 0) return {true, 99.0};
  if (n2 > 0) return {true, 1.0};
  return {};
}

void draw_balance_bar(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, double chance) {
  if (w < 6 || h < 2) return;
  // At least two pixels of each colour stay visible even at 0 or 100 percent; the size check above
  // keeps the range 2..w - 2 valid.
  const std::int32_t green = clamp_lo(round_i32(w * clamp_lo(chance, 0.0, 100.0) / 100.0), 2, w - 2);
  fill_rect(s, x, y, x + green, y + h, 0xEB99D334);
  fill_rect(s, x + green, y, x + w, y + h, 0xE17171F8);
  const std::int32_t mx = x + static_cast<std::int32_t>(static_cast<std::uint32_t>(w) / 2);
  // The centre mark reaches one pixel above and below the bar, so the caller must leave that room.
  fill_rect(s, mx, y - 1, mx + 1, y + h + 1, 0xAAF9F5F1);
}

// NaN fails the comparisons and so counts as not placed.
bool fractions_placed(float fx, float fy) { return fx >= 0.0f && fx <= 1.0f && fy >= 0.0f && fy <= 1.0f; }

std::optional<WidgetSurface> draw_balance_panel(const RenderSnapshot& snap, std::int32_t sw, std::int32_t sh,
                                                std::uint8_t bg_alpha, Rgb8 bg, float fx, float fy, bool edit_mode,
                                                const OverlayFont& font, TextRasterizer& ctx) {
  const WinChance wc = win_chance(snap.allies, snap.enemies, snap.player_stats);
  double chance;
  if (wc.valid) {
    chance = wc.chance;
  } else if (edit_mode) {
    // A sample value, so that the panel can still be seen in edit mode while there is no chance to
    // show.
    chance = 54.0;
  } else {
    return std::nullopt;
  }
  // The second figure is derived from the first, so the two add up to 100: 54.6 shows as 55% and
  // 45%.
  const std::int32_t p = clamp_lo(round_i32(chance), 1, 99), q = 100 - p;
  const std::string pt = std::to_string(p) + "%", qt = std::to_string(q) + "%";
  const TextExtent pe = measure_text(ctx, font, pt), qe = measure_text(ctx, font, qt);
  const std::int32_t bar_len = clamp_lo(round_i32(sw * 0.055), 76, 130);
  // The 28 is a margin of 8 and a gap of 6 on both sides of the bar. On a screen 1920 wide with
  // texts of 30 each: 30 + 106 + 30 + 28 = 194.
  const std::int32_t pw = clamp_lo(pe.width + bar_len + qe.width + 28, 156, 260);
  const std::int32_t th = clamp_lo(std::max(pe.height, qe.height), 14, 22);
  const std::int32_t ph = th + 8;
  const std::int32_t free_w = std::max(sw - pw, 0), free_h = std::max(sh - ph, 0);
  std::int32_t x, y;
  if (fractions_placed(fx, fy)) {
    // A fraction of the space left over, not of the screen: 0 and 1 put the panel flush with the
    // edges, and the same fractions fit any resolution.
    x = round_i32(static_cast<double>(fx) * free_w);
    y = round_i32(static_cast<double>(fy) * free_h);
  } else {
    x = (sw - pw) / 2;
    y = std::max(round_i32(sh * 0.039), 36);
  }
  WidgetSurface out;
  out.x = clamp_lo(x, 0, free_w);
  out.y = clamp_lo(y, 0, free_h);
  out.pixels = PixelBuffer(pw, ph);
  PixelSurface s = out.pixels.surface();
  // The cap holds alpha at 235 or less, so the sum fits its byte.
  const OverlayColor fill = rgba(bg.r, bg.g, bg.b, std::min<std::uint32_t>(bg_alpha, 205) + 30);
  constexpr OverlayColor kEdit = 0xEB24BFFB;
  draw_bordered_rect(s, 0, 0, pw, ph, fill, edit_mode ? kEdit : 0x24FFFFFF);
  if (edit_mode) {
    const std::int32_t mid = ph / 2;
    for (const std::int32_t gx : {3, pw - 5}) {
      for (const std::int32_t gy : {mid - 3, mid, mid + 3}) fill_rect(s, gx, gy, gx + 2, gy + 2, kEdit);
    }
  }
  // Uses the unrounded chance: 54.6 reads 55% but still gets the middle colour.
  const OverlayColor pc = chance >= 55.0 ? 0xFF80DE4A : chance > 45.0 ? 0xFFFCD37D : 0x003C92FB;
  draw_text(s, ctx, font, pt, 8, (ph - pe.height) / 2, pc);
  draw_text(s, ctx, font, qt, pw - qe.width - 8, (ph - qe.height) / 2, 0x007171F8);
  // The bar takes what the clamped panel width leaves between the texts, not bar_len, and at least
  // 24.
  draw_balance_bar(s, pe.width + 14, (th + 3) / 2, std::max(pw - qe.width - pe.width - 28, 24), 5, chance);
  return out;
}

Point voice_banner_position(std::int32_t sw, std::int32_t sh, std::int32_t bw, std::int32_t bh, float fx, float fy) {
  const std::int32_t free_w = std::max(sw - bw, 0), free_h = std::max(sh - bh, 0);
  std::int32_t x, y;
  if (fractions_placed(fx, fy)) {
    x = round_i32(static_cast<double>(fx) * free_w);
    y = round_i32(static_cast<double>(fy) * free_h);
  } else {
    x = sw - bw - 14;
    // The default place is 14 from the right edge and, on a screen 1080 high, 41 from the bottom.
    y = sh - bh - clamp_lo(round_i32(sh * 0.038), 32, 56);
  }
  return {clamp_lo(x, 0, free_w), clamp_lo(y, 0, free_h)};
}

namespace {

HitRegion region(std::int32_t kind, std::uint64_t id, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  HitRegion r;
  r.kind = kind;
  r.word_a = id;
  r.x0 = x0;
  r.y0 = y0;
  r.x1 = x1;
  r.y1 = y1;
  return r;
}

}  // namespace

// The size pass before the buffer is made and the drawing pass after it repeat the same margins
// and line heights. A change to one needs the same change in the other, or rows overlap or get cut
// off.
WidgetSurface draw_voice_banner(const VoiceBannerContent& c, std::int32_t sw, std::int32_t sh, float fx, float fy,
                                const OverlayFont& caption_font, const OverlayFont& regular_font, TextRasterizer& ctx) {
  const bool has_inv = c.invitation.has_value(), has_title = c.room_title.has_value();
  const bool has_speakers = c.speakers.has_value();
  const TextExtent inv = has_inv ? measure_text(ctx, caption_font, *c.invitation) : TextExtent{};
  const TextExtent title = has_title ? measure_text(ctx, regular_font, *c.room_title) : TextExtent{};
  const TextExtent spk = has_speakers ? measure_text(ctx, regular_font, *c.speakers) : TextExtent{};
  const bool chip = c.in_room == 0 && c.can_join != 0 && !c.hint.empty();
  const TextExtent hint = chip ? measure_text(ctx, regular_font, c.hint) : TextExtent{};
  const std::int32_t u = chip ? clamp_lo(hint.width + 28, 96, 190) : 0;
  const bool muted = c.mic_muted != 0 || c.sound_muted != 0;

  std::int32_t wc = 196;
  // 21 is the text margin of 12 on the left plus 9 on the right; a real invitation needs 58 more
  // for its accept and decline buttons.
  if (has_inv) wc = std::max(c.kind == BannerKind::invitation ? inv.width + 21 + 58 : inv.width + 21, 196);
  if (has_title) {
    wc = std::max(wc, title.width + 21 + (c.in_room != 0 ? 86 : chip ? u + 10 : 0));
  } else if (chip) {
    wc = std::max(wc, u + 21);
  }
  if (has_speakers) wc = std::max(wc, spk.width + 39);

  // 14 is 7 above and 7 below. An invitation 18 high over a title 16 high gives 34 + 5 + 20 = 59,
  // which the drawing uses up as 7 + 20 + 5 + 20 + 7.
  std::int32_t hc = has_inv ? (inv.height < 21 ? 34 : inv.height + 14) : 14;
  if (has_inv) hc += 5;
  if (has_title) {
    hc += std::max(title.height, 20);
  } else if (chip) {
    hc += 20;
  }
  if (has_speakers) hc += ((has_inv || has_title || chip) ? 5 : 0) + std::max(spk.height, 15);

  const std::int32_t bw = std::min(std::max(sw - 24, 180), wc);
  const std::int32_t bh = clamp_lo(hc, 32, std::max(sh - 24, 32));
  WidgetSurface out;
  const Point pos = voice_banner_position(sw, sh, bw, bh, fx, fy);
  out.x = pos.x;
  out.y = pos.y;
  out.pixels = PixelBuffer(bw, bh);
  PixelSurface s = out.pixels.surface();

  OverlayColor accent, border;
  // The first matching state decides: an invitation hides muting, muting hides voice activity, and
  // that hides merely being in the room.
  if (has_inv) {
    accent = 0xFA24BFFB, border = 0xEB0B9EF5;
  } else if (muted) {
    accent = 0xF57171F8, border = 0xD77171F8;
  } else if (c.voice_active != 0) {
    accent = 0xFA35E6A3, border = 0xE116CC84;
  } else if (c.in_room != 0) {
    accent = 0xF099D334, border = 0xC399D334;
  } else {
    accent = 0xDCEED322, border = 0xAFEED322;
  }
  draw_bordered_rect(s, 0, 0, bw, bh, 0xE61A100A, border);
  fill_rect(s, 1, 1, 4, bh - 1, accent);

  std::int32_t y = 7;
  if (has_inv) {
    const std::int32_t line = std::max(inv.height, 20);
    draw_text(s, ctx, caption_font, *c.invitation, 12, 7 + (line - inv.height) / 2, 0x0047E0FD);
    if (c.kind == BannerKind::invitation) {
      // Centres the 20-pixel buttons on a taller text line; `line` is at least 20, so the unsigned
      // division never sees a negative value.
      const std::int32_t k = static_cast<std::int32_t>(static_cast<std::uint32_t>(line - 20) / 2);
      draw_bordered_rect(s, bw - 57, k + 7, bw - 35, k + 27, 0xEB284210, 0xF080DE4A);
      draw_tick_glyph(s, bw - 53, k + 10, 14, 0x00ACEF86);
      draw_bordered_rect(s, bw - 31, k + 7, bw - 9, k + 27, 0xEB1A1444, 0xF07171F8);
      draw_cross_glyph(s, bw - 27, k + 10, 14, 0x00A5A5FC);
      // The regions repeat the rectangles of the drawn buttons. These two carry the invitation's
      // id, while the other regions of the banner pass 0.
      out.regions.push_back(region(kRegionAccept, c.invitation_id, bw - 57, k + 7, bw - 35, k + 27));
      out.regions.push_back(region(kRegionDecline, c.invitation_id, bw - 31, k + 7, bw - 9, k + 27));
    }
    y = line + 12;
  }
  auto draw_chip_content = [&](std::int32_t x0, std::int32_t top) {
    draw_mic_glyph(s, x0 + 4, top + 3, 14, 0x00B7E76E, false, false);
    draw_text(s, ctx, regular_font, c.hint, x0 + 20, top + (20 - hint.height) / 2, 0x00D0F3A7);
  };
  if (has_title) {
    const std::int32_t line = std::max(title.height, 20);
    const OverlayColor tc = muted ? 0x00A5A5FC : c.voice_active != 0 ? 0x0064F2BE : c.in_room != 0 ? 0x00B7E76E : 0x00FDE6BA;
    draw_text(s, ctx, regular_font, *c.room_title, 12, y + (line - title.height) / 2, tc);
    const std::int32_t o = y + (line - 20) / 2;
    // Three buttons 22 wide with 4 between them, ending 9 from the right edge; the 86 in the width
    // pass reserves their room.
    if (c.in_room != 0) {
      const bool mic = c.mic_muted != 0, snd = c.sound_muted != 0;
      draw_bordered_rect(s, bw - 83, o, bw - 61, o + 20, mic ? 0xEB1A1444 : 0xE626300E, mic ? 0xF07171F8 : 0xE199D334);
      draw_mic_glyph(s, bw - 79, o + 3, 14, mic ? 0xFFA5A5FC : 0xFFB7E76E, mic, false);
      out.regions.push_back(region(kRegionMicrophone, 0, bw - 83, o, bw - 61, o + 20));
      draw_bordered_rect(s, bw - 57, o, bw - 35, o + 20, snd ? 0xEB1A1444 : 0xE638280E, snd ? 0xF07171F8 : 0xE1F8BD38);
      draw_speaker_glyph(s, bw - 53, o + 3, 14, snd ? 0x00A5A5FC : 0x00FCD37D, !snd && c.voice_active != 0, snd);
      out.regions.push_back(region(kRegionSound, 0, bw - 57, o, bw - 35, o + 20));
      draw_bordered_rect(s, bw - 31, o, bw - 9, o + 20, 0xE1181234, 0xD24444EF);
      const float gx = static_cast<float>(bw - 27), gy = static_cast<float>(o + 3);
      draw_aa_line(s, gx + 3.08f, gy + 3.08f, gx + 14 - 3.08f, gy + 14 - 3.08f, 1.47f, 0x007171F8);
      draw_aa_line(s, gx + 14 - 3.08f, gy + 3.08f, gx + 3.08f, gy + 14 - 3.08f, 1.47f, 0x007171F8);
      out.regions.push_back(region(kRegionLeave, 0, bw - 31, o, bw - 9, o + 20));
    } else if (chip) {
      draw_bordered_rect(s, bw - 9 - u, o, bw - 9, o + 20, 0xEB28340E, 0xE699D334);
      draw_chip_content(bw - 9 - u, o);
      out.regions.push_back(region(kRegionJoinHint, 0, bw - 9 - u, o, bw - 9, o + 20));
    }
    y += line + 5;
  } else if (chip) {
    // Without a title the chip starts at 12 and fills the banner to 9 short of its right edge, so
    // to 187 when bw is 196, but it never gets narrower than u.
    const std::int32_t x1 = std::max(bw - 21, u) + 12;
    draw_bordered_rect(s, 12, y, x1, y + 20, 0xEB28340E, 0xE699D334);
    draw_mic_glyph(s, 17, y + 3, 14, 0x00B7E76E, false, false);
    draw_text(s, ctx, regular_font, c.hint, 34, y + (20 - hint.height) / 2, 0x00D0F3A7);
    out.regions.push_back(region(kRegionJoinHint, 0, 12, y, x1, y + 20));
    y += 25;
  }
  // A speakers text that is present but empty draws nothing, though the size pass has given it a
  // line.
  if (has_speakers && !c.speakers->empty()) {
    const std::int32_t line = std::max(spk.height, 15);
    draw_speaker_glyph(s, 12, y + (line - 13) / 2, 13, 0x0035E6A3, true, false);
    draw_text(s, ctx, regular_font, *c.speakers, 29, y + (line - spk.height) / 2, 0x00F0E8E2);
  }
  return out;
}

namespace {
// The warning's own place: near the top left corner.
Point network_warning_home(std::int32_t ww, std::int32_t wh, std::int32_t w, std::int32_t h) {
  // 14 and 10 from the corner, shrinking when the area is tight: 300 wide with a warning of 294
  // leaves x = 6, and a warning wider than the area starts at 0.
  return {clamp_lo(w - ww, 0, 14), clamp_lo(h - wh, 0, 10)};
}
}  // namespace

WidgetSurface draw_network_warning(std::int32_t avail_w, std::int32_t avail_h, const OverlayFont& regular_font,
                                   std::string_view warning_text, TextRasterizer& ctx) {
  const TextExtent te = measure_text(ctx, regular_font, warning_text);
  const std::int32_t w = clamp_lo(te.width + 28, 160, std::max(avail_w - 24, 160));
  const std::int32_t h = clamp_lo(te.height + 12, 26, std::max(avail_h, 26));
  WidgetSurface out;
  out.pixels = PixelBuffer(w, h);
  PixelSurface s = out.pixels.surface();
  draw_bordered_rect(s, 0, 0, w, h, 0xC308141C, 0xB924BFFB);
  draw_text(s, ctx, regular_font, warning_text, (w - te.width) / 2, (h - te.height) / 2, 0x0047E0FD);
  const Point home = network_warning_home(w, h, avail_w, avail_h);
  out.x = home.x;
  out.y = home.y;
  return out;
}

Point place_network_warning(std::int32_t ww, std::int32_t wh, std::int32_t w, std::int32_t h,
                            std::span<const PanelRect> avoid) {
  const Point home = network_warning_home(ww, wh, w, h);
  auto free_at = [&](std::int32_t x, std::int32_t y) {
    const PanelRect r{x, y, ww, wh};
    return std::none_of(avoid.begin(), avoid.end(), [&](const PanelRect& a) { return r.overlaps(a); });
  };
  if (free_at(home.x, home.y)) return home;
  // `last` is never above home.y, so the search below runs at least once and ends.
  const std::int32_t right = std::max(w - ww - 14, 0), last = std::max(h - wh - 10, home.y);
  const std::int32_t xs[] = {home.x, std::max((w - ww) / 2, 0), right};
  // Top down in small steps, so that the warning stays as near the top as the panels allow.
  for (std::int32_t y = home.y;; y = std::min(y + 4, last)) {
    // At each height the left edge is tried before the centre and the right, so height matters
    // more than side.
    for (const std::int32_t x : xs)
      if (free_at(x, y)) return {x, y};
    // The step is cut off at `last`, so the lowest place is still tried before giving up: with h =
    // 600 and wh = 26, y runs 10, 14 and so on to 562, then 564.
    if (y >= last) break;
  }
  return home;
}

}  // namespace kestrom::overlay
