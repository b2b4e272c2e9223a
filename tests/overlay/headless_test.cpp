// The overlay without windows: a battle given to its handle is drawn by the render pass, and
// the texts of every side-list line, the team averages and the balance panel read back.
#include <gtest/gtest.h>

#include <thread>

#include "common/text/text.h"
#include "fake_text.h"
#include "overlay/headless.h"
#include "overlay/render/overlay_settings.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

// The box glyphs of the fixed rasteriser, plus the font of every text drawn.
class FontRecorder final : public TextRasterizer {
 public:
  // Measuring and rendering both go to the same inner rasteriser, so recording fonts leaves the
  // sizes used for layout and the masks as the fixed rasteriser gives them.
  TextExtent measure(const OverlayFont& f, std::string_view t) override { return inner.measure(f, t); }
  TextExtent render(const OverlayFont& f, std::string_view t, TextMask& m) override { return inner.render(f, t, m); }
  // The text is copied into an owned string, so a record can still be compared after the pump has
  // returned.
  void drawn(const DrawnText& d) override { fonts.emplace_back(std::string(d.text), d.font); }
  test::FixedTextRasterizer inner;
  // One entry per reported text, in drawing order and with repeats kept; a search by text finds
  // its first drawing.
  std::vector<std::pair<std::string, OverlayFont>> fonts;
};

// The tag goes into the nickname as a prefix and stays out of the name: "Me" with tag "RED" gets
// the nickname "[RED] Me". Lookups by player use the bare name, and order becomes the vehicle id
// that sorts a team.
RosterRow row(std::string name, std::optional<std::string> tag, std::int32_t order, std::uint8_t dead = 0) {
  RosterRow r;
  r.name = name;
  r.nickname = tag ? "[" + *tag + "] " + name : name;
  r.clan_tag = tag;
  // Every row gets the same vehicle, so "T14" is expected in every side-list line.
  r.vehicle_name = "T14";
  r.vehicle_id = order;
  r.dead = dead;
  return r;
}

// A battle of two against two, with "Me" as the own player and "Gone" already destroyed. SetUp
// queues the battle but does not pump, so a test can add its own change first and then see
// everything in one drawing.
struct HeadlessBattle : ::testing::Test {
  void SetUp() override {
    settings::AppConfig c = settings::AppConfig::defaults();
    c.display_mode = "ears";
    c.show_win_chance = true;
    // Enemy reload is off by default; without this flag the shot test would get no label.
    c.show_enemy_reload_beta = true;
    c.player_nickname = "Me";
    settings = settings::make_shared_settings(c);
    auto text = std::make_unique<FontRecorder>();
    // The pointer must be taken before the move below, which leaves text null. It does not own the
    // recorder.
    fonts = text.get();
    view.emplace(settings, HeadlessGame{4242}, nullptr, std::move(text));
    // The handle comes from the view, so the view is built first. As the later member, the handle
    // is also destroyed first.
    handle.emplace(view->handle());
    StatsMap stats;
    // The fields are win rate, battles, then average damage: 55.25, 1200 and 1500 are drawn as
    // "55.25%", "1.2k" and "(1500)".
    stats["Me"] = PlayerStats{55.25, 1200, 1500};
    stats["Ally"] = PlayerStats{48.5, 300, 900};
    stats["Foe"] = PlayerStats{61.0, 15000, 2100};
    stats["Gone"] = PlayerStats{40.0, 50, 400};
    handle->begin_battle({row("Me", "RED", 0), row("Ally", std::nullopt, 1)},
                         {row("Foe", "BLU", 0), row("Gone", std::nullopt, 1, 1)}, stats);
    handle->update_game_window(true, false);
  }
  // Returns the result by value, so a test may keep pointers into its own copy.
  DrawnBattle drawn_after_pump() {
    view->pump();
    return view->drawn();
  }
  settings::SharedSettings settings;
  FontRecorder* fonts = nullptr;
  std::optional<HeadlessOverlay> view;
  std::optional<OverlayHandle> handle;
};

// Whole text vectors are compared, so a missing, extra or swapped column fails, not just a wrong
// figure. Foe's 15000 battles become "15.0k", while Ally's 300 stay "300".
TEST_F(HeadlessBattle, EveryLineShowsItsPlayersStatisticsInColumnOrder) {
  const DrawnBattle b = drawn_after_pump();
  ASSERT_TRUE(b.active);
  ASSERT_TRUE(b.allies.drawn);
  // Asserted rather than expected, because the cases below index both rows.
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
  // The destroyed player keeps the statistics checked above and is only marked as dead.
  EXPECT_TRUE(b.enemies.rows[1].dead);
  EXPECT_FALSE(b.allies.average.empty());
  ASSERT_TRUE(b.win_chance);
}

