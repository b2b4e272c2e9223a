#pragma once
// The two containers that give the settings tabs their shape: the tab page (two equal
// columns or one, by width) and the titled card.
#include <functional>
#include <string_view>

#include <imgui.h>

#include "gui/theme/theme.h"

namespace kestrom::gui {

// Every tab asks for two columns from this width of the central area on.
inline constexpr float two_column_min_width = 660.0f;

struct TabPageLayout {
  bool two_columns = false;
  float column_width = 0;  // (available - 14) / 2 with two columns, else the available width
  float gap = 14;
  bool operator==(const TabPageLayout&) const = default;
};
TabPageLayout tab_page_layout(float available, float min_two_column_width);

// Runs `left` and `right` in two equal columns when the area is wide enough, else
// `one_column`. The tab's state reaches the contents through what they capture.
// Returns whether two columns were used.
bool tab_page(float min_two_column_width, const std::function<void()>& left, const std::function<void()>& right,
              const std::function<void()>& one_column);

// The tab pages of the window, one per tab, all splitting from the same width.
inline bool tab_page_system(const std::function<void()>& left, const std::function<void()>& right,
                            const std::function<void()>& one_column) {
  return tab_page(two_column_min_width, left, right, one_column);
}
inline bool tab_page_overlay(const std::function<void()>& left, const std::function<void()>& right,
                             const std::function<void()>& one_column) {
  return tab_page(two_column_min_width, left, right, one_column);
}
inline bool tab_page_clans(const std::function<void()>& left, const std::function<void()>& right,
                           const std::function<void()>& one_column) {
  return tab_page(two_column_min_width, left, right, one_column);
}
inline bool tab_page_soundpacks(const std::function<void()>& left, const std::function<void()>& right,
                                const std::function<void()>& one_column) {
  return tab_page(two_column_min_width, left, right, one_column);
}
inline bool tab_page_voice(const std::function<void()>& left, const std::function<void()>& right,
                           const std::function<void()>& one_column) {
  return tab_page(two_column_min_width, left, right, one_column);
}

// Geometry of a titled card.
float card_content_width(float available);        // max(available - 28, 180)
float card_highlight_inset(float x0, float x1);   // min(width / 4, 6)
float card_band_bottom(float y0, float y1);       // min(y0 + 34, y1 - 1)

// A framed, shadowed box with a marker bar in `accent`, the title and a divider over `body`.
// Returns the card's outer rectangle.
theme::Rect titled_card(std::string_view title, theme::Rgba accent, const std::function<void()>& body);

}  // namespace kestrom::gui
