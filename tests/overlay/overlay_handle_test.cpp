// The handle's setters: what they store, which message they post, and that at most one
// message of each kind is in flight.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>

#include "overlay_rig.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;
using test::OverlayRig;

// The same name always gives an equal row, which lets the tests below resend a roster and expect
// it to count as unchanged.
RosterRow row(std::string name, std::uint8_t dead = 0) {
  RosterRow r;
  r.name = name;
  r.nickname = name;
  r.vehicle_name = "T-34";
  r.dead = dead;
  return r;
}

// Copies the queue under its lock and leaves the messages in place. Posting order is kept, so
// tests compare order as well as kind.
std::vector<std::uint32_t> queued_messages(OverlayRig& rig) {
  auto q = rig.backend->queue();
  std::lock_guard lock(q->mutex);
  return {q->items.begin(), q->items.end()};
}

// Emptying the queue is not enough: a pending byte left at 1 would stand for a message still in
// flight, and the next change of that kind would not be posted.
void clear_queue(OverlayRig& rig) {
  auto q = rig.backend->queue();
  std::lock_guard lock(q->mutex);
  q->items.clear();
  rig.signals().pending_redraw = 0;
  rig.signals().pending_reposition = 0;
  rig.signals().pending_relayout = 0;
  rig.signals().pending_zorder = 0;
}

// A rig whose overlay window exists (so posts happen) with a battle shown.
struct Live {
  OverlayRig rig;
  Live() {
    // start_runtime returns an error text on failure, so an empty optional means the windows were
    // created.
    EXPECT_FALSE(rig.start_runtime());
    rig.handle->begin_battle({row("a1"), row("a2")}, {row("e1"), row("e2")}, {});
    // Drops what starting the runtime and the battle posted, so a test sees only the messages of
    // its own steps.
    clear_queue(rig);
  }
};

