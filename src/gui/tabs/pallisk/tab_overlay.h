#pragma once
// The Overlay (Pallisk) page's seven sections: display mode, offsets and colours on the left;
// metrics with the balance panel, crosshair badge, tank markers and missions on the right.
// Each edits the page's working copy and raises its changed flag; the balance panel's edit
// mode goes to the overlay at once.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/tabs/pallisk/overlay_page.h"

namespace kestrom::gui {

// Colour rows: the colour a stored text stands for, read as the overlay reads it
// (common/text/color_text.h): a text that is no colour shows the setting's default, which is what
// the overlay paints for it.
using ColorBytes = std::array<std::uint8_t, 3>;
ColorBytes tab_overlay_color_value(std::string_view text, std::string_view default_text);
// "#rrggbb" in lower-case digits.
std::string tab_overlay_color_text(ColorBytes rgb);

// What the closed combo boxes show for a stored value (each with its own fallback).
std::string_view crosshair_targets_text(const i18n::Texts& t, std::string_view stored);
std::string_view markers_targets_text(const i18n::Texts& t, std::string_view stored);
std::string_view markers_pos_text(const i18n::Texts& t, std::string_view stored);
// A combo box at a row's right edge: the room left beside its label less 8, within 130..210.
float tab_overlay_combo_width(float room);

// The balance editor's readout: "X: 50% · Y: 12%" inside [0, 1], else the centred text.
std::string balance_readout(const i18n::Texts& t, float x, float y);

void tab_overlay_display_mode_section(OverlayPageEdit& edit);
void tab_overlay_offsets_section(OverlayPageEdit& edit);
void tab_overlay_colors_section(OverlayPageEdit& edit);
void tab_overlay_metrics_section(OverlayPageEdit& edit);
void tab_overlay_crosshair_section(OverlayPageEdit& edit);
void tab_overlay_markers_section(OverlayPageEdit& edit);
void tab_overlay_quests_section(OverlayPageEdit& edit);

}  // namespace kestrom::gui
