/*
 * Checks how action codes turn into clipboard text, log lines and cache resets. Most tests build a
 * rig of fakes, hand its ports to handle_action and read back what the fakes recorded; one sends
 * the codes through a channel and lets run_action_loop drain it. The chat text and the statistics
 * cache are also tested directly, without the rig.
 */
#include <gtest/gtest.h>

#include "app/battle/action_loop.h"
#include "fakes.h"

namespace kestrom::app::testing {
namespace {

// Only the name and rate vary; the last two numbers are the same for each player.
StatsMap stats_of(std::initializer_list<std::pair<const char*, double>> rates) {
  StatsMap m;
  for (const auto& [name, rate] : rates) m[name] = wg_api::PlayerStats{name, rate, 100, 1000};
  return m;
}

TEST(ActionLoop, EnemyChatText) {
  struct Case {
    const char* what;
    std::vector<ShownEnemy> rows;
    StatsMap stats;
    std::string text;
  };
  // The cut counts characters, not bytes: four Cyrillic letters take eight bytes here. Spaces
  // count too, so "E 100" becomes "E 10". The rate 61.25 is an exact binary tie and is expected as
  // 61.2. A player absent from the map and one present without a value both give "--%".
  const std::vector<Case> cases = {
      {"vehicle names cut to four characters", {{"Alpha", "Tiger I"}, {"Bravo", "IS-7"}},
       stats_of({{"Alpha", 48.7}, {"Bravo", 61.25}}), "Tige 48.7%, IS-7 61.2%"},
      {"nickname when the vehicle is unknown", {{"Charlie_Long", std::nullopt}}, stats_of({{"Charlie_Long", 50}}),
       "Char 50.0%"},
      {"short names whole", {{"Bob", "T34"}}, stats_of({{"Bob", 52.04}}), "T34 52.0%"},
      {"Cyrillic cut after four letters", {{"x", "\xD0\x9E\xD0\xB1\xD1\x8A\xD0\xB5\xD0\xBA\xD1\x82 140"}}, {},
       "\xD0\x9E\xD0\xB1\xD1\x8A\xD0\xB5 --%"},
      {"trimmed before the cut", {{"x", "  Leo  "}}, {}, "Leo --%"},
      {"no statistics", {{"Ghost", "E 100"}}, {{"Ghost", std::nullopt}}, "E 10 --%"},
  };
  for (const Case& c : cases) EXPECT_EQ(enemy_chat_text(c.rows, c.stats), c.text) << c.what;
}

// The ports point back into the rig, so it must stay alive and in place while they are used.
struct ActionRig {
  FakeOverlay overlay;
  FakeReader reader;
  std::vector<std::string> log;
  std::vector<std::string> clipboard;
  bool clipboard_works = true;
  int beeps = 0, stats_resets = 0;
  SavedBattle saved = make_saved_battle();
  SavedBattleKey key = make_saved_battle_key();

