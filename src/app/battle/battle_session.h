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
#include <string_view>
#include <variant>

#include "app/battle/battle_ports.h"
#include "app/battle/battle_records.h"
#include "app/voice/voice_presence.h"
#include "app/battle/watchdog.h"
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

// The user as one battle showed them: the own player's nickname and account id.
struct OwnIdentity {
  std::string nickname;
  std::uint32_t account_id = 0;
  friend bool operator==(const OwnIdentity&, const OwnIdentity&) = default;
};

// The settings change that stores `own` as the user (one write-back of the changed fields):
// player_nickname and player_account_id, and "server" when the account id lies in another
// region's range. An earlier player_nickname of another name is kept among extra_nicknames.
// Changes nothing (and answers false) when the settings already say so, or when `own` is
// one of the user's further accounts (extra_nicknames).
bool apply_own_identity(settings::AppConfig& config, const OwnIdentity& own);

// A nickname as the statistics check compares it: a leading clan tag ("[TAG]") and every
// blank removed, ASCII letters folded.
std::string comparable_nickname(std::string_view nickname);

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
  // Stores the user's identity found in a battle (optional: without it nothing is stored).
  std::function<void(const OwnIdentity&)> store_identity;
  // Told once per battle when the service confirmed the user's own account, with the region
  // its statistics were asked in (optional).
  std::function<void(const OwnIdentity&, std::string_view region)> own_confirmed;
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
struct EndCheck {
  std::uint32_t pid = 0;  // the process whose battle is shown
};
struct RefreshPass {
  memreader::RefreshPassRequest request;
  // Also look for the game's own-player marker among the session's records.
  bool find_own_marker = false;
};
// A statistics lookup the driver starts without waiting for it (several may run at once,
// one per batch of players); its answer comes back through BattleSession::on_stats with the
// same serial. `region` is the region code of every player asked ("eu", "na", "asia").
struct FetchStats {
  wg_api::PlayerList players;
  std::string application_id;
  std::string region;
  std::uint64_t serial = 0;
};
}  // namespace job

using BattleStep = std::variant<job::Sleep, job::WindowSearch, job::ScanPass, job::EndCheck, job::RefreshPass,
                                job::FetchStats>;

inline constexpr std::chrono::milliseconds kBattleTick{12};

// What came back from one statistics lookup.
struct StatsAnswer {
  std::uint64_t serial = 0;
  wg_api::StatsLookup lookup;
};

// How long after the start of a failed lookup the loop asks again, after `failures` failed
// lookups in a row (1 for the first); a request refused for its rate waits longer. Never
// more than kMaxStatsAttemptGap.
inline constexpr std::chrono::milliseconds kMaxStatsAttemptGap{10'000};
std::chrono::milliseconds stats_retry_delay(std::uint32_t failures, bool rate_limited);

// The region a player's statistics are asked in: the one of the account id's range, else
// the "server" setting's.
std::string_view lookup_region(std::uint32_t account_id, std::string_view server);

class BattleSession {
 public:
  BattleSession(BattleSessionPorts ports, Clock::steady_time start);

  BattleStep on_tick(Clock::steady_time now, const CycleInputs& inputs);
  // nullopt: the blocking task failed.
  BattleStep on_window_search(Clock::steady_time now, std::optional<WindowSearchResult> result);
  BattleStep on_scan_pass(Clock::steady_time now, std::optional<memreader::ScanPassResult> result);
  BattleStep on_end_check(Clock::steady_time now, bool seen);
  // `own_marked`: the record the game marks as the user's, when the job asked for it.
  BattleStep on_refresh(Clock::steady_time now, std::optional<memreader::RefreshPassResult> result,
                        SideListValues side = {}, std::optional<ears::RosterName> own_marked = {});
  // An answer of a lookup the loop started; one of an earlier battle is dropped.
  void on_stats(Clock::steady_time now, StatsAnswer answer);

  // For the tests and the diagnostics.
  bool battle_active() const { return battle_active_; }
  bool game_running() const { return game_running_; }
  bool backgrounded() const { return backgrounded_; }
  std::uint32_t game_pid() const { return game_pid_; }
  // The process whose battle is shown (0: none).
  std::uint32_t battle_pid() const { return battle_pid_; }
  std::uint32_t game_miss_count() const { return game_misses_; }
  std::uint8_t end_check_failures() const { return end_failures_; }
  const std::string& arena_text() const { return arena_; }
  const std::string& rejected_arena() const { return rejected_arena_; }
  std::uint64_t pass_counter() const { return pass_counter_; }
  bool has_quest_state() const { return quest_state_.has_value(); }
  bool stats_lookup_in_flight() const;
  bool network_warning() const { return stats_.warning; }
  // Statistics answers dropped because the service's nickname for the account was not the
  // roster's (since the loop started).
  std::uint64_t nickname_mismatches() const { return nickname_mismatches_; }
  bool reader_drift() const { return reader_drift_; }

 private:
  BattleStep after_search(Clock::steady_time now);
  BattleStep in_battle_jobs(Clock::steady_time now);
  BattleStep battle_start(Clock::steady_time now, ears::BattleRoster roster, std::uint32_t pid);
  void show_battle_start(const ears::BattleRoster& roster, std::uint64_t signature);
  void show_late_players(const ears::BattleRoster& roster, Clock::steady_time now);
  // One group of the battle's players asked for in one lookup, all of one region.
  struct StatsBatch {
    std::string region;
    std::vector<ears::RosterName> players;  // not answered yet
    int level = 0;               // 0 as first asked, 1 a half of a failed batch, 2 alone
    std::uint32_t failures = 0;  // failed lookups in a row of this batch
    bool failed = false;         // its players were in a lookup that failed
    std::uint64_t serial = 0;    // of the lookup under way; 0: none
    Clock::steady_time started{}, next_at{};
  };
  std::string region_for(std::uint32_t account_id) const;
  void ask_for(const std::vector<ears::RosterName>& names, Clock::steady_time now);
  std::optional<job::FetchStats> due_lookup(Clock::steady_time now);
  void retry_failed(StatsBatch batch, bool rate_limited, Clock::steady_time now);
  void reset_stats();
  void consider_own(const ears::RosterName& own);
  void store_own_when_confirmed();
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
  // The loop stays with this process until its battle ends, whichever game process holds
  // the window meanwhile.
  std::uint32_t battle_pid_ = 0;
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

  // The battle's statistics lookups: the players still without an answer, in batches.
  struct StatsRound {
    std::uint64_t next_serial = 1;  // never reused, so an ended battle's answer meets no batch
    std::vector<StatsBatch> batches;
    std::size_t logged = 0;  // players with statistics when that was last logged
    bool warning = false;
  };
  StatsRound stats_;
  std::uint64_t nickname_mismatches_ = 0;
  // The user's own player of this battle, until it is stored or found already stored.
  std::optional<ears::RosterName> own_;
  bool own_settled_ = false;

  Clock::steady_time last_search_, last_end_check_, last_scan_result_, last_refresh_, last_interface_,
      last_zorder_, last_watchdog_;
  WatchdogState watchdog_;
};

// The quest rows in their order, each key (path, name, target) once.
std::vector<quests::QuestRow> dedupe_quest_rows(std::vector<quests::QuestRow> rows);

// Log lines of the loop.
std::string battle_found_text(std::size_t allies, std::size_t enemies);
std::string stats_shown_text(std::size_t with_stats, std::size_t players);
std::string kills_synced_text(std::size_t allies_dead, std::size_t enemies_dead);

}  // namespace kestrom::app
