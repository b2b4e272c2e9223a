#pragma once
// The side lists: two narrow columns of player cells beside the game's team panels (allies
// left, enemies right), built from cached row cells.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "overlay/views/battle_items.h"
#include "overlay/views/panels.h"
#include "overlay/views/snapshot.h"
#include "overlay/text/text.h"
#include "overlay/views/widget.h"

namespace kestrom::overlay {

struct EnemyClan {
  std::string tag;
  std::string name;
  std::uint32_t clan_id = 0;
  std::string emoji;
};

// The settings the side lists read, copied for the frame by the render pass.
struct SideListSettings {
  float ears_x_offset = 0;
  float ears_y_offset = 0;
  float ears_row_spacing = 0;
  bool show_tank_name = true;
  bool show_battles_count = true;
  bool show_avg_damage = true;
  bool show_team_average = true;
  bool show_clip_indicator = false;
  bool show_enemy_reload_beta = false;
  bool show_ally_sixth_sense = true;
  bool ally_sixth_sense_timer = true;
  bool highlight_self = true;
  bool highlight_target = true;
  std::uint32_t player_account_id = 0;
  std::string player_nickname;
  std::vector<std::string> extra_nicknames;
  std::vector<EnemyClan> enemy_clans;
  std::uint64_t signature = 0;  // changes whenever anything above changes
};

struct EarsStyle {
  std::string avg_caption_a = "Avg";
  std::string avg_caption_b = "Avg";
  OverlayFont f0;  // bold base
  OverlayFont f1;  // regular, size -1
  OverlayFont f2;  // regular, size -2
  std::int32_t w = 0;
  std::int32_t h = 0;
  std::uint8_t bg_alpha = 140;
  Rgb8 bg;
  Rgb8 own;
  Rgb8 vehicle;
  const VehicleDirectory* vehicles = nullptr;
};

struct EmojiImage {
  std::vector<std::uint8_t> pixels;  // premultiplied B, G, R, A, size x size
  std::int32_t size = 0;
};
using EmojiRenderer = std::function<std::optional<EmojiImage>(std::string_view emoji, std::int32_t size)>;
// The system's colour emoji font (the overlay runtime's renderer).
EmojiRenderer system_emoji_renderer();

class EmojiImageCache {
 public:
  explicit EmojiImageCache(EmojiRenderer renderer = {}) : renderer_(std::move(renderer)) {}
  const EmojiImage* get(const std::string& emoji, std::int32_t size);
  std::size_t stored() const { return count_; }
  void set_renderer(EmojiRenderer renderer) { renderer_ = std::move(renderer); }

 private:
  EmojiRenderer renderer_;
  std::map<std::int32_t, std::map<std::string, std::shared_ptr<const EmojiImage>>> results_;
  std::size_t count_ = 0;
};

using CellImage = std::shared_ptr<const PixelBuffer>;

struct SideRowKey {
  std::string name;
  std::string emoji;
  std::string vehicle;
  std::optional<std::int32_t> group;
  std::int32_t width = 0;
  std::int32_t box = 0;
  std::uint8_t side = 0;
  bool destroyed = false;
  bool own = false;
  bool target = false;
  std::uint8_t voice_state = 0;
  std::uint8_t clip = 0;
  // The statistics as the cell shows them: they arrive after the rows, mid-battle.
  std::string win_rate;
  OverlayColor win_rate_color = 0;
  std::string damage;
  std::string battles;
  friend auto operator<=>(const SideRowKey&, const SideRowKey&) = default;
};

struct TeamAverageKey {
  std::uint64_t rate_bits = 0;
  std::int32_t damage = 0;
  std::int32_t width = 0;
  std::uint8_t side = 0;
  std::int32_t box = 0;
  friend auto operator<=>(const TeamAverageKey&, const TeamAverageKey&) = default;
};

template <typename Key>
struct BoundedCellCache {
  std::size_t bound = 128;
  std::map<Key, CellImage> map;
  std::deque<Key> queue;
  std::uint64_t inserts = 0;  // for tests and the benchmark: cells drawn anew

  const CellImage* find(const Key& key) const {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }
  void insert(const Key& key, CellImage image) {
    ++inserts;
    if (auto it = map.find(key); it != map.end()) {
      it->second = std::move(image);
      return;
    }
    while (map.size() >= bound) {
      if (queue.empty()) {
        map.clear();
        break;
      }
      map.erase(queue.front());
      queue.pop_front();
    }
    queue.push_back(key);
    map.emplace(key, std::move(image));
  }
  void clear() {
    map.clear();
    queue.clear();
  }
};

// Measured text widths of the column measuring, so an unchanged frame measures nothing.
class TextWidthCache {
 public:
  std::int32_t width(TextRasterizer& ctx, const OverlayFont& font, const std::string& text);
  void clear() {
    map_.clear();
    queue_.clear();
  }
  std::size_t size() const { return map_.size(); }

