/*
 * Checks the voice event table and the default phrases looked up by event id. The first test pins
 * the number of ids, some row positions and their titles. The second goes through pairs of id and
 * language, including ids that match no phrase.
 */
#include <gtest/gtest.h>

#include <set>

#include "soundpack_studio/events.h"

namespace kestrom::studio {

TEST(VoiceEvents, ThirtySixDistinctRowsInTableOrder) {
  const auto& e = voice_events();
  std::set<std::string_view> ids;
  for (const auto& row : e) {
    ids.insert(row.id);
    EXPECT_GE(row.category, 1u);
    EXPECT_LE(row.category, 4u);
  }
  // The set drops repeated ids, so two rows sharing an id in a table of 36 would leave 35 here.
  EXPECT_EQ(ids.size(), 36u);
  EXPECT_EQ(e.front().id, "ingame_voice_notifications_VO_start_battle");
  EXPECT_EQ(e.back().id, "ingame_voice_notifications_VO_radioman_killed");
  EXPECT_EQ(e[30].title(UiLanguage::english), "Radio Damaged");
  EXPECT_EQ(e[25].title(UiLanguage::ukrainian), "Башта заклинила");
  EXPECT_EQ(e[7].title(UiLanguage::russian), "Свой танк уничтожен");
}

TEST(VoiceEvents, DefaultPhrases) {
  struct Row {
    std::string_view id;
    UiLanguage lang;
    std::string_view phrase;
  } rows[] = {
      {"ingame_voice_notifications_VO_armor_not_pierced_by_player", UiLanguage::ukrainian, "Броня не пробита!"},
      {"ingame_voice_notifications_VO_armor_not_pierced_by_player", UiLanguage::russian, "Броня не пробита!"},
      {"ingame_voice_notifications_VO_armor_ricochet_by_player", UiLanguage::ukrainian, "Рикошет!"},
      {"ingame_voice_notifications_VO_armor_ricochet_by_player", UiLanguage::russian, "Рикошет!"},
      {"ingame_voice_notifications_VO_start_battle", UiLanguage::english, "Roll out! Let's move!"},
      {"ingame_voice_notifications_VO_radioman_killed", UiLanguage::english, "Radio operator is knocked out!"},
      {"INGAME_voice_notifications_VO_start_battle", UiLanguage::english, "Direct hit!"},
      {"ingame_voice_notifications_VO_start_battle ", UiLanguage::english, "Direct hit!"},
      {"", UiLanguage::russian, "Есть попадание!"},
      {"nothing", UiLanguage::ukrainian, "Є влучання!"},
  };
  // An id without a phrase of its own gets the hit phrase in the language asked for. The match is
  // exact: capitals in INGAME or a trailing space are enough to miss, and so is an empty id.
  for (const auto& r : rows) EXPECT_EQ(studio_default_phrase(r.id, r.lang), r.phrase) << r.id;
}

}  // namespace kestrom::studio
