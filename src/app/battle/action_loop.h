#pragma once
// The action loop: short user actions requested with one ActionCode byte — copying the
// enemy vehicles with their players' win rates to the clipboard for the battle chat, and
// resetting the saved battle.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/battle/battle_ports.h"
#include "app/battle/battle_records.h"

namespace kestrom::app {

struct ActionPorts {
  GuiEventSink gui;
  BattleOverlay* overlay = nullptr;
  BattleReader* reader = nullptr;  // reset_all_caches
  SavedBattle saved;
  SavedBattleKey saved_key;
  std::function<bool(const std::string&)> set_clipboard;
  std::function<void()> beep;
  // Empties the API client's statistics cache.
  std::function<void()> reset_stats_cache;
};

// "<label> <rate>" per enemy, joined with ", ": the label is the vehicle name (else the
// nickname), trimmed, cut to four characters; the rate "48.7%" or "--%".
std::string enemy_chat_text(const std::vector<ShownEnemy>& enemies, const StatsMap& stats);

void handle_action(const ActionPorts& ports, ActionCode code);

// Handles codes in arrival order until the channel is closed and drained.
void run_action_loop(const ActionPorts& ports, ActionChannel& channel);

// The statistics cache of the API client, emptied whole.
void reset_battle_cache();

}  // namespace kestrom::app
