// The battle loop with the real overlay on an X server: the stand-in game (its memory), the
// stand-in game window, the API stand-in and the overlay's X11 windows, all real processes
// and windows. The side lists must be on screen with the stand-in's numbers, follow a kill,
// and go away when the battle ends. What the windows show is compared region by region with
// the rows the battle probe's road draws from the same battle with the same rasteriser.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <array>
#include <cstdio>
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

  // The side-list windows show the expected rows; empty when they do, else what differs.
  std::string lists_mismatch() {
    const overlay::DrawnBattle want = expected();
    std::string why = list_mismatch("Dravel Overlay Left", want.allies);
    if (why.empty()) why = list_mismatch("Dravel Overlay Right", want.enemies);
    return why;
  }

  // The table window shows, band by band, the table the probe's road draws; empty when it
  // does, else what differs.
  std::string table_mismatch() {
    const overlay::DrawnBattle want = expected();
    if (!want.table) return "no table expected";
    const auto w = window_named("Dravel Overlay");
    if (!w) return "no table window";
    const auto pixels = window_pixels(*w);
    if (!pixels) return "the table window is not shown";
    if (pixels->width != want.table->width || pixels->height != want.table->height)
      return "the table window is " + std::to_string(pixels->width) + "x" + std::to_string(pixels->height);
    // The header, then each row band of both halves.
    const int rows = 7, rh = std::max((want.table->height - 52) / rows, 22), mid = want.table->width / 2;
    if (!region_equals(*pixels, 0, 0, *want.table, 0, 0, want.table->width, 42)) return "the header differs";
    for (int i = 0; i < rows; ++i) {
      const int y = 42 + i * rh;
      if (!region_equals(*pixels, 0, y, *want.table, 0, y, mid, rh)) return "allied row " + std::to_string(i) + " differs";
      if (!region_equals(*pixels, mid, y, *want.table, mid, y, want.table->width - mid, rh))
        return "enemy row " + std::to_string(i) + " differs";
    }
    return {};
  }

  const overlay::DrawnRow* row_of(const overlay::DrawnList& list, const std::string& name) {
    for (const overlay::DrawnRow& r : list.rows)
      if (r.name == name) return &r;
    return nullptr;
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

  // The windows show, row by row, what the probe's road draws from its texts; the stand-in's
  // numbers are among those texts.
  std::string why;
  EXPECT_TRUE(wait_until([&] { return (why = lists_mismatch()).empty(); })) << why;
  const overlay::DrawnBattle want = expected();
  ASSERT_EQ(want.enemies.rows.size(), 7u);
  const overlay::DrawnRow* enemy_a = row_of(want.enemies, "Enemy_A");
  ASSERT_NE(enemy_a, nullptr) << ::testing::PrintToString(want.enemies.rows.size());
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.2f%%", standin_win_rate(2001));
  EXPECT_NE(std::find(enemy_a->texts.begin(), enemy_a->texts.end(), rate), enemy_a->texts.end())
      << ::testing::PrintToString(enemy_a->texts);
  const overlay::DrawnRow* enemy_c = row_of(want.enemies, "Enemy_C");
  ASSERT_NE(enemy_c, nullptr);
  const overlay::PixelBuffer live_c = *enemy_c->image;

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
  // The destroyed row's drawing changed on screen, to the destroyed row's picture.
  EXPECT_TRUE(wait_until([&] { return (why = lists_mismatch()).empty(); })) << why;
  {
    const overlay::DrawnBattle after = expected();
    const overlay::DrawnRow* dead_c = row_of(after.enemies, "Enemy_C");
    ASSERT_NE(dead_c, nullptr);
    EXPECT_TRUE(dead_c->dead);
    EXPECT_NE(dead_c->image->bytes, live_c.bytes) << "the destroyed row is drawn as before";
    const auto w = window_named("Dravel Overlay Right");
    ASSERT_TRUE(w);
    const auto pixels = window_pixels(*w);
    ASSERT_TRUE(pixels);
    EXPECT_FALSE(region_equals(*pixels, dead_c->x, dead_c->y, live_c)) << "the window still shows the live row";
  }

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

// The classic table's window shows, band by band, the table the probe's road draws.
class TableWithRealOverlay : public BattleWithRealOverlay {
 protected:
  void configure(settings::AppConfig& config) override { config.display_mode = "both"; }
};

TEST_F(TableWithRealOverlay, TheTableWindowShowsTheExpectedRows) {
  start_main_tasks(runtime_->handle(), handover_);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }))
      << ::testing::PrintToString(log());
  std::string why;
  EXPECT_TRUE(wait_until([&] { return (why = table_mismatch()).empty(); })) << why;
  // A kill: the destroyed row's band changes and still matches.
  const overlay::PixelBuffer before = *expected().table;
  ASSERT_TRUE(game_.put<std::uint8_t>(layout_.player(9) + layout_.player_alive_offset(), 0));
  ASSERT_TRUE(wait_until([&] {
    for (const auto& r : shown().enemies)
      if (r.nickname == "Enemy_C") return r.dead == 1;
    return false;
  }));
  EXPECT_TRUE(wait_until([&] { return (why = table_mismatch()).empty(); })) << why;
  EXPECT_NE(expected().table->bytes, before.bytes);
}