// Each setter is tried with a real change and, for many of them, with an equal value. The table
// also separates two effects: a redraw message and a new content version do not always go
// together, as the balance position redraws without a new version.
TEST(OverlayHandle, SettersStoreChangesAndPostOnlyWhatIsNeeded) {
  struct Case {
    const char* what;
    // Null when the case needs no preparation beyond the battle that Live starts.
    std::function<void(OverlayHandle&)> first;   // applied, then the queue is emptied
    std::function<void(OverlayHandle&)> second;  // the step under test
    std::vector<std::uint32_t> posted;
    // Whether content_version must differ after the step; the amount of the change is not checked.
    bool content_bumped;
  };
  const std::vector<Case> cases = {
      {"equal rosters are dropped", nullptr,
       [](OverlayHandle& h) { h.update_rosters({row("a1"), row("a2")}, {row("e1"), row("e2")}); }, {}, false},
      {"a changed roster redraws", nullptr,
       [](OverlayHandle& h) { h.update_rosters({row("a1"), row("a2", 1)}, {row("e1"), row("e2")}); }, {kMsgRedraw},
       true},
      {"account id takes no part in roster equality", nullptr,
       [](OverlayHandle& h) {
         auto a = row("a1");
         // The only difference from the stored roster is this id, so any message would show that
         // it is being compared.
         a.account_id = 99;
         h.update_rosters({a, row("a2")}, {row("e1"), row("e2")});
       },
       {}, false},
      {"a new crosshair target redraws (feature on by default)", nullptr,
       [](OverlayHandle& h) { h.set_crosshair_target("e1"); }, {kMsgRedraw}, true},
      {"the same crosshair target again does nothing", [](OverlayHandle& h) { h.set_crosshair_target("e1"); },
       [](OverlayHandle& h) { h.set_crosshair_target("e1"); }, {}, false},
      {"a moved fraction re-places the side lists", nullptr,
       [](OverlayHandle& h) { h.set_game_ui_fraction(0.25f); }, {kMsgReposition}, false},
      {"a fraction within 1e-5 is not a change", [](OverlayHandle& h) { h.set_game_ui_fraction(0.25f); },
       [](OverlayHandle& h) { h.set_game_ui_fraction(0.250001f); }, {}, false},
      {"anchors relayout the markers", nullptr,
       [](OverlayHandle& h) { h.set_game_ui_anchors({GameUiAnchor{"e1", 0.5f, 0.4f, 0.45f, 0.42f, 0.02f}}); },
       {kMsgRelayout}, false},
      {"equal anchors are dropped",
       [](OverlayHandle& h) { h.set_game_ui_anchors({GameUiAnchor{"e1", 0.5f, 0.4f, 0.45f, 0.42f, 0.02f}}); },
       [](OverlayHandle& h) { h.set_game_ui_anchors({GameUiAnchor{"e1", 0.5f, 0.4f, 0.45f, 0.42f, 0.02f}}); }, {},
       false},
      {"an anchor list with NaN never equals itself",
       [](OverlayHandle& h) { h.set_game_ui_anchors({GameUiAnchor{"e1", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0}}); },
       [](OverlayHandle& h) { h.set_game_ui_anchors({GameUiAnchor{"e1", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0}}); }, {kMsgRelayout}, false},
      {"clearing empty anchors does nothing", nullptr, [](OverlayHandle& h) { h.clear_game_ui_anchors(); }, {}, false},
      {"clearing empty reload timers does nothing", nullptr, [](OverlayHandle& h) { h.clear_reload_timers(); }, {},
       false},
      {"quests: a new list redraws", nullptr,
       [](OverlayHandle& h) { h.set_quests(QuestPanelState{{QuestEntry{"kill 3", 1, 3}}, std::nullopt}); },
       {kMsgRedraw}, true},
      {"quests: an equal list does nothing",
       [](OverlayHandle& h) { h.set_quests(QuestPanelState{{QuestEntry{"kill 3", 1, 3}}, std::nullopt}); },
       [](OverlayHandle& h) { h.set_quests(QuestPanelState{{QuestEntry{"kill 3", 1, 3}}, std::nullopt}); }, {},
       false},
      {"balance position: new fractions redraw", nullptr,
       [](OverlayHandle& h) { h.set_balance_position(0.3f, 0.7f); }, {kMsgRedraw}, false},
      {"balance position: the same bits do nothing", [](OverlayHandle& h) { h.set_balance_position(0.3f, 0.7f); },
       [](OverlayHandle& h) { h.set_balance_position(0.3f, 0.7f); }, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each case, so neither stored values nor pending bytes carry over.
    Live live;
    OverlayHandle& h = *live.rig.handle;
    if (c.first) {
      c.first(h);
      clear_queue(live.rig);
    }
    // Read after the preparing step, whose own version change must not be counted.
    const std::uint64_t before = live.rig.signals().content_version.load();
    c.second(h);
    // The whole queue is compared, so an additional message fails the case as much as a missing
    // one.
    EXPECT_EQ(queued_messages(live.rig), c.posted);
    EXPECT_EQ(live.rig.signals().content_version.load() != before, c.content_bumped);
  }
}

// Thirty requests in ten rounds must leave three messages, one of each kind, while the overlay has
// handled none of them.
TEST(OverlayHandle, OneMessageOfEachKindInFlight) {
  Live live;
  OverlayHandle& h = *live.rig.handle;
  for (int i = 0; i < 10; ++i) {
    // The second ally runs from "a10" to "a19", so every round is a real change and cannot be
    // dropped as an equal roster.
    h.update_rosters({row("a1"), row("a" + std::to_string(i + 10))}, {row("e1")});
    // Steps of 0.01 are far above the 1e-5 below which a fraction counts as unchanged.
    h.set_game_ui_fraction(0.1f + 0.01f * static_cast<float>(i));
    h.request_zorder_check();
  }
  // The order is that of the first round; later rounds add nothing while the pending bytes are
  // set.
  EXPECT_EQ(queued_messages(live.rig), (std::vector<std::uint32_t>{kMsgRedraw, kMsgReposition, kMsgZOrder}));
  // Handling the redraw clears the fast pending bytes too; the next change posts again.
  live.rig.pump();
  EXPECT_EQ(live.rig.signals().pending_redraw.load(), 0);
  EXPECT_EQ(live.rig.signals().pending_reposition.load(), 0);
  h.update_rosters({row("x")}, {row("e1")});
  EXPECT_EQ(queued_messages(live.rig), (std::vector<std::uint32_t>{kMsgRedraw}));
}

TEST(OverlayHandle, FailedPostIsCountedAndTheNextChangePostsAgain) {
  Live live;
  // Makes the fake queue refuse posts, as if the message could not be delivered.
  live.rig.backend->queue()->fail_posts = true;
  live.rig.handle->set_crosshair_target("e1");
  EXPECT_EQ(live.rig.signals().post_failures.load(), 1u);
  // The byte must fall back to 0. If it stayed set, later changes would wait for a message that is
  // not in the queue, and the overlay would stop redrawing.
  EXPECT_EQ(live.rig.signals().pending_redraw.load(), 0);
  live.rig.backend->queue()->fail_posts = false;
  // A different target is needed here: "e1" was stored despite the failed post, so setting it
  // again would be no change.
  live.rig.handle->set_crosshair_target("e2");
  EXPECT_EQ(queued_messages(live.rig), (std::vector<std::uint32_t>{kMsgRedraw}));
}

// State and signals must be kept even when there is no window to tell about them.
TEST(OverlayHandle, WithoutOverlayWindowSettersStoreButDoNotPost) {
  OverlayRig rig;  // no runtime: hwnd stays 0
  rig.handle->begin_battle({row("a1")}, {row("e1")}, {});
  rig.handle->set_crosshair_target("e1");
  EXPECT_EQ(rig.queued(), 0u);
  EXPECT_EQ(rig.backend->queue()->posts, 0);
  // The target is stored although nothing was posted.
  EXPECT_EQ(rig.handle->shared()->copy().crosshair_target, std::optional<std::string>("e1"));
  EXPECT_EQ(rig.signals().want_roster.load(), 1);
  EXPECT_EQ(rig.signals().game_visible.load(), 1);
  EXPECT_EQ(rig.signals().battle_version.load(), 1u);
}

// Each timer and record isolates one reason to be dropped or kept, so a failure points at a single
// rule.
TEST(OverlayHandle, UpdateRostersKeepsOnlyLiveTimersAndLivingAlliesRecords) {
  Live live;
  OverlayHandle& h = *live.rig.handle;
  const Instant now = live.rig.clock->now();
  h.shared()->with([&](OverlayShared& s) {
    // Still running when the rosters change; it goes only because the new roster marks e1 as dead.
    s.reload_timers["e1"] = ReloadTimer{now, 10.0f};
    // Started 20 s ago with a length of 10 s, so it is over although e2 is alive.
    s.reload_timers["e2"] = ReloadTimer{now - 20s, 10.0f};  // expired
    s.reload_timers["gone"] = ReloadTimer{now, 10.0f};      // in no row: kept
    s.ally_sixth_sense["a1"] = {now, now, SixthSenseRecord::State::spotted};
    s.ally_sixth_sense["a2"] = {now, now, SixthSenseRecord::State::spotted};
  });
  // a2 dies here as well, which must remove its record while a1 keeps its own.
  h.update_rosters({row("a1"), row("a2", 1)}, {row("e1", 1), row("e2")});
  const OverlayShared s = h.shared()->copy();
  EXPECT_FALSE(s.reload_timers.contains("e1"));  // dead
  EXPECT_FALSE(s.reload_timers.contains("e2"));  // expired
  EXPECT_TRUE(s.reload_timers.contains("gone"));
  EXPECT_TRUE(s.ally_sixth_sense.contains("a1"));
  EXPECT_FALSE(s.ally_sixth_sense.contains("a2"));
}

// The steps run on one set of records, so each depends on those before it and their order matters.
// They bracket the limits: 0.1 s unseen is still spotted and 0.23 s is not; an unspotted record is
// kept 4.67 s later (5.0 - 0.33) and has expired after 7.01 s.
TEST(SixthSense, StateMachineSteps) {
  using State = SixthSenseRecord::State;
  const Instant t0 = Instant{} + 1000s;
  struct Step {
    double at_s;
    std::vector<std::string> spotted;
    // The expected return value: true only when the step alters a record's state, so seeing an
    // already spotted ally again gives false.
    bool changed;
    std::optional<State> state;  // of "a1" afterwards; none = no record
  };
  const std::vector<Step> steps = {
      {0.0, {"A1"}, true, State::spotted},  // case is ignored
      {0.1, {"a1"}, false, State::spotted},
      {0.2, {}, false, State::spotted},     // 0.1 s since last seen
      {0.33, {}, true, State::unspotted},   // 0.23 s since last seen
      {5.0, {}, false, State::unspotted},
      {7.34, {}, true, State::expired},     // 7.01 s since unspotted
      {8.0, {}, false, State::expired},
      {9.0, {"a1"}, true, State::spotted},
      {9.1, {}, false, State::spotted},
  };
  std::unordered_map<std::string, SixthSenseRecord> records;
  const std::vector<RosterRow> allies{row("a1"), row("a2")};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at_s);
    // Times count from t0, not from the previous step, and no real time passes.
    const Instant now = t0 + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s.at_s));
    EXPECT_EQ(update_sixth_sense_entries(records, allies, s.spotted, now), s.changed);
    // The record is found under the roster's spelling "a1", even after the first step reported
    // "A1".
    const auto it = records.find("a1");
    if (s.state) {
      ASSERT_NE(it, records.end());
      EXPECT_EQ(it->second.state, *s.state);
    } else {
      EXPECT_EQ(it, records.end());
    }
  }
  // A record of an ally who died (or left) is dropped, and that is a change.
  EXPECT_TRUE(update_sixth_sense_entries(records, {row("a1", 1), row("a2")}, {}, t0 + 10s));
  // a2 was never spotted and has no record, so dropping a1's leaves the map empty.
  EXPECT_TRUE(records.empty());
}

