/*
 * Turns the quest state of a battle into one finished pixel surface with its window position. Rows
 * are filtered first, then sizes follow from the screen height and the user's scale, then row
 * count and position are settled around the game's quest area, and last the header and rows are
 * painted. The order matters: the row count sets the panel height, and that height decides both
 * the position and the size of the pixel buffer. No surface comes back when the widget is off, the
 * state is absent or the filter leaves no row.
 */
#include "overlay/views/quest_panel.h"

#include <algorithm>

#include "i18n/texts.h"
#include "overlay/render/numeric.h"

namespace kestrom::overlay {
namespace {

// Views only: the characters stay with the table that i18n::texts refers to, which has to outlive
// the drawing.
struct QuestTexts {
  std::string_view title;
  std::string_view badge[3];
  std::string_view remaining;
  std::string_view completed;
  std::string_view alive;
  std::string_view destroyed;
  std::string_view after_battle;
};

// A language number outside the three reads as English.
QuestTexts quest_texts(std::uint8_t language) {
  const i18n::Texts& t = i18n::texts(language < 3 ? static_cast<i18n::UiLanguage>(language) : i18n::UiLanguage::english);
  return {t.ovl_quests_title,
          {t.ovl_quests_badge_personal, t.ovl_quests_badge_operation, t.ovl_quests_badge_clan},
          t.ovl_quests_remaining,
          t.ovl_quests_completed,
          t.ovl_quests_alive,
          t.ovl_quests_destroyed,
          t.ovl_quests_after_battle};
}

struct KindColors {
  OverlayColor fill, border, text, bar;
};
// Indexed by QuestEntry::kind, in the same order as QuestTexts::badge; a kind above 2 uses entry 0
// of both.
constexpr KindColors kKinds[3] = {
    {0xC38A3A1E, 0xC8FAA560, 0x00FEDBBF, 0xEBF8BD38},
    {0xC30F3578, 0xC824BFFB, 0x008AE6FD, 0xEB24BFFB},
    {0xC3951D4C, 0xC8FA8BA7, 0x00FED6DD, 0xEBFA8BA7},
};
// Replaces the kind's colours on a finished quest, while the badge word still follows the kind.
constexpr KindColors kCompleted = {0xDC2D5314, 0xDC80DE4A, 0x00D0F7BB, 0xEB80DE4A};

constexpr OverlayColor kGreen = 0x0080DE4A;
constexpr OverlayColor kGain = 0x00F9E867;
constexpr OverlayColor kMuted = 0x00B8A394;

std::int32_t r(double v) { return round_i32(v); }

}  // namespace

std::string decimal_text(std::uint32_t n) {
  if (n < 100000) return std::to_string(n);
  // Integer division drops the rest: 123999 becomes "123k", while 99999 above still prints in
  // full.
  return std::to_string(n / 1000) + "k";
}

std::optional<WidgetSurface> draw_quests_panel(const std::optional<QuestPanelState>& quests,
                                               const QuestSettings& settings, const QuestStyle& style,
                                               TextRasterizer& ctx) {
  if (!settings.show_quests_widget || !quests) return std::nullopt;
  // Pointers into quests->entries, so no strings are copied; they hold because the state is const
  // here and outlives the call.
  std::vector<const QuestEntry*> rows;
  for (const QuestEntry& e : quests->entries)
    if (!settings.quests_only_live || e.live != 0) rows.push_back(&e);
  if (rows.empty()) return std::nullopt;

  const QuestTexts tx = quest_texts(style.language);
  const std::int32_t sw = style.screen_w, sh = style.screen_h;
  const double s = clamp_lo(sh / 1080.0, 0.7, 2.2);
  const double p = clamp_lo<std::uint32_t>(settings.quests_scale, 75, 160) / 100.0;
  // Sizes inside the panel use both factors. At 1440 lines and 125 %, w is 1.333 * 1.25 = 1.667,
  // so the row step c is 65 px and the header height hb 40 px.
  const double w = s * p;
  const std::int32_t m = r(9 * w), hb = r(24 * w), c = r(39 * w), d = r(6 * w);
  const std::int32_t g = clamp_lo(r(6.0 * sh / 1080.0), 4, 12);

  const auto row_count = static_cast<std::int32_t>(rows.size());
  std::int32_t n = std::min(row_count, static_cast<std::int32_t>(clamp_lo<std::uint32_t>(settings.quests_max_rows, 2, 8)));
  // The fitting loops below stop at this count, so a tight place still shows two rows, or one if
  // there is just one.
  const std::int32_t least = std::min(n, 2);

  const auto& hud = quests->hud;
  std::int32_t base = hud ? r(sw * static_cast<double>(hud->x1 - hud->x0)) : 0;
  // A missing or narrow area gives no usable width: 0.1 of 1920 is 192 px, so the base becomes 246
  // px at 1080 lines.
  if (base <= 209) base = r(s * 246);
  const std::int32_t upper = std::min(std::max(sw / 3, 240), r(360 * w));
  // On low screens the upper bound can fall below 220: the panel keeps its least width then.
  const std::int32_t pw = clamp_lo(r(base * p), 220, upper);

  // Fitting, placement and the final buffer share this formula. At 1080 lines and 100 %, five rows
  // take 24 + 6 + 5 * 39 = 225 px.
  auto height = [&](std::int32_t k) { return hb + d + k * c; };
  std::int32_t x = 2, y = 0;
  if (!hud) {
    y = std::max(sh - g - r(252.0 * sh / 1080.0) - height(n), 4);
  } else {
    const std::int32_t ax0 = r(hud->x0 * static_cast<double>(sw)), ay0 = r(hud->y0 * static_cast<double>(sh));
    const std::int32_t ax1 = r(hud->x1 * static_cast<double>(sw)), ay1 = r(hud->y1 * static_cast<double>(sh));
    const std::int32_t cx = (ax0 + ax1) / 2, cy = (ay0 + ay1) / 2;
    // In the right half the right edges line up, otherwise the left ones. The inner max keeps the
    // upper bound from dropping below 2 when the panel is wider than the screen.
    x = clamp_lo(cx > sw / 2 ? ax1 - pw : ax0, 2, std::max(sw - pw - 2, 2));
    // With the area in the upper half the panel goes below it, giving up rows until it fits. If
    // the least count is still too tall, y moves up instead.
    if (cy < sh / 2) {
      while (n > least && height(n) > sh - (ay1 + g) - 8) --n;
      y = std::max(std::min(ay1 + g, std::max(sh - height(n) - 6, 6)), 6);
    } else {
      // Strip at the top of the screen that a panel above the area must leave free; the larger of
      // the values that apply wins.
      std::int32_t reserve = 48;
      if (hud->hud_value_a && cx <= sw / 2) reserve = std::max(reserve, r(*hud->hud_value_a * static_cast<double>(sh)) + 8);
      if (hud->hud_value_b) reserve = std::max(reserve, r(*hud->hud_value_b * static_cast<double>(sh)) + 8);
      const std::int32_t room = ay0 - g - reserve;
      // Kept from before the shrinking, because a panel beside the area is not bound by the room
      // above it.
      const std::int32_t wanted = n;
      while (n > least && height(n) > room) --n;
      if (height(least) <= room) {
        y = std::max(ay0 - g - height(n), reserve);
      } else {
        // Not even the least rows fit above, so try the side facing the middle of the screen, with
        // all wanted rows and aligned to the screen bottom.
        const std::int32_t beside = cx > sw / 2 ? ax0 - pw - 10 : ax1 + 10;
        if (beside > 5 && beside + pw <= sw - 6) {
          x = beside;
          n = wanted;
          y = std::max(sh - height(n) - 10, 6);
        } else {
          // No room beside either: the least rows go above the area and may enter the reserved
          // strip.
          n = least;
          y = std::max(ay0 - g - height(n), 6);
        }
      }
    }
  }
  n = std::min(n, row_count);
  // The floor matters at the smallest scale: w = 0.525 gives a single row 13 + 3 + 20 = 36 px.
  const std::int32_t ph = std::max(height(n), 40);

  WidgetSurface out;
  out.x = x;
  out.y = y;
  out.pixels = PixelBuffer(pw, ph);
  PixelSurface surf = out.pixels.surface();
  const OverlayFont& f_title = style.fonts[0];
  const OverlayFont& f_text = style.fonts[1];
  const OverlayFont& f_progress = style.fonts[2];
  const OverlayFont& f_small = style.fonts[3];

  // The result lies between 185 and 238, so the sum cannot pass 255 and the panel never turns
  // fully transparent.
  const std::uint32_t bg_a = clamp_lo<std::uint32_t>(style.bg_alpha, 130, 183) + 55;
  draw_bordered_rect(surf, 0, 0, pw, ph, rgba(style.bg_r, style.bg_g, style.bg_b, bg_a), 0x52F8BD38);

  // Header.
  const std::int32_t accent_w = std::max(r(3 * w), 2), accent_h = std::max(r(11 * w), 7);
  const std::int32_t accent_y = (hb - accent_h) / 2;
  fill_rect(surf, m, accent_y, m + accent_w, accent_y + accent_h, 0xE1F8BD38);
  const TextExtent title = measure_text(ctx, f_title, tx.title);
  draw_text(surf, ctx, f_title, tx.title, m + accent_w + d, (hb - title.height) / 2, 0x00EBCE94);
  std::string counter;
  if (settings.quests_only_live) {
    counter = std::to_string(n);
  } else {
    std::int32_t live = 0;
    // Looks at the drawn rows, so n must be final by now; the total after the dot covers all
    // entries, drawn or not.
    for (std::int32_t i = 0; i < n; ++i) live += rows[static_cast<std::size_t>(i)]->live != 0 ? 1 : 0;
    counter = std::to_string(live) + " live \xC2\xB7 " + std::to_string(quests->entries.size());
  }
  const TextExtent ce = measure_text(ctx, f_small, counter);
  draw_text(surf, ctx, f_small, counter, pw - m - ce.width, (hb - ce.height) / 2, 0x00BEA57D);
  blend_rect(surf, m, hb - 1, pw - m, 1, 0x26B8A394);

  const std::int32_t bw = clamp_lo(r(34 * w), 28, 52), bh = clamp_lo(r(15 * w), 13, 24);
  const std::int32_t o = (r(16 * w) - bh) / 2 + r(3 * w);
  const std::int32_t tick = clamp_lo(r(12 * w), 10, 20), br = clamp_lo(r(4 * w), 3, 7);
  const std::int32_t g8 = r(8 * w), e = clamp_lo(r(10 * w), 8, 16);
  for (std::int32_t i = 0; i < n; ++i) {
    const QuestEntry& q = *rows[static_cast<std::size_t>(i)];
    const bool done = q.completed != 0;
    const KindColors& kc = done ? kCompleted : kKinds[q.kind < 3 ? q.kind : 0];
    const std::int32_t ry = hb + 2 + i * c;
    const std::int32_t line1 = ry + r(2 * w) - 2, line2 = ry + r(22 * w) - 2;
    // Painted before the badge and texts, which have to lie on top of it.
    if (done) draw_bordered_rect(surf, m - 4, ry, pw - m + 4, ry + c - 4, 0x304AA316, 0x5F80DE4A);

    // Kind badge.
    draw_bordered_rect(surf, m, ry + o - 2, m + bw, ry + o - 2 + bh, kc.fill, kc.border);
    const std::string_view word = tx.badge[q.kind < 3 ? q.kind : 0];
    const TextExtent be = measure_text(ctx, f_small, word);
    draw_text(surf, ctx, f_small, word, m + (bw - be.width) / 2, ry + o + (bh - be.height) / 2 - 3, kc.text);

    // Progress count "current/target".
    const std::string target = "/" + decimal_text(q.target);
    const std::string current = decimal_text(q.progress);
    const TextExtent te = measure_text(ctx, f_small, target);
    const TextExtent cur = measure_text(ctx, f_progress, current);
    const std::int32_t target_x = pw - m - te.width;
    // Lowers the smaller text so both end at the same height: 16 px against 12 px shifts it by 4.
    draw_text(surf, ctx, f_small, target, target_x, line1 + std::max(cur.height - te.height, 0), kMuted);
    const std::int32_t cur_x = target_x - 1 - cur.width;
    draw_text(surf, ctx, f_progress, current, cur_x, line1, done ? kGreen : (q.extra != 0 ? kGain : 0x00F9F5F1));
    if (done) draw_tick_glyph(surf, cur_x - 3 - tick, line1 + (cur.height - tick) / 2, tick, kGreen);

    // Mission text.
    const std::int32_t text_x = m + bw + d;
    const std::int32_t room = std::max(cur_x - (text_x + e) - (done ? tick + 4 : 0), 24);
    draw_text(surf, ctx, f_text, fit_text_to_width(ctx, f_text, q.detail, room), text_x, line1,
              done ? 0xFFE5FAD1 : 0xFFF9F5F1);

    // Status line and progress bar.
    std::string status;
    OverlayColor status_color = 0x009C8676;
    // The first matching case wins: completion hides the survival state, and a survival quest
    // shows that state instead of a remaining count.
    if (done) {
      status = tx.completed;
      status_color = kGreen;
    } else if (q.survival != 0) {
      status = q.alive != 0 ? tx.alive : tx.destroyed;
      status_color = q.alive != 0 ? kGreen : 0x007171F8;
    } else if (q.live != 0) {
      // The values are unsigned, so progress 12 of target 10 would wrap around without this test;
      // it gives 0.
      const std::string left = decimal_text(q.target > q.progress ? q.target - q.progress : 0);
      status = std::string(tx.remaining) + " " + left;
      if (q.extra != 0) status = "+" + decimal_text(q.extra) + " \xC2\xB7 " + status;
      status_color = q.extra != 0 ? kGain : kMuted;
    } else {
      status = tx.after_battle;
    }
    const TextExtent se = measure_text(ctx, f_small, status);
    const std::int32_t status_x = pw - m - se.width;
    draw_text(surf, ctx, f_small, status, status_x, line2, status_color);
    // The bar ends before the status text but keeps at least 36 px, even if a long text then
    // reaches into it.
    const std::int32_t bar_x1 = std::max(m + 36, status_x - g8);
    const std::int32_t bar_y = line2 + std::max((se.height - br) / 2, 1);
    fill_rect(surf, m, bar_y, bar_x1, bar_y + br, 0xD23B291E);
    // A target of 0 divides by 1 instead, and progress beyond the target stops at a full bar.
    const double frac = std::min(static_cast<double>(q.progress) / std::max<std::uint32_t>(q.target, 1), 1.0);
    const std::int32_t filled = r((bar_x1 - m) * frac);
    if (filled > 1) fill_rect(surf, m, bar_y, std::min(m + filled, bar_x1), bar_y + br, kc.bar);

    if (i + 1 < n) blend_rect(surf, m, ry + c - 3, pw - m, 1, 0x18B8A394);
  }
  return out;
}

}  // namespace kestrom::overlay
