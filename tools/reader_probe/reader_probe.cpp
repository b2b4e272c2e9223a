// reader_probe PID: attaches read-only to a running game process and prints, as JSON on
// stdout, what the roster reader sees there: the accepted roster in order, the arena key
// and the reader's diagnostics.
// Options: --targeting (the vehicles that have just fired), --crosshair (the player under
// the crosshair).
// --side-list (the side-list fraction), --hud (the battle interface values; --account=ID
// names the user), --quests (the quest rows and the ranked quests; --lang=0|1|2),
// --markers (the marker anchors, the sixth-sense names and the lamp).
// Without a roster, "why" says what the scan met ("scan" counts it).
// Exit code: 0 a roster was accepted, 1 none, 2 the process cannot be read.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>
#include <vector>

#include "common/formats/json_write.h"
#include "memory_reader/diagnostics.h"
#include "memory_reader/interface/interface_tree.h"
#include "memory_reader/battle/markers.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/quests_panel.h"
#include "memory_reader/battle/quick_commands.h"
#include "memory_reader/battle/roster.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/interface/tracked_control.h"
#include "quests/quest_pass.h"
#include "memory_reader/battle/targeting.h"
#include "memory_reader/vehicles.h"

namespace {

using namespace kestrom;
using nlohmann::ordered_json;

// An empty optional becomes JSON null, so the key stays in the output and a reader can tell "not
// known" from a real zero or empty string.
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

// Why the scan gave no roster, as far as it can tell.
std::string no_roster_reason(const ears::PanelTally& tally) {
  // The tests run from the broadest cause to the narrowest and the first match wins. With the
  // panel classes found, nothing impossible, no drift and five readable panels, the answer is that
  // they do not make a whole battle; the last line is reached only when no panel was readable
  // either.
  if (!memreader::read_diagnostics().panels_found) return "the tank panel classes are not in the game's memory";
  if (tally.impossible > 0)
    return "the battle's panels read without account ids: the game version is not supported yet";
  if (tally.drifted())
    return std::to_string(tally.unreadable) +
           " tank panel objects are in memory but none reads as a panel: the game version is not supported yet";
  if (tally.readable > 0) return "the panels read do not make a whole battle";
  return "no battle: no tank panel object in memory";
}

// --targeting: waits (at most 60 s) for the gun-recoil system's search, then prints the
// rows of one snapshot: the vehicles whose recoil has just started.
ordered_json targeting_json() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The rows of these snapshots are thrown away: the calls are made only until a layout is cached,
  // and the rows to print come from a new snapshot after the search has ended. The steady clock
  // keeps the limit right when the system time is changed.
  while (!targeting::has_cached_layout() && std::chrono::steady_clock::now() < until) {
    (void)targeting::snapshot();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  while (targeting::search_running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ordered_json rows = ordered_json::array();
  for (const auto& r : targeting::snapshot().rows)
    rows.push_back({{"player_name", r.player_name}, {"vehicle_name", opt(r.vehicle_name)}, {"gun_status", r.gun_status}});
  return rows;
}

// --crosshair: runs the quick-commands search to its end and prints the player under the
// crosshair (null when none).
ordered_json crosshair_json() {
  // This comes before the wait, since polling first could find no search running and go straight
  // on to the snapshot.
  targeting::after_roster_update();
  while (ears::quick_commands_search_running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return opt(targeting::snapshot_fast());
}

// --side-list: the tracked team panels' side-list fraction (null when not tracked).
ordered_json side_list_json(std::uint32_t pid, const memreader::Handle& handle) {
  // The roster pass has to come first, because the two values below read the tracking state it
  // leaves. Braced lists are evaluated left to right, so "tracked" is the state before the poll.
  ears::after_roster_pass(pid, handle, nullptr);
  return {{"tracked", ears::has_tracked_control()}, {"fraction", opt(ears::poll_tracked_control())}};
}

// There are two levels of null: "anchors" is null as a whole when no anchors were read, and single
// edges inside it can be null too. The states and the mode are printed as the numbers of their
// enums, so reordering an enum changes the output.
ordered_json hud_json(const quests::BattleHudState& s) {
  ordered_json anchors = nullptr;
  if (s.anchors)
    anchors = {{"damage_stats_bottom", opt(s.anchors->damage_stats_bottom)},
               {"ally_panel_bottom", opt(s.anchors->ally_panel_bottom)},
               {"minimap", s.anchors->minimap}};
  return {{"damage", opt(s.damage)},
          {"kills", opt(s.kills)},
          {"vehicle_class", opt(s.profile.vehicle_class)},
          {"nation", opt(s.profile.nation)},
          {"tier", opt(s.profile.tier)},
          {"anchors", std::move(anchors)},
          {"destroyed_per_class", s.destroyed_per_class},
          {"alive_state", static_cast<int>(s.alive_state)},
          {"platoon_state", static_cast<int>(s.platoon_state)},
          {"battle_mode", static_cast<int>(s.battle_mode)}};
}

// --quests: the quest rows and the quests snapshot in the language of --lang=N.
ordered_json quests_json(std::uint32_t pid, const quests::BattleHudState& hud, std::uint8_t language) {
  auto rows = quests_hud::read_quests_hud(pid);
  ordered_json out_rows = ordered_json::array();
  for (const auto& r : rows)
    out_rows.push_back({{"name", r.name},
                        {"path", r.path},
                        {"condition_id", r.condition_id},
                        {"modes", r.modes},
                        {"nations", r.nations},
                        {"classes", r.classes},
                        {"parameters", r.parameters},
                        {"progress", r.current_progress},
                        {"target", r.target},
                        {"extra", r.extra_counter}});
  // The rows are moved into the tracker here, so the loop that copies them to JSON has to stay
  // above this line.
  quests::QuestTracker tracker = quests::QuestTracker::fresh(std::move(rows));
  ordered_json entries = ordered_json::array();
  // The entries depend on the battle values as well as the rows, so the same quests can give
  // different live values with another hud.
  for (const auto& e : quests::parse_quest_texts(tracker, hud, language).entries)
    entries.push_back({{"key", e.key},
                       {"description", e.description},
                       {"rank", e.rank},
                       {"progress", e.shown_progress},
                       {"target", e.target},
                       {"live_value", e.live_value},
                       {"completed", e.completed}});
  return {{"rows", std::move(out_rows)}, {"entries", std::move(entries)}};
}

// --markers: the marker anchors and the sixth-sense names with the lamp.
ordered_json markers_json() {
  // The keys are set to null up front, so they appear in this order even when a tick gives
  // nothing. The two ticks below are independent: one can fill its part while the other stays
  // null.
  ordered_json out{{"anchors", nullptr}, {"sixth_sense", nullptr}, {"lamp_lit", nullptr}};
  if (auto m = markers::tick()) {
    ordered_json anchors = ordered_json::array();
    for (const auto& a : m->anchors)
      anchors.push_back({{"name", a.name},
                         {"x", a.x},
                         {"top", a.top},
                         {"icon_bottom", a.icon_bottom},
                         {"bar_centre", a.bar_centre},
                         {"half_width", a.half_width}});
    out["anchors"] = std::move(anchors);
  }
  if (auto s = markers::tick_worker()) {
    out["sixth_sense"] = s->names;
    out["lamp_lit"] = s->lamp_lit;
  }
  return out;
}

// The value of an option written as --name=N, or none.
std::optional<std::uint32_t> number_option(const std::vector<std::string_view>& options, std::string_view name) {
  for (auto o : options) {
    // The character after the name must be '=', which keeps longer names apart: for "--account" (9
    // characters), "--account=12" passes, while "--accounts=12" has an 's' at index 9 and is
    // skipped.
    if (!o.starts_with(name) || o.size() <= name.size() || o[name.size()] != '=') continue;
    std::uint32_t v = 0;
    const char* begin = o.data() + name.size() + 1;
    auto [p, e] = std::from_chars(begin, o.data() + o.size(), v);
    // The whole rest must be a number that fits 32 bits. "--lang=", "--lang=1x" and "--lang=-1"
    // are passed over and the search goes on, so the first well-formed value wins.
    if (e == std::errc{} && p == o.data() + o.size()) return v;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t pid = 0;
  if (argc < 2) {
    std::cerr << "usage: reader_probe PID [options]\n";
    return 2;
  }
  // The check of argc above keeps this range valid; with only a PID it is empty. The views point
  // into argv, which lives as long as main.
  const std::vector<std::string_view> options(argv + 2, argv + argc);
  // Matches the whole argument, so "--hud=1" does not switch on "--hud". Options that nothing asks
  // for are ignored without a message.
  auto has_option = [&](std::string_view name) {
    return std::find(options.begin(), options.end(), name) != options.end();
  };
  std::string_view arg(argv[1]);
  auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), pid);
  // Parsing stops at the first non-digit, so "12ab" gives 12 with end at the 'a' and is rejected
  // by the second test. A number too large for 32 bits sets ec.
  if (ec != std::errc{} || end != arg.data() + arg.size() || pid == 0) {
    std::cerr << "reader_probe: not a process id: " << arg << "\n";
    return 2;
  }
  ordered_json out{{"pid", pid}};
  ears::ScanSession session;
  session.handle = memreader::open_game_process(pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  // An open handle is not enough: one query through it must succeed as well before the scan is
  // tried.
  if (!session.handle || session.handle->query(0x10000) == std::nullopt) {
    // The failure is still printed as JSON on stdout, so a caller can parse the output in this
    // case too.
    out["error"] = "cannot read the process";
    out["diagnostics"] = diagnostics_json();
    std::cout << kestrom::json::dump(out, 2) << "\n";
    return 2;
  }
  session.pid = pid;
  // The scan works on this session, so its handle, process id and scratch buffer are all filled in
  // before the call.
  session.scratch.assign(ears::kScratchSize, 0);
  auto roster = ears::scan_battle(session, {});
  // Taken after the scan. The arena key below comes from the scan's own result, the player rows
  // from this copy, so both are needed for an accepted roster.
  auto stored = ears::game_session_copy();
  const auto bitness = memreader::bitness_of(*session.handle);
  out["bitness"] = bitness == memreader::TargetBitness::Bits64 ? 64 : 32;
  out["accepted"] = roster.has_value() && stored.has_value();
  out["arena_key"] = roster ? ordered_json(roster->arena_key) : ordered_json(nullptr);
  ordered_json players = ordered_json::array();
  if (roster && stored) {
    for (const auto& r : stored->records) {
      std::optional<std::string> code;
      // The code is read from the game's memory now, through the player object's address in the
      // record. It stays null when the read fails or nothing is left after the nation prefix.
      if (auto id = ears::read_vehicle_identifier(*session.handle, r.player_object, bitness)) {
        std::string_view part = vehicles::strip_nation_prefix(*id);
        // Copied into a string because part may point into id, which ends with this block.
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
  const ears::PanelTally& tally = session.last_tally;
  out["scan"] = {{"panel_objects", tally.candidates},
                 {"unreadable", tally.unreadable},
                 {"read", tally.readable},
                 {"without_account_ids", tally.impossible}};
  if (!roster) out["why"] = no_roster_reason(tally);
  // An option that was asked for always gets its key. Without a roster the section is not run and
  // an empty value stands in for it, here an empty list, for the others null.
  if (has_option("--targeting")) out["targeting"] = roster && stored ? targeting_json() : ordered_json::array();
  if (has_option("--crosshair")) out["crosshair_target"] = roster && stored ? crosshair_json() : ordered_json(nullptr);
  if (has_option("--side-list")) out["side_list"] = roster && stored ? side_list_json(pid, *session.handle) : nullptr;
  if (has_option("--hud") || has_option("--quests")) {
    std::vector<std::uint32_t> ids;
    if (auto id = number_option(options, "--account")) ids.push_back(*id);
    // Read once and shared by both sections, so "hud" and "quests" describe the same moment.
    // Without a valid --account the id list is empty.
    auto hud = roster && stored ? quests_hud::read_battle_hud_tree(pid, ids, {}) : std::nullopt;
    if (has_option("--hud")) out["hud"] = hud ? hud_json(*hud) : ordered_json(nullptr);
    const auto language = static_cast<std::uint8_t>(number_option(options, "--lang").value_or(quests::kLangEnglish));
    // The quest rows need only the process id, so they are printed even without battle values; a
    // default state then takes their place.
    if (has_option("--quests")) out["quests"] = quests_json(pid, hud.value_or(quests::BattleHudState{}), language);
  }
  if (has_option("--markers")) out["markers"] = roster && stored ? markers_json() : ordered_json(nullptr);
  // Read last, so the figures include what the optional sections above did.
  out["diagnostics"] = diagnostics_json();
  std::cout << kestrom::json::dump(out, 2) << "\n";
  return roster ? 0 : 1;
}
