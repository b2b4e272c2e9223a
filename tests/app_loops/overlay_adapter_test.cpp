/*
 * Feeds rosters and statistics into the overlay through its handle or the adapter around it, then
 * reads them back from a copy of the shared state or from the adapter's list of shown enemies. The
 * cases follow a roster row through its names: the plain nickname that serves as key, the tagged
 * text that is displayed, and the vehicle display name that has to lead back to a gun table code.
 * The last case covers stopping, with and without a window.
 */
#include <gtest/gtest.h>

#include "app/overlay/overlay_adapter.h"
#include "fakes.h"
#include "memory_reader/vehicles.h"
#include "overlay/views/gun_table.h"
#include "overlay/render/overlay_settings.h"
#include "overlay/views/side_lists.h"

namespace kestrom::app::testing {
namespace {

// Records each message instead of waking a window and reports success, so a test can compare the
// exact list of posts.
struct CountingWaker final : overlay::OverlayWaker {
  std::vector<std::uint32_t> posted;
  bool post(std::uint32_t message) override {
    posted.push_back(message);
    return true;
  }
};

TEST(OverlayAdapter, BattleRecordsReachTheOverlayStateAndComeBackForTheClipboard) {
  auto settings = settings::make_shared_settings(settings::AppConfig{});
  OverlayHandleAdapter adapter(overlay::make_overlay_handle(settings, overlay::OverlayContext{}));
  auto e = player("Enemy_A", 2001, std::string("JgTig.8,8 cm"));
  e.row_index = 3;
  e.destroyed = 1;
  e.clan_tag = "BLU";
  StatsMap stats;
  stats["Enemy_A"] = wg_api::PlayerStats{"Enemy_A", 55.5, 120, 1500};
  // An empty value is not the same as a missing key: at() below would throw if begin_battle
  // dropped this entry.
  stats["Ally"] = std::nullopt;
  adapter.begin_battle({player("Ally", 1001)}, {e}, stats);

  const overlay::OverlayShared shared = adapter.handle().shared()->copy();
  EXPECT_EQ(shared.active, 1);
  ASSERT_EQ(shared.enemies.size(), 1u);
  EXPECT_EQ(shared.enemies[0].name, "Enemy_A");
  EXPECT_EQ(shared.enemies[0].clan_tag, "BLU");
  EXPECT_EQ(shared.enemies[0].vehicle_id, 3);
  EXPECT_EQ(shared.enemies[0].dead, 1);
  ASSERT_TRUE(shared.player_stats.at("Enemy_A"));
  EXPECT_EQ(shared.player_stats.at("Enemy_A")->battles, 120u);
  EXPECT_FALSE(shared.player_stats.at("Ally"));

  const ShownEnemies shown = adapter.shown_enemies();
  ASSERT_EQ(shown.rows.size(), 1u);
  EXPECT_EQ(shown.rows[0].vehicle_name, "JgTig.8,8 cm");
  ASSERT_TRUE(shown.stats.at("Enemy_A"));
  EXPECT_DOUBLE_EQ(shown.stats.at("Enemy_A")->win_rate, 55.5);

  adapter.set_roster_active(false);
  // A fresh copy is needed, because the one above was taken while the roster was still active.
  EXPECT_EQ(adapter.handle().shared()->copy().active, 0);
}

// Keeps the nickname plain and puts the tag into the display name only: Enemy_A with BLU displays
// as "[BLU] Enemy_A", and without a tag both texts are the same.
ears::RosterPlayer tagged(std::string nick, std::optional<std::string> tag, std::uint32_t id) {
  ears::RosterPlayer p = player(nick, id, std::string("T14"));
  p.clan_tag = tag;
  p.display_name = tag ? "[" + *tag + "] " + nick : nick;
  return p;
}

// The reader's display name "[TAG] nick" is what the classic table shows; every per-player
// map (statistics, crosshair target, reload timers, markers) and the own-player test key on
// the plain nickname, as the API client's statistics do.
TEST(OverlayAdapter, ClanTaggedPlayersKeepThePlainNicknameAsTheirKey) {
  settings::AppConfig config;
  // Only the nickname is configured, no account id, and Player_One is built with id 0 below, so
  // the own-player test has just the plain name to go by.
  config.player_nickname = "Player_One";
  config.show_enemy_reload_beta = true;
  auto settings = settings::make_shared_settings(config);
  overlay::OverlayContext context;
  context.clock = kestrom::Clock::real();
  OverlayHandleAdapter adapter(overlay::make_overlay_handle(settings, context));
  const Players allies{tagged("Player_One", "RED", 0), tagged("Delta", std::nullopt, 1005)};
  const Players enemies{tagged("Enemy_A", "BLU", 2001), tagged("Enemy_B", std::nullopt, 2002)};
  StatsMap stats;
  for (const auto* team : {&allies, &enemies})
    for (const auto& p : *team) stats[p.nickname] = wg_api::PlayerStats{p.nickname, 50.0, 100, 1000};
  adapter.begin_battle(allies, enemies, stats);
  // This handle and the one fetched again below reach the same shared state, so updates made
  // through either show up in the copy.
  overlay::OverlayHandle handle = adapter.handle();
  handle.update_reload_timer("Enemy_A", std::nullopt, 0);
  handle.update_reload_timer("Enemy_B", std::nullopt, 0);
  handle.set_crosshair_target("Enemy_A");

  const overlay::OverlayShared shared = adapter.handle().shared()->copy();
  const overlay::SideListSettings own = overlay::side_list_settings(config);
  // Rows are addressed by list and index, so the cases also rely on begin_battle keeping the
  // players in the order given.
  struct Case {
    const std::vector<overlay::RosterRow>* rows;
    std::size_t index;
    const char* name;
    const char* shown;
    std::optional<std::string> tag;
    bool own;
  } cases[] = {
      {&shared.allies, 0, "Player_One", "[RED] Player_One", "RED", true},
      {&shared.allies, 1, "Delta", "Delta", std::nullopt, false},
      {&shared.enemies, 0, "Enemy_A", "[BLU] Enemy_A", "BLU", false},
      {&shared.enemies, 1, "Enemy_B", "Enemy_B", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // In an overlay row, name is the plain key and nickname is the text with the tag.
    const overlay::RosterRow& r = (*c.rows)[c.index];
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.nickname, c.shown) << c.name;
    EXPECT_EQ(r.clan_tag, c.tag) << c.name;
    EXPECT_NE(overlay::known_stats(shared.player_stats, r.name), nullptr) << c.name << ": no statistics";
    EXPECT_EQ(overlay::is_own_player(own, r.account_id, r.name), c.own) << c.name;
  }
  EXPECT_TRUE(shared.reload_timers.contains("Enemy_A")) << "the tagged enemy's shot started no timer";
  EXPECT_TRUE(shared.reload_timers.contains("Enemy_B"));
  EXPECT_EQ(shared.crosshair_target, "Enemy_A");
  const ShownEnemies shown = adapter.shown_enemies();
  ASSERT_EQ(shown.rows.size(), 2u);
  // Here nickname means the plain name, unlike in the overlay rows above, where the same field
  // name holds the tagged text.
  EXPECT_EQ(shown.rows[0].nickname, "Enemy_A") << "the clipboard text looks statistics up by this name";
}

// Rows carry the vehicle's display name from the memory reader's vehicle table ("Об. 140",
// "Chieftain Mk. 6"); the gun table knows the codes. Every vehicle whose display name is its
// own (not shared with an earlier row) and whose code the gun table has must get its reload
// timer and its clip size through the program's directory.
TEST(OverlayAdapter, EnemiesByDisplayNameGetReloadTimersAndClipSizesThroughTheVehicleTable) {
  settings::AppConfig config;
  config.show_enemy_reload_beta = true;
  auto settings = settings::make_shared_settings(config);
  overlay::OverlayContext context;
  context.vehicles = reader_vehicle_directory();
  context.clock = kestrom::Clock::real();
  overlay::OverlayHandle handle = overlay::make_overlay_handle(settings, context);

  struct Known {
    std::string code;
    std::string display;
  };
  std::vector<Known> known;
  for (const vehicles::VehicleEntry& v : vehicles::table()) {
    if (vehicles::canonical_code(v.display_name) != v.code) continue;  // a name shared with an earlier row
    // A vehicle without gun data cannot have a timer, so it is left out instead of being counted
    // as a failure.
    if (!overlay::gun_reload_info(nullptr, v.code, false, 0)) continue;
    known.push_back({std::string(v.code), std::string(v.display_name)});
  }
  // Guards the two filters: if they dropped nearly everything, the loops below would pass with
  // little checked.
  ASSERT_GT(known.size(), 500u);
  std::vector<overlay::RosterRow> enemies;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < known.size(); ++i) {
    overlay::RosterRow r;
    // Timers are keyed by player name, so each row needs its own; E0, E1 and so on also keep row i
    // in step with known[i].
    r.name = "E" + std::to_string(i);
    r.nickname = r.name;
    r.vehicle_name = known[i].display;
    enemies.push_back(std::move(r));
    if (known[i].display != known[i].code) ++differ;
  }
  // Where the display name equals the code, a lookup works without the directory. More than half
  // must differ for the results to say anything about the directory.
  EXPECT_GT(differ, known.size() / 2) << "the display names should mostly differ from the codes";
  handle.begin_battle({}, enemies, {});
  for (const overlay::RosterRow& r : enemies) handle.update_reload_timer(r.name, std::nullopt, 0);

