#include <gtest/gtest.h>

#include "app/overlay_adapter.h"
#include "fakes.h"

namespace kestrom::app::testing {
namespace {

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
  stats["Ally"] = std::nullopt;
  adapter.begin_battle({player("Ally", 1001)}, {e}, stats);

  const overlay::OverlayShared shared = adapter.handle().shared()->copy();
  EXPECT_EQ(shared.active, 1);
  ASSERT_EQ(shared.enemies.size(), 1u);
  EXPECT_EQ(shared.enemies[0].nickname, "Enemy_A");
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
  EXPECT_EQ(adapter.handle().shared()->copy().active, 0);
}

TEST(OverlayAdapter, StopTakesTheWindowOutAndPostsTheQuitAlsoBeforeTheWindowExists) {
  auto settings = settings::make_shared_settings(settings::AppConfig{});
  struct Case {
    overlay::WindowId window;
  } cases[] = {{42}, {0}};  // 0: the overlay thread has not published its window yet
  for (const Case& c : cases) {
    OverlayHandleAdapter adapter(overlay::make_overlay_handle(settings, overlay::OverlayContext{}));
    auto waker = std::make_shared<CountingWaker>();
    adapter.handle().signals()->set_waker(waker);
    adapter.handle().signals()->hwnd.store(c.window);
    adapter.stop();
    EXPECT_EQ(adapter.handle().signals()->hwnd.load(), 0u) << c.window;
    EXPECT_TRUE(adapter.handle().signals()->quit.load()) << c.window;
    EXPECT_EQ(waker->posted, std::vector<std::uint32_t>{overlay::kMsgQuit}) << c.window;
  }
}

}  // namespace
}  // namespace kestrom::app::testing
