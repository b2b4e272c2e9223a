/*
 * Drives a real BattleSession in a test without a window, a game process or a network.
 * Sim::cycle() carries out each job the session asks for through FakeReader or a callback and
 * feeds the result back until the session wants to sleep; run_for() and run_until() then turn that
 * sleep into a jump of virtual time. What the session tells the overlay lands in FakeOverlay,
 * mostly as text in call order. Statistics lookups are the one job that may stay open across
 * cycles, so a test can answer them late. Scripts have to be in place before the cycle that uses
 * them.
 */
#pragma once
// Recording stand-ins for the overlay and the reader, and a driver that runs the battle
// session's step machine on virtual time with scripted job results.
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/battle/battle_session.h"

namespace kestrom::app::testing {

using namespace std::chrono_literals;

// Tests compare the recorded strings exactly, so a changed word here makes count() return 0. The
// methods that only answer a question record nothing, so polling does not disturb checks on
// calls.size().
struct FakeOverlay final : BattleOverlay {
  std::vector<std::string> calls;
  bool preview = false;
  bool background_wanted = false;
  OverlayHealth health{};
  // A position waiting to be taken; take_balance_moved() hands it over once and then returns none
  // until a test sets it again.
  std::optional<std::pair<float, float>> balance;
  ShownEnemies shown;
  Players last_allies, last_enemies;
  StatsMap last_stats;

  FakeOverlay() { health.window_valid = true; }

  void set_roster_active(bool a) override { calls.push_back(std::string("set_roster_active ") + (a ? "1" : "0")); }
  bool preview_mode() override { return preview; }
  void set_preview_mode(bool p) override {
    preview = p;
    calls.push_back("set_preview_mode");
  }
  // The sizes are part of the text, so "begin_battle 7/7" and, after a late ally, "begin_battle
  // 8/7" are counted apart.
  void begin_battle(const Players& a, const Players& e, const StatsMap& s) override {
    last_allies = a;
    last_enemies = e;
    last_stats = s;
    calls.push_back("begin_battle " + std::to_string(a.size()) + "/" + std::to_string(e.size()));
  }
  // Leaves last_stats as it was, since this call brings no statistics.
  void update_rosters(const Players& a, const Players& e) override {
    last_allies = a;
    last_enemies = e;
    calls.push_back("update_rosters");
  }
  void set_player_stats(const StatsMap& s) override {
    last_stats = s;
    calls.push_back("set_player_stats");
  }
  // Holds the latest state, while the recorded strings show how often it was raised or lowered.
  bool network_warning = false;
  void set_network_warning(bool on) override {
    network_warning = on;
    calls.push_back(std::string("network_warning ") + (on ? "1" : "0"));
  }
  void update_ears_view(std::optional<EarsView> v) override { calls.push_back(v ? "ears_view" : "ears_view none"); }
  // std::to_string writes six decimals: 0.5 is recorded as "ears_fraction 0.500000".
  void set_game_ears_fraction(std::optional<float> f) override {
    calls.push_back(f ? "ears_fraction " + std::to_string(*f) : "ears_fraction none");
  }
  void clear_crosshair_target() override { calls.push_back("clear_crosshair"); }
  void clear_quests() override { calls.push_back("clear_quests"); }
  void clear_target_map() override { calls.push_back("clear_target_map"); }
  void clear_marker_map() override { calls.push_back("clear_marker_map"); }
  void clear_game_ui_anchors() override { calls.push_back("clear_anchors"); }
  // Two digits, running then hide: running and not hidden gives "game_window 10".
  void update_game_window(bool running, bool hide) override {
    calls.push_back(std::string("game_window ") + (running ? "1" : "0") + (hide ? "1" : "0"));
  }
  bool background_parts_wanted() override { return background_wanted; }
  OverlayHealth diagnostics_snapshot() override { return health; }
  std::optional<std::pair<float, float>> take_balance_moved() override { return std::exchange(balance, std::nullopt); }
  void request_zorder_check() override { calls.push_back("zorder"); }
  ShownEnemies shown_enemies() override { return shown; }
  void stop() override { calls.push_back("stop"); }

  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }
};

