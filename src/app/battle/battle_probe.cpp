/*
 * Runs the battle-session task against one given process, with a headless overlay in place of
 * windows, and reports what was drawn. The session task works on the runtime and writes the
 * overlay's shared state; the probe's own loop runs the targeting passes, pumps frames and
 * compares each drawn view with that state. It ends on a complete view, on the caller's condition
 * or at the deadline, and copies the result out before it shuts the runtime down. Values that
 * cross between the two sides, the arena key and the region, are held in Locked.
 */
#include "app/battle/battle_probe.h"

#include <thread>

#include "app/battle/battle_task.h"
#include "app/overlay/overlay_adapter.h"
#include "app/overlay/overlay_workers.h"
#include "common/build_text.h"
#include "kestrom/build_settings.h"
#include "memory_reader/process.h"
#include "platform/process/process_memory.h"
#include "runtime/runtime.h"
#include "settings/config_store.h"

// Asio's coroutine frames come from its recycling allocator and go back through the frame's
// own operator delete; once both are inlined g++ 12 takes that pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestrom::app {

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The system's reader with the game taken as found and in front, reading the process it was
// given and no other; remembers the arena key of the battle the passes found.
class ProbeReader final : public SystemBattleReader {
 public:
  // The window search is built from this pid and the discovery backend offers no other, so a
  // second client running beside it cannot supply the battle.
  explicit ProbeReader(std::uint32_t pid)
      : SystemBattleReader(known_game_window_search(pid), [] { return true; },
                           std::make_shared<memreader::PidDiscovery>(memreader::DiscoveryBackend::only(pid))) {}
  memreader::ScanPassResult scan_pass(memreader::ScanPassRequest request) override {
    memreader::ScanPassResult r = SystemBattleReader::scan_pass(std::move(request));
    // Set on the thread that runs the pass and read by the probe loop in finish; a pass without a
    // roster leaves the last key in place.
    if (r.roster) arena_.set(r.roster->arena_key);
    return r;
  }
  std::string arena_key() { return arena_.copy(); }

 private:
  Locked<std::string> arena_;
};

bool readable(std::uint32_t pid) {
  // Opening the process is not taken as proof: one address query must answer as well.
  auto handle = memreader::open_game_process(pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  return handle && handle->query(0x10000) != std::nullopt;
}

// Both lists drawn with every row of the battle, each with its nickname and (where the game
// names it) its vehicle.
bool rows_drawn(const overlay::DrawnBattle& b, const overlay::OverlayShared& s) {
  if (!b.active || !b.allies.drawn || !b.enemies.drawn || s.allies.empty() || s.enemies.empty()) return false;
  const auto complete = [](const overlay::DrawnList& list, const std::vector<overlay::RosterRow>& rows) {
    // Row counts must be equal as well as names found: a list still showing 6 of 7 players is not
    // complete. A missing vehicle counts against the list only when the roster names one.
    if (list.rows.size() != rows.size()) return false;
    for (const overlay::RosterRow& r : rows) {
      const auto drawn = std::find_if(list.rows.begin(), list.rows.end(),
                                      [&](const overlay::DrawnRow& d) { return d.name == r.name; });
      if (drawn == list.rows.end() || drawn->name.empty()) return false;
      if (r.vehicle_name && !drawn->vehicle) return false;
    }
    return true;
  };
  return complete(b.allies, s.allies) && complete(b.enemies, s.enemies);
}

// Every row's lookup answered: its name is a key of the statistics (with or without numbers).
bool stats_answered(const overlay::OverlayShared& s) {
  // Only the presence of the key counts. A player unknown to the service has a key with an empty
  // value and passes; one whose lookup failed has no key yet and holds the probe back.
  for (const auto* side : {&s.allies, &s.enemies})
    for (const overlay::RosterRow& r : *side)
      if (!s.player_stats.contains(r.name)) return false;
  return true;
}

const char* language_text(int language) {
  switch (language) {
    case 1:
      return "en";
    case 2:
      return "ru";
    default:
      return "uk";
  }
}

// stats maps a name to whether numbers exist for it, so the "stats" field is true only for a known
// name with numbers; absent optionals are written as JSON null.
nlohmann::ordered_json rows_json(const overlay::DrawnList& list, const std::map<std::string, bool>& stats) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(); };
  for (const overlay::DrawnRow& r : list.rows)
    out.push_back({{"nickname", r.name},
                   {"clan_tag", opt(r.clan_tag)},
                   {"vehicle", opt(r.vehicle)},
                   {"destroyed", r.dead},
                   {"own", r.own},
                   {"clan_emoji", opt(r.clan_emoji)},
                   {"texts", r.texts},
                   {"stats", stats.contains(r.name) && stats.at(r.name)}});
  return out;
}

}  // namespace

nlohmann::ordered_json battle_probe_json(const BattleProbeResult& r) {
  nlohmann::ordered_json out;
  // Only a game that cannot be read has nothing to show; a view that fell short of what was
  // waited for is printed as far as it got.
  if (r.exit_code == 2) {
    out["error"] = r.error;
    return out;
  }
  out["battle"] = {{"arena_key", r.arena_key},
                   {"region", r.region ? nlohmann::ordered_json(*r.region) : nlohmann::ordered_json()},
                   {"win_chance", r.battle.win_chance ? nlohmann::ordered_json(*r.battle.win_chance)
                                                      : nlohmann::ordered_json()},
                   {"balance", r.battle.balance},
                   {"ally_average", r.battle.allies.average},
                   {"enemy_average", r.battle.enemies.average},
                   {"network_warning", r.network_warning}};
  out["allies"] = rows_json(r.battle.allies, r.stats);
  out["enemies"] = rows_json(r.battle.enemies, r.stats);
  return out;
}

