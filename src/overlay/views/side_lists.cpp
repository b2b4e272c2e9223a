/*
 * Builds the ally and enemy lists as one pixel surface each, along with the drawn lines and
 * clickable regions. For a frame, the geometry is derived, players get slots, column widths are
 * measured over a whole list, the rows are drawn as separate cells, and the cells are copied into
 * the surface. Measuring has to come before drawing because the cells of a list share its widths.
 * Finished cells stay in caches that the caller keeps between frames, so marks that change with
 * time, such as bulbs and reload bars, are left out of the cells and painted during composition.
 */
#include "overlay/views/side_lists.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/text/text.h"
#include "overlay/views/gun_table.h"
#include "overlay/render/numeric.h"

namespace kestrom::overlay {
namespace {

// Reads the digits as RRGGBB, so 0xF8A200 is red 0xF8, green 0xA2, blue 0; alpha is passed apart
// and defaults to 0.
OverlayColor rgb_hex(std::uint32_t hex, std::uint32_t alpha = 0) {
  return rgba((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, alpha);
}

// Lets "[ABC]", "ABC" and " [ ABC ] " compare equal. The result is a view into the argument's
// characters, so it must not outlive them.
std::string_view normalise_tag(std::string_view tag) {
  tag = text::trim(tag);
  while (!tag.empty() && (tag.front() == '[' || tag.front() == ']')) tag.remove_prefix(1);
  while (!tag.empty() && (tag.back() == '[' || tag.back() == ']')) tag.remove_suffix(1);
  // The second trim removes blanks that stood inside the brackets.
  return text::trim(tag);
}

// A column of width 0 is absent and takes no gap either. Measuring and drawing both rely on this,
// so their sums agree.
std::int32_t column_step(std::int32_t width) { return width > 0 ? width + 4 : 0; }

std::string damage_text(const PlayerStats* st, const SideListSettings& settings) {
  if (st == nullptr || !settings.show_avg_damage || st->avg_damage == 0) return {};
  return "(" + std::to_string(st->avg_damage) + ")";
}

std::string battles_text(const PlayerStats* st, const SideListSettings& settings) {
  if (st == nullptr || !settings.show_battles_count) return {};
  return format_count(st->battles);
}

// The right list mirrors the text: "caption: 52.10%" on the left, "52.10% :caption" on the right.
// Both hold the same characters.
std::string average_text(Side side, const std::string& caption, double rate) {
  const std::string r = fixed_text(rate, 2);
  return side == Side::left ? caption + ": " + r + "%" : r + "% :" + caption;
}

}  // namespace

// Bounds are inclusive and tested from the top down: 55 takes the third colour, 54.99 the fourth.
// A NaN fails all the comparisons and ends at the last colour.
OverlayColor win_rate_color(double wr) {
  if (wr >= 65) return rgb_hex(0xD042F3);
  if (wr >= 60) return rgb_hex(0x02C9B3);
  if (wr >= 55) return rgb_hex(0x5BBD1F);
  if (wr >= 50) return rgb_hex(0x9ACD32);
  if (wr >= 45) return rgb_hex(0xF8A200);
  return rgb_hex(0xE23838);
}

std::string win_rate_text(const PlayerStats* stats) {
  if (stats == nullptr) return "--.--%";
  return fixed_text(stats->win_rate, 2) + "%";
}

bool is_own_player(const SideListSettings& settings, std::uint32_t account_id, std::string_view name) {
  // Id 0 means unknown and must not match an unset id in the settings. A differing id does not end
  // the search, as the names are still compared.
  if (account_id != 0 && account_id == settings.player_account_id) return true;
  const std::string_view trimmed = text::trim(name);
  // A blank name would otherwise equal an empty nickname in the settings.
  if (trimmed.empty()) return false;
  if (text::ascii_iequals(trimmed, text::trim(settings.player_nickname))) return true;
  for (const std::string& extra : settings.extra_nicknames) {
    if (text::ascii_iequals(trimmed, text::trim(extra))) return true;
  }
  return false;
}

std::optional<std::string_view> enemy_clan_emoji(const SideListSettings& settings,
                                                 const std::optional<std::string>& clan_tag) {
  if (!clan_tag) return std::nullopt;
  const std::string_view tag = normalise_tag(*clan_tag);
  if (tag.empty()) return std::nullopt;
  for (const EnemyClan& clan : settings.enemy_clans) {
    if (!text::ascii_iequals(normalise_tag(clan.tag), tag)) continue;
    // The first clan with this tag decides: a blank emoji there ends the search, even if a later
    // entry repeats the tag.
    if (text::trim(clan.emoji).empty()) return std::nullopt;
    // The view points into settings.enemy_clans, so it holds only while that list is unchanged.
    return std::string_view(clan.emoji);
  }
  return std::nullopt;
}

// Measures a text once per font size and weight. The map gives the answer and the queue remembers
// the order of insertion; both hold the same keys, so they must change together.
std::int32_t TextWidthCache::width(TextRasterizer& ctx, const OverlayFont& font, const std::string& text) {
  Key key{font.points, font.bold, text};
  if (auto it = map_.find(key); it != map_.end()) return it->second;
  const std::int32_t w = measure_text(ctx, font, text).width;
  // When full, the oldest insertion leaves; a hit does not renew an entry. The map entry goes
  // first because its key is read from the queue's front.
  if (map_.size() >= kBound) {
    map_.erase(queue_.front());
    queue_.pop_front();
  }
  // The queue takes its copy before the key is moved into the map.
  queue_.push_back(key);
  map_.emplace(std::move(key), w);
  return w;
}

// Returns the picture for a text and size, or null if there is none. The cache owns the picture,
// so the pointer is good until a later call empties the cache.
const EmojiImage* EmojiImageCache::get(const std::string& emoji, std::int32_t size) {
  auto& by_text = results_[size];
  if (auto it = by_text.find(emoji); it != by_text.end()) return it->second.get();
  // At 128 results everything is dropped at once. That also destroys the map behind by_text, which
  // is why the slot is looked up anew below.
  if (count_ > 127) {
    results_.clear();
    count_ = 0;
  }
  // Stays null for a blank emoji, size 0 or a failed rendering. The null is stored too, so the
  // renderer is not asked again in each frame.
  std::shared_ptr<const EmojiImage> image;
  const std::string_view trimmed = text::trim(emoji);
  if (size != 0 && !trimmed.empty() && renderer_) {
    if (auto rendered = renderer_(trimmed, size)) image = std::make_shared<const EmojiImage>(std::move(*rendered));
  }
  ++count_;
  auto& slot = results_[size][emoji];
  slot = std::move(image);
  return slot.get();
}

// The roster's own value has priority: 2 or more is the answer, and 1 states that there is no
// magazine, so the gun data is not consulted. Just an unknown clip (0) falls through to the
// lookup.
std::optional<std::uint8_t> row_clip_size(const RosterRow& row, const VehicleDirectory* vehicles) {
  if (row.clip >= 2) return row.clip;
  if (row.clip == 1 || !row.vehicle_name) return std::nullopt;
  const auto info = gun_reload_info(vehicles, *row.vehicle_name, false, 0);
  if (info && info->clip_size >= 2) return info->clip_size;
  return std::nullopt;
}

void draw_clip_badge(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint8_t count,
                     bool destroyed, std::uint8_t bg_alpha, TextRasterizer& ctx, const OverlayFont& font) {
  // The cap keeps the alpha at 240 or less, however opaque the list background is.
  const OverlayColor fill = destroyed ? 0x783B291E : rgb_hex(0x321A08, std::min<std::uint32_t>(bg_alpha, 210) + 30);
  const OverlayColor border = destroyed ? 0x6E9C9078 : 0xE13C92FB;
  const OverlayColor accent = destroyed ? 0x96B8A394 : 0xEB24BFFB;
  const OverlayColor ink = destroyed ? rgb_hex(0x94A3B8) : rgb_hex(0xFEF3C7);
  draw_bordered_rect(s, x, y, x + w, y + h, fill, border);
  fill_rect(s, x + 4, y + 3, x + 6, y + h - 3, accent);
  const std::string digits = std::to_string(count);
  const TextExtent e = measure_text(ctx, font, digits);
  // Digits start 8 px in, past the accent stripe; the column is measured as text width + 11, which
  // leaves 3 px at the right.
  draw_text(s, ctx, font, digits, x + 8, y + (h - e.height) / 2 - 1, ink);
}

// The badge is 16 px wide and 15 px high, centred in the cell height; the group column reserves 20
// px, so 4 px remain as a gap.
void draw_group_badge(PixelSurface s, std::int32_t x, std::int32_t box, std::int32_t number, bool destroyed,
                      std::uint8_t bg_alpha, TextRasterizer& ctx, const OverlayFont& font) {
  const std::int32_t y0 = (box - 15) / 2;
  const OverlayColor fill = destroyed ? rgb_hex(0x0F141A, std::max<std::uint32_t>(bg_alpha / 2, 40))
                                      : rgb_hex(0x30240A, std::min<std::uint32_t>(bg_alpha, 210) + 30);
  draw_bordered_rect(s, x, y0, x + 16, y0 + 15, fill, destroyed ? 0x5A8B7464 : 0xDC0B9EF5);
  const std::string digits = std::to_string(number);
  const TextExtent e = measure_text(ctx, font, digits);
  draw_text(s, ctx, font, digits, x + (16 - e.width) / 2, y0 + (15 - e.height) / 2 - 1,
            destroyed ? rgb_hex(0x94A3B8) : rgb_hex(0xFEF08A));
}

// Gives user id and voice state, or {0, 0} if the player is in neither map. The account id is
// tried first, then the name in ASCII lower case, so the name map has to be keyed that way.
std::pair<std::uint32_t, std::uint8_t> voice_state_of(const RenderSnapshot& snap, const RosterRow& row) {
  if (row.account_id != 0) {
    if (auto it = snap.voice_speaking_ids.find(row.account_id); it != snap.voice_speaking_ids.end())
      return {it->second.user_id, it->second.state};
  }
  if (auto it = snap.voice_speaking_names.find(text::ascii_lower(row.name)); it != snap.voice_speaking_names.end())
    return {it->second.user_id, it->second.state};
  return {0, 0};
}

// Lists the group ids that at least two placed rows share, in ascending order. The position in
// this list gives the badge number: keys 7, 7, 9, 4, 4 yield {4, 7}, so group 4 is badge 1 and
// group 7 badge 2.
std::vector<std::uint64_t> shared_group_ids(const PlacedRows& placed) {
  std::map<std::uint64_t, int> counts;
  for (const auto& [slot, index] : placed.slots) {
    const std::uint64_t key = placed.sorted[index].stat_key;
    if (key != 0) ++counts[key];
  }
  std::vector<std::uint64_t> out;
  for (const auto& [key, n] : counts) {
    if (n >= 2) out.push_back(key);
  }
  return out;
}

// Sorts a copy of the rows and maps line slots to indexes into that copy, not into the input. A
// slot is the vehicle_id where possible, so a player keeps the same line while others come and go.
PlacedRows assign_list_slots(std::span<const RosterRow> rows, std::int32_t line_count) {
  PlacedRows out;
  out.sorted.assign(rows.begin(), rows.end());
  std::stable_sort(out.sorted.begin(), out.sorted.end(), [](const RosterRow& a, const RosterRow& b) {
    if (a.vehicle_id != b.vehicle_id) return a.vehicle_id < b.vehicle_id;
    // On equal ids the living row comes first and so gets the slot; the destroyed one has to move.
    return a.dead == 0 && b.dead != 0;
  });
  for (std::size_t i = 0; i < out.sorted.size(); ++i) {
    const std::int32_t key = out.sorted[i].vehicle_id;
    // An id outside the list falls back to the sorted position, which may itself lie past
    // line_count; drawing skips such slots.
    const std::int32_t preferred = (key >= 0 && key < line_count) ? key : static_cast<std::int32_t>(i);
    if (!out.slots.contains(preferred)) {
      out.slots.emplace(preferred, i);
      continue;
    }
    // Taken slot: use the first free one. Ids 0, 0, 2 end in slots 0, 1, 2. If no line is free,
    // the row stays in sorted without a slot.
    for (std::int32_t s = 0; s < line_count; ++s) {
      if (!out.slots.contains(s)) {
        out.slots.emplace(s, i);
        break;
      }
    }
  }
  return out;
}

EarsGeometry ears_geometry(const RenderSnapshot& snap, const SideListSettings& settings, std::int32_t w, std::int32_t h) {
  EarsGeometry g;
  g.rows = clamp_lo(static_cast<std::int32_t>(std::max(snap.allies.size(), snap.enemies.size())), 7, 10);
  const float fw = static_cast<float>(w);
  // A NaN pitch would spread into the row positions, so it becomes the minimum of 8.
  auto max8 = [](float v) { return std::isnan(v) ? 8.0f : std::max(v, 8.0f); };
  if (snap.ears_layout) {
    const EarsLayout& l = *snap.ears_layout;
    // The layout values are fractions of the screen width, even for this vertical position.
    g.top = sat_i32(std::round(l.a * fw)) + sat_i32(std::round(settings.ears_y_offset));
    g.pitch = max8(settings.ears_row_spacing + l.b * fw);
    // The cell is no taller than the pitch, so neighbours do not overlap, except that 16 px is
    // kept when the pitch is smaller.
    g.box = std::min({std::max(sat_i32(std::round(l.c * fw)), 16), std::max(sat_i32(std::floor(g.pitch)), 16), 64});
  } else {
    float s = static_cast<float>(h) / 1080.0f;
    if (w >= 1280) {
      const float r = fw / static_cast<float>(std::max(h, 1));
      // In this range of aspect ratios the width sets the scale. 2160 x 1080 has ratio 2.0, so s
      // is 1.125 instead of 1.0 and the pitch 28.9 px before the spacing setting.
      if (r >= 1.78f && r <= 2.05f) s = fw / 1920.0f;
    }
    g.pitch = max8(settings.ears_row_spacing + 25.7f * s);
    g.box = std::min({std::max(sat_i32(std::round(25.0f * s)), 16), std::max(sat_i32(std::floor(g.pitch)), 16), 64});
    g.top = sat_i32(std::round(settings.ears_y_offset));
  }
  return g;
}

// Gives the distance of the left list from the screen's left edge and the mirrored position for
// the right list. With w = 1920 and no offsets the result is 24 and 1896.
std::pair<std::int32_t, std::int32_t> ears_side_offsets(std::int32_t w, float f, float x_off) {
  const float s = clamp_lo(static_cast<float>(w) / 1920.0f, 0.5f, 3.0f);
  const std::int32_t d = sat_i32(std::round(std::round(s * 24.0f) + f * static_cast<float>(w) + x_off));
  const std::int32_t half = w / 2;
  // Keeps 40 px free on either side of the middle. Below 45 that difference would be under 5, so
  // it is fixed at 4 and the limit never falls below the minimum.
  const std::int32_t limit = half < 45 ? 4 : half - 40;
  const std::int32_t left = d < 4 ? 4 : std::min(d, limit);
  return {left, w - left};
}

// Filters the measured layouts so that one stray reading does not move the lists. The first layout
// and the loss of the layout count at once; a change needs a second reading that supports it. True
// means that st.current changed.
bool update_ears_layout(EarsLayoutState& st, std::optional<EarsLayout> next) {
  auto dist = [](const EarsLayout& x, const EarsLayout& y) {
    float d = 0;
    for (const float v : {std::fabs(x.a - y.a), std::fabs(x.b - y.b), std::fabs(x.c - y.c)}) {
      // NaN differences are ignored, so a layout that is all NaN has distance 0 and counts as
      // unchanged.
      if (!std::isnan(v)) d = std::max(d, v);
    }
    return d;
  };
  if (!st.current) {
    if (next) {
      st.current = next;
      st.candidate.reset();
      return true;
    }
    st.candidate.reset();
    return false;
  }
  if (!next) {
    st.current.reset();
    st.candidate.reset();
    return true;
  }
  const EarsLayout cur = *st.current, n = *next;
  // Back at the current layout: the earlier differing reading was a stray one and is forgotten.
  if (dist(cur, n) <= 0.0002f) {
    st.candidate.reset();
    return false;
  }
  if (!st.candidate) {
    st.candidate = n;
    st.confirmed = 1;
    return false;
  }
  const EarsLayout p = *st.candidate;
  const float step1 = p.b - cur.b, step2 = n.b - p.b;
  // Accepts a layout that is still moving, where two readings are never equal: b has to step twice
  // in the same direction. With b at 0.0200, 0.0206 and 0.0212 both steps are 0.0006, so the third
  // reading is taken.
  const bool steady = std::fabs(step1) >= 0.0003f && std::fabs(step2) >= 0.0002f && std::fabs(step2) <= 0.012f &&
                      ((step1 > 0) == (step2 > 0)) && std::fabs(n.a - p.a) <= 0.015f;
  if (st.confirmed == 1 && (dist(p, n) <= 0.0003f || steady)) {
    st.current = n;
    st.candidate.reset();
    return true;
  }
  // No agreement yet: the newest reading becomes the one that the next call is compared with.
  st.candidate = n;
  st.confirmed = 1;
  return false;
}

namespace {

// Finds the widest text of each column over the placed rows, so that separately drawn cells line
// up. A width of 0 means that the column is absent. The sums here must match the x steps in
// draw_ears_side_list, otherwise texts run out of the cell.
ListColumns measure_list_columns(Side side, const PlacedRows& placed, bool voice_column, const TeamAverages& averages,
                                 const std::string& caption, const RenderSnapshot& snap,
                                 const SideListSettings& settings, const EarsStyle& style, std::int32_t box,
                                 TextRasterizer& ctx, TextWidthCache& widths) {
  auto measure = [&](const OverlayFont& f, const std::string& t) { return widths.width(ctx, f, t); };
  ListColumns c;
  if (voice_column) c.voice = clamp_lo(box - 4, 15, 22);
  if (side == Side::right) {
    for (const auto& [slot, index] : placed.slots) {
      // One enemy with an emoji opens the column for the whole list.
      if (enemy_clan_emoji(settings, placed.sorted[index].clan_tag)) {
        c.emoji = clamp_lo(box - 4, 14, 22);
        break;
      }
    }
  }
  for (const auto& [slot, index] : placed.slots) {
    const RosterRow& row = placed.sorted[index];
    const PlayerStats* st = known_stats(snap.player_stats, row.name);
    // Measured for players without statistics as well, since the placeholder is drawn in the same
    // column.
    c.win_rate = std::max(c.win_rate, measure(style.f0, win_rate_text(st)));
    if (st != nullptr && settings.show_battles_count)
      c.battles = std::max(c.battles, measure(style.f2, format_count(st->battles)));
    if (st != nullptr && settings.show_avg_damage && st->avg_damage != 0)
      c.damage = std::max(c.damage, measure(style.f1, damage_text(st, settings)));
    if (settings.show_tank_name && row.vehicle_name)
      c.vehicle = std::max(c.vehicle, measure(style.f0, vehicle_short_name(style.vehicles, *row.vehicle_name)));
    if (settings.show_clip_indicator) {
      if (auto clip = row_clip_size(row, style.vehicles))
        c.clip = std::max(c.clip, clamp_lo(measure(style.f2, std::to_string(*clip)) + 11, 16, 30));
    }
  }
  c.group = !shared_group_ids(placed).empty();
  // Fixed parts: 20 px for group badges, and either 12 px of margin or the voice icon plus 16. An
  // 18 px icon thus adds 34 px.
  std::int32_t content = c.win_rate + (c.group ? 20 : 0) + (c.voice > 0 ? c.voice + 16 : 12);
  for (const std::int32_t w : {c.emoji, c.clip, c.battles, c.damage, c.vehicle}) content += column_step(w);
  if (settings.show_team_average && averages.present) {
    // The left form serves both sides, because the mirrored text has the same characters.
    std::int32_t avg = measure(style.f0, average_text(Side::left, caption, averages.avg_win_rate));
    if (settings.show_avg_damage && averages.avg_damage != 0)
      avg += measure(style.f1, "~" + std::to_string(averages.avg_damage)) + 5;
    content = std::max(content, avg + 12);
  }
  c.width = std::max(content, 56);
  return c;
}

// One fill and border pair per row state. Drawing picks the first that applies: dead, target, own,
// normal.
struct RowColors {
  OverlayColor normal_fill, normal_border, dead_fill, dead_border, target_fill, target_border, own_fill, own_border;
};

RowColors row_colors(Side side, const EarsStyle& st) {
  const std::uint32_t a = st.bg_alpha;
  RowColors c{};
  c.normal_fill = rgba(st.bg.r, st.bg.g, st.bg.b, a);
  c.normal_border = 0x23FFFFFF;
  // A destroyed row gets three quarters of the background colour and 45 % of its alpha, so 180
  // becomes 81; the floor of 35 keeps it visible on a faint background.
  c.dead_fill = rgba(st.bg.r * 3u / 4u, st.bg.g * 3u / 4u, st.bg.b * 3u / 4u, std::max(a * 45 / 100, 35u));
  c.dead_border = 0x0CFFFFFF;
  const std::uint32_t ta = std::min(a, 195u) + 50;
  c.target_fill = side == Side::left ? rgba(12, 42, 18, ta) : rgba(45, 12, 16, ta);
  c.target_border = side == Side::left ? 0xF050FF37 : 0xF03737FF;
  // Weights the background 68 to 32 against the own colour: 20 and 200 give 77.
  auto mix = [](std::uint32_t b, std::uint32_t o) { return (68 * b + 32 * o) / 100; };
  c.own_fill = rgba(mix(st.bg.r, st.own.r), mix(st.bg.g, st.own.g), mix(st.bg.b, st.own.b), std::min(a, 197u) + 45);
  c.own_border = rgba(st.own.r, st.own.g, st.own.b, 0xE1);
  return c;
}

}  // namespace

// Returns one item per visible slot in slot order, then the average line if there is one.
// Positions in an item are relative to the list, and compose_side_list moves them to their final
// place. The pointers in the input must all be set.
std::vector<SideRowItem> draw_ears_side_list(const SideListInput& in, const EarsGeometry& geo,
                                             const RenderSnapshot& snap, const SideListSettings& settings,
                                             const EarsStyle& style, Instant now, SideListCaches& caches,
                                             TextRasterizer& ctx) {
  const ListColumns& cols = *in.cols;
  const std::int32_t W = cols.width, box = geo.box;
  const bool right = in.side == Side::right;
  const RowColors colors = row_colors(in.side, style);
  const std::int32_t bw_ = column_step(cols.battles), dw_ = column_step(cols.damage), vw_ = column_step(cols.vehicle);
  const std::int32_t cw_ = column_step(cols.clip);
  const std::int32_t sum = cw_ + vw_ + dw_ + bw_ + cols.win_rate + (cols.group ? 20 : 0);
  const std::int32_t emoji_x = std::max(W - sum - cols.emoji - 10, 6);
  // The right list is anchored at its right edge, so spare width collects on the left, before the
  // emoji.
  const std::int32_t content_start = cols.emoji > 0 ? emoji_x + cols.emoji + 4 : std::max(W - 6 - sum, 6);
  const std::int32_t badge_h = clamp_lo(box - 6, 13, 18), badge_y = (box - badge_h) / 2;
  const std::vector<std::uint64_t> groups = shared_group_ids(*in.placed);
  const OverlayColor vehicle_color = rgba(style.vehicle.r, style.vehicle.g, style.vehicle.b, 0);

  std::vector<SideRowItem> items;
  for (const auto& [slot, index] : in.placed->slots) {
    if (slot < 0 || slot >= geo.rows) continue;
    const RosterRow& r = in.placed->sorted[index];
    const bool dead = r.dead == 1;
    SideRowItem item;
    // Rounded from the slot number instead of adding up a rounded pitch, so errors do not grow:
    // 25.7 gives 0, 26, 51.
    item.y = sat_i32(std::round(static_cast<float>(slot) * geo.pitch));

    // A cache hit returns the stored picture without drawing, so a per-row value that is painted
    // into the cell needs a field in this key.
    SideRowKey key;
    key.name = r.name;
    key.own = !right && is_own_player(settings, r.account_id, r.name);
    key.target = settings.highlight_target && !dead && snap.crosshair_target && *snap.crosshair_target == r.name;
    if (settings.show_tank_name && r.vehicle_name) key.vehicle = vehicle_short_name(style.vehicles, *r.vehicle_name);
    if (right) {
      if (auto e = enemy_clan_emoji(settings, r.clan_tag)) key.emoji = std::string(*e);
    }
    if (r.stat_key != 0) {
      // Group numbers start at 1; no value means that the id is not shared and no badge is drawn.
      if (auto it = std::find(groups.begin(), groups.end(), r.stat_key); it != groups.end())
        key.group = static_cast<std::int32_t>(it - groups.begin()) + 1;
    }
    const auto [voice_user, voice_state] = right ? std::pair<std::uint32_t, std::uint8_t>{0, 0} : voice_state_of(snap, r);
    key.voice_state = voice_state;
    if (settings.show_clip_indicator) key.clip = row_clip_size(r, style.vehicles).value_or(0);
    key.width = W;
    key.box = box;
    key.side = static_cast<std::uint8_t>(in.side);
    key.destroyed = dead;
    const PlayerStats* st = known_stats(snap.player_stats, r.name);
    key.win_rate = win_rate_text(st);
    key.win_rate_color = st != nullptr ? win_rate_color(st->win_rate) : rgb_hex(0x8E99A2);
    key.damage = damage_text(st, settings);
    key.battles = battles_text(st, settings);

    // Set outside the cache branch, because the drawn line reports it for cached cells too. A
    // target or destroyed row does not count as own coloured.
    item.own_colours = !dead && !key.target && key.own && settings.highlight_self;
    if (cols.emoji > 0 && !key.emoji.empty() && caches.emoji.get(key.emoji, cols.emoji) != nullptr) item.emoji = key.emoji;
    if (const CellImage* cached = caches.rows.find(key)) {
      item.image = *cached;
    } else {
      const std::string& wr = key.win_rate;
      const std::string& dmg = key.damage;
      const std::string& bat = key.battles;
      const OverlayColor wr_color = key.win_rate_color;
      auto cell = std::make_shared<PixelBuffer>(W, box);
      PixelSurface s = cell->surface();
      auto text_at = [&](const OverlayFont& f, const std::string& t, std::int32_t x, OverlayColor c) {
        // An absent text draws nothing, but the caller still advances x, which keeps the later
        // columns aligned.
        if (t.empty()) return;
        const TextExtent e = measure_text(ctx, f, t);
        draw_text(s, ctx, f, t, x, (box - e.height) / 2, c);
      };
      if (dead) {
        draw_bordered_rect(s, 0, 0, W, box, colors.dead_fill, colors.dead_border);
      } else if (key.target) {
        draw_bordered_rect(s, 0, 0, W, box, colors.target_fill, colors.target_border);
      } else if (item.own_colours) {
        draw_bordered_rect(s, 0, 0, W, box, colors.own_fill, colors.own_border);
      } else {
        draw_bordered_rect(s, 0, 0, W, box, colors.normal_fill, colors.normal_border);
      }
      if (!right && voice_state >= 1 && voice_state <= 8)
        fill_rect(s, 1, 1, 3, std::max(box - 1, 3), voice_state_colors(voice_state).accent);
      if (key.target) draw_bordered_rect(s, 1, 1, W - 1, box - 1, 0, right ? 0xA03737FF : 0xA050FF37);
      const OverlayColor wr_ink = dead ? 0xFF9C9078 : wr_color;
      const OverlayColor dmg_ink = dead ? 0x00645A45 : 0xFFC5BEB0;
      const OverlayColor bat_ink = dead ? 0x00645A45 : 0xFFAEA490;
      const OverlayColor veh_ink = dead ? 0x007A6E54 : vehicle_color;
      if (!right) {
        const std::int32_t iw = cols.voice;
        // The icon starts at 4 and is followed by a 4 px gap; without a voice column the texts
        // start at the plain margin.
        std::int32_t x = iw > 0 ? iw + 8 : 6;
        if (iw > 0 && voice_state != 0) draw_voice_state_icon(s, 4, (box - iw) / 2, iw, iw, voice_state);
        text_at(style.f0, key.vehicle, x, veh_ink);
        x += vw_;
        if (cols.group) {
          if (key.group) draw_group_badge(s, x, box, *key.group, dead, style.bg_alpha, ctx, style.f2);
          // Advances for rows without a badge as well, otherwise their win rate would shift left.
          x += 20;
        }
        text_at(style.f0, wr, x, wr_ink);
        x += cols.win_rate + 4;
        text_at(style.f1, dmg, x, dmg_ink);
        x += dw_;
        text_at(style.f2, bat, x, bat_ink);
        if (cols.clip > 0 && key.clip != 0)
          draw_clip_badge(s, x + bw_, badge_y, cols.clip, badge_h, key.clip, dead, style.bg_alpha, ctx, style.f2);
      } else {
        // The right list runs the other way: emoji, clip, battles, damage, vehicle, group, win
        // rate.
        std::int32_t x = content_start;
        if (cols.emoji > 0 && !key.emoji.empty()) {
          if (const EmojiImage* img = caches.emoji.get(key.emoji, cols.emoji)) {
            blit_image(s, {img->pixels, img->size, img->size}, emoji_x, (box - img->size) / 2, dead ? 55 : 1,
                       dead ? 100 : 1);
          }
        }
        if (cols.clip > 0) {
          if (key.clip != 0)
            draw_clip_badge(s, x, badge_y, cols.clip, badge_h, key.clip, dead, style.bg_alpha, ctx, style.f2);
          x += cols.clip + 4;
        }
        text_at(style.f2, bat, x, bat_ink);
        x += bw_;
        text_at(style.f1, dmg, x, dmg_ink);
        text_at(style.f0, key.vehicle, x + dw_, veh_ink);
        // Counted from the right edge: 6 px margin, the win rate column and the 20 px group column
        // make up the 26.
        if (cols.group && key.group)
          draw_group_badge(s, W - cols.win_rate - 26, box, *key.group, dead, style.bg_alpha, ctx, style.f2);
        // Aligned to the right by its own width, since a shorter rate has to end at the same edge.
        text_at(style.f0, wr, W - 6 - measure_text(ctx, style.f0, wr).width, wr_ink);
      }
      // Comes after the texts so that it lies over them.
      if (dead) blend_rect(s, 4, box / 2, W - 4, 1, 0xE1EEE4D7);
      // The item and the cache share this buffer, so it must not be changed any more; later marks
      // go onto the composed surface.
      item.image = cell;
      caches.rows.insert(key, cell);
    }

    if (!right && !dead && settings.show_ally_sixth_sense && !snap.ally_sixth_sense.empty()) {
      if (auto it = snap.ally_sixth_sense.find(r.name); it != snap.ally_sixth_sense.end()) {
        // Computed outside the cell, as it differs from frame to frame while the cached picture
        // stays the same.
        const float since = static_cast<float>(seconds_since(it->second.first, now));
        switch (it->second.mark) {
          case SixthSenseEntry::Mark::spotted:
            item.bulb_state = 0;
            item.bulb_time = since;
            break;
          case SixthSenseEntry::Mark::unspotted:
            if (settings.ally_sixth_sense_timer) {
              // Counts down 7 s from the moment of the entry: after 2.5 s the bulb shows 4.5, and
              // at 0 it changes to state 2. Without the timer setting this mark shows no bulb.
              const float left = std::max(7.0f - since, 0.0f);
              item.bulb_state = left > 0 ? 1 : 2;
              item.bulb_time = left;
            }
            break;
          case SixthSenseEntry::Mark::other:
            if (settings.ally_sixth_sense_timer) item.bulb_state = 2;
            break;
        }
      }
    }
    if (right && !dead && settings.show_enemy_reload_beta && !snap.reload_timers.empty()) {
      if (auto it = snap.reload_timers.find(r.name); it != snap.reload_timers.end()) {
        // A timer that has run out is left out, so it reserves no label space during composition.
        if (reload_remaining(it->second, now) > 0) item.reload = it->second;
      }
    }
    if (!right && cols.voice > 0 && voice_state >= 1 && voice_state <= 8) {
      const std::int32_t iw = cols.voice, top = (box - iw) / 2;
      // States 1 to 5 give a region only with a known user id, while states 6 and up need none. A
      // kind of -1 means that nothing can be clicked.
      std::int32_t kind = -1;
      if (voice_state == 1 && voice_user != 0) kind = 6;
      if (voice_state >= 2 && voice_state <= 5 && voice_user != 0) kind = 7;
      if (voice_state >= 6) kind = 0;
      if (kind >= 0) {
        item.region_kind = kind;
        item.voice_user = voice_user;
        item.hx0 = 4, item.hy0 = top, item.hx1 = iw + 4, item.hy1 = top + iw;
      }
    }
    items.push_back(std::move(item));
  }

  if (settings.show_team_average && in.averages->present) {
    SideRowItem item;
    // Placed one pitch below the highest used slot, which need not equal the number of rows
    // because slots may have gaps.
    item.y = in.placed->slots.empty()
                 ? 4
                 : sat_i32(std::round(static_cast<float>(in.placed->slots.rbegin()->first + 1) * geo.pitch)) + 4;
    const TeamAverages& av = *in.averages;
    // The rate enters the key as its bit pattern, so a change too small to alter the text still
    // draws a new cell.
    TeamAverageKey key{std::bit_cast<std::uint64_t>(av.avg_win_rate), static_cast<std::int32_t>(av.avg_damage), W,
                       static_cast<std::uint8_t>(in.side), box};
    if (const CellImage* cached = caches.averages.find(key)) {
      item.image = *cached;
    } else {
      const std::string a = average_text(in.side, *in.caption, av.avg_win_rate);
      const std::string b =
          settings.show_avg_damage && av.avg_damage != 0 ? "~" + std::to_string(av.avg_damage) : std::string();
      const TextExtent ae = measure_text(ctx, style.f0, a), be = measure_text(ctx, style.f1, b);
      const std::int32_t cw = std::max(W, ae.width + (b.empty() ? 0 : be.width + 5) + 12);
      auto cell = std::make_shared<PixelBuffer>(cw, box);
      PixelSurface s = cell->surface();
      draw_bordered_rect(s, 0, 0, cw, box, rgba(style.bg.r, style.bg.g, style.bg.b, style.bg_alpha), 0x50F8BD38);
      const OverlayColor ac = win_rate_color(av.avg_win_rate);
      if (!right) {
        draw_text(s, ctx, style.f0, a, 6, (box - ae.height) / 2, ac);
        if (!b.empty()) draw_text(s, ctx, style.f1, b, cw - be.width - 6, (box - be.height) / 2, 0x00C5BEB0);
      } else {
        if (!b.empty()) draw_text(s, ctx, style.f1, b, 6, (box - be.height) / 2, 0x00C5BEB0);
        draw_text(s, ctx, style.f0, a, cw - ae.width - 6, (box - ae.height) / 2, ac);
      }
      item.image = cell;
      caches.averages.insert(key, cell);
    }
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

// Copies the cells into one surface and adds what depends on the time. Left surfaces grow to the
// right for bulbs, right surfaces to the left for reload labels, so the cells stay at the outer
// edge. None is returned if there are no items.
std::optional<WidgetSurface> compose_side_list(Side side, const std::vector<SideRowItem>& items, std::int32_t hint,
                                               std::int32_t used_height, Instant now, const EarsStyle& style,
                                               TextRasterizer& ctx) {
  std::int32_t widest = 0, tallest = 0;
  for (const SideRowItem& it : items) {
    widest = std::max(widest, it.image->width);
    tallest = std::max(tallest, it.image->height);
  }
  if (items.empty() || widest < 1) return std::nullopt;
  bool bulbs = false;
  std::int32_t reserve = 0;
  if (side == Side::left) {
    bulbs = std::any_of(items.begin(), items.end(), [](const SideRowItem& it) { return it.bulb_state >= 0; });
  } else {
    bool any = false;
    for (const SideRowItem& it : items) {
      if (!it.reload) continue;
      any = true;
      // Measured for the current moment, so the surface width may differ between frames.
      reserve = std::max(reserve, reload_label_size(ctx, style.f0, *it.reload, now).width);
    }
    reserve = any ? reserve + 8 : 0;
  }
  // With a hint of 29 and cells of 28 px the bulb is min(26, 28, 28) = 26 px.
  const std::int32_t bulb = tallest < 18 ? 18 : std::min({std::max(hint - 3, 18), tallest, 28});
  const std::int32_t sw = side == Side::right ? widest + reserve : bulbs ? widest + bulb + 10 : widest;
  const std::int32_t sh = bulbs ? std::max(used_height, bulb) : used_height;
  WidgetSurface out;
  out.pixels = PixelBuffer(sw, sh);
  PixelSurface s = out.pixels.surface();
  for (const SideRowItem& it : items) {
    const PixelBuffer& cell = *it.image;
    const std::int32_t x = side == Side::left ? 0 : sw - cell.width;
    for (std::int32_t row = 0; row < cell.height; ++row) {
      const std::int32_t ty = it.y + row;
      if (ty < 0 || ty >= sh) continue;
      // Clips the copied part of the line to the surface; without it the copy below could write
      // outside the buffer.
      const std::int32_t c0 = std::max(0, -x), c1 = std::min(cell.width, sw - x);
      if (c0 >= c1) continue;
      // Four bytes per pixel are copied as they are, without blending, so cells have to be copied
      // before marks are drawn over them.
      std::copy_n(cell.bytes.begin() + (static_cast<std::ptrdiff_t>(row) * cell.width + c0) * 4, (c1 - c0) * 4,
                  out.pixels.bytes.begin() + (static_cast<std::ptrdiff_t>(ty) * sw + x + c0) * 4);
    }
    if (it.region_kind >= 0) {
      HitRegion r;
      r.kind = it.region_kind;
      r.user_id = it.voice_user;
      // Moves the region from cell to surface coordinates with the same x and y as the pixels.
      r.x0 = it.hx0 + x, r.y0 = it.hy0 + it.y, r.x1 = it.hx1 + x, r.y1 = it.hy1 + it.y;
      out.regions.push_back(r);
    }
    if (it.bulb_state >= 0) {
      const std::int32_t by = clamp_lo(it.y + (cell.height - bulb) / 2, 0, std::max(sh - bulb, 0));
      draw_sixth_sense_bulb(s, x + cell.width + 5, by, bulb, it.bulb_state, it.bulb_time, ctx, style.f0);
    }
    if (it.reload) {
      draw_reload_bar(s, x + 2, it.y + cell.height - 4, std::max(cell.width - 4, 12), *it.reload, now,
                      {1, std::max(x - 5, 0), it.y + cell.height / 2}, ctx, style.f0);
    }
  }
  return out;
}

}  // namespace

// Runs the whole path for one frame. Both lists are placed and measured even if just one is
// wanted, because their widths influence each other. The caches are changed here, so one set must
// not be used by two calls at the same time.
EarsViewResult draw_ears_view(const RenderSnapshot& snap, const SideListSettings& settings, const EarsStyle& style,
                              Instant now, SideListCaches& caches, TextRasterizer& ctx, bool want_left, bool want_right) {
  EarsViewResult result;
  if (!want_left && !want_right) return result;
  // Cached cells depend on settings that are not part of their keys, so a new signature empties
  // them before anything is looked up.
  if (caches.signature != settings.signature) {
    caches.clear_cells();
    caches.signature = settings.signature;
  }
  const EarsGeometry geo = ears_geometry(snap, settings, style.w, style.h);
  const PlacedRows left = assign_list_slots(snap.allies, geo.rows);
  const PlacedRows right = assign_list_slots(snap.enemies, geo.rows);
  TeamAverages left_avg, right_avg;
  if (settings.show_team_average) {
    left_avg = team_averages(snap.allies, snap.player_stats);
    right_avg = team_averages(snap.enemies, snap.player_stats);
  }
  bool voice = false;
  for (const auto& [slot, index] : left.slots) {
    if (voice_state_of(snap, left.sorted[index]).second != 0) voice = true;
  }
  ListColumns lc = measure_list_columns(Side::left, left, voice, left_avg, style.avg_caption_a, snap, settings, style,
                                        geo.box, ctx, caches.widths);
  ListColumns rc = measure_list_columns(Side::right, right, false, right_avg, style.avg_caption_b, snap, settings, style,
                                        geo.box, ctx, caches.widths);
  // Nearly equal lists get the same width: 180 and 190 both become 190, while 180 and 200 stay as
  // they are.
  if (std::abs(lc.width - rc.width) <= 12) lc.width = rc.width = std::max(lc.width, rc.width);
  const std::int32_t hint = std::max(sat_i32(std::round(geo.pitch)), 18);
  auto one = [&](Side side, const PlacedRows& placed, const ListColumns& cols, const TeamAverages& avg,
                 const std::string& caption) -> std::optional<WidgetSurface> {
    const SideListInput in{side, &placed, &cols, &avg, &caption};
    const auto items = draw_ears_side_list(in, geo, snap, settings, style, now, caches, ctx);
    // Starts at 1 so that the surface height is at least one pixel.
    std::int32_t used = 1;
    for (const SideRowItem& it : items) used = std::max(used, it.y + it.image->height);
    auto surface = compose_side_list(side, items, hint, used, now, style, ctx);
    // A list taller than the screen starts at 0, as the max keeps the upper bound from going
    // negative.
    if (surface) surface->y = clamp_lo(geo.top, 0, std::max(style.h - surface->height(), 0));
    std::vector<DrawnLine>& lines = side == Side::left ? result.left_lines : result.right_lines;
    std::vector<std::string> names;
    // Uses the same order and range test as draw_ears_side_list, so names[i] belongs to items[i].
    // The average line comes after the last name and stays nameless.
    for (const auto& [slot, index] : placed.slots)
      if (slot >= 0 && slot < geo.rows) names.push_back(placed.sorted[index].name);
    for (std::size_t i = 0; surface && i < items.size(); ++i) {
      DrawnLine line;
      if (i < names.size()) line.name = names[i];
      line.cell = items[i].image;
      // Must equal the x that compose_side_list used for this cell.
      line.x = side == Side::left ? 0 : surface->width() - items[i].image->width;
      line.y = items[i].y;
      line.own_colours = items[i].own_colours;
      if (!items[i].emoji.empty()) line.emoji = items[i].emoji;
      lines.push_back(std::move(line));
    }
    return surface;
  };
  if (want_left) result.left = one(Side::left, left, lc, left_avg, style.avg_caption_a);
  if (want_right) result.right = one(Side::right, right, rc, right_avg, style.avg_caption_b);
  return result;
}

}  // namespace kestrom::overlay
