// The battle loop with the real overlay on an X server: the stand-in game (its memory), the
// stand-in game window, the API stand-in and the overlay's X11 windows, all real processes
// and windows. The side lists must be on screen with the stand-in's numbers, follow a kill,
// and go away when the battle ends.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <thread>

#include "real_overlay_battle.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;

const std::string kHangar = "Автоматизация (память): обнаружен выход в ангар. Оверлей скрыт.";

class BattleWithRealOverlay : public RealOverlayBattle {
 protected:
  void configure(settings::AppConfig& config) override { config.show_quests_widget = true; }

  bool side_lists_shown() {
    for (const char* title : {"Dravel Overlay Left", "Dravel Overlay Right"}) {
      const auto w = window_named(title);
      if (!w || !has_content(*w)) return false;
    }
    return true;
  }
  bool side_lists_hidden() {
    for (const char* title : {"Dravel Overlay Left", "Dravel Overlay Right"}) {
      const auto w = window_named(title);
      if (w && w->mapped) return false;
    }
    return true;
  }

  std::size_t stats_requests() {
    while (auto line = api_->read_stdout_line(50ms)) {
      if (line->find("/wotb/account/info/") != std::string::npos) ++requests_;
    }
    return requests_;
  }
  int log_count(const std::string& line) {
    int n = 0;
    for (const auto& l : log()) n += l == line ? 1 : 0;
    return n;
  }

  std::size_t requests_ = 0;
};

TEST_F(BattleWithRealOverlay, SideListsShowTheBattleFollowAKillAndHideAtTheEnd) {
  // Before the battle the side lists are not on screen.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(side_lists_hidden());
  start_main_tasks(runtime_->handle(), handover_);

  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }))
      << ::testing::PrintToString(log());
  ASSERT_TRUE(wait_until([&] { return side_lists_shown(); })) << "the side-list windows are not drawn";
  EXPECT_EQ(stats_requests(), 1u);
  const overlay::OverlayShared view = shown();
  EXPECT_EQ(view.allies.size(), 7u);
  ASSERT_TRUE(view.player_stats.contains("Enemy_A"));
  ASSERT_TRUE(view.player_stats.at("Enemy_A"));
  EXPECT_DOUBLE_EQ(view.player_stats.at("Enemy_A")->win_rate, standin_win_rate(2001));
  EXPECT_EQ(view.player_stats.at("Enemy_A")->battles, 101u);

  // The stand-in's quests are read and reach the overlay.
  ASSERT_TRUE(wait_until([&] { return shown().quests && !shown().quests->entries.empty(); }))
      << "no quests on the overlay";
  ASSERT_TRUE(wait_until([&] {
    const auto w = window_named("Dravel Quests");
    return w && has_content(*w);
  })) << "the quests window is not drawn";

  // A kill reaches the shown lists.
  ASSERT_TRUE(game_.put<std::uint8_t>(layout_.player(9) + layout_.player_alive_offset(), 0));
  ASSERT_TRUE(wait_until([&] {
    for (const auto& r : shown().enemies)
      if (r.nickname == "Enemy_C") return r.dead == 1;
    return false;
  }));
  EXPECT_TRUE(side_lists_shown());

  // The battle ends (every panel loses its marker): three missed end checks, and the side
  // lists leave the screen.
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i)
    ASSERT_TRUE(game_.put<std::uint32_t>(layout_.panel(i) + layout_.panel_marker_offset(), 0));
  ASSERT_TRUE(wait_until([&] { return log_count(kHangar) == 1; }));
  EXPECT_EQ(shown().active, 0);
  EXPECT_FALSE(shown().quests) << "the quests go with the battle";
  ASSERT_TRUE(wait_until([&] { return side_lists_hidden(); })) << "the side-list windows stay on screen";
  EXPECT_EQ(stats_requests(), 1u);
}

}  // namespace
}  // namespace kestrom::app

#endif  // _WIN32
