#pragma once
// The reader's two blocking passes: the full scan while no battle is known, and the
// refresh of an open roster session during a battle. Each takes its request by value and
// hands every session back in its result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory_reader/process.h"
#include "memory_reader/battle/roster.h"
#include "quests/quest_pass.h"

namespace kestrom::memreader {

struct ScanPassRequest {
  ears::ScanSession session;
  std::vector<std::string> own_nicknames;
  std::uint64_t pass_counter = 0;
};

struct ScanPassResult {
  bool no_game = false;  // no process could be read
  std::optional<ears::BattleRoster> roster;
  std::uint32_t pid = 0;
  ears::ScanSession session;
};

// Which pid a full scan reads: with several games the chosen one first, then the others in
// snapshot order, taken in turn by the pass counter.
std::optional<std::uint32_t> rotation_pid(const std::vector<std::uint32_t>& pids, std::optional<std::uint32_t> chosen,
                                          std::uint64_t pass_counter);

// `games`: the processes the pass may read (by default every game process of the system).
ScanPassResult run_roster_scan_pass(ScanPassRequest request, PidDiscovery& games = system_game_processes());

struct RefreshPassRequest {
  std::optional<ears::RosterReaderSession> session;
  std::uint32_t pid = 0;  // 0: the pass chooses
  bool read_players = false;
  bool read_interface = false;
  std::uint8_t ui_language = 0;
  // The battle's quest progress, lent to the pass and handed back; the interface is read
  // only while it is present.
  std::optional<quests::QuestTracker> quest_state;
  std::vector<std::uint32_t> account_ids;  // the user, for the interface reader
  std::vector<std::string> nicknames;
};

struct RefreshPassResult {
  bool opened_here = false;
  std::size_t panels_when_opened = 0;
  std::optional<ears::RosterReaderSession> session;
  std::optional<ears::BattleRoster> players;                       // the grown roster
  std::optional<std::vector<ears::RosterPlayerRecord>> refreshed;  // the refreshed records
  std::optional<quests::BattleHudState> hud;                       // the battle interface values
  std::optional<quests::QuestsSnapshot> quests;                    // the parsed quests
  std::optional<quests::QuestTracker> quest_state;
};

RefreshPassResult run_refresh_pass(RefreshPassRequest request, PidDiscovery& games = system_game_processes());

}  // namespace kestrom::memreader