// The two spellings differ on purpose: the settings say "Me" and the roster "me", while the
// spotted list says "ally" and the roster "Ally". Records must use the roster's form, or one
// player could get two.
TEST(SixthSense, OwnLampAddsTheOwnPlayerOnce) {
  settings::AppConfig config = settings::AppConfig::defaults();
  config.player_nickname = "Me";
  // The nickname has to be in the settings the rig is built with, because the own player is
  // recognised by it.
  OverlayRig rig(config);
  ASSERT_FALSE(rig.start_runtime());
  rig.handle->begin_battle({row("Ally"), row("me")}, {row("e1")}, {});
  // The second argument reports the own lamp; the own player is not in the list of spotted names.
  rig.handle->merge_sixth_sense({"ally"}, true);
  const auto s = rig.handle->shared()->copy();
  EXPECT_EQ(s.ally_sixth_sense.size(), 2u);
  EXPECT_TRUE(s.ally_sixth_sense.contains("me"));
  EXPECT_TRUE(s.ally_sixth_sense.contains("Ally"));
}

// The steps build on each other: unchanged, moved, held hidden, usable again, minimised. The queue
// is cleared between those that post, because a pending redraw would swallow the next one.
TEST(OverlayHandle, UpdateGameWindowFollowsTheGame) {
  Live live;
  OverlayRig& rig = live.rig;
  OverlayHandle& h = *rig.handle;
  const std::uint64_t wv = rig.signals().window_version.load();
  // Visible before and unchanged, windows shown: no redraw.
  rig.signals().any_window_shown = 1;
  h.update_game_window(true, false);
  EXPECT_EQ(rig.queued(), 0u);
  // The game moved: redraw, no new window version.
  rig.desktop->at(test::kGameWindow).rect = {200, 50, 1480, 770};
  // Only the position has changed: the left edge goes from 100 to 200 and the size stays 1280 by
  // 720.
  h.update_game_window(true, false);
  EXPECT_EQ(queued_messages(rig), (std::vector<std::uint32_t>{kMsgRedraw}));
  EXPECT_EQ(rig.signals().window_version.load(), wv);
  clear_queue(rig);
  // Held hidden: the rectangle goes and a redraw hides the windows.
  h.update_game_window(true, true);
  // The game window still exists, but holding the overlay hidden clears the visible byte all the
  // same.
  EXPECT_EQ(rig.signals().game_visible.load(), 0);
  EXPECT_EQ(queued_messages(rig), (std::vector<std::uint32_t>{kMsgRedraw}));
  clear_queue(rig);
  // Usable again: a new window version.
  h.update_game_window(true, false);
  // The version rises by exactly one, and only on the return from hidden; the move above left it
  // alone.
  EXPECT_EQ(rig.signals().window_version.load(), wv + 1);
  // Minimised: not found, hidden.
  clear_queue(rig);
  rig.desktop->at(test::kGameWindow).minimized = true;
  h.update_game_window(true, false);
  // Minimising has the same outcome as being held hidden, although the second argument is false
  // here.
  EXPECT_EQ(rig.signals().game_visible.load(), 0);
  EXPECT_EQ(queued_messages(rig), (std::vector<std::uint32_t>{kMsgRedraw}));
}

