#pragma once
// The settings record as the overlay views take it, and the settings hash of the redraw keys.
#include <cstdint>

#include "overlay/views/classic_table.h"
#include "overlay/views/crosshair_card.h"
#include "overlay/views/quest_panel.h"
#include "overlay/views/side_lists.h"
#include "overlay/views/tank_markers.h"
#include "settings/app_config.h"

namespace kestrom::overlay {

// First stage of the settings hash; the side lists use it alone as their signature.
std::uint64_t overlay_settings_hash_base(const settings::AppConfig& c);
// Everything that changes a drawn surface (alpha, placement and following do not).
std::uint64_t overlay_settings_hash(const settings::AppConfig& c);

SideListSettings side_list_settings(const settings::AppConfig& c);
ClassicTableSettings classic_table_settings(const settings::AppConfig& c);
CrosshairCardSettings crosshair_card_settings(const settings::AppConfig& c);
QuestSettings quest_settings(const settings::AppConfig& c);
MarkerSettings marker_settings(const settings::AppConfig& c);

// floor(clamp(percent, 20, 100) * 255 / 100).
std::uint8_t percent_alpha(std::uint32_t percent);

}  // namespace kestrom::overlay
