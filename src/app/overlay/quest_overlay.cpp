/*
 * Copies a quest snapshot field by field into the overlay's panel state and wraps that step in a
 * callback that hands each snapshot to the overlay.
 */
#include "app/overlay/quest_overlay.h"

namespace kestrom::app {

overlay::QuestPanelState quest_panel_state(const quests::QuestsSnapshot& snapshot) {
  overlay::QuestPanelState state;
  state.entries.reserve(snapshot.entries.size());
  for (const quests::QuestEntry& e : snapshot.entries) {
    overlay::QuestEntry o;
    o.detail = e.description;
    o.progress = e.shown_progress;
    o.target = e.target;
    // `progress` holds the value prepared for display, while `extra` carries the live value beside
    // it.
    o.extra = e.live_value;
    o.live = e.tracked ? 1 : 0;
    o.completed = e.completed ? 1 : 0;
    o.survival = e.win_and_survive ? 1 : 0;
    o.alive = e.alive ? 1 : 0;
    o.kind = static_cast<std::uint8_t>(e.source);
    state.entries.push_back(std::move(o));
  }
  // Without anchors `hud` stays unset, so the overlay can tell an unknown position from one at 0,
  // 0. The minimap array is read as x0, y0, x1, y1.
  if (snapshot.anchors) {
    // The ally list sits top left, the damage panel top right; the quest area is the
    // minimap's corner of the screen.
    overlay::QuestHud hud;
    hud.hud_value_a = snapshot.anchors->ally_panel_bottom;
    hud.hud_value_b = snapshot.anchors->damage_stats_bottom;
    const auto& m = snapshot.anchors->minimap;
    hud.x0 = m[0];
    hud.y0 = m[1];
    hud.x1 = m[2];
    hud.y1 = m[3];
    state.hud = hud;
  }
  return state;
}

// The callback owns its handle, so it may outlive the caller's.
ShowQuests show_quests_on(overlay::OverlayHandle handle) {
  return [handle = std::move(handle)](const quests::QuestsSnapshot& snapshot) mutable {
    handle.set_quests(quest_panel_state(snapshot));
  };
}

}  // namespace kestrom::app
