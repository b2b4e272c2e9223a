#pragma once
// The quest pass's lines as the overlay's quests panel takes them, and the battle loop's
// quests port on a real overlay handle.
#include "app/battle/battle_session.h"
#include "overlay/overlay_handle.h"
#include "quests/quest_pass.h"

namespace kestrom::app {

overlay::QuestPanelState quest_panel_state(const quests::QuestsSnapshot& snapshot);

// BattleSessionPorts::show_quests for the overlay behind `handle`.
ShowQuests show_quests_on(overlay::OverlayHandle handle);

}  // namespace kestrom::app