// Battles, damage and the team averages hidden (nothing then widens a list when the
// statistics come), and the service refuses the first lookup: the rows are on screen with
// "--.--%" first, and when the statistics come every answered player's win rate is drawn,
// in the side lists and in the table.
class LateStatisticsWithRealOverlay : public BattleWithRealOverlay {
 protected:
  void configure(settings::AppConfig& config) override {
    config.display_mode = "both";
    config.show_battles_count = false;
    config.show_avg_damage = false;
    config.show_team_average = false;
    config.show_win_chance = true;
  }
  // The first lookup and its quick second try are refused: the statistics come with the
  // loop's retry, seconds after the rows.
  std::vector<std::string> api_arguments() override { return {"--limit-first", "2"}; }
  // The network warning's window and every shown list, table and balance window that it
  // covers; empty when it is shown and covers none.
  std::string warning_covers() {
    const auto warning = window_named("Dravel NetWarn");
    if (!warning || !warning->mapped) return "the network warning is not shown";
    std::string covered;
    for (const char* title : {"Dravel Overlay Left", "Dravel Overlay Right", "Dravel Overlay", "Dravel Balance"}) {
      const auto w = window_named(title);
      if (!w || !w->mapped) continue;
      if (warning->x < w->x + w->width && w->x < warning->x + warning->width && warning->y < w->y + w->height &&
          w->y < warning->y + warning->height)
        covered += std::string(covered.empty() ? "" : ", ") + title;
    }
    return covered;
  }
  bool no_statistics() {
    const overlay::OverlayShared v = shown();
    return std::none_of(v.player_stats.begin(), v.player_stats.end(), [](const auto& e) { return e.second.has_value(); });
  }
};

TEST_F(LateStatisticsWithRealOverlay, EveryAnsweredWinRateIsDrawnWhenTheStatisticsCome) {
  start_main_tasks(runtime_->handle(), handover_);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }))
      << ::testing::PrintToString(log());
  ASSERT_TRUE(wait_until([&] { return side_lists_shown(); })) << "the side-list windows are not drawn";
  // The rows are on screen, as drawn without statistics, before the statistics come.
  std::string why;
  ASSERT_TRUE(wait_until([&] { return no_statistics() && (why = lists_mismatch()).empty(); })) << why;
  ASSERT_TRUE(no_statistics()) << "the statistics came before the rows were on screen";
  // The refused lookup raises the network warning, clear of the lists, the table and the
  // balance panel.
  ASSERT_TRUE(wait_until([&] { return (why = warning_covers()).empty() || why.starts_with("Dravel"); })) << why;
  EXPECT_EQ(why, "") << "the network warning covers " << why;
  ASSERT_TRUE(wait_until(
      [&] {
        const overlay::OverlayShared v = shown();
        return std::count_if(v.player_stats.begin(), v.player_stats.end(),
                             [](const auto& e) { return e.second.has_value(); }) == fake_game::kBattlePlayerCount;
      },
      30s))
      << "the retry brings no statistics";

  // The windows show what a fresh drawing of the battle shows, and that holds every rate.
  EXPECT_TRUE(wait_until([&] { return (why = lists_mismatch()).empty(); })) << why;
  EXPECT_TRUE(wait_until([&] { return (why = table_mismatch()).empty(); })) << why;
  const overlay::DrawnBattle want = expected();
  const overlay::OverlayShared v = shown();
  std::size_t answered = 0;
  for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers) {
    const std::string name = p.nickname ? p.nickname : "Spaced";
    SCOPED_TRACE(name);
    const auto it = v.player_stats.find(name);
    ASSERT_TRUE(it != v.player_stats.end() && it->second);
    ++answered;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f%%", standin_win_rate(p.account_id));
    const bool enemy = p.account_id >= 2000;
    const overlay::DrawnRow* row = row_of(enemy ? want.enemies : want.allies, name);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(std::find(row->texts.begin(), row->texts.end(), rate), row->texts.end())
        << ::testing::PrintToString(row->texts);
    const auto& bands = enemy ? want.table_texts.enemies : want.table_texts.allies;
    EXPECT_TRUE(std::any_of(bands.begin(), bands.end(), [&](const std::vector<std::string>& band) {
      return std::find(band.begin(), band.end(), rate) != band.end();
    })) << "the table has no " << rate;
  }
  EXPECT_EQ(answered, static_cast<std::size_t>(fake_game::kBattlePlayerCount));
}

// A colour text that is no colour ("#08", half typed) paints the panel in the setting's
// default, never white.
class InvalidColourWithRealOverlay : public BattleWithRealOverlay {
 protected:
  void configure(settings::AppConfig& config) override {
    config.bg_color = "#08";
    config.tank_color = "#abc";
  }
};

TEST_F(InvalidColourWithRealOverlay, ThePanelTakesTheDefaultColour) {
  start_main_tasks(runtime_->handle(), handover_);
  ASSERT_TRUE(wait_until([&] { return shown().active == 1 && shown().enemies.size() == 7; }))
      << ::testing::PrintToString(log());
  std::string why;
  ASSERT_TRUE(wait_until([&] { return (why = lists_mismatch()).empty(); })) << why;
  const overlay::DrawnBattle want = expected();
  const auto w = window_named("Dravel Overlay Right");
  ASSERT_TRUE(w);
  const auto pixels = window_pixels(*w);
  ASSERT_TRUE(pixels);
  // A live row's panel, one pixel in from its border: #080c12 at the default darkness 140,
  // premultiplied (B, G, R, A).
  const overlay::DrawnRow* live = nullptr;
  for (const overlay::DrawnRow& r : want.enemies.rows)
    if (!r.dead) live = &r;
  ASSERT_NE(live, nullptr);
  const std::uint8_t* p = pixels->bytes.data() + (static_cast<std::size_t>(live->y + 1) * pixels->width + live->x + 1) * 4;
  const std::array<std::uint8_t, 4> got{p[0], p[1], p[2], p[3]};
  EXPECT_EQ(got, (std::array<std::uint8_t, 4>{18 * 140 / 255, 12 * 140 / 255, 8 * 140 / 255, 140}));
}

}  // namespace
}  // namespace kestrom::app

#endif  // _WIN32