struct FakeReader final : BattleReader {
  std::vector<std::string> calls;
  WindowSearchResult window{true, false, true, 100, {}};
  // Checked by Sim::cycle(), not by window_search(): the session then gets an empty result and
  // `searches` does not grow.
  bool search_fails = false;
  // Each scan pass takes the next roster (none when the queue is empty).
  std::deque<std::optional<ears::BattleRoster>> rosters;
  std::optional<ears::BattleRoster> steady_roster;  // given when the queue is empty
  std::uint32_t scan_pid = 100;
  ears::PanelTally tally;  // what every scan pass says it met
  std::deque<bool> end_checks;  // empty: seen
  std::deque<memreader::RefreshPassResult> refreshes;
  std::optional<float> tracked;
  memreader::ReaderDiagnostics diag{};
  int searches = 0, scans = 0, ends = 0, refresh_count = 0;
  std::vector<std::uint64_t> pass_counters;

  WindowSearchResult window_search() override {
    ++searches;
    return window;
  }
  memreader::ScanPassResult scan_pass(memreader::ScanPassRequest request) override {
    ++scans;
    pass_counters.push_back(request.pass_counter);
    memreader::ScanPassResult r;
    // The session object travels from request to result, so what it holds survives from one pass
    // to the next; only its tally is replaced.
    r.session = std::move(request.session);
    r.session.last_tally = tally;
    r.pid = scan_pid;
    if (!rosters.empty()) {
      r.roster = std::move(rosters.front());
      rosters.pop_front();
    } else {
      // Copied, so it serves any number of passes. To script a pass that finds nothing while this
      // is set, push an empty optional to `rosters`.
      r.roster = steady_roster;
    }
    return r;
  }
  std::vector<std::uint32_t> end_check_pids, refresh_pids;  // the processes each was asked to read
  bool end_check(std::uint32_t pid) override {
    ++ends;
    end_check_pids.push_back(pid);
    // Once the script runs out the answer is "seen" again: {false, false, false} fails three
    // checks, and the fourth succeeds.
    if (end_checks.empty()) return true;
    const bool seen = end_checks.front();
    end_checks.pop_front();
    return seen;
  }
  memreader::RefreshPassResult refresh_pass(memreader::RefreshPassRequest request) override {
    ++refresh_count;
    refresh_pids.push_back(request.pid);
    memreader::RefreshPassResult r;
    if (!refreshes.empty()) {
      r = std::move(refreshes.front());
      refreshes.pop_front();
    }
    // A scripted result without a session gets the request's back, so it need not carry one; a
    // session set by the test wins.
    if (!r.session) r.session = std::move(request.session);
    return r;
  }
  void reset_all_caches() override { calls.push_back("reset_all_caches"); }
  void reset_battle_caches() override { calls.push_back("reset_battle_caches"); }
  void clear_session() override { calls.push_back("clear_session"); }
  bool has_tracked_control() override { return tracked.has_value(); }
  std::optional<float> poll_tracked_control() override { return tracked; }
  memreader::ReaderDiagnostics diagnostics() override { return diag; }
  // The player the game marks as the user's (none: no mark).
  std::optional<ears::RosterName> own_mark;
  int own_mark_reads = 0;
  std::optional<ears::RosterName> own_marked_player(const ears::RosterReaderSession&) override {
    ++own_mark_reads;
    return own_mark;
  }

  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }
};

inline ears::RosterPlayer player(std::string nick, std::uint32_t id, std::optional<std::string> vehicle = {}) {
  ears::RosterPlayer p;
  // Copied before the next line moves `nick` away; in the other order the display name would be
  // lost.
  p.display_name = nick;
  p.nickname = std::move(nick);
  p.account_id = id;
  p.vehicle_name = std::move(vehicle);
  return p;
}

// A roster of `allies` against `enemies` players; account ids 1000+i and 2000+i.
inline ears::BattleRoster roster(std::string key, int allies, int enemies, const std::string& prefix = "P") {
  // `names` lists the allies first, then the enemies, and tests rewrite ids by that index: at 7
  // against 7, names[9] is enemy 2, "Pe2" with id 2002. The prefix changes the names but not the
  // ids.
  ears::BattleRoster r;
  r.arena_key = std::move(key);
  for (int i = 0; i < allies; ++i) {
    r.allies.push_back(player(prefix + "a" + std::to_string(i), 1000 + static_cast<std::uint32_t>(i)));
    r.names.push_back({r.allies.back().nickname, r.allies.back().account_id});
  }
  for (int i = 0; i < enemies; ++i) {
    r.enemies.push_back(player(prefix + "e" + std::to_string(i), 2000 + static_cast<std::uint32_t>(i)));
    r.names.push_back({r.enemies.back().nickname, r.enemies.back().account_id});
  }
  return r;
}