TEST_F(HeadlessBattle, AShotGivesTheEnemysLineItsReloadLabel) {
  handle->update_reload_timer("Foe", std::string("usa:T14"), 0);
  const DrawnBattle b = drawn_after_pump();
  ASSERT_EQ(b.enemies.rows.size(), 2u);
  // Four columns plus the reload label make five. The assertion also protects the back() call on
  // the next line.
  ASSERT_EQ(b.enemies.rows[0].texts.size(), 5u) << ::testing::PrintToString(b.enemies.rows[0].texts);
  const std::string& label = b.enemies.rows[0].texts.back();
  // Only the trailing "s" is compared, not the figure before it.
  EXPECT_TRUE(label.ends_with("s")) << label;
  EXPECT_EQ(b.enemies.rows[1].texts.size(), 4u) << "a destroyed enemy gets no timer";
}

// The panel's texts carry no font, so each is looked up in the recorder, which saw the font it was
// drawn with.
TEST_F(HeadlessBattle, TheBalancePanelIsDrawnInTheBoldBaseFont) {
  const DrawnBattle b = drawn_after_pump();
  // An empty panel would let the loop below pass without checking a single text.
  ASSERT_FALSE(b.balance.empty());
  for (const std::string& text : b.balance) {
    const auto it = std::find_if(fonts->fonts.begin(), fonts->fonts.end(), [&](const auto& f) { return f.first == text; });
    ASSERT_NE(it, fonts->fonts.end()) << text;
    EXPECT_TRUE(it->second.bold) << text << " is drawn in the regular font";
  }
}