  ActionPorts ports() {
    ActionPorts p;
    p.gui = [this](gui::GuiEvent e) {
      if (const std::string* text = log_text(e)) log.push_back(*text);
    };
    p.overlay = &overlay;
    p.reader = &reader;
    p.saved = saved;
    p.saved_key = key;
    p.set_clipboard = [this](const std::string& t) {
      // Refusing before the push keeps the list to successful copies only.
      if (!clipboard_works) return false;
      clipboard.push_back(t);
      return true;
    };
    p.beep = [this] { ++beeps; };
    p.reset_stats_cache = [this] { ++stats_resets; };
    return p;
  }
};

TEST(ActionLoop, CopyTakesTheSavedBattleThenTheOverlay) {
  ActionRig rig;
  handle_action(rig.ports(), kActionCopyEnemies);
  EXPECT_EQ(rig.log.back(), "Буфер обмена: нет данных о текущем бое. Дождитесь загрузки матча.");
  EXPECT_TRUE(rig.clipboard.empty());

  rig.overlay.shown.rows = {{"Zed", "Maus"}};
  rig.overlay.shown.stats = stats_of({{"Zed", 45.55}});
  handle_action(rig.ports(), kActionCopyEnemies);
  ASSERT_EQ(rig.clipboard.size(), 1u);
  EXPECT_EQ(rig.clipboard[0], "Maus 45.5%");

  // The overlay still shows Zed, so getting the saved enemies proves that they take precedence.
  // Enemy_B has neither a vehicle nor statistics, hence "Enem --%".
  SavedBattleRecord record;
  record.enemies = {player("Enemy_A", 1, std::string("JgTig.8,8 cm")), player("Enemy_B", 2)};
  record.stats = stats_of({{"Enemy_A", 55.0}});
  rig.saved->set(record);
  handle_action(rig.ports(), kActionCopyEnemies);
  ASSERT_EQ(rig.clipboard.size(), 2u);
  EXPECT_EQ(rig.clipboard[1], "JgTi 55.0%, Enem --%");
  EXPECT_EQ(rig.beeps, 2);
  EXPECT_EQ(rig.log.back(),
            "В буфер обмена скопирована техника противника для чата (2 танков): JgTi 55.0%, Enem --%");

  rig.clipboard_works = false;
  handle_action(rig.ports(), kActionCopyEnemies);
  EXPECT_EQ(rig.log.back(), "Ошибка: не удалось скопировать данные в буфер обмена Windows.");
  // Still 2, from the two successful copies: a failed one logs but does not beep.
  EXPECT_EQ(rig.beeps, 2);
}

TEST(ActionLoop, ResetEmptiesTheSavedBattleAndEveryCache) {
  // Both codes must do the same full reset; a fresh rig for each keeps the counts from adding up.
  for (ActionCode code : {ActionCode{0}, ActionCode{7}}) {
    ActionRig rig;
    rig.saved->set(SavedBattleRecord{});
    // A non-zero start shows that the reset writes 0 and does not leave the key empty.
    rig.key->set(99);
    handle_action(rig.ports(), code);
    EXPECT_FALSE(rig.saved->copy());
    EXPECT_EQ(rig.key->copy(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(rig.reader.calls, std::vector<std::string>{"reset_all_caches"});
    EXPECT_EQ(rig.stats_resets, 1);
    EXPECT_EQ(rig.overlay.calls, (std::vector<std::string>{"set_roster_active 0", "clear_quests", "clear_target_map"}));
    EXPECT_EQ(rig.log, std::vector<std::string>{"Кеш сохраненного боя сброшен."});
  }
}

TEST(ActionLoop, FullChannelDropsTheNewCodeAndTheWaitingOnesStillRun) {
  ActionRig rig;
  SavedBattleRecord record;
  record.enemies = {player("Enemy_A", 1)};
  rig.saved->set(record);
  ActionChannel channel(kActionChannelCapacity);
  for (std::size_t i = 0; i < kActionChannelCapacity; ++i) ASSERT_EQ(channel.try_send(kActionCopyEnemies), SendResult::sent);
  EXPECT_EQ(channel.try_send(kActionCopyEnemies), SendResult::full);
  // Closing first lets the loop, run on this same thread, finish the queued codes and then return.
  channel.close();
  run_action_loop(rig.ports(), channel);
  EXPECT_EQ(rig.clipboard.size(), kActionChannelCapacity);
  EXPECT_EQ(rig.beeps, static_cast<int>(kActionChannelCapacity));
}

TEST(ActionLoop, StatisticsCacheResetEmptiesTheClientCache) {
  wg_api::player_stats_cache_insert(77, wg_api::PlayerStats{"x", 50, 1, 1});
  ASSERT_TRUE(wg_api::player_stats_cache_lookup(77));
  // Raised beforehand so that a reset which also cleared it would be noticed; it is lowered again
  // at the end because it outlives this test.
  wg_api::wg_shared_fallback_flag()->store(true);
  reset_battle_cache();
  EXPECT_FALSE(wg_api::player_stats_cache_lookup(77));
  EXPECT_TRUE(wg_api::wg_shared_fallback_flag()->load()) << "the fallback flag is not the cache's";
  wg_api::wg_shared_fallback_flag()->store(false);
}

}  // namespace
}  // namespace kestrom::app::testing
