// The battle loop's quests and side-list values on virtual time: the quest read at battle
// start, the quest state lent to each interface read and handed back, the quests on the
// overlay, the quest reset, and the refresh's side-list estimates.
#include <gtest/gtest.h>

#include <thread>

#include "app/battle/battle_task.h"
#include "app/overlay/quest_overlay.h"
#include "fakes.h"

namespace kestrom::app::testing {
namespace {

quests::QuestRow quest_row(std::string name, std::uint32_t target) {
  quests::QuestRow r;
  // The name is moved into the row first, so the path has to be built from r.name. A row "a" gets
  // the path "regular/a", and cycle() later makes the key "regular/a:a" from it.
  r.name = std::move(name);
  r.path = "regular/" + r.name;
  r.target = target;
  return r;
}

// Sim with the quest ports, a recording refresh pass that hands the lent quest state back
// (and parses it into one quest line per row), and scripted side-list values.
struct QuestSim : Sim {
  struct SeenRefresh {
    Clock::steady_time at;
    bool read_interface = false;
    std::optional<std::size_t> quest_rows;  // the lent state's row count
    std::vector<std::uint32_t> account_ids;
    std::vector<std::string> nicknames;
  };
  std::vector<SeenRefresh> refreshes;
  std::vector<std::pair<std::uint32_t, std::string>> quest_reads;
  std::vector<quests::QuestsSnapshot> shown_quests;
  std::shared_ptr<QuestReadShare> share = std::make_shared<QuestReadShare>();
  std::deque<SideListValues> sides;
  bool drop_state = false;  // the pass loses the lent state (a failed task)

  explicit QuestSim(bool widget = true) {
    settings->with([&](settings::AppConfig& c) {
      c.show_quests_widget = widget;
      c.player_nickname = "Pa0";
      c.player_account_id = 1000;
    });
    // The ports hold pointers into this object and lambdas that capture this, so a QuestSim has to
    // stay at the address where it was built.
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
    ports.show_quests = [this](const quests::QuestsSnapshot& q) {
      shown_quests.push_back(q);
      overlay.calls.push_back("set_quests " + std::to_string(q.entries.size()));
    };
    ports.quest_share = share;
    // Only records the request. In this sim in_flight goes down in finish_quest_read alone, so the
    // test decides how long a read lasts.
    ports.start_quest_read = [this](std::uint32_t pid, std::string arena) { quest_reads.emplace_back(pid, arena); };
    session = std::make_unique<BattleSession>(std::move(ports), start);
  }

  // The quest read finished with `rows` for `arena`.
  void finish_quest_read(const std::string& arena, std::vector<quests::QuestRow> rows) {
    // The result is stored before the flag goes down, so that once in_flight is false the answer
    // for that arena is already in the share.
    share->result.set(QuestReadResult{arena, std::move(rows)});
    share->in_flight.store(false);
  }

