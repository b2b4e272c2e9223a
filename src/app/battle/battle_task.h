#pragma once
// The battle-session loop and the action loop on the runtime: the driver that runs the step
// machine's slow jobs as blocking tasks (one at a time) and its statistics requests as
// network tasks, and the reader that the program gives it.
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

#include "app/battle/action_loop.h"
#include "app/battle/battle_session.h"
#include "memory_reader/process.h"
#include "overlay/windows/game_window.h"
#include "runtime/runtime.h"

namespace kestrom::app {

struct BattleTaskContext {
  runtime::RuntimeHandle runtime;
  BattleSessionPorts ports;
  // Owners of what the ports point at.
  std::shared_ptr<BattleOverlay> overlay;
  std::shared_ptr<BattleReader> reader;
  std::function<CycleInputs()> inputs;
  // The statistics lookup; by default the Wargaming API client. The loop never waits for it.
  std::function<asio::awaitable<wg_api::StatsLookup>(job::FetchStats)> fetch_stats;
};

// The quest read as a detached blocking task: `read` (by default the game's quest panel)
// runs on the runtime's pool and its rows go into `share` for the arena key.
std::function<void(std::uint32_t, std::string)> detached_quest_read(
    const runtime::RuntimeHandle& rt, std::shared_ptr<QuestReadShare> share,
    std::function<std::vector<quests::QuestRow>(std::uint32_t)> read);

// Never returns.
asio::awaitable<void> battle_session_task(BattleTaskContext context);

asio::awaitable<wg_api::StatsLookup> fetch_stats_from_api(job::FetchStats request);
// The same lookup against another address in place of the regional host and base path
// ("http://127.0.0.1:8080/wotb"); each "{region}" in it becomes the lookup's region code.
asio::awaitable<wg_api::StatsLookup> fetch_stats_at(std::string base_url, job::FetchStats request);

// The memory reader of the running system. Without a game-window finder the game counts
// as running and in front while one of its processes is listed. `games` are the processes
// it may read (none: every game process of the system; a developer tool names its one game,
// a test its own stand-ins). The developer tools derive from it to watch its passes;
// everything else stays the program's.
class SystemBattleReader : public BattleReader {
 public:
  explicit SystemBattleReader(std::function<WindowSearchResult()> window_finder = {},
                              std::function<bool()> foreground = {},
                              std::shared_ptr<memreader::PidDiscovery> games = nullptr);
  // Whether the game's window is in the foreground (without a finder: a game is listed).
  bool game_foreground();
  WindowSearchResult window_search() override;
  memreader::ScanPassResult scan_pass(memreader::ScanPassRequest request) override;
  bool end_check(std::uint32_t pid) override;
  memreader::RefreshPassResult refresh_pass(memreader::RefreshPassRequest request) override;
  void reset_all_caches() override;
  void reset_battle_caches() override;
  void clear_session() override;
  bool has_tracked_control() override;
  std::optional<float> poll_tracked_control() override;
  memreader::ReaderDiagnostics diagnostics() override;
  std::optional<ears::RosterName> own_marked_player(const ears::RosterReaderSession& session) override;

 private:
  memreader::PidDiscovery& games();

  std::function<WindowSearchResult()> window_finder_;
  std::function<bool()> foreground_;
  std::shared_ptr<memreader::PidDiscovery> games_;
};

// The game found by its process list alone, taken as in front.
WindowSearchResult process_list_window_search(memreader::PidDiscovery& games = memreader::system_game_processes());

// A window search that finds the game process `pid` running and in front (and hands its pid
// to the memory reader): the developer tools' game, started by them.
std::function<WindowSearchResult()> known_game_window_search(std::uint32_t pid);

// The window search through the overlay's game-window tracking: the cheap game check, the
// game window (minimised or not), then whether the game or one of the program's windows is
// in front; the pid of the window found is also handed to the memory reader.
WindowSearchResult tracker_window_search(overlay::GameWindowTracker& tracker);

}  // namespace kestrom::app
