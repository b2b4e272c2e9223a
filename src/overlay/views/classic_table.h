#pragma once
// The centred two-column table: allies left, enemies right, the win chance between the captions.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "overlay/views/panels.h"
#include "overlay/views/side_lists.h"
#include "overlay/views/snapshot.h"
#include "overlay/text/text.h"
#include "overlay/views/widget.h"

namespace kestrom::overlay {

// The settings the table reads beyond the side lists' ones.
struct ClassicTableSettings {
  SideListSettings lists;  // columns, highlights, own player, enemy clans
  std::uint32_t overlay_scale = 100;
  float overlay_x_offset = 0;
  float overlay_y_offset = 0;
  bool show_win_chance = true;
  bool text_bold = false;
};

struct ClassicStyle {
  std::string allies_caption = "Allies";
  std::string enemies_caption = "Enemies";
  OverlayFont fonts[5];  // caption (bold +2), bold base, regular base, regular -1, regular -2
  std::int32_t font_size = 9;
  std::int32_t screen_w = 0;
  std::int32_t screen_h = 0;
  Rgb8 bg;
  std::uint8_t bg_alpha = 140;
  Rgb8 own;
  Rgb8 vehicle;
  Rgb8 nick;
  const VehicleDirectory* vehicles = nullptr;
};

// Hit-region kinds of the voice badges.
enum ClassicRegion : std::int32_t {
  kRegionVoiceOther = 0,
  kRegionVoiceSpeaking = 6,
  kRegionVoiceUser = 7,
};

// What the table keeps between frames: the last picture with what each half row and the header
// showed, so that a frame draws only what changed (a crosshair move: two half rows), and the
// names already fitted to their columns. Emptied with the other render caches.
struct ClassicTableCache {
  ClassicTableCache();
  ~ClassicTableCache();
  ClassicTableCache(ClassicTableCache&&) noexcept;
  ClassicTableCache& operator=(ClassicTableCache&&) noexcept;
  void clear();
  // `text` measured and shortened with "…" to `width` (cached); with an `emoji_size` its
  // emoji count as pictures of that size.
  const std::string& fit(TextRasterizer& ctx, const OverlayFont& font, const std::string& text, std::int32_t width,
                         std::int32_t emoji_size = 0);

  struct State;
  std::unique_ptr<State> state_;
  using FitKey = std::tuple<std::int32_t, bool, std::int32_t, std::int32_t, std::string>;
  std::map<FitKey, std::string> fitted_;
  std::uint64_t row_draws = 0;     // half rows drawn (for tests and the benchmark)
  std::uint64_t header_draws = 0;  // headers drawn

  // What the last call drew again, so that a reader of the drawn texts (the text recorder's
  // records, by the surface they went to) knows which texts replaced which.
  struct Redrawn {
    const std::uint8_t* target = nullptr;  // where the texts of this part were drawn
    std::int32_t band = -1;                // the row (from 0); -1 the header
    bool left = false, right = false;      // the halves drawn again
  };
  std::uint64_t calls = 0;       // calls that drew with this cache
  bool fresh = false;            // the last call started from a blank picture
  std::int32_t mid = 0;          // where the right half starts
  std::vector<Redrawn> redrawn;  // of the last call
};

// Without a cache everything is drawn.
WidgetSurface draw_classic_table(const RenderSnapshot& snap, const ClassicTableSettings& settings,
                                 const ClassicStyle& style, Instant now, TextRasterizer& ctx, EmojiImageCache& emoji,
                                 ClassicTableCache* cache = nullptr);

}  // namespace kestrom::overlay