 private:
  using Key = std::tuple<std::int32_t, bool, std::string>;
  static constexpr std::size_t kBound = 1024;
  std::map<Key, std::int32_t> map_;
  std::deque<Key> queue_;
};

struct SideListCaches {
  BoundedCellCache<SideRowKey> rows{128, {}, {}, 0};
  BoundedCellCache<TeamAverageKey> averages{16, {}, {}, 0};
  TextWidthCache widths;
  EmojiImageCache emoji;
  std::optional<std::uint64_t> signature;
  void clear_cells() {
    rows.clear();
    averages.clear();
  }
  // What the render pass empties when fonts, the back buffer or the battle change.
  void clear_render_caches() {
    clear_cells();
    widths.clear();
  }
};

struct EarsGeometry {
  std::int32_t rows = 7;
  float pitch = 25.7f;
  std::int32_t box = 25;
  std::int32_t top = 0;
};

struct ListColumns {
  std::int32_t width = 0;
  std::int32_t voice = 0, emoji = 0, battles = 0, damage = 0, vehicle = 0, clip = 0, win_rate = 0;
  bool group = false;
};

struct PlacedRows {
  std::vector<RosterRow> sorted;
  std::map<std::int32_t, std::size_t> slots;  // slot -> index into sorted
};

struct SideRowItem {
  std::int32_t bulb_state = -1;
  float bulb_time = 0;
  std::int32_t hx0 = 0, hy0 = 0, hx1 = 0, hy1 = 0;
  std::int32_t region_kind = -1;
  std::uint32_t voice_user = 0;
  std::optional<ReloadTimer> reload;
  CellImage image;
  std::int32_t y = 0;
  bool own_colours = false;  // the cell is drawn in the own player's colours
  std::string emoji;         // the clan emoji whose picture the cell shows (empty: none)
};

enum class Side : std::uint8_t { left = 0, right = 1 };

// Where one drawn line of a list sits in its surface (the team-average line has no name).
struct DrawnLine {
  std::optional<std::string> name;
  CellImage cell;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool own_colours = false;
  std::optional<std::string> emoji;  // the clan emoji drawn in the line
};

struct EarsViewResult {
  std::optional<WidgetSurface> left;
  std::optional<WidgetSurface> right;
  std::vector<DrawnLine> left_lines, right_lines;  // in line order
};

// One list's inputs for its row cells (pointers into the frame's data).
struct SideListInput {
  Side side = Side::left;
  const PlacedRows* placed = nullptr;
  const ListColumns* cols = nullptr;
  const TeamAverages* averages = nullptr;
  const std::string* caption = nullptr;
};

// The cells of one list in line order, then the team-average line.
std::vector<SideRowItem> draw_ears_side_list(const SideListInput& in, const EarsGeometry& geo,
                                             const RenderSnapshot& snap, const SideListSettings& settings,
                                             const EarsStyle& style, Instant now, SideListCaches& caches,
                                             TextRasterizer& ctx);

EarsViewResult draw_ears_view(const RenderSnapshot& snap, const SideListSettings& settings, const EarsStyle& style,
                              Instant now, SideListCaches& caches, TextRasterizer& ctx, bool want_left, bool want_right);

EarsGeometry ears_geometry(const RenderSnapshot& snap, const SideListSettings& settings, std::int32_t w, std::int32_t h);
PlacedRows assign_list_slots(std::span<const RosterRow> rows, std::int32_t line_count);
std::pair<std::int32_t, std::int32_t> ears_side_offsets(std::int32_t w, float f, float x_off);

// The layout the shared state keeps, with a candidate that a second reading must confirm.
struct EarsLayoutState {
  std::optional<EarsLayout> current;
  std::optional<EarsLayout> candidate;
  std::uint8_t confirmed = 0;
};
bool update_ears_layout(EarsLayoutState& state, std::optional<EarsLayout> next);

OverlayColor win_rate_color(double win_rate);
std::string win_rate_text(const PlayerStats* stats);
bool is_own_player(const SideListSettings& settings, std::uint32_t account_id, std::string_view name);
std::optional<std::string_view> enemy_clan_emoji(const SideListSettings& settings,
                                                 const std::optional<std::string>& clan_tag);
std::optional<std::uint8_t> row_clip_size(const RosterRow& row, const VehicleDirectory* vehicles);
void draw_clip_badge(PixelSurface s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint8_t count,
                     bool destroyed, std::uint8_t bg_alpha, TextRasterizer& ctx, const OverlayFont& font);
void draw_group_badge(PixelSurface s, std::int32_t x, std::int32_t box, std::int32_t number, bool destroyed,
                      std::uint8_t bg_alpha, TextRasterizer& ctx, const OverlayFont& font);
std::pair<std::uint32_t, std::uint8_t> voice_state_of(const RenderSnapshot& snap, const RosterRow& row);
std::vector<std::uint64_t> shared_group_ids(const PlacedRows& placed);

}  // namespace kestrom::overlay
