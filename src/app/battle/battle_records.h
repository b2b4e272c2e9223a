#pragma once
// The records the main worker's loops share: the battle being shown, its key, the
// battle-active flag, the action channel and the events sent to the settings window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/locked.h"
#include "gui/window/gui_event.h"
#include "memory_reader/battle/roster.h"
#include "wg_api/client.h"

namespace kestrom::app {

using Players = std::vector<ears::RosterPlayer>;
using StatsMap = wg_api::PlayerStatsMap;

struct SavedBattleRecord {
  Players allies;
  Players enemies;
  StatsMap stats;
  std::uint64_t signature = 0;
};

using SavedBattle = std::shared_ptr<Locked<std::optional<SavedBattleRecord>>>;
using SavedBattleKey = std::shared_ptr<Locked<std::optional<std::uint64_t>>>;
using BattleActiveFlag = std::shared_ptr<std::atomic<bool>>;

inline SavedBattle make_saved_battle() { return std::make_shared<Locked<std::optional<SavedBattleRecord>>>(); }
inline SavedBattleKey make_saved_battle_key() { return std::make_shared<Locked<std::optional<std::uint64_t>>>(); }
inline BattleActiveFlag make_battle_active_flag() { return std::make_shared<std::atomic<bool>>(false); }

// One byte per user action: 0 resets the saved battle (also any unknown value), 1 copies
// the enemy list to the clipboard.
using ActionCode = std::uint8_t;
inline constexpr ActionCode kActionResetBattle = 0;
inline constexpr ActionCode kActionCopyEnemies = 1;
inline constexpr std::size_t kActionChannelCapacity = 32;
using ActionChannel = Channel<ActionCode>;

// The loops tell the settings window through its own event type: a log line (Log) or a bare
// wake-up that makes it redraw (Refresh). The sink repaints the window after each event and
// drops events for a window that is gone.
using GuiEventSink = std::function<void(gui::GuiEvent)>;

inline void send_log(const GuiEventSink& sink, std::string text) {
  if (sink) sink(gui::events::Log{std::move(text)});
}
inline void send_wake(const GuiEventSink& sink) {
  if (sink) sink(gui::events::Refresh{});
}
// The text of a Log event; null for every other event.
inline const std::string* log_text(const gui::GuiEvent& e) {
  const auto* log = std::get_if<gui::events::Log>(&e);
  return log ? &log->text : nullptr;
}

}  // namespace kestrom::app
