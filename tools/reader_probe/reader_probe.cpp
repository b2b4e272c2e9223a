// reader_probe PID: attaches read-only to a running game process and prints, as JSON on
// stdout, what the roster reader sees there: the accepted roster in order, the arena key
// and the reader's diagnostics.
// Exit code: 0 a roster was accepted, 1 none, 2 the process cannot be read.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "memory_reader/diagnostics.h"
#include "memory_reader/process.h"
#include "memory_reader/roster.h"
#include "memory_reader/roster_cache.h"
#include "memory_reader/vehicles.h"

namespace {

using namespace kestrom;
using nlohmann::ordered_json;

template <class T>
ordered_json opt(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json diagnostics_json() {
  auto d = memreader::read_diagnostics();
  return {{"last_open_error", d.last_open_error},
          {"access_denied_streak", d.access_denied_streak},
          {"failed_tank_panel_searches", d.failed_tank_panel_searches},
          {"skipped_large_regions", d.skipped_large_regions},
          {"elevated", d.elevated},
          {"panels_found", d.panels_found}};
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t pid = 0;
  if (argc != 2) {
    std::cerr << "usage: reader_probe PID\n";
    return 2;
  }
  std::string_view arg(argv[1]);
  auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), pid);
  if (ec != std::errc{} || end != arg.data() + arg.size() || pid == 0) {
    std::cerr << "reader_probe: not a process id: " << arg << "\n";
    return 2;
  }
  ordered_json out{{"pid", pid}};
  ears::ScanSession session;
  session.handle = memreader::open_game_process(pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  if (!session.handle || session.handle->query(0x10000) == std::nullopt) {
    out["error"] = "cannot read the process";
    out["diagnostics"] = diagnostics_json();
    std::cout << out.dump(2) << "\n";
    return 2;
  }
  session.pid = pid;
  session.scratch.assign(ears::kScratchSize, 0);
  auto roster = ears::scan_battle(session, {});
  auto stored = ears::game_session_copy();
  const auto bitness = memreader::bitness_of(*session.handle);
  out["bitness"] = bitness == memreader::TargetBitness::Bits64 ? 64 : 32;
  out["accepted"] = roster.has_value() && stored.has_value();
  out["arena_key"] = roster ? ordered_json(roster->arena_key) : ordered_json(nullptr);
  ordered_json players = ordered_json::array();
  if (roster && stored) {
    for (const auto& r : stored->records) {
      std::optional<std::string> code;
      if (auto id = ears::read_vehicle_identifier(*session.handle, r.player_object, bitness)) {
        std::string_view part = vehicles::strip_nation_prefix(*id);
        if (!part.empty()) code = std::string(part);
      }
      players.push_back({{"nickname", r.nickname},
                         {"display_name", r.display_name},
                         {"account_id", r.account_id},
                         {"clan_tag", opt(r.clan_tag)},
                         {"vehicle_code", opt(code)},
                         {"vehicle_name", opt(r.vehicle_name)},
                         {"team", r.team},
                         {"row", r.row_index},
                         {"alive", r.destroyed == 0},
                         {"gun_status", r.gun_status}});
    }
  }
  out["players"] = std::move(players);
  out["diagnostics"] = diagnostics_json();
  std::cout << out.dump(2) << "\n";
  return roster ? 0 : 1;
}
