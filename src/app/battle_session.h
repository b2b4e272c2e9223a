#pragma once
// The battle-session loop as a step machine: each call takes the present instant and what
// came back from the last slow job, does the quick work (overlay calls, log lines, resets)
// through its ports, and names the next slow job the driver must run, or how long to sleep
// before the next tick. The driver (battle_task.h) runs it on the runtime; tests run it on
// virtual time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/battle_ports.h"
#include "app/battle_records.h"
#include "app/voice_presence.h"
#include "app/watchdog.h"
#include "common/clock.h"
#include "common/locked.h"
#include "quests/quest_pass.h"
#include "settings/config_store.h"

namespace kestrom::app {

// What one quest read of the game's quest panel found, for the battle of `arena_key`.
struct QuestReadResult {
  std::string arena_key;
  std::vector<quests::QuestRow> rows;
};

// Where the detached quest read meets the loop: its last result and whether one runs.
struct QuestReadShare {
  Locked<std::optional<QuestReadResult>> result;
  std::atomic<bool> in_flight{false};
};

// The side-list values of one refresh, estimated from the panels it read.
struct SideListValues {
  std::optional<float> fraction;
  std::optional<EarsView> view;
};
SideListValues side_list_values(const std::vector<ears::RosterPlayerRecord>& records);

// The quests panel's lines, handed to the overlay.
using ShowQuests = std::function<void(const quests::QuestsSnapshot&)>;

struct BattleSessionPorts {
  BattleOverlay* overlay = nullptr;
  BattleReader* reader = nullptr;
  GuiEventSink gui;
  SavedBattle saved;
  SavedBattleKey saved_key;
  BattleActiveFlag active_flag;
  std::shared_ptr<ActionChannel> actions;
  settings::SharedSettings settings;
  // Stores the balance window's dropped position in the settings (commit sequence).
  std::function<void(float x, float y)> store_balance;
  // Starts a diagnostics report without waiting for it.
  std::function<void(DiagnosticsReport)> send_report;
  // The quests (all optional: without them no quests are read or shown).
  ShowQuests show_quests;
  std::shared_ptr<QuestReadShare> quest_share;
  // Starts a detached quest read for the pid; it fills `quest_share` for the arena key and
  // clears its in-flight flag.
  std::function<void(std::uint32_t pid, std::string arena_key)> start_quest_read;
  // The voice client (optional).
  VoicePresencePorts voice;
  // The reader finds the battle's panels but cannot read them (a game version it does not
  // know yet): called with true when that begins, false when it ends; `balloon` once per
  // game start.
  std::function<void(bool unsupported, bool balloon)> game_version_notice;
};

// Sampled by the driver at each tick.
struct CycleInputs {
  bool numpad6_down = false;
  bool game_foreground = false;
};

namespace job {
struct Sleep {
  std::chrono::milliseconds duration{0};  // 0: just the next tick
};
struct WindowSearch {};
struct ScanPass {
  memreader::ScanPassRequest request;
};
struct EndCheck {};
struct RefreshPass {
  memreader::RefreshPassRequest request;
};
struct FetchStats {
  wg_api::PlayerList players;
  std::string application_id;
  std::string region;
};
}  // namespace job

using BattleStep = std::variant<job::Sleep, job::WindowSearch, job::ScanPass, job::EndCheck, job::RefreshPass,
                                job::FetchStats>;

inline constexpr std::chrono::milliseconds kBattleTick{12};

class BattleSession {
 public:
  BattleSession(BattleSessionPorts ports, Clock::steady_time start);

  BattleStep on_tick(Clock::steady_time now, const CycleInputs& inputs);
  // nullopt: the blocking task failed.
  BattleStep on_window_search(Clock::steady_time now, std::optional<WindowSearchResult> result);
  BattleStep on_scan_pass(Clock::steady_time now, std::optional<memreader::ScanPassResult> result);
  BattleStep on_end_check(Clock::steady_time now, bool seen);
  BattleStep on_refresh(Clock::steady_time now, std::optional<memreader::RefreshPassResult> result,
                        SideListValues side = {});
  BattleStep on_stats(Clock::steady_time now, StatsMap stats);