  const overlay::OverlayShared shared = handle.shared()->copy();
  std::size_t timers = 0, clips = 0, clip_rows = 0;
  for (std::size_t i = 0; i < known.size(); ++i) {
    // The same lookup with the same arguments passed the filter above, so the optional holds a
    // value here.
    const overlay::GunReloadInfo gun = *overlay::gun_reload_info(nullptr, known[i].code, false, 0);
    if (shared.reload_timers.contains(enemies[i].name)) ++timers;
    else ADD_FAILURE() << known[i].display << " (" << known[i].code << "): no reload timer";
    // Guns with a clip size of 0 or 1 are checked for a timer only, which is why clips is compared
    // with clip_rows and not with known.size().
    if (gun.clip_size < 2) continue;
    ++clip_rows;
    if (overlay::row_clip_size(enemies[i], context.vehicles.get()) == gun.clip_size) ++clips;
    else ADD_FAILURE() << known[i].display << ": no clip size " << int(gun.clip_size);
  }
  EXPECT_EQ(timers, known.size());
  EXPECT_EQ(clips, clip_rows);
  // Without a lower bound the clip check could pass on nothing, as 0 equals 0.
  EXPECT_GT(clip_rows, 20u);
}

TEST(OverlayAdapter, StopTakesTheWindowOutAndPostsTheQuitAlsoBeforeTheWindowExists) {
  auto settings = settings::make_shared_settings(settings::AppConfig{});
  struct Case {
    overlay::WindowId window;
  } cases[] = {{42}, {0}};  // 0: the overlay thread has not published its window yet
  for (const Case& c : cases) {
    // Each case gets its own handle, because stop() leaves the quit flag set and the window id at
    // 0.
    OverlayHandleAdapter adapter(overlay::make_overlay_handle(settings, overlay::OverlayContext{}));
    auto waker = std::make_shared<CountingWaker>();
    adapter.handle().signals()->set_waker(waker);
    adapter.handle().signals()->hwnd.store(c.window);
    adapter.stop();
    // Both cases expect the same end state: window id 0, quit flag set and exactly one quit
    // message, even if the id was 0 from the start.
    EXPECT_EQ(adapter.handle().signals()->hwnd.load(), 0u) << c.window;
    EXPECT_TRUE(adapter.handle().signals()->quit.load()) << c.window;
    EXPECT_EQ(waker->posted, std::vector<std::uint32_t>{overlay::kMsgQuit}) << c.window;
  }
}

}  // namespace
}  // namespace kestrom::app::testing