  // Runs one loop cycle up to its Sleep and returns that duration. Each job is answered on the
  // spot and the answer gives the next step, so now stands still during a cycle. A new job type
  // needs its own branch here: a step that no branch takes would never change, and the loop would
  // not end.
  std::chrono::milliseconds cycle() {
    BattleStep step = s().on_tick(now, inputs);
    for (;;) {
      if (auto* sl = std::get_if<job::Sleep>(&step)) return sl->duration;
      if (std::holds_alternative<job::WindowSearch>(step)) {
        step = s().on_window_search(now, reader.window_search());
      } else if (auto* scan = std::get_if<job::ScanPass>(&step)) {
        step = s().on_scan_pass(now, reader.scan_pass(std::move(scan->request)));
      } else if (auto* end = std::get_if<job::EndCheck>(&step)) {
        step = s().on_end_check(now, reader.end_check(end->pid));
      } else if (auto* refresh = std::get_if<job::RefreshPass>(&step)) {
        memreader::RefreshPassRequest& rq = refresh->request;
        SeenRefresh seen{now, rq.read_interface, std::nullopt, rq.account_ids, rq.nicknames};
        if (rq.quest_state) seen.quest_rows = rq.quest_state->rows.size();
        refreshes.push_back(seen);
        // The state is moved out before the request goes to the reader, so the sim decides whether
        // it comes back. With interface reading on, 2 lent rows become 2 quest entries; with it
        // off, r.quests stays as the reader gave it.
        std::optional<quests::QuestTracker> lent = std::move(rq.quest_state);
        memreader::RefreshPassResult r = reader.refresh_pass(std::move(rq));
        if (lent && seen.read_interface) {
          r.quests.emplace();
          for (const quests::QuestRow& q : lent->rows) {
            quests::QuestEntry e;
            e.key = q.path + ":" + q.name;
            r.quests->entries.push_back(e);
          }
        }
        if (!drop_state) r.quest_state = std::move(lent);
        SideListValues side;
        if (!sides.empty()) {
          side = sides.front();
          sides.pop_front();
        }
        step = s().on_refresh(now, std::move(r), side);
      } else if (auto* fetch = std::get_if<job::FetchStats>(&step)) {
        fetches.push_back(fetch->players);
        s().on_stats(now, StatsAnswer{fetch->serial, wg_api::StatsLookup{stats_for(fetch->players), {}, false}});
        step = job::Sleep{};
      }
    }
  }
  // Checks the condition before each cycle, so one that already holds costs no time, and once more
  // at the end. The limit is 60 s of virtual time, so a condition that never holds gives false and
  // does not hang the test.
  bool run_until(const std::function<bool()>& pred) {
    const auto end = now + 60s;
    while (now < end) {
      if (pred()) return true;
      now += cycle() + kBattleTick;
    }
    return pred();
  }
  void run_for(std::chrono::milliseconds d) {
    const auto end = now + d;
    while (now < end) now += cycle() + kBattleTick;
  }
  void start_battle(const std::string& arena, int allies = 7, int enemies = 7) {
    reader.rosters.push_back(roster(arena, allies, enemies));
    ASSERT_TRUE(run_until([&] { return has_battle(); }));
  }
};

TEST(BattleQuests, QuestsAreReadKeptAndShownOnlyForEvenTeamsOfFiveOrMore) {
  struct Case {
    int allies, enemies;
    bool widget;
    bool wanted;
  };
  // 4v10 breaks both the even and the five-a-side rule, 8v7 only the even one, and the last 7v7
  // only lacks the widget. For 4v10 and 8v7 a read is therefore started, but its rows are not
  // kept.
  const std::vector<Case> cases = {
      // (A battle needs 14 players, so sides under 5 come only with the other side larger.)
      {7, 7, true, true}, {8, 8, true, true}, {4, 10, true, false}, {8, 7, true, false}, {7, 7, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allies) + "v" + std::to_string(c.enemies) + (c.widget ? " widget" : ""));
    QuestSim sim(c.widget);
    sim.start_battle("ARENA_00000011", c.allies, c.enemies);
    // The read at battle start depends only on the widget switch.
    ASSERT_EQ(sim.quest_reads.size(), c.widget ? 1u : 0u);
    if (c.widget) {
      EXPECT_EQ(sim.quest_reads[0], (std::pair<std::uint32_t, std::string>{100, "ARENA_00000011"}));
      // Of these three rows 2 are kept, in order of first appearance, which is why entries[0]
      // below is the "a" quest.
      sim.finish_quest_read("ARENA_00000011", {quest_row("a", 3), quest_row("b", 5), quest_row("a", 3)});
    }
    sim.run_for(2s);
    EXPECT_EQ(sim.s().has_quest_state(), c.wanted);
    std::vector<Clock::steady_time> interface_reads;
    for (const auto& r : sim.refreshes) {
      if (r.read_interface) interface_reads.push_back(r.at);
      EXPECT_EQ(r.account_ids, std::vector<std::uint32_t>{1000});
      EXPECT_EQ(r.nicknames, std::vector<std::string>{"Pa0"});
      if (r.quest_rows) {
        EXPECT_EQ(*r.quest_rows, 2u) << "the duplicate row is dropped";
      }
      if (r.read_interface) {
        EXPECT_TRUE(r.quest_rows) << "the interface is read only with the quest state";
      }
    }
    if (!c.wanted) {
      EXPECT_TRUE(interface_reads.empty());
      EXPECT_TRUE(sim.shown_quests.empty());
      continue;
    }
    // With at least 200 ms between reads, 2 s has room for about ten. Reaching 5 also shows that
    // the state handed back by one pass is lent out again to the next.
    ASSERT_GE(interface_reads.size(), 5u);
    for (std::size_t i = 1; i < interface_reads.size(); ++i) EXPECT_GE(interface_reads[i] - interface_reads[i - 1], 200ms);
    ASSERT_FALSE(sim.shown_quests.empty());
    ASSERT_EQ(sim.shown_quests.back().entries.size(), 2u);
    EXPECT_EQ(sim.shown_quests.back().entries[0].key, "regular/a:a");
    EXPECT_EQ(sim.shown_quests.size(), interface_reads.size()) << "each interface read reaches the overlay";
  }
}

TEST(BattleQuests, QuestReadOfAnotherBattleIsDroppedAndReadAgain) {
  QuestSim sim;
  sim.start_battle("ARENA_00000012");
  ASSERT_EQ(sim.quest_reads.size(), 1u);
  // No second read while one is in flight.
  sim.run_for(1s);
  EXPECT_EQ(sim.quest_reads.size(), 1u);
  // The flag goes down with a result for arena 99 while arena 12 is being played, so the session
  // has to compare the arena key before it uses the rows. It throws this result away and starts a
  // second read for its own arena.
  sim.finish_quest_read("ARENA_00000099", {quest_row("old", 1)});
  sim.run_until([&] { return sim.quest_reads.size() == 2u; });
  EXPECT_FALSE(sim.s().has_quest_state());
  EXPECT_FALSE(sim.share->result.copy()) << "the stale result is taken out";
  EXPECT_EQ(sim.quest_reads[1].second, "ARENA_00000012");
  sim.finish_quest_read("ARENA_00000012", {quest_row("new", 2)});
  ASSERT_TRUE(sim.run_until([&] { return !sim.shown_quests.empty(); }));
  EXPECT_EQ(sim.shown_quests.back().entries[0].key, "regular/new:new");
}

TEST(BattleQuests, QuestsAreResetWhenABattleEndsAndAtTheNextBattleStart) {
  for (const std::string how : {"end checks", "reset from outside", "game gone", "new pid"}) {
    SCOPED_TRACE(how);
    QuestSim sim;
    sim.start_battle("ARENA_00000013");
    sim.finish_quest_read("ARENA_00000013", {quest_row("a", 3)});
    ASSERT_TRUE(sim.run_until([&] { return !sim.shown_quests.empty(); }));
    ASSERT_TRUE(sim.s().has_quest_state());
    // A read that finished for this battle after the state was taken waits in the share.
    sim.share->result.set(QuestReadResult{"ARENA_00000013", {quest_row("late", 1)}});
    const int clears = sim.overlay.count("clear_quests");
    if (how == "end checks") {
      sim.reader.end_checks = {false, false, false};
    } else if (how == "reset from outside") {
      sim.saved->set(std::nullopt);
    } else if (how == "game gone") {
      sim.reader.window.running = false;
      sim.reader.window.pid = 0;
    } else {
      sim.reader.window.pid = 101;
    }
    ASSERT_TRUE(sim.run_until([&] { return !sim.s().battle_active(); }));
    EXPECT_FALSE(sim.s().has_quest_state());
    EXPECT_FALSE(sim.share->result.copy());
    EXPECT_GT(sim.overlay.count("clear_quests"), clears);
  }

  // The next battle's start drops the quest state and reads its own quests.
  QuestSim sim;
  sim.start_battle("ARENA_00000014");
  sim.finish_quest_read("ARENA_00000014", {quest_row("a", 3)});
  ASSERT_TRUE(sim.run_until([&] { return sim.s().has_quest_state(); }));
  // The early result already has the next battle's key. Unless the battle start clears the share
  // first, these rows would pass for that battle's quests.
  sim.share->result.set(QuestReadResult{"ARENA_00000015", {quest_row("early", 1)}});
  sim.saved->set(std::nullopt);
  sim.reader.rosters.push_back(roster("ARENA_00000015", 7, 7));
  ASSERT_TRUE(sim.run_until([&] { return sim.has_battle() && sim.s().arena_text() == "ARENA_00000015"; }));
  EXPECT_FALSE(sim.s().has_quest_state());
  EXPECT_FALSE(sim.share->result.copy()) << "the battle start empties the shared result";
  ASSERT_EQ(sim.quest_reads.size(), 2u);
  EXPECT_EQ(sim.quest_reads[1].second, "ARENA_00000015");
}

TEST(BattleQuests, LostQuestStateIsReadAgain) {
  QuestSim sim;
  sim.start_battle("ARENA_00000016");
  sim.finish_quest_read("ARENA_00000016", {quest_row("a", 3)});
  ASSERT_TRUE(sim.run_until([&] { return sim.s().has_quest_state(); }));
  // From here on the passes do not hand the state back. The session gave its state away with the
  // request, so it has to start a second read for the same battle.
  sim.drop_state = true;
  ASSERT_TRUE(sim.run_until([&] { return sim.quest_reads.size() == 2u; }));
}

TEST(BattleQuests, RefreshSideListValuesReachTheOverlay) {
  struct Case {
    SideListValues side;
    std::optional<float> tracked;
    std::vector<std::string> expected;  // the side-list calls of that refresh
  };
  const std::vector<Case> cases = {
      {{0.3f, EarsView{0.1f, 0.05f, 0.04f}}, std::nullopt, {"ears_fraction 0.300000", "ears_view"}},
      {{0.3f, std::nullopt}, 0.25f, {}},  // the tracked control gives the fraction
      {{std::nullopt, EarsView{0.1f, 0.05f, 0.04f}}, std::nullopt, {"ears_view"}},
      {{}, std::nullopt, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    QuestSim sim;
    // Set before the battle starts, so that side-list calls made by the start itself lie before
    // the mark taken below and are not counted.
    sim.reader.tracked = c.tracked;
    sim.start_battle("ARENA_00000017");
    const std::size_t before = sim.overlay.calls.size();
    const std::size_t refreshes = sim.refreshes.size();
    // Queued after the start, so the next refresh takes it, and run_until stops right after that
    // cycle. Later refreshes would get empty values.
    sim.sides.push_back(c.side);
    ASSERT_TRUE(sim.run_until([&] { return sim.refreshes.size() > refreshes; }));
    std::vector<std::string> got;
    for (std::size_t k = before; k < sim.overlay.calls.size(); ++k) {
      const std::string& call = sim.overlay.calls[k];
      if (call.starts_with("ears_")) got.push_back(call);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(BattleQuests, SideListValuesAreEstimatedFromThePanels) {
  EXPECT_FALSE(side_list_values({}).fraction);
  EXPECT_FALSE(side_list_values({}).view);
  // Seven rows a side on a 1280 wide interface: the left list ends at 200.
  std::vector<ears::RosterPlayerRecord> records;
  for (std::uint32_t team = 0; team < 2; ++team) {
    for (std::uint32_t k = 0; k < 7; ++k) {
      ears::RosterPlayerRecord r = row("P" + std::to_string(team) + std::to_string(k));
      r.team = team;
      r.row_index = k;
      // The left panels span 20 to 200 and the right ones 1080 to 1260. The records carry no
      // interface width, but the mirrored margins give it: 20 + 1260 = 1280. The expected
      // fraction, 194 / 1280 or about 0.152, lies a little inside the list's end at 200.
      r.panel_rect = {team == 0 ? 20.0f : 1080.0f, 100.0f + 32.0f * static_cast<float>(k), 180.0f, 28.0f};
      records.push_back(r);
    }
  }
  const SideListValues v = side_list_values(records);
  ASSERT_TRUE(v.fraction);
  EXPECT_NEAR(*v.fraction, 194.0f / 1280.0f, 1e-4f);
  ASSERT_TRUE(v.view);
  EXPECT_GT(v.view->row_pitch, 0.0f);
  // One side alone gives no fraction.
  records.resize(7);
  EXPECT_FALSE(side_list_values(records).fraction);
}

TEST(BattleQuests, DetachedQuestReadFillsTheShareOnTheRuntime) {
  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  auto share = std::make_shared<QuestReadShare>();
  // Raised before the read starts, otherwise the wait below could see it down before the worker
  // has run. This test uses a real runtime and real time: 500 waits of 10 ms, so 5 s at most.
  share->in_flight = true;
  std::atomic<std::uint32_t> read_pid{0};
  auto start = detached_quest_read((*rt)->handle(), share, [&](std::uint32_t pid) {
    read_pid = pid;
    if (pid == 0) throw std::runtime_error("no game");
    return std::vector<quests::QuestRow>{quest_row("x", 1)};
  });
  start(42, "ARENA_00000018");
  for (int i = 0; i < 500 && share->in_flight.load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(share->in_flight.load());
  EXPECT_EQ(read_pid.load(), 42u);
  auto got = share->result.copy();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->arena_key, "ARENA_00000018");
  ASSERT_EQ(got->rows.size(), 1u);

  // A failing read still clears the flag, with no rows for the battle.
  share->in_flight = true;
  start(0, "ARENA_00000019");
  for (int i = 0; i < 500 && share->in_flight.load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(share->in_flight.load());
  got = share->result.copy();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->arena_key, "ARENA_00000019");
  // The failed read replaced the earlier one-row result. Empty rows under the battle's key tell
  // the reader of the share that the read is over, not that it is still to come.
  EXPECT_TRUE(got->rows.empty());
  (*rt)->shutdown();
}

}  // namespace
}  // namespace kestrom::app::testing

namespace kestrom::app::testing {
namespace {

TEST(BattleQuests, QuestLinesReachTheOverlaysSharedState) {
  quests::QuestsSnapshot snap;
  quests::QuestEntry e;
  e.key = "regular/a:a";
  e.description = "Destroy 3 vehicles";
  e.shown_progress = 1;
  e.target = 3;
  e.live_value = 1;
  e.tracked = true;
  e.alive = true;
  e.source = quests::QuestSource::Clan;
  snap.entries.push_back(e);
  // The first two numbers are the damage panel's bottom and the ally list's bottom. They change
  // places on the way: hud_value_a gets the second, 0.2, and hud_value_b the first, 0.3. The four
  // numbers after them are the rectangle, from x0 0.8 to y1 1.0.
  snap.anchors = quests::HudAnchors{0.3f, 0.2f, {0.8f, 0.7f, 1.0f, 1.0f}};
  overlay::OverlayHandle handle =
      overlay::make_overlay_handle(settings::make_shared_settings(settings::AppConfig{}), overlay::OverlayContext{});
  show_quests_on(handle)(snap);
  const std::optional<overlay::QuestPanelState> shown = handle.shared()->copy().quests;
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->entries.size(), 1u);
  const overlay::QuestEntry& o = shown->entries[0];
  EXPECT_EQ(o.detail, "Destroy 3 vehicles");
  EXPECT_EQ(o.progress, 1u);
  EXPECT_EQ(o.target, 3u);
  EXPECT_EQ(o.extra, 1u);
  EXPECT_EQ(o.live, 1);
  EXPECT_EQ(o.completed, 0);
  EXPECT_EQ(o.alive, 1);
  EXPECT_EQ(o.kind, 2);
  ASSERT_TRUE(shown->hud);
  EXPECT_EQ(shown->hud->hud_value_a, std::optional<float>(0.2f)) << "the ally list's bottom";
  EXPECT_EQ(shown->hud->hud_value_b, std::optional<float>(0.3f)) << "the damage panel's bottom";
  EXPECT_FLOAT_EQ(shown->hud->x0, 0.8f);
  EXPECT_FLOAT_EQ(shown->hud->y1, 1.0f);
}

}  // namespace
}  // namespace kestrom::app::testing
