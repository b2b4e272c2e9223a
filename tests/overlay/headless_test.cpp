// The overlay without windows: a battle given to its handle is drawn by the render pass, and
// the texts of every side-list line, the team averages and the balance panel read back.
#include <gtest/gtest.h>

#include <thread>

#include "fake_text.h"
#include "overlay/headless.h"
#include "overlay/overlay_settings.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

// The box glyphs of the fixed rasteriser, plus the font of every text drawn.
class FontRecorder final : public TextRasterizer {
 public:
  TextExtent measure(const OverlayFont& f, std::string_view t) override { return inner.measure(f, t); }
  TextExtent render(const OverlayFont& f, std::string_view t, TextMask& m) override { return inner.render(f, t, m); }
  void drawn(const DrawnText& d) override { fonts.emplace_back(std::string(d.text), d.font); }
  test::FixedTextRasterizer inner;
  std::vector<std::pair<std::string, OverlayFont>> fonts;
};

RosterRow row(std::string name, std::optional<std::string> tag, std::int32_t order, std::uint8_t dead = 0) {
  RosterRow r;
  r.name = name;
  r.nickname = tag ? "[" + *tag + "] " + name : name;
  r.clan_tag = tag;
  r.vehicle_name = "T14";
  r.vehicle_id = order;
  r.dead = dead;
  return r;
}

struct HeadlessBattle : ::testing::Test {
  void SetUp() override {
    settings::AppConfig c = settings::AppConfig::defaults();
    c.display_mode = "ears";
    c.show_win_chance = true;
    c.show_enemy_reload_beta = true;
    c.player_nickname = "Me";
    settings = settings::make_shared_settings(c);
    auto text = std::make_unique<FontRecorder>();
    fonts = text.get();
    view.emplace(settings, HeadlessGame{4242}, nullptr, std::move(text));
    handle.emplace(view->handle());
    StatsMap stats;
    stats["Me"] = PlayerStats{55.25, 1200, 1500};
    stats["Ally"] = PlayerStats{48.5, 300, 900};
    stats["Foe"] = PlayerStats{61.0, 15000, 2100};
    stats["Gone"] = PlayerStats{40.0, 50, 400};
    handle->begin_battle({row("Me", "RED", 0), row("Ally", std::nullopt, 1)},
                         {row("Foe", "BLU", 0), row("Gone", std::nullopt, 1, 1)}, stats);
    handle->update_game_window(true, false);
  }
  DrawnBattle drawn_after_pump() {
    view->pump();
    return view->drawn();
  }
  settings::SharedSettings settings;
  FontRecorder* fonts = nullptr;
  std::optional<HeadlessOverlay> view;
  std::optional<OverlayHandle> handle;
};

TEST_F(HeadlessBattle, EveryLineShowsItsPlayersStatisticsInColumnOrder) {
  const DrawnBattle b = drawn_after_pump();
  ASSERT_TRUE(b.active);
  ASSERT_TRUE(b.allies.drawn);
  ASSERT_EQ(b.allies.rows.size(), 2u);
  ASSERT_EQ(b.enemies.rows.size(), 2u);
  struct Case {
    const DrawnRow* row;
    const char* name;
    std::optional<std::string> tag;
    std::vector<std::string> texts;
  } cases[] = {
      // Left list: vehicle, win rate, damage, battles; right list mirrored.
      {&b.allies.rows[0], "Me", "RED", {"T14", "55.25%", "(1500)", "1.2k"}},
      {&b.allies.rows[1], "Ally", std::nullopt, {"T14", "48.50%", "(900)", "300"}},
      {&b.enemies.rows[0], "Foe", "BLU", {"15.0k", "(2100)", "T14", "61.00%"}},
      {&b.enemies.rows[1], "Gone", std::nullopt, {"50", "(400)", "T14", "40.00%"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.row->name, c.name);
    EXPECT_EQ(c.row->clan_tag, c.tag) << c.name;
    EXPECT_EQ(c.row->texts, c.texts) << c.name;
  }
  EXPECT_TRUE(b.enemies.rows[1].dead);
  EXPECT_FALSE(b.allies.average.empty());
  ASSERT_TRUE(b.win_chance);
}

TEST_F(HeadlessBattle, AShotGivesTheEnemysLineItsReloadLabel) {
  handle->update_reload_timer("Foe", std::string("usa:T14"), 0);
  const DrawnBattle b = drawn_after_pump();
  ASSERT_EQ(b.enemies.rows.size(), 2u);
  ASSERT_EQ(b.enemies.rows[0].texts.size(), 5u) << ::testing::PrintToString(b.enemies.rows[0].texts);
  const std::string& label = b.enemies.rows[0].texts.back();
  EXPECT_TRUE(label.ends_with("s")) << label;
  EXPECT_EQ(b.enemies.rows[1].texts.size(), 4u) << "a destroyed enemy gets no timer";
}

TEST_F(HeadlessBattle, TheBalancePanelIsDrawnInTheBoldBaseFont) {
  const DrawnBattle b = drawn_after_pump();
  ASSERT_FALSE(b.balance.empty());
  for (const std::string& text : b.balance) {
    const auto it = std::find_if(fonts->fonts.begin(), fonts->fonts.end(), [&](const auto& f) { return f.first == text; });
    ASSERT_NE(it, fonts->fonts.end()) << text;
    EXPECT_TRUE(it->second.bold) << text << " is drawn in the regular font";
  }
}

}  // namespace
}  // namespace kestrom::overlay