inline ears::RosterPlayerRecord row(const std::string& nick, std::uint8_t destroyed = 0, std::uint32_t row_index = 0) {
  ears::RosterPlayerRecord r;
  r.nickname = nick;
  r.display_name = nick;
  r.destroyed = destroyed;
  r.row_index = row_index;
  return r;
}

// Runs the step machine like the driver does, with every job taking no virtual time.
struct Sim {
  // The session gets plain pointers to these two, and members are destroyed in reverse order, so
  // they must stay declared before `session`. Several callbacks capture `this`, so a Sim must not
  // be moved once built.
  FakeOverlay overlay;
  FakeReader reader;
  std::vector<std::string> log;
  int wakes = 0;
  std::vector<DiagnosticsReport> reports;
  std::vector<std::pair<float, float>> balances;
  std::vector<wg_api::PlayerList> fetches;
  std::vector<std::pair<bool, bool>> version_notices;  // (unsupported, balloon)
  // Numbers follow from the id, so a test can tell whose they are: "Pe3" with id 2003 gets 53.0
  // and 2003 battles. The map is keyed by the name asked for, which may differ from the nickname
  // in the answer.
  std::function<StatsMap(const wg_api::PlayerList&)> stats_for = [](const wg_api::PlayerList& players) {
    StatsMap m;
    for (const auto& [name, id] : players) m[name] = wg_api::PlayerStats{name, 50.0 + id % 10, id, 1000};
    return m;
  };
  // The answer to each lookup; none: the lookup is held until the test answers it.
  std::function<std::optional<wg_api::StatsLookup>(const job::FetchStats&)> answer_for =
      [this](const job::FetchStats& f) -> std::optional<wg_api::StatsLookup> {
    // Calls stats_for at answer time, so a test that replaces only stats_for changes these answers
    // too.
    return wg_api::StatsLookup{stats_for(f.players), {}, false};
  };
  std::deque<job::FetchStats> held;  // lookups not answered yet
  // Runs in step with `fetches` and `fetch_regions`: index i is the same lookup in all three.
  std::vector<Clock::steady_time> fetch_times;
  std::vector<std::string> fetch_regions;
  // Copied into the ports when s() first builds the session; setting it later has no effect.
  std::function<void(const OwnIdentity&)> store_identity;
  // Answers the oldest held lookup now.
  void answer_held(wg_api::StatsLookup lookup) {
    // Needs a non-empty `held`. The serial goes back with the answer, which lets the session tell
    // a lookup of an ended battle from a current one.
    job::FetchStats f = std::move(held.front());
    held.pop_front();
    s().on_stats(now, StatsAnswer{f.serial, std::move(lookup)});
  }
  // A lookup that failed for every player it asked for.
  static wg_api::StatsLookup failed_lookup(const job::FetchStats& f, bool rate_limited = false) {
    // The `unanswered` list is what marks a failure. A player unknown to the service also has
    // empty statistics but is not listed there, and counts as answered.
    wg_api::StatsLookup l;
    for (const auto& [name, id] : f.players) {
      l.stats[name] = std::nullopt;
      l.unanswered.push_back(name);
    }
    l.rate_limited = rate_limited;
    return l;
  }
  // Shared with the session through the ports, so tests read the very record it writes.
  SavedBattle saved = make_saved_battle();
  SavedBattleKey key = make_saved_battle_key();
  BattleActiveFlag active = make_battle_active_flag();
  std::shared_ptr<ActionChannel> actions = std::make_shared<ActionChannel>(kActionChannelCapacity);
  settings::SharedSettings settings = settings::make_shared_settings(settings::AppConfig{});
  std::vector<voice::command::BattleUpdate> voice;
  VoiceActiveAccount voice_account = std::make_shared<Locked<std::optional<VoiceActiveAccountRecord>>>();
  bool voice_private_room = false;
  CycleInputs inputs;
  // Starts well after the clock's zero, so a default time point lies in the past instead of at
  // `now`. Must stay above `now`, which is initialised from it.
  Clock::steady_time start = Clock::steady_time{} + 1000s;
  Clock::steady_time now = start;
  std::unique_ptr<BattleSession> session;