// The wanted byte follows the banner's content, while equality covers the speakers and the banner
// together.
TEST(OverlayHandle, VoiceSpeakersAndBannerWantedByte) {
  Live live;
  OverlayRig& rig = live.rig;
  OverlayHandle& h = *rig.handle;
  VoiceBannerContent banner;
  banner.kind = BannerKind::room;
  banner.room_title = "Room";
  h.set_voice_speakers({{7u, VoiceSpeaker{7, 1}}}, {}, banner);
  EXPECT_EQ(rig.signals().want_voice_banner.load(), 1);
  // Taken after the first call, so the equal call below must leave exactly this version.
  const std::uint64_t cv = rig.signals().content_version.load();
  clear_queue(rig);
  // Equal everything: nothing at all.
  h.set_voice_speakers({{7u, VoiceSpeaker{7, 1}}}, {}, banner);
  EXPECT_EQ(rig.queued(), 0u);
  EXPECT_EQ(rig.signals().content_version.load(), cv);
  // The banner goes away: the wanted byte drops, a redraw follows.
  rig.signals().any_window_shown = 1;
  // The speakers are unchanged; the default banner alone is what causes the redraw.
  h.set_voice_speakers({{7u, VoiceSpeaker{7, 1}}}, {}, VoiceBannerContent{});
  EXPECT_EQ(rig.signals().want_voice_banner.load(), 0);
  EXPECT_EQ(queued_messages(rig), (std::vector<std::uint32_t>{kMsgRedraw}));
}

