/*
 * Draws the two-team battle table as one picture and, with a kept cache, redraws just the parts
 * whose content changed. Each call sorts both teams, computes a Layout, then resolves the header
 * and every half row into plain plan structs before any row is drawn. The plans are compared with
 * those stored in ClassicTableCache::State, and bands that differ are wiped from a blank copy and
 * drawn again in place. A different Layout throws the whole state away. The new plans replace the
 * stored ones only after the last row, because neighbouring bands still compare against the old
 * ones.
 */
#include "overlay/views/classic_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/text/emoji_text.h"
#include "common/text/text.h"
#include "overlay/views/battle_items.h"
#include "overlay/views/crosshair_card.h"
#include "overlay/render/numeric.h"

namespace kestrom::overlay {
namespace {

constexpr OverlayColor kDash = 0x00A2998E;
constexpr OverlayColor kDeadWinRate = 0xFF9C9078;
constexpr OverlayColor kDeadName = 0x00AEA490;
constexpr OverlayColor kDeadSmall = 0x007A6E54;
constexpr OverlayColor kVs = 0x009C9078;
constexpr std::int32_t kHeaderBottom = 42;  // the first row's band starts here (its text at 44)

OverlayColor rgb(Rgb8 c, std::uint32_t a = 0) { return rgba(c.r, c.g, c.b, a); }

// Works on a copy, so the snapshot keeps its own order. Rows group by vehicle id with living
// players before dead ones of the same vehicle, and the stable sort leaves ties in snapshot order:
// B alive, A dead, A alive becomes A alive, A dead, B alive.
std::vector<RosterRow> sorted_rows(const std::vector<RosterRow>& rows) {
  std::vector<RosterRow> out = rows;
  std::stable_sort(out.begin(), out.end(), [](const RosterRow& a, const RosterRow& b) {
    if (a.vehicle_id != b.vehicle_id) return a.vehicle_id < b.vehicle_id;
    return a.dead == 0 && b.dead != 0;
  });
  return out;
}

// The state and time handed to draw_sixth_sense_bulb; an empty optional, not a state, means that
// no lamp is drawn.
struct Lamp {
  std::int32_t state = 0;
  float t = 0;
};

// Looks the row up by player name. A spotted mark is shown whether or not the timer setting is on;
// the countdown and the grey lamp need that setting, and without it the row has no lamp.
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
      // The countdown runs for 7 seconds: 2.5 s after the mark gives state 1 with 4.5 left, while
      // 9 s after it the difference is held at 0 and the lamp turns to state 2.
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

// Where everything of the table goes; equal layouts draw rows at the same places.
struct Layout {
  // rows is the number of row slots, not of players; rh is the height of one slot, mid the x that
  // parts the halves, and strike the offset of a dead row's line below its text top.
  std::int32_t w = 0, h = 0, rows = 0, rh = 0, mid = 0, strike = 0;
  std::int32_t wr_w = 0, battles_w = 0, damage_w = 0, clip_h = 0;
  // Left half.
  bool lamps = false, voices = false;
  // The x values count from the left edge of the picture. A column's x is filled in even when the
  // column is switched off; its cell then has empty text and draws nothing.
  std::int32_t lamp_size = 0, lamp_x = 0, right = 0, l_battles_x = 0, l_damage_x = 0, voice_col = 0;
  std::int32_t badge_w = 0, badge_h = 0, badge_dy = 0, l_name_x = 0, l_name_w = 0, l_vehicle_x = 0, l_vehicle_w = 0;
  // Right half.
  bool any_emoji = false;
  std::int32_t emoji_size = 0, emoji_col = 0, r_battles_x = 0, r_damage_x = 0, r_text_x = 0;
  std::int32_t r_name_x = 0, r_name_w = 0, r_vehicle_w = 0;
  // What the background and the switches that move columns were.
  Rgb8 bg;
  std::uint8_t bg_alpha = 0;
  bool tank_name = false, clip = false, battles = false, damage = false;
  // Fonts take part in the comparison, so changing one rebuilds the picture even where every
  // position stays the same.
  std::array<OverlayFont, 5> fonts{};
  friend bool operator==(const Layout&, const Layout&) = default;
};

// Empty text stands for a cell with nothing to show.
struct TextCell {
  std::string text;
  OverlayFont font;
  OverlayColor color = 0;
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

// Everything one half of a table row shows, resolved: equal plans draw equal pixels.
struct ClassicRowPlan {
  std::int32_t highlight = 0;  // 0 none, 1 crosshair target, 2 own player
  // 0 when there is no badge, otherwise 1 to 8.
  std::uint8_t voice_state = 0;
  bool dead = false;
  TextCell win_rate, name, vehicle, damage, battles;
  std::uint8_t clip = 0;
  std::optional<Lamp> lamp;
  std::string emoji;
  std::optional<ReloadTimer> reload;
  // Time of the frame that made the plan, set only together with reload.
  Instant reload_now{};
  // reload_now counts only when a timer is present, so a row with a running reload is redrawn
  // whenever the time moves, and other rows are not redrawn just because time passed. Lamp times
  // compare exactly, with the same effect. A new field that changes pixels must be added here, or
  // its changes will not reach the screen.
  friend bool operator==(const ClassicRowPlan& a, const ClassicRowPlan& b) {
    const auto lamp_eq = [](const std::optional<Lamp>& x, const std::optional<Lamp>& y) {
      return x.has_value() == y.has_value() && (!x || (x->state == y->state && x->t == y->t));
    };
    return a.highlight == b.highlight && a.voice_state == b.voice_state && a.dead == b.dead &&
           a.win_rate == b.win_rate && a.name == b.name && a.vehicle == b.vehicle && a.damage == b.damage &&
           a.battles == b.battles && a.clip == b.clip && lamp_eq(a.lamp, b.lamp) && a.emoji == b.emoji &&
           a.reload == b.reload && (!a.reload || a.reload_now == b.reload_now);
  }
};

// Without a chance the middle of the header shows a plain "VS" and no bar.
struct ClassicHeaderPlan {
  TextCell left, right;
  std::optional<double> chance;
  friend bool operator==(const ClassicHeaderPlan&, const ClassicHeaderPlan&) = default;
};

}  // namespace

// The three buffers share the layout's width and height, which copy_rows relies on when it uses
// one offset for both sides.
struct ClassicTableCache::State {
  Layout layout;
  PixelBuffer background;  // the panel alone: what the header is drawn on
  PixelBuffer blank;       // with the rules: what the rows are drawn on
  PixelBuffer last;        // the table as last drawn
  std::optional<ClassicHeaderPlan> header;
  // One entry per row slot; an empty optional means that the half row has no player and shows the
  // blank picture.
  std::vector<std::optional<ClassicRowPlan>> left, right;
};

// These members are defaulted here, after State is defined, because a smart pointer that deletes a
// State needs the complete type.
ClassicTableCache::ClassicTableCache() = default;
ClassicTableCache::~ClassicTableCache() = default;
ClassicTableCache::ClassicTableCache(ClassicTableCache&&) noexcept = default;
ClassicTableCache& ClassicTableCache::operator=(ClassicTableCache&&) noexcept = default;

// Dropping the state makes the next draw start from a fresh background and draw every filled row.
// The fitted texts go too, while the counters keep their values.
void ClassicTableCache::clear() {
  state_.reset();
  fitted_.clear();
}

namespace {

// A name's width with its emoji drawn as pictures of `emoji_size`.
std::int32_t name_width(TextRasterizer& ctx, const OverlayFont& font, const std::vector<text::EmojiRun>& runs,
                        std::int32_t emoji_size) {
  // Each emoji counts as emoji_size wide even if its picture cannot be had; draw_name advances by
  // the same amounts, so a fitted name ends where this says.
  std::int32_t w = 0;
  for (const text::EmojiRun& r : runs) w += r.emoji ? emoji_size : measure_text(ctx, font, r.text).width;
  return w;
}

// The longest head of whole characters and emoji that, with "…", fits `width`.
std::string fit_name(TextRasterizer& ctx, const OverlayFont& font, const std::string& name, std::int32_t width,
                     std::int32_t emoji_size) {
  const std::vector<text::EmojiRun> runs = text::split_emoji_runs(name);
  if (std::none_of(runs.begin(), runs.end(), [](const text::EmojiRun& r) { return r.emoji; }))
    return ellipsize_to_width(ctx, font, name, width);
  // Reached only by names with emoji; a column with no width yields an empty name.
  if (width <= 0) return {};
  if (name_width(ctx, font, runs, emoji_size) <= width) return name;
  // An emoji run stays one unit, so an emoji made of several code points is kept or dropped whole;
  // plain text is cut per code point, never inside a UTF-8 sequence.
  std::vector<std::string> units;
  for (const text::EmojiRun& r : runs) {
    if (r.emoji) {
      units.push_back(r.text);
      continue;
    }
    for (const char32_t ch : text::decode_utf8(r.text)) units.push_back(text::encode_utf8(std::u32string(1, ch)));
  }
  // Starts at one unit fewer than the full name, which is already known not to fit: five units try
  // 4, 3, 2, 1 and 0. At 0 the candidate is the ellipsis alone, and if even that is too wide the
  // result is empty.
  for (std::size_t keep = units.size(); keep-- > 0;) {
    std::string head;
    for (std::size_t i = 0; i < keep; ++i) head += units[i];
    // Trimming keeps a space from standing between the cut text and the ellipsis.
    std::string candidate = std::string(text::trim(head)) + "\xE2\x80\xA6";
    if (name_width(ctx, font, text::split_emoji_runs(candidate), emoji_size) <= width) return candidate;
  }
  return {};
}

}  // namespace

// Measuring text for every name on every frame is what this memo avoids. The reference points into
// the map and may die at the next call, which can empty it, so callers copy the text into a
// TextCell at once.
const std::string& ClassicTableCache::fit(TextRasterizer& ctx, const OverlayFont& font, const std::string& text,
                                          std::int32_t width, std::int32_t emoji_size) {
  // The key holds everything the result depends on besides the rasterizer, so entries stay valid
  // across layout changes.
  FitKey key{font.points, font.bold, width, emoji_size, text};
  if (auto it = fitted_.find(key); it != fitted_.end()) return it->second;
  // The map is bounded by emptying it whole at 512 entries; texts still in use are simply fitted
  // again.
  if (fitted_.size() >= 512) fitted_.clear();
  std::string fitted =
      emoji_size > 0 ? fit_name(ctx, font, text, width, emoji_size) : ellipsize_to_width(ctx, font, text, width);
  return fitted_.emplace(std::move(key), std::move(fitted)).first->second;
}

namespace {

// Takes the sorted lists because which rows are drawn, and so which columns are needed, depends on
// their order. The time matters as well: a lamp that appears or ends can shift the left columns
// and thereby rebuild the table.
Layout table_layout(const RenderSnapshot& snap, const ClassicTableSettings& settings, const ClassicStyle& style,
                    Instant now, const std::vector<RosterRow>& allies, const std::vector<RosterRow>& enemies) {
  const SideListSettings& ls = settings.lists;
  const std::int32_t f = style.font_size;
  Layout g;
  const std::size_t larger = std::max(snap.allies.size(), snap.enemies.size());
  // The larger team sets the slots for both halves, between 7 and 10: 5 players give 7 slots, 8
  // give 8, and 15 give 10 with the last five sorted rows left out. The cap of 1000 keeps the
  // narrowing cast in range.
  g.rows = clamp_lo(static_cast<std::int32_t>(std::min<std::size_t>(larger, 1000)), 7, 10);
  const double scale = clamp_lo(settings.overlay_scale / 100.0, 0.65, 1.8);
  std::int32_t base_h = std::max(sat_i32(f * 24.0), 226);
  // Only the part below the 52 fixed pixels grows with the rows. Font size 14 gives 336 for 7
  // rows; for 10 it is 52 + 284 * 10 / 7 = 457.
  if (larger >= 8) base_h = 52 + (base_h - 52) * g.rows / 7;
  const std::int32_t table_w = ls.show_tank_name ? 780 : 600;
  // The screen limits the scaled size, but that limit itself never drops below 240 by 160, so the
  // subtraction cannot go negative on a tiny screen.
  g.w = std::min(std::max(style.screen_w - 8, 240), sat_i32(table_w * scale));
  g.h = std::min(std::max(style.screen_h - 8, 160), sat_i32(base_h * scale));
  g.mid = g.w / 2;
  // A height of 336 with 7 rows gives 284 / 7 = 40. The floor of 22 can make the rows taller than
  // the picture: at height 160, seven rows end at 42 + 154 = 196, and band_of cuts off what lies
  // below.
  g.rh = std::max((g.h - 52) / g.rows, 22);
  g.wr_w = std::max(4 * f + 10, 50);
  g.battles_w = std::max(3 * f + 6, 34);
  g.damage_w = std::max(4 * f + 8, 46);
  g.strike = f + 4 < 10 ? 5 : std::min((f + 4) / 2, g.rh - 4);
  g.clip_h = std::min(g.rh - 6, 18);
  g.bg = style.bg;
  g.bg_alpha = style.bg_alpha;
  g.tank_name = ls.show_tank_name;
  g.clip = ls.show_clip_indicator;
  g.battles = ls.show_battles_count;
  g.damage = ls.show_avg_damage;
  std::copy(std::begin(style.fonts), std::end(style.fonts), g.fonts.begin());

  // Left half: the lamp and voice columns appear only when a drawn row needs them.
  const std::size_t left_drawn = std::min<std::size_t>(allies.size(), static_cast<std::size_t>(g.rows));
  // The loop stops at the first living, drawn ally with a lamp; dead rows and rows past the last
  // slot do not open the column.
  if (ls.show_ally_sixth_sense && !snap.ally_sixth_sense.empty())
    for (std::size_t i = 0; i < left_drawn && !g.lamps; ++i)
      g.lamps = allies[i].dead == 0 && lamp_of(snap, ls, allies[i], now).has_value();
  g.lamp_size = std::min(g.rh - 1, 26);
  g.lamp_x = g.mid - 10 - g.lamp_size;
  g.right = g.lamps ? g.lamp_x - 4 : g.mid - 10;
  // Columns are laid from the centre outwards, each hidden one giving its room to the name. With
  // mid 300, font size 14, no lamps and all columns on: right 290, r1 266, battles at 218, damage
  // at 148, edge 142.
  const std::int32_t r1 = ls.show_clip_indicator ? g.right - 24 : g.right;
  g.l_battles_x = r1 - g.battles_w;
  const std::int32_t r2 = ls.show_battles_count ? g.l_battles_x - 6 : r1;
  g.l_damage_x = r2 - g.damage_w;
  const std::int32_t edge = ls.show_avg_damage ? g.l_damage_x - 6 : r2;
  for (std::size_t i = 0; i < left_drawn && !g.voices; ++i) g.voices = voice_state_of(snap, allies[i]).second != 0;
  g.voice_col = g.voices ? 38 : 14;
  g.badge_h = std::min(g.rh - 4, 20);
  g.badge_w = std::min(g.badge_h + 2, 20);
  // Centres the badge in the text height rh - 4 and lifts it by one pixel: rh 40 gives a 20 pixel
  // badge and (36 - 20) / 2 - 1 = 7.
  g.badge_dy = std::max((g.rh - 4 - g.badge_h) / 2, 0) - 1;
  g.l_name_x = g.voice_col + g.wr_w + 6;
  // The floor keeps some name visible in a narrow table, at the price of running into the number
  // columns.
  const std::int32_t room = std::max(edge - g.l_name_x, 40);
  // The name takes 54 percent and the vehicle the rest, with 4 pixels between: room 200 gives a
  // name of 104 and a vehicle starting 108 further right.
  if (ls.show_tank_name) {
    const std::int32_t t = room * 54 / 100;
    g.l_vehicle_x = g.l_name_x + t;
    g.l_name_w = std::max(t - 4, 20);
    g.l_vehicle_w = std::max(edge - g.l_vehicle_x - 4, 20);
  } else {
    g.l_name_w = room;
  }

  // Right half: the emoji column is kept when any enemy (drawn or not) has a listed clan.
  g.emoji_size = std::min(g.rh - 4, 22);
  for (const RosterRow& r : enemies) g.any_emoji = g.any_emoji || enemy_clan_emoji(ls, r.clan_tag).has_value();
  g.emoji_col = g.any_emoji ? g.emoji_size + 4 : 0;
  // The right half runs the other way, from the centre to the right edge: emoji, clip, battles,
  // damage, text. With mid 300, font size 14, no emoji and all columns on, battles sit at 338,
  // damage at 392 and the text at 462.
  g.r_battles_x = ls.show_clip_indicator ? g.mid + g.emoji_col + 38 : g.mid + g.emoji_col + 14;
  g.r_damage_x = ls.show_battles_count ? g.r_battles_x + g.battles_w + 6 : g.r_battles_x;
  g.r_text_x = ls.show_avg_damage ? g.r_damage_x + g.damage_w + 6 : g.r_damage_x;
  const std::int32_t r_room = std::max(g.w - 14 - g.wr_w - g.r_text_x - 6, 40);
  g.r_name_x = g.r_text_x;
  // Here the vehicle comes first with 46 percent and the name follows it, so r_text_x is the
  // vehicle's x and r_name_x moves right.
  if (ls.show_tank_name) {
    const std::int32_t t = r_room * 46 / 100;
    g.r_vehicle_w = std::max(t - 4, 20);
    g.r_name_x = g.r_text_x + t;
    g.r_name_w = std::max(g.w - 24 - g.wr_w - g.r_name_x, 20);
  } else {
    g.r_name_w = r_room;
  }
  return g;
}

PixelBuffer table_background(const Layout& g) {
  PixelBuffer b(g.w, g.h);
  draw_bordered_rect(b.surface(), 0, 0, g.w, g.h, rgb(g.bg, g.bg_alpha), 0x18FFFFFF);
  return b;
}

// The rules go over the header's texts and under the rows.
void draw_rules(PixelSurface s, const Layout& g, std::int32_t bottom) {
  fill_rect(s, 12, 36, g.w - 12, 37, 0x19FFFFFF);
  // This rule begins at y 40, two pixels above the first band, so the header pass with bottom 42
  // has to draw its top piece while the blank picture holds the whole of it.
  fill_rect(s, g.mid, 40, g.mid + 1, std::min(g.h - 12, bottom), 0x14FFFFFF);
}

// The rows [y0, y1) of a buffer as a surface of their own (stride = width, so contiguous).
PixelSurface band_of(PixelBuffer& b, std::int32_t y0, std::int32_t y1) {
  // The result is a view, so drawing into it changes the buffer. Clamping y1 against y0 gives a
  // band wholly below the picture a height of 0 instead of a negative one.
  y0 = std::clamp(y0, 0, b.height);
  y1 = std::clamp(y1, y0, b.height);
  const std::size_t row = static_cast<std::size_t>(b.width) * 4;
  return {std::span(b.bytes).subspan(static_cast<std::size_t>(y0) * row, static_cast<std::size_t>(y1 - y0) * row),
          b.width, b.width, y1 - y0};
}

// Both buffers must have the same size: the ranges are clamped to the target alone, and the offset
// made from its width is used for the source too.
void copy_rows(const PixelBuffer& from, PixelBuffer& to, std::int32_t y0, std::int32_t y1, std::int32_t x0,
               std::int32_t x1) {
  y0 = std::clamp(y0, 0, to.height);
  y1 = std::clamp(y1, y0, to.height);
  x0 = std::clamp(x0, 0, to.width);
  x1 = std::clamp(x1, x0, to.width);
  for (std::int32_t y = y0; y < y1; ++y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(to.width) + x0) * 4;
    std::memcpy(to.bytes.data() + at, from.bytes.data() + at, static_cast<std::size_t>(x1 - x0) * 4);
  }
}

}  // namespace

// A null cache means a complete draw. With a cache, the same object must be passed on each frame,
// since its stored plans describe the pixels it holds.
WidgetSurface draw_classic_table(const RenderSnapshot& snap, const ClassicTableSettings& settings,
                                 const ClassicStyle& style, Instant now, TextRasterizer& ctx, EmojiImageCache& emoji,
                                 ClassicTableCache* cache) {
  ClassicTableCache local;
  ClassicTableCache& c = cache != nullptr ? *cache : local;
  const SideListSettings& ls = settings.lists;
  const std::vector<RosterRow> allies = sorted_rows(snap.allies);
  const std::vector<RosterRow> enemies = sorted_rows(snap.enemies);
  const Layout g = table_layout(snap, settings, style, now, allies, enemies);

  WidgetSurface out;
  // Centred, moved by the offset, then held on the screen: a 600 wide table on a 1920 wide screen
  // starts at 660 and can be moved between 0 and 1320.
  out.x = clamp_lo(sat_i32(settings.overlay_x_offset + (style.screen_w - g.w) * 0.5), 0, std::max(style.screen_w - g.w, 0));
  out.y = clamp_lo(sat_i32(settings.overlay_y_offset), 0, std::max(style.screen_h - g.h, 0));

  ++c.calls;
  // These fields report on the current call alone, unlike the running counters.
  c.redrawn.clear();
  c.fresh = false;
  c.mid = g.mid;
  if (!c.state_ || !(c.state_->layout == g)) {
    c.fresh = true;
    c.state_ = std::make_unique<ClassicTableCache::State>();
    c.state_->layout = g;
    c.state_->background = table_background(g);
    c.state_->blank = c.state_->background;
    draw_rules(c.state_->blank.surface(), g, g.h);
    // Starting from the blank picture with no stored plans means that empty slots already match
    // their empty plans and need no drawing.
    c.state_->last = c.state_->blank;
  }
  ClassicTableCache::State& st = *c.state_;
  const std::size_t rows = static_cast<std::size_t>(g.rows);
  // Has an effect only on a fresh state, since an equal layout has the same number of rows.
  st.left.resize(rows);
  st.right.resize(rows);
  PixelBuffer& pic = st.last;

  const OverlayFont& f_caption = style.fonts[0];
  const OverlayFont& f_bold = style.fonts[1];
  const OverlayFont& f_regular = style.fonts[2];
  const OverlayFont& f_minus1 = style.fonts[3];
  const OverlayFont& f_small = style.fonts[4];
  const OverlayFont& f_name = settings.text_bold ? f_bold : f_regular;
  const std::uint8_t a = style.bg_alpha;

  // Header.
  ClassicHeaderPlan header_plan;
  {
    // The two captions mirror each other: "(52.31% • ~1450)" follows the left word, "(~1450 •
    // 52.31%)" the right one. A zero average damage is left out, and missing averages show dashes.
    auto caption = [&](const std::vector<RosterRow>& team, const std::string& word, bool enemy) -> TextCell {
      if (!ls.show_team_average) return {word, f_caption, enemy ? 0x00658AFFu : 0x00F7C34Fu};
      const TeamAverages av = team_averages(team, snap.player_stats);
      const std::string wr = av.present ? rate_text(av.avg_win_rate) : "--.--%";
      const OverlayColor color = av.present ? win_rate_color(av.avg_win_rate) : kDash;
      if (ls.show_avg_damage && av.avg_damage != 0) {
        const std::string dmg = std::to_string(av.avg_damage);
        return {enemy ? word + " (~" + dmg + " \xE2\x80\xA2 " + wr + ")" : word + " (" + wr + " \xE2\x80\xA2 ~" + dmg + ")",
                f_caption, color};
      }
      return {word + " (" + wr + ")", f_caption, color};
    };
    ClassicHeaderPlan plan;
    plan.left = caption(snap.allies, style.allies_caption, false);
    plan.right = caption(snap.enemies, style.enemies_caption, true);
    const WinChance chance = win_chance(snap.allies, snap.enemies, snap.player_stats);
    if (settings.show_win_chance && chance.valid) plan.chance = chance.chance;
    header_plan = std::move(plan);
  }

  const bool target_on = ls.highlight_target && snap.crosshair_target.has_value();
  // Capping at 195 before adding 50 keeps the alpha at 245 or less, so it fits its byte: 100
  // becomes 150 and 255 becomes 245. The low 24 bits stay zero, which lets the colour be added to
  // it.
  const std::uint32_t hl_alpha = (std::min<std::uint32_t>(a, 195) + 50) << 24;
  // Reads p.dead, so the caller must set that first. Unknown stats leave both cells empty, as does
  // a zero damage for its own cell.
  auto stats_cells = [&](ClassicRowPlan& p, const PlayerStats* st_) {
    if (ls.show_avg_damage && st_ != nullptr && st_->avg_damage != 0)
      p.damage = {"(" + std::to_string(st_->avg_damage) + ")", f_minus1, p.dead ? kDeadSmall : 0xFFC5BEB0};
    if (ls.show_battles_count && st_ != nullptr)
      p.battles = {format_count(st_->battles), f_small, p.dead ? kDeadSmall : 0xFFAEA490};
  };
  auto win_rate_cell = [&](const ClassicRowPlan& p, const PlayerStats* st_) -> TextCell {
    const OverlayColor col = st_ != nullptr ? win_rate_color(st_->win_rate) : kDash;
    return {st_ != nullptr ? rate_text(st_->win_rate) : "--.--%", f_bold, p.dead ? kDeadWinRate : col};
  };
  auto clip_of = [&](const RosterRow& r) -> std::uint8_t {
    if (!ls.show_clip_indicator) return 0;
    return row_clip_size(r, style.vehicles).value_or(0);
  };
  auto draw_clip = [&](PixelSurface s, std::uint8_t clip, bool dead, std::int32_t x, std::int32_t y) {
    if (clip == 0) return;
    // The width is held to 20 to stay inside the 24 pixels the layout reserves for the clip
    // column.
    draw_clip_badge(s, x, y + (g.rh - 4 - g.clip_h) / 2, std::min(clip_badge_width(ctx, f_small, clip), 20), g.clip_h,
                    clip, dead, a, ctx, f_small);
  };
  auto draw_cell = [&](PixelSurface s, const TextCell& t, std::int32_t x, std::int32_t y) {
    if (!t.text.empty()) draw_text(s, ctx, t.font, t.text, x, y, t.color);
  };
  // Names and clan tags may hold emoji: those are drawn as the clan emoji are, as pictures
  // (a font draws them as grey shapes), the text between them with the cell's font.
  auto draw_name = [&](PixelSurface s, const TextCell& t, std::int32_t x, std::int32_t y, bool dead) {
    for (const text::EmojiRun& run : text::split_emoji_runs(t.text)) {
      if (!run.emoji) {
        draw_text(s, ctx, t.font, run.text, x, y, t.color);
        x += measure_text(ctx, t.font, run.text).width;
        continue;
      }
      // A missing picture leaves a gap of the same width, so the text after it does not move.
      if (const EmojiImage* img = emoji.get(run.text, g.emoji_size))
        blit_image(s, {img->pixels, img->size, img->size}, x, y + (g.rh - 4 - img->size) / 2, dead ? 55 : 100, 100);
      x += g.emoji_size;
    }
  };

  // Each half row lives in its band [42 + i * rh, 42 + (i + 1) * rh); a band is drawn again
  // only when the plan of one of its halves changed. The other half's pixels are kept.
  auto redraw_band = [&](std::size_t i, bool left_changed, bool right_changed, const auto& draw_left,
                         const auto& draw_right) {
    if (!left_changed && !right_changed) return;
    const std::int32_t y0 = kHeaderBottom + static_cast<std::int32_t>(i) * g.rh;
    PixelSurface band = band_of(pic, y0, y0 + g.rh);
    if (band.height <= 0) return;
    // Taken before the wipe, because the wipe and the drawing both cover the full width of the
    // band.
    const std::vector<std::uint8_t> kept(band.pixels.begin(), band.pixels.end());
    copy_rows(st.blank, pic, y0, y0 + g.rh, 0, g.w);
    // The drawing functions get the band's top as their origin and subtract it from table
    // coordinates: with rh 40, slot 2 covers 122 to 162, and its text at 124 lands at 2.
    if (left_changed) draw_left(band, y0);
    if (right_changed) draw_right(band, y0);
    // The entry points into the kept picture rather than copying it, so it must be read before the
    // state is rebuilt or cleared. The unchanged half is put back below and is in place once the
    // call returns.
    c.redrawn.push_back({band.pixels.data(), static_cast<std::int32_t>(i), left_changed, right_changed});
    // The half that did not change keeps its pixels, whatever the other half drew.
    const std::int32_t x0 = left_changed ? g.mid : 0, x1 = left_changed ? g.w : g.mid;
    if (left_changed != right_changed) {
      for (std::int32_t r = 0; r < band.height; ++r) {
        const std::size_t at = (static_cast<std::size_t>(r) * static_cast<std::size_t>(g.w) + x0) * 4;
        std::memcpy(band.pixels.data() + at, kept.data() + at, static_cast<std::size_t>(x1 - x0) * 4);
      }
    }
  };

  // All plans are made before any drawing, because a band also needs the lamp of the row after it.
  std::vector<std::optional<ClassicRowPlan>> left_plans(rows), right_plans(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::int32_t y = 44 + static_cast<std::int32_t>(i) * g.rh;
    // Left plan.
    std::optional<ClassicRowPlan> lp;
    std::uint32_t voice_uid = 0;
    if (i < allies.size()) {
      const RosterRow& r = allies[i];
      ClassicRowPlan p;
      p.dead = r.dead != 0;
      const bool own = is_own_player(ls, r.account_id, r.name);
      // The crosshair target wins over the own-player mark, and a dead target gets no target mark.
      if (target_on && !p.dead && r.name == *snap.crosshair_target)
        p.highlight = 1;
      else if (ls.highlight_self && own)
        p.highlight = 2;
      const auto [uid, state] = voice_state_of(snap, r);
      voice_uid = uid;
      // Values outside 1 to 8 count as no badge, although the layout may have opened the voice
      // column for them.
      p.voice_state = state >= 1 && state <= 8 ? state : 0;
      const PlayerStats* stats = known_stats(snap.player_stats, r.name);
      p.win_rate = win_rate_cell(p, stats);
      const OverlayFont& nf = own ? f_bold : f_name;
      // The own name keeps its bold font and colour even when dead; other dead names turn to the
      // dead colour.
      p.name = {c.fit(ctx, nf, r.nickname, g.l_name_w, g.emoji_size), nf,
                own ? rgb(style.own) : (p.dead ? kDeadName : rgb(style.nick))};
      if (ls.show_tank_name && r.vehicle_name)
        p.vehicle = {c.fit(ctx, f_regular, *r.vehicle_name, g.l_vehicle_w), f_regular,
                     p.dead ? kDeadSmall : rgb(style.vehicle)};
      p.clip = clip_of(r);
      stats_cells(p, stats);
      if (g.lamps && !p.dead) p.lamp = lamp_of(snap, ls, r, now);
      lp = std::move(p);
      // Voice badges are clickable; the regions are those of this frame.
      if (g.voices && lp->voice_state != 0) {
        const std::int32_t by = y + g.badge_dy;
        // States 6 to 8 give a region without a user id, and states 1 to 5 need a non-zero one.
        // Regions are added on every call, even when the row's pixels are not redrawn. In the
        // first slot with rh 40 the region spans y 51 to 71.
        if (lp->voice_state >= 6)
          out.regions.push_back({kRegionVoiceOther, 0, 0, 0, 14, by, 14 + g.badge_w, by + g.badge_h});
        else if (voice_uid != 0)
          out.regions.push_back({lp->voice_state == 1 ? kRegionVoiceSpeaking : kRegionVoiceUser, voice_uid, 0, 0, 14,
                                 by, 14 + g.badge_w, by + g.badge_h});
      }
    }
    // Right plan.
    std::optional<ClassicRowPlan> rp;
    if (i < enemies.size()) {
      const RosterRow& r = enemies[i];
      ClassicRowPlan p;
      p.dead = r.dead != 0;
      if (target_on && !p.dead && r.name == *snap.crosshair_target) p.highlight = 1;
      if (g.any_emoji) {
        if (const auto e = enemy_clan_emoji(ls, r.clan_tag)) p.emoji = std::string(*e);
      }
      const PlayerStats* stats = known_stats(snap.player_stats, r.name);
      stats_cells(p, stats);
      if (ls.show_tank_name && r.vehicle_name)
        p.vehicle = {c.fit(ctx, f_regular, *r.vehicle_name, g.r_vehicle_w), f_regular,
                     p.dead ? kDeadSmall : rgb(style.vehicle)};
      p.name = {c.fit(ctx, f_name, r.nickname, g.r_name_w, g.emoji_size), f_name, p.dead ? kDeadName : rgb(style.nick)};
      p.clip = clip_of(r);
      p.win_rate = win_rate_cell(p, stats);
      if (ls.show_enemy_reload_beta && !p.dead && !snap.reload_timers.empty()) {
        // An expired timer is left out of the plan. The plan then differs from the stored one, and
        // that difference is what wipes the last bar from the picture.
        if (const auto it = snap.reload_timers.find(r.name);
            it != snap.reload_timers.end() && reload_remaining(it->second, now) > 0.0f) {
          p.reload = it->second;
          p.reload_now = now;
        }
      }
      rp = std::move(p);
    }

    left_plans[i] = std::move(lp);
    right_plans[i] = std::move(rp);
  }

  // A lit lamp's glow reaches past its row: a band also shows the lamps of the rows beside it,
  // and is drawn again when one of them changes.
  auto lamp_of_row = [&](std::size_t j) -> std::optional<Lamp> {
    if (j >= rows || !left_plans[j]) return std::nullopt;
    return left_plans[j]->lamp;
  };
  // Compares the stored plan with the new one, so st.left must stay untouched until all bands are
  // done. Indexes past the end report no change, which lets callers ask for i + 1 freely.
  auto lamp_changed = [&](std::size_t j) {
    if (j >= rows) return false;
    const std::optional<Lamp> before = st.left[j] ? st.left[j]->lamp : std::nullopt;
    const std::optional<Lamp> now_lamp = lamp_of_row(j);
    return before.has_value() != now_lamp.has_value() ||
           (before && (before->state != now_lamp->state || before->t != now_lamp->t));
  };
  // j may be a neighbour of the band being drawn; oy is that band's top, so the lamp can lie
  // partly outside the surface. With rh 40 the first lamp stands at 49 in the table and at 7 in
  // its own band.
  auto draw_lamp = [&](PixelSurface s, std::int32_t oy, std::size_t j) {
    const std::optional<Lamp> lamp = lamp_of_row(j);
    if (!lamp) return;
    const std::int32_t y = 44 + static_cast<std::int32_t>(j) * g.rh;
    const std::int32_t at = clamp_lo(y + (g.rh - 4 - g.lamp_size) / 2, 0, std::max(g.h - g.lamp_size, 0));
    draw_sixth_sense_bulb(s, g.lamp_x, at - oy, g.lamp_size, lamp->state, lamp->t, ctx, f_small);
  };

  // The first row's glow reaches into the header, so a change of that lamp redraws the header as
  // well.
  if (!st.header || !(*st.header == header_plan) || lamp_changed(0)) {
    const ClassicHeaderPlan& plan = header_plan;
      // Starts from the picture without rules, as they are drawn after the texts here; the blank
      // one would carry them twice.
      copy_rows(st.background, pic, 0, kHeaderBottom, 0, g.w);
      PixelSurface s = band_of(pic, 0, kHeaderBottom);
      draw_text(s, ctx, f_caption, plan.left.text, 16, 10, plan.left.color);
      draw_text(s, ctx, f_caption, plan.right.text, g.w - measure_text(ctx, f_caption, plan.right.text).width - 16, 10,
                plan.right.color);
      if (plan.chance) {
        const double ch = *plan.chance;
        // Neither side ever reads 0 or 100, and the two always add up to 100: 62.4 shows 62% and
        // 38%, while 99.8 shows 99% and 1%.
        const std::int32_t p = clamp_lo(round_i32(ch), 1, 99);
        const std::string pt = std::to_string(p) + "%", qt = std::to_string(100 - p) + "%";
        const std::int32_t wp = measure_text(ctx, f_bold, pt).width, wv = measure_text(ctx, f_bold, "VS").width;
        const std::int32_t wq = measure_text(ctx, f_bold, qt).width;
        // The 20 is two gaps of 10 around "VS". Texts 30, 20 and 30 wide in a 600 wide table start
        // at 300 - 50 = 250.
        const std::int32_t x0 = g.w / 2 - (wp + wv + wq + 20) / 2;
        // The colour follows the unrounded chance: 54.6 is shown as 55% but has the middle colour,
        // and exactly 45 takes the last one.
        const OverlayColor pc = ch >= 55 ? 0xFF80DE4A : (ch > 45 ? 0xFFFCD37D : 0x003C92FB);
        draw_text(s, ctx, f_bold, pt, x0, 7, pc);
        draw_text(s, ctx, f_bold, "VS", x0 + wp + 10, 7, kVs);
        draw_text(s, ctx, f_bold, qt, x0 + wp + wv + 20, 7, 0x007171F8);
        const std::int32_t bw = clamp_lo(wp + wv + wq + 20, 72, 140);
        draw_balance_bar(s, g.w / 2 - static_cast<std::int32_t>(static_cast<std::uint32_t>(bw) / 2), 28, bw, 4, ch);
      } else {
        draw_text(s, ctx, f_bold, "VS", g.w / 2 - measure_text(ctx, f_bold, "VS").width / 2, 11, kVs);
      }
      draw_rules(s, g, kHeaderBottom);
      draw_lamp(s, 0, 0);
    // Index -1 stands for the header; row bands count from 0.
    c.redrawn.push_back({s.pixels.data(), -1, true, true});
    st.header = header_plan;
    ++c.header_draws;
  }

  for (std::size_t i = 0; i < rows; ++i) {
    const std::int32_t y = 44 + static_cast<std::int32_t>(i) * g.rh;
    // The left half also depends on the lamps directly above and below, whose glow it shows; the
    // right half depends on its own plan alone.
    const bool left_changed = st.left[i] != left_plans[i] || (i > 0 && lamp_changed(i - 1)) || lamp_changed(i + 1);
    const bool right_changed = st.right[i] != right_plans[i];
    auto draw_left = [&](PixelSurface s, std::int32_t oy) {
      // A slot that lost its player counts as changed, and returning here leaves the wiped band as
      // its new content.
      if (!left_plans[i]) return;
      const ClassicRowPlan& p = *left_plans[i];
      const std::int32_t ly = y - oy;
      if (p.highlight == 1)
        draw_bordered_rect(s, 8, ly - 2, g.mid - 8, ly + g.rh - 2, hl_alpha + 0x122A0C, 0xF050FF37);
      else if (p.highlight == 2)
        draw_bordered_rect(s, 8, ly - 2, g.mid - 8, ly + g.rh - 2, rgb(style.own, 0x30), rgb(style.own, 0xA5));
      if (p.voice_state != 0) {
        // The strip at the edge shows the voice state, at least 4 pixels high however low the row
        // is.
        fill_rect(s, 9, ly, 11, std::max(ly + g.rh - 4, ly + 4), voice_state_colors(p.voice_state).accent);
        if (g.voices) draw_voice_state_icon(s, 14, ly + g.badge_dy, g.badge_w, g.badge_h, p.voice_state);
      }
      draw_cell(s, p.win_rate, g.voice_col, ly);
      draw_name(s, p.name, g.l_name_x, ly, p.dead);
      draw_cell(s, p.vehicle, g.l_vehicle_x, ly);
      draw_clip(s, p.clip, p.dead, g.right - 20, ly);
      draw_cell(s, p.damage, g.l_damage_x, ly + 1);
      draw_cell(s, p.battles, g.l_battles_x, ly + 1);
      draw_lamp(s, oy, i);
      // Comes last so that the line crosses the texts instead of lying under them.
      if (p.dead) blend_rect(s, 10, ly + g.strike, g.mid - 10, 1, 0xDCEBE1D2);
      ++c.row_draws;
    };
    auto draw_right = [&](PixelSurface s, std::int32_t oy) {
      if (!right_plans[i]) return;
      const ClassicRowPlan& p = *right_plans[i];
      const std::int32_t ly = y - oy;
      if (p.highlight == 1)
        draw_bordered_rect(s, g.mid + 8, ly - 2, g.w - 8, ly + g.rh - 2, hl_alpha + 0x100C2D, 0xF03737FF);
      if (!p.emoji.empty()) {
        if (const EmojiImage* img = emoji.get(p.emoji, g.emoji_size)) {
          blit_image(s, {img->pixels, img->size, img->size}, g.mid + 14, ly + (g.rh - 4 - img->size) / 2,
                     p.dead ? 55 : 100, 100);
        }
      }
      draw_cell(s, p.battles, g.r_battles_x, ly + 1);
      draw_cell(s, p.damage, g.r_damage_x, ly + 1);
      draw_cell(s, p.vehicle, g.r_text_x, ly);
      draw_name(s, p.name, g.r_name_x, ly, p.dead);
      draw_clip(s, p.clip, p.dead, g.mid + 14 + g.emoji_col, ly);
      // The win rate is aligned to the right edge, so its x depends on the measured text.
      const std::int32_t wr_text_w = measure_text(ctx, p.win_rate.font, p.win_rate.text).width;
      draw_cell(s, p.win_rate, g.w - 14 - wr_text_w, ly);
      if (p.reload) {
        // With mid 300, width 600 and font size 14 the bar starts at 310 and is 276 long, and its
        // label box ends at 510, left of the win rate.
        draw_reload_bar(s, g.mid + 10, ly + g.rh - 6, std::max(g.w - 14 - (g.mid + 10), 20), *p.reload, now,
                        {1, std::max(g.mid + 50, g.w - 24 - g.wr_w), ly + (g.rh - 4) / 2}, ctx, f_bold);
      }
      if (p.dead) blend_rect(s, g.mid + 14, ly + g.strike, g.w - 10, 1, 0xDCEBE1D2);
      ++c.row_draws;
    };
    // Neighbouring lamps are painted in table order, the one above before this row's content and
    // the one below after it, as a top-down draw of the whole table would layer them.
    auto draw_left_with_lamps = [&](PixelSurface s, std::int32_t oy) {
      if (i > 0) draw_lamp(s, oy, i - 1);
      draw_left(s, oy);
      draw_lamp(s, oy, i + 1);
    };
    redraw_band(i, left_changed, right_changed, draw_left_with_lamps, draw_right);
  }
  // Stored only now, since lamp_changed needed the old plans for every band above.
  for (std::size_t i = 0; i < rows; ++i) {
    st.left[i] = std::move(left_plans[i]);
    st.right[i] = std::move(right_plans[i]);
  }

  // A cache of this call alone gives its picture away; a kept one keeps it for the next frame.
  if (cache == nullptr)
    out.pixels = std::move(pic);
  else
    out.pixels = pic;
  return out;
}

}  // namespace kestrom::overlay