  BattleSession& s() {
    // Built on first use, so a test can still change settings and callbacks after constructing the
    // Sim.
    if (!session) {
      BattleSessionPorts ports;
      ports.overlay = &overlay;
      ports.reader = &reader;
      ports.gui = [this](gui::GuiEvent e) {
        if (std::holds_alternative<gui::events::Refresh>(e))
          ++wakes;
        else if (const std::string* text = log_text(e))
          log.push_back(*text);
      };
      ports.saved = saved;
      ports.saved_key = key;
      ports.active_flag = active;
      ports.actions = actions;
      ports.settings = settings;
      ports.store_balance = [this](float x, float y) { balances.emplace_back(x, y); };
      ports.send_report = [this](DiagnosticsReport r) { reports.push_back(std::move(r)); };
      ports.voice.send = [this](voice::VoiceCommand c) {
        if (auto* b = std::get_if<voice::command::BattleUpdate>(&c)) voice.push_back(*b);
      };
      ports.voice.in_private_room = [this] { return voice_private_room; };
      ports.voice.active_account = voice_account;
      ports.store_identity = store_identity;
      ports.game_version_notice = [this](bool unsupported, bool balloon) {
        version_notices.emplace_back(unsupported, balloon);
      };
      session = std::make_unique<BattleSession>(std::move(ports), start);
    }
    return *session;
  }

  // One cycle at `now`; returns the sleep that ended it.
  std::chrono::milliseconds cycle() {
    // All jobs of a cycle see the same `now`. Sleep is the only way out of the loop, so a new job
    // type needs its own branch here or the loop never ends.
    BattleStep step = s().on_tick(now, inputs);
    for (;;) {
      if (auto* sl = std::get_if<job::Sleep>(&step)) return sl->duration;
      if (std::holds_alternative<job::WindowSearch>(step)) {
        std::optional<WindowSearchResult> r;
        if (!reader.search_fails) r = reader.window_search();
        step = s().on_window_search(now, r);
      } else if (auto* scan = std::get_if<job::ScanPass>(&step)) {
        step = s().on_scan_pass(now, reader.scan_pass(std::move(scan->request)));
      } else if (auto* end = std::get_if<job::EndCheck>(&step)) {
        step = s().on_end_check(now, reader.end_check(end->pid));
      } else if (auto* refresh = std::get_if<job::RefreshPass>(&step)) {
        memreader::RefreshPassResult r = reader.refresh_pass(std::move(refresh->request));
        std::optional<ears::RosterName> own;
        // Read before `r` is moved into on_refresh(), and only when the session asked for it, so
        // own_mark_reads counts real requests.
        if (refresh->find_own_marker && r.session) own = reader.own_marked_player(*r.session);
        step = s().on_refresh(now, std::move(r), {}, std::move(own));
      } else if (auto* fetch = std::get_if<job::FetchStats>(&step)) {
        fetches.push_back(fetch->players);
        fetch_times.push_back(now);
        fetch_regions.push_back(fetch->region);
        if (std::optional<wg_api::StatsLookup> answer = answer_for(*fetch)) {
          s().on_stats(now, StatsAnswer{fetch->serial, std::move(*answer)});
        } else {
          held.push_back(std::move(*fetch));
        }
        // Answered or held, a lookup ends the cycle, so the session carries on at the next tick
        // while the answer is still out.
        step = job::Sleep{};
      }
    }
  }

  // Cycles until `d` of virtual time has passed: each cycle ends with its sleep, then the
  // next 12 ms tick.
  void run_for(std::chrono::milliseconds d) {
    // Whole cycles run, so the end may be overshot: with sleeps of 30 ms, run_for(100ms) makes
    // three cycles of 42 ms and stops at 126 ms.
    const auto end = now + d;
    while (now < end) {
      const auto sleep = cycle();
      // The added tick moves time on even after a zero sleep, so the loop is sure to end.
      now += sleep + kBattleTick;
    }
  }
  // Runs until `pred` holds (at most `limit` of virtual time).
  bool run_until(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
    // The condition is tested before each cycle, so one that already holds costs no time, and once
    // more after the limit to catch the last cycle's effect.
    const auto end = now + limit;
    while (now < end) {
      if (pred()) return true;
      const auto sleep = cycle();
      now += sleep + kBattleTick;
    }
    return pred();
  }
  bool has_battle() const {
    return saved->with([](const std::optional<SavedBattleRecord>& r) { return r.has_value(); });
  }
  bool logged(const std::string& text) const {
    for (const auto& l : log) if (l == text) return true;
    return false;
  }
};

}  // namespace kestrom::app::testing