BattleProbeResult run_battle_probe(const BattleProbeOptions& o) {
  // The result starts with exit code 1, so each failure after the readability check needs only its
  // error text; 0 is set just where the probe ends well.
  BattleProbeResult result;
  if (o.pid == 0 || !readable(o.pid)) {
    result.exit_code = 2;
    result.error = "cannot read the process " + std::to_string(o.pid);
    return result;
  }

  const auto probe_keys = [&o](settings::AppConfig& config) {
    config.language = language_text(o.language);
    config.display_mode = "ears";
    config.show_win_chance = true;
    config.show_enemy_reload_beta = true;
  };
  settings::SharedSettings shared;
  // A shared record is edited in place, so its other holders see the probe's keys; otherwise the
  // probe works on a private copy of config.
  if (o.settings) {
    shared = *o.settings;
    shared->with(probe_keys);
  } else {
    settings::AppConfig config = o.config;
    probe_keys(config);
    shared = settings::make_shared_settings(config);
  }

  overlay::HeadlessOverlay view(shared, overlay::HeadlessGame{o.pid}, reader_vehicle_directory());
  if (o.on_view) o.on_view(view.handle());
  auto adapter = std::make_shared<OverlayHandleAdapter>(view.handle());
  auto reader = std::make_shared<ProbeReader>(o.pid);

  auto made = runtime::Runtime::create();
  if (!made) {
    result.error = "the runtime cannot start";
    return result;
  }
  std::unique_ptr<runtime::Runtime> rt = std::move(*made);

  BattleTaskContext ctx;
  ctx.runtime = rt->handle();
  ctx.overlay = adapter;
  ctx.reader = reader;
  ctx.inputs = [] { return CycleInputs{false, true}; };
  const std::string base_url = o.api_base_url;
  ctx.fetch_stats = [base_url](job::FetchStats request) { return fetch_stats_at(base_url, std::move(request)); };
  // The ports hold raw pointers; the shared pointers in the same context keep the adapter and the
  // reader alive for as long as the task holds it.
  ctx.ports.overlay = adapter.get();
  ctx.ports.reader = reader.get();
  ctx.ports.gui = [](gui::GuiEvent) {};
  ctx.ports.saved = make_saved_battle();
  ctx.ports.saved_key = make_saved_battle_key();
  ctx.ports.active_flag = make_battle_active_flag();
  ctx.ports.actions = std::make_shared<ActionChannel>(kActionChannelCapacity);
  ctx.ports.settings = shared;
  auto region = std::make_shared<Locked<std::optional<std::string>>>();
  // The shared pointer in the capture and the Locked value let the session task write the region
  // while finish copies it on this thread.
  ctx.ports.own_confirmed = [region](const OwnIdentity&, std::string_view code) { region->set(std::string(code)); };
  rt->handle().spawn([ctx]() mutable { return battle_session_task(std::move(ctx)); });

  // "fast-target" as passes on this thread: shots become reload timers.
  MemoryOverlayReader targeting;
  overlay::TargetingLoopState targeting_state;
  auto next_targeting = Steady::now();
  const auto deadline = Steady::now() + o.timeout;
  std::optional<Steady::time_point> drawn_at;
  const auto finish = [&](const overlay::DrawnBattle& battle, const overlay::OverlayShared& state) {
    result.battle = battle;
    for (const auto& [name, stats] : state.player_stats) result.stats[name] = stats.has_value();
    result.network_warning = view.handle().signals()->want_network_warning.load() != 0;
    result.arena_key = reader->arena_key();
    result.region = region->copy();
  };
  for (;;) {
    const auto now = Steady::now();
    if (now >= next_targeting) next_targeting = now + overlay::targeting_pass(targeting_state, view.handle(), shared, targeting);
    // The state is taken before the frames are drawn, so that they show at least it.
    const overlay::OverlayShared state = view.handle().shared()->copy();
    view.pump();
    const overlay::DrawnBattle battle = view.drawn();
    const bool rows = rows_drawn(battle, state);
    const bool reached = rows && (o.wait_for == ProbeUntil::rows || stats_answered(state));
    // drawn_at latches the first complete view and is never cleared, so settle counts from that
    // moment even if a later frame loses a row.
    if (!drawn_at && reached) drawn_at = now;
    if (drawn_at && o.wait_for == ProbeUntil::rows) {
      result.exit_code = 0;
      finish(battle, state);
      break;
    }
    // With until set, settle plays no part: a complete view alone is not enough, and the deadline
    // ends the probe as a failure with the last view kept.
    if (drawn_at && o.until) {
      if (o.until(battle)) {
        result.exit_code = 0;
        finish(battle, state);
        break;
      }
      if (now >= deadline) {
        result.error = "the view did not reach what was waited for within " + std::to_string(o.timeout.count() / 1000) + " s";
        finish(battle, state);
        break;
      }
    } else if (drawn_at && (now - *drawn_at >= o.settle || now >= deadline)) {
      // The deadline cuts settling short but is still a success: with a 20 s timeout, 1.5 s of
      // settling and the lists complete at 19 s, the probe ends at 20 s with code 0.
      result.exit_code = 0;
      finish(battle, state);
      break;
    }
    if (now >= deadline) {
      // Reached only while no complete view was ever seen; rows tells whether the statistics or
      // the battle itself were missing.
      if (rows) {
        result.error = "not every player's statistics were answered within " + std::to_string(o.timeout.count() / 1000) + " s";
      } else {
        result.error = "no battle shown within " + std::to_string(o.timeout.count() / 1000) + " s";
      }
      finish(battle, state);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  // Stopped here while the view, the adapter and the reader that the session task uses still
  // exist.
  rt->shutdown();
  return result;
}

}  // namespace kestrom::app