TEST(OverlayHandle, PreviewModeFillsAndClearsTheBattle) {
  Live live;
  OverlayHandle& h = *live.rig.handle;
  // Replaces the two against two of Live with eight sample players on each side.
  h.set_preview_mode(true);
  auto s = h.shared()->copy();
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.allies.size(), 8u);
  EXPECT_EQ(s.enemies.size(), 8u);
  EXPECT_TRUE(h.preview_mode());
  h.set_preview_mode(false);
  s = h.shared()->copy();
  // Leaving the preview ends in an empty, inactive battle; the one shown before it is not
  // restored.
  EXPECT_TRUE(s.allies.empty());
  EXPECT_EQ(s.active, 0);
  // The wanted byte must drop along with the rows, or the roster would still count as wanted with
  // no battle to show.
  EXPECT_EQ(live.rig.signals().want_roster.load(), 0);
}

// Each case changes the defaults and gives the flags expected from them. The card flag needs the
// target highlight or the card itself. The crosshair reload setting alone does not turn enemy
// reload on: it takes the card as well, whereas the markers' reload or the beta setting is enough
// without it.
TEST(OverlayHandle, FeatureRule) {
  struct Case {
    std::function<void(settings::AppConfig&)> set;
    FeatureFlags want;
  };
  const std::vector<Case> cases = {
      {[](auto& c) { c.highlight_target = false; }, {0, 0, 1}},
      {[](auto& c) { c.highlight_target = false, c.show_crosshair_card = true; }, {1, 0, 1}},
      {[](auto& c) { c.show_crosshair_card = true, c.show_crosshair_reload = true; }, {1, 1, 1}},
      {[](auto& c) { c.show_crosshair_reload = true; }, {1, 0, 1}},
      {[](auto& c) { c.show_tank_markers = true, c.tank_markers_show_reload = true, c.follow_game_ears = false; },
       {1, 1, 0}},
      {[](auto& c) { c.show_enemy_reload_beta = true; }, {1, 1, 1}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The setters have no name to print, so the index identifies the failing case.
    SCOPED_TRACE(i);
    settings::AppConfig c = settings::AppConfig::defaults();
    cases[i].set(c);
    const FeatureFlags f = feature_flags(c);
    EXPECT_EQ(f.crosshair_card, cases[i].want.crosshair_card);
    EXPECT_EQ(f.enemy_reload, cases[i].want.enemy_reload);
    EXPECT_EQ(f.follow_game_ears, cases[i].want.follow_game_ears);
  }
}

TEST(OverlayHandle, BannerClicksAreTakenWhole) {
  Live live;
  {
    // The mutex is held only inside this block, so it is free again when the handle takes the
    // clicks.
    std::lock_guard lock(live.rig.signals().clicks_mutex);
    live.rig.signals().banner_clicks = {{4, 1, 99}, {5, 1, 99}};
  }
  EXPECT_EQ(live.rig.handle->take_banner_clicks().size(), 2u);
  // The first call took both clicks at once and left none, so a click is not handed out twice.
  EXPECT_TRUE(live.rig.handle->take_banner_clicks().empty());
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

// Vehicles the reload table has no row for get no timer: the diagnostics count them.
TEST(OverlayHandle, EnemiesWithoutAReloadRowAreCountedForTheDiagnostics) {
  Live live;
  OverlayHandle& h = *live.rig.handle;
  auto with_vehicle = [](std::string name, std::optional<std::string> vehicle) {
    // The default vehicle from row is then overwritten, and an empty optional leaves the row
    // without one.
    RosterRow r = row(std::move(name));
    r.vehicle_name = std::move(vehicle);
    return r;
  };
  h.begin_battle({with_vehicle("a1", "R999_Test_Tank")},
                 {with_vehicle("e1", "T-34"), with_vehicle("e2", "R999_Test_Tank"), with_vehicle("e3", "J49_Kame"),
                  with_vehicle("e4", std::nullopt)},
                 {});
  // Counted are e2 and e3. The ally a1 has the same unknown vehicle as e2 but is not an enemy, e1
  // has a table row, and e4 names no vehicle.
  EXPECT_EQ(h.diagnostics_snapshot().enemies_without_reload, 2u) << "allies and rows without a vehicle do not count";
  h.update_rosters({}, {with_vehicle("e1", "T-34")});
  // The count is taken afresh from the new roster, not added to, so it falls from 2 to 0.
  EXPECT_EQ(h.diagnostics_snapshot().enemies_without_reload, 0u);
}

}  // namespace
}  // namespace kestrom::overlay