// Statistics that arrive after the rows reach every view that shows them, whichever columns
// are on: the side lists' cells, the table's rows, the markers and the crosshair card.
TEST(HeadlessStatistics, StatisticsAfterTheRowsAreDrawnForEveryColumnSet) {
  // The lists and the table share one format and the markers use a shorter one, so both are
  // spelled out: 1200 battles are "1.2k" in a list but "1k" on a marker, and 1500 damage is
  // "(1500)" against "1.5k".
  struct Player {
    const char* name;
    bool enemy;
    PlayerStats stats;
    const char* rate;     // the lists' and the table's win rate
    const char* damage;   // the lists' and the table's damage
    const char* battles;  // the lists' and the table's battles
    const char* marker_rate, *marker_damage, *marker_battles;
  };
  const std::vector<Player> players{
      {"Me", false, {55.25, 1200, 1500}, "55.25%", "(1500)", "1.2k", "55.2%", "1.5k", "1k"},
      {"Ally", false, {48.5, 300, 900}, "48.50%", "(900)", "300", "48.5%", "900", "300"},
      {"Foe", true, {61.0, 15000, 2100}, "61.00%", "(2100)", "15.0k", "61.0%", "2.1k", "15k"},
  };
  // Matches a whole text, not a part of one: "900" does not match the lists' "(900)".
  auto has = [](const std::vector<std::string>& texts, std::string_view t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  // Four switches give sixteen combinations, each with its own settings and overlay, so nothing
  // drawn for one set can help the next.
  for (const bool battles : {false, true}) {
    for (const bool damage : {false, true}) {
      for (const bool marker_rate : {false, true}) {
       for (const bool average : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "battles " << battles << ", damage " << damage << ", marker win rate "
                                          << marker_rate << ", team average " << average);
        settings::AppConfig c = settings::AppConfig::defaults();
        // This mode draws the side lists and the table together, and both are read below.
        c.display_mode = "both";
        c.player_nickname = "Me";
        c.show_battles_count = battles;
        c.show_avg_damage = damage;
        c.show_team_average = average;
        c.show_tank_markers = true;
        c.tank_markers_targets = "both";
        // The marker win rate has a switch of its own, while damage and battles use one switch for
        // lists, table and markers alike. The lists' win rate is expected in every combination.
        c.tank_markers_show_wr = marker_rate;
        c.tank_markers_show_dmg = damage;
        c.tank_markers_show_battles = battles;
        c.show_crosshair_card = true;
        HeadlessOverlay view(settings::make_shared_settings(c), HeadlessGame{4242}, nullptr,
                             std::make_unique<test::FixedTextRasterizer>());
        OverlayHandle handle = view.handle();
        StatsMap unknown;
        // Each player has an entry without a value, which is drawn as the "--.--%" placeholder.
        for (const Player& p : players) unknown[p.name] = std::nullopt;
        handle.begin_battle({row("Me", "RED", 0), row("Ally", std::nullopt, 1)}, {row("Foe", "BLU", 0)}, unknown);
        handle.update_game_window(true, false);
        handle.set_crosshair_target(std::string("Foe"));
        // This first pump draws the rows without statistics. Leaving it out would let the later
        // values be drawn at first sight and prove nothing about replacing the placeholders.
        view.pump();
        {
          const DrawnBattle before = view.drawn();
          ASSERT_EQ(before.allies.rows.size(), 2u);
          for (const DrawnRow& r : before.allies.rows) EXPECT_TRUE(has(r.texts, "--.--%")) << r.name;
          ASSERT_TRUE(before.table_texts.drawn);
          ASSERT_FALSE(before.table_texts.allies.empty());
          EXPECT_TRUE(has(before.table_texts.allies[0], "--.--%"));
          EXPECT_TRUE(before.markers.empty()) << "no statistics, no badges";
          EXPECT_TRUE(has(before.crosshair, "--.--%"));
        }

        StatsMap known;
        for (const Player& p : players) known[p.name] = p.stats;
        // Only the statistics are sent; the rosters are not given again, so this call alone must
        // bring about the new drawing.
        handle.set_player_stats(known);
        view.pump();
        const DrawnBattle b = view.drawn();
        for (const Player& p : players) {
          SCOPED_TRACE(p.name);
          const DrawnList& list = p.enemy ? b.enemies : b.allies;
          const auto line = std::find_if(list.rows.begin(), list.rows.end(),
                                         [&](const DrawnRow& r) { return r.name == p.name; });
          ASSERT_NE(line, list.rows.end());
          EXPECT_TRUE(has(line->texts, p.rate)) << ::testing::PrintToString(line->texts);
          // Comparing two booleans tests both directions: the text must be there with the column
          // on and absent with it off.
          EXPECT_EQ(has(line->texts, p.damage), damage) << ::testing::PrintToString(line->texts);
          EXPECT_EQ(has(line->texts, p.battles), battles) << ::testing::PrintToString(line->texts);
          EXPECT_FALSE(has(line->texts, "--.--%"));

          // The table: the allies and the enemies each in vehicle order, one band a player.
          const auto& bands = p.enemy ? b.table_texts.enemies : b.table_texts.allies;
          // Ally has vehicle id 1 and so the second band; Me and Foe each have id 0 and lead their
          // own team.
          const std::size_t band = std::string_view(p.name) == "Ally" ? 1 : 0;
          ASSERT_GT(bands.size(), band);
          const std::vector<std::string>& cells = bands[band];
          EXPECT_TRUE(has(cells, p.rate)) << ::testing::PrintToString(cells);
          EXPECT_EQ(has(cells, p.damage), damage) << ::testing::PrintToString(cells);
          EXPECT_EQ(has(cells, p.battles), battles) << ::testing::PrintToString(cells);
          EXPECT_FALSE(has(cells, "--.--%"));

          // Markers: everyone but the own player; a badge only with some statistics column.
          const auto badge = std::find_if(b.markers.begin(), b.markers.end(), [&](const DrawnMarker& m) {
            // Marker names are in lower case, so "Foe" has to be looked up as "foe".
            return m.name == text::ascii_lower(p.name);
          });
          if (std::string_view(p.name) == "Me" || !(marker_rate || damage || battles)) {
            EXPECT_EQ(badge, b.markers.end());
          } else {
            ASSERT_NE(badge, b.markers.end());
            EXPECT_EQ(has(badge->texts, p.marker_rate), marker_rate) << ::testing::PrintToString(badge->texts);
            EXPECT_EQ(has(badge->texts, p.marker_damage), damage) << ::testing::PrintToString(badge->texts);
            EXPECT_EQ(has(badge->texts, p.marker_battles), battles) << ::testing::PrintToString(badge->texts);
          }
        }
        ASSERT_FALSE(b.table_texts.header.empty());
        // Searches inside each header text, so a placeholder embedded in a longer text is caught
        // too.
        for (const std::string& t : b.table_texts.header) EXPECT_EQ(t.find("--.--%"), std::string::npos) << t;
        // The crosshair card shows Foe's win rate whichever columns are switched on.
        EXPECT_TRUE(has(b.crosshair, "61.00%")) << ::testing::PrintToString(b.crosshair);
        EXPECT_EQ(b.allies.average.empty(), !average);
       }
      }
    }
  }
}

}  // namespace
}  // namespace kestrom::overlay
