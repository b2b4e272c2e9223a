#include "memory_reader/passes.h"

#include <algorithm>

#include "memory_reader/diagnostics.h"
#include "memory_reader/interface/interface_tree.h"
#include "memory_reader/battle/targeting.h"
#include "memory_reader/interface/tracked_control.h"

namespace kestrom::memreader {

std::optional<std::uint32_t> rotation_pid(const std::vector<std::uint32_t>& pids, std::optional<std::uint32_t> chosen,
                                          std::uint64_t pass_counter) {
  if (pids.empty()) return std::nullopt;
  if (pids.size() == 1) return pids.front();
  std::vector<std::uint32_t> order;
  if (chosen) order.push_back(*chosen);
  for (std::uint32_t p : pids)
    if (std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
  return order[pass_counter % order.size()];
}

ScanPassResult run_roster_scan_pass(ScanPassRequest request, PidDiscovery& games) {
  ScanPassResult result;
  auto pids = games.find();
  auto chosen = pick_game_pid(games);
  auto pid = rotation_pid(pids, chosen, request.pass_counter);
  ears::ScanSession& session = request.session;
  if (!pid) {
    session = ears::ScanSession{};
    result.no_game = true;
    return result;
  }
  result.pid = *pid;
  if (!session.is_open() || session.pid != *pid) {
    // The old handle and buffer go before anything is read from the new game.
    session = ears::ScanSession{};
    session.handle = open_game_process(*pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
    if (!session.handle) {
      result.no_game = true;
      return result;
    }
    session.pid = *pid;
    session.scratch.assign(ears::kScratchSize, 0);
  }
  result.roster = ears::scan_battle(session, request.own_nicknames);
  if (result.roster) ears::after_roster_pass(*pid, *session.handle, &*result.roster);
  targeting::after_roster_update();
  result.session = std::move(session);
  return result;
}

RefreshPassResult run_refresh_pass(RefreshPassRequest request, PidDiscovery& games) {
  RefreshPassResult result;
  std::optional<std::uint32_t> pid;
  if (request.pid != 0)
    pid = request.pid;
  else
    pid = pick_game_pid(games);
  std::optional<ears::RosterReaderSession>& session = request.session;
  if (!session && pid) {
    ears::RosterReaderSession opened = ears::open_session(*pid);
    if (opened.panels_found && !opened.records.empty()) {
      result.opened_here = true;
      result.panels_when_opened = opened.records.size();
      session = std::move(opened);
    }
  }
  if (session && session->panels_found && !session->records.empty()) {
    if (request.read_players) result.players = ears::read_players(*session);
    result.refreshed = ears::refresh(*session);
    if (session->handle) ears::after_roster_pass(session->pid, *session->handle, result.players ? &*result.players : nullptr);
    targeting::after_roster_update();
    if (!session->panels_found || session->records.empty()) session.reset();
  } else {
    session.reset();
  }
  if (request.read_interface && pid && request.quest_state) {
    // A tree that cannot be read gives the defaults: no values, unknown states.
    quests::BattleHudState hud =
        quests_hud::read_battle_hud_tree(*pid, request.account_ids, request.nicknames).value_or(quests::BattleHudState{});
    result.quests = quests::parse_quest_texts(*request.quest_state, hud, request.ui_language);
    result.hud = std::move(hud);
  }
  result.quest_state = std::move(request.quest_state);
  result.session = std::move(session);
  return result;
}

}  // namespace kestrom::memreader