  // For the tests and the diagnostics.
  bool battle_active() const { return battle_active_; }
  bool game_running() const { return game_running_; }
  bool backgrounded() const { return backgrounded_; }
  std::uint32_t game_pid() const { return game_pid_; }
  std::uint32_t game_miss_count() const { return game_misses_; }
  std::uint8_t end_check_failures() const { return end_failures_; }
  const std::string& arena_text() const { return arena_; }
  const std::string& rejected_arena() const { return rejected_arena_; }
  std::uint64_t pass_counter() const { return pass_counter_; }
  bool has_quest_state() const { return quest_state_.has_value(); }
  bool reader_drift() const { return reader_drift_; }

 private:
  BattleStep after_search(Clock::steady_time now);
  BattleStep in_battle_jobs(Clock::steady_time now);
  BattleStep battle_start(Clock::steady_time now, ears::BattleRoster roster);
  void finish_battle_start(StatsMap stats);
  void finish_late_players(StatsMap stats);
  void merge_refreshed(Clock::steady_time now, const std::vector<ears::RosterPlayerRecord>& rows);
  void balance_and_watchdog(Clock::steady_time now);

  bool quests_wanted();
  void maybe_start_quest_read();
  void drop_quests();
  void show_refreshed_quests(bool wanted, std::optional<quests::QuestsSnapshot> quests);
  void hide_battle_overlay(bool side_list_view);
  void leave_battle();

  void end_battle();
  void end_from_outside();
  void process_reset();
  void game_gone();
  void battle_end_signal();
  void tell_voice(const ears::BattleRoster& roster);
  void note_scan_tally(bool roster, const ears::PanelTally& tally);
  // The drift is over: a panel read again (logged) or the game went.
  void end_drift(bool read_again);
  void log(std::string text);

  BattleSessionPorts p_;
  CycleInputs inputs_;

  bool game_running_ = false;
  bool game_minimised_ = false;
  std::uint32_t not_in_front_ = 0;
  bool backgrounded_ = false;
  std::uint32_t game_pid_ = 0;
  std::uint32_t game_misses_ = 0;
  bool search_ran_ = false;
  bool battle_active_ = false;
  bool waiting_logged_ = false;
  std::uint8_t end_failures_ = 0;
  bool last_numpad6_ = false;
  std::uint64_t pass_counter_ = 0;
  std::optional<ears::ScanSession> scan_session_;
  std::optional<ears::RosterReaderSession> roster_session_;
  // The battle's quest progress, lent to each interface read.
  std::optional<quests::QuestTracker> quest_state_;
  bool quests_shown_ = false;
  std::string arena_;
  // A roster of fewer than 14 players is not shown; its key is kept so that the reader's
  // stored session of it is re-read cheaply instead of the whole address space being
  // scanned for it again every 200 ms.
  std::string rejected_arena_;
  // Full scans in a row that met the battle's panels without reading one; past a few the
  // reader has drifted from the game and the full scan backs off.
  std::uint32_t unreadable_scans_ = 0;
  bool reader_drift_ = false;
  bool drift_balloon_shown_ = false;  // this game start
  ears::PanelTally last_tally_;

  // What waits for the statistics request.
  struct PendingStart {
    ears::BattleRoster roster;
    std::uint64_t signature = 0;
  };
  struct PendingLate {
    ears::BattleRoster roster;
    std::optional<std::vector<ears::RosterPlayerRecord>> refreshed;
  };
  std::optional<PendingStart> pending_start_;
  std::optional<PendingLate> pending_late_;

  Clock::steady_time last_search_, last_end_check_, last_scan_result_, last_refresh_, last_interface_,
      last_zorder_, last_watchdog_;
  WatchdogState watchdog_;
};

// The quest rows in their order, each key (path, name, target) once.
std::vector<quests::QuestRow> dedupe_quest_rows(std::vector<quests::QuestRow> rows);

// Log lines of the loop.
std::string battle_found_text(std::size_t allies, std::size_t enemies);
std::string kills_synced_text(std::size_t allies_dead, std::size_t enemies_dead);

}  // namespace kestrom::app
