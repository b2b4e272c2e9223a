/*
 * Feeds hand-built HUD readings and quest rows to parse_quest_texts and checks both the entries it
 * returns and the state it leaves behind. A QuestTracker carries the rows, the counters and the
 * last known battle values from pass to pass, so a result can depend on earlier readings and their
 * order. A pass takes the HUD into the tracker, leaves out rows that are already finished or don't
 * fit the battle, and gives the others their progress, rank and text. Table-driven tests start a
 * fresh tracker for each case, so that cases can't affect one another.
 */
#include "quests/quest_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrom::quests {
namespace {

// The defaults describe an unfinished quest, 0 of 10, so a row is hidden only for what a case
// changes. The fixed name "q" is the part after the colon in the entry keys checked further down,
// as in "regular/a:q".
QuestRow quest(std::string path, std::string condition_id, std::uint32_t progress = 0, std::uint32_t target = 10) {
  QuestRow row;
  row.name = "q";
  row.path = std::move(path);
  row.condition_id = std::move(condition_id);
  row.current_progress = progress;
  row.target = target;
  return row;
}

// An empty kills value stands for a pass in which the kill count was not read, which is different
// from a count of 0. The class counts have no such state and default to zeros.
BattleHudState hud_with_kills(std::optional<std::uint32_t> kills,
                              std::array<std::uint32_t, kClassSlots> destroyed = {}) {
  BattleHudState hud;
  hud.kills = kills;
  hud.destroyed_per_class = destroyed;
  return hud;
}

// One pass over a fresh tracker holding one row.
std::vector<QuestEntry> single_pass(const QuestRow& row, const BattleHudState& hud,
                                    std::uint8_t language = kLangEnglish) {
  QuestTracker tracker = QuestTracker::fresh({row});
  return parse_quest_texts(tracker, hud, language).entries;
}

// A row is hidden only by a known mismatch. Where the HUD has no tier, mode, nation, class or
// platoon state, the row stays visible, as the "unknown" and "never read" cases show.
TEST(QuestFilterTest, WhichRowsAreShown) {
  BattleHudState tier4;
  tier4.profile.tier = 4;
  BattleHudState tier5;
  tier5.profile.tier = 5;
  BattleHudState encounter;
  encounter.battle_mode = BattleMode::encounter;
  BattleHudState supremacy;
  supremacy.battle_mode = BattleMode::supremacy;
  BattleHudState german_medium;
  // The profile's fields are class, nation and tier. Nation 1 is known here and the tier is not,
  // so these cases exercise the nation and class filters without the tier filter.
  german_medium.profile = {kClassMedium, 1, std::nullopt};
  BattleHudState solo;
  solo.platoon_state = PlatoonState::solo;
  BattleHudState in_platoon;
  in_platoon.platoon_state = PlatoonState::in_platoon;

  // The row is taken by value, so the change touches a copy and the result can be used directly in
  // the table.
  const auto with = [](QuestRow row, auto change) {
    change(row);
    return row;
  };
  // The inner lambda captures its list by value because it is called after the outer one has
  // returned and its parameter is gone.
  const auto modes = [](std::vector<std::uint32_t> m) { return [m](QuestRow& r) { r.modes = m; }; };
  const auto nations = [](std::vector<std::uint32_t> n) { return [n](QuestRow& r) { r.nations = n; }; };
  const auto classes = [](std::vector<std::uint32_t> c) { return [c](QuestRow& r) { r.classes = c; }; };

  struct Case {
    std::string what;
    QuestRow row;
    BattleHudState hud;
    bool shown;
  };
  // Stored progress decides whether a row is finished: 9 of 10 is shown, 10 of 10 is not, and a
  // target of 0 is never shown. The path must begin with "regular/", "bpwp/" or "clan/", slash
  // included and in lower case, whereas excluded words match in mixed case too. The _5_10 suffix
  // and the "bpwp_" path part both hide a row at tier 4.
  const std::vector<Case> cases = {
      {"plain", quest("regular/a", "causedamage"), {}, true},
      {"target 0", quest("regular/a", "causedamage", 0, 0), {}, false},
      {"progress at target", quest("regular/a", "causedamage", 10, 10), {}, false},
      {"progress just below", quest("regular/a", "causedamage", 9, 10), {}, true},
      {"path regular/ alone", quest("regular/", "causedamage"), {}, true},
      {"path regular", quest("regular", "causedamage"), {}, false},
      {"path bpwp without slash", quest("bpwp", "causedamage"), {}, false},
      {"path bpwp/", quest("bpwp/", "causedamage"), {}, true},
      {"path clan/x", quest("clan/x", "causedamage"), {}, true},
      {"path case kept", quest("Regular/a", "causedamage"), {}, false},
      {"excluded word, any case", quest("regular/a", "quest_WatchAds_daily"), {}, false},
      {"excluded convert_xp", quest("regular/a", "convert_xp_2"), {}, false},
      {"rating path", quest("regular/Rating/a", "causedamage"), {}, false},
      {"tier 4, _5_10", quest("regular/a", "destroyvehicles_5_10"), tier4, false},
      {"tier 5, _5_10", quest("regular/a", "destroyvehicles_5_10"), tier5, true},
      {"tier unknown, _5_10", quest("regular/a", "destroyvehicles_5_10"), {}, true},
      {"tier 4, bpwp_ path", quest("bpwp/bpwp_s1/a", "causedamage"), tier4, false},
      {"tier 4, BPWP_ path (case kept)", quest("bpwp/BPWP_s1/a", "causedamage"), tier4, true},
      {"supremacy quest, encounter", with(quest("regular/a", "causedamage"), modes({kModeSupremacy})), encounter,
       false},
      {"supremacy quest, supremacy", with(quest("regular/a", "causedamage"), modes({kModeSupremacy})), supremacy, true},
      {"supremacy quest, mode unknown", with(quest("regular/a", "causedamage"), modes({kModeSupremacy})), {}, true},
      {"encounter quest, supremacy", with(quest("regular/a", "causedamage"), modes({kModeEncounter})), supremacy,
       false},
      {"other nation", with(quest("regular/a", "causedamage"), nations({0, 2})), german_medium, false},
      {"own nation", with(quest("regular/a", "causedamage"), nations({0, 1})), german_medium, true},
      {"nation unknown", with(quest("regular/a", "causedamage"), nations({0, 2})), {}, true},
      {"other class", with(quest("regular/a", "causedamage"), classes({kClassHeavy})), german_medium, false},
      {"own class", with(quest("regular/a", "causedamage"), classes({kClassMedium})), german_medium, true},
      {"squad quest, squad never read", quest("regular/a", "causeDamageInSquad"), {}, true},
      {"squad quest, solo", quest("regular/a", "causeDamageInSquad"), solo, false},
      {"squad quest, in platoon", quest("regular/a", "causeDamageInSquad"), in_platoon, true},
      {"solo, plain quest", quest("regular/a", "causedamage"), solo, true},
  };
  for (const auto& c : cases) EXPECT_EQ(single_pass(c.row, c.hud).size(), c.shown ? 1u : 0u) << c.what;
}

// The bare word squad is not enough: "playsquad" and "regular/squad/a" are rejected. It counts in
// forms such as "winInSquad" and "Clan_Squad_destroy" in the condition, or "Weekly_SQUAD" in the
// path, whatever the case of the letters.
TEST(QuestFilterTest, SquadQuest) {
  struct Case {
    std::string path;
    std::string condition_id;
    bool squad;
  };
  const std::vector<Case> cases = {
      {"clan/a", "Clan_Squad_destroy", true},
      {"regular/a", "winInSquad", true},
      {"regular/Weekly_SQUAD/a", "winbattles", true},
      {"regular/squad/a", "winbattles", false},
      {"regular/a", "playsquad", false},
      {"regular/a", "winInPlatoon", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_squad_quest(quest(c.path, c.condition_id)), c.squad) << c.path << " " << c.condition_id;
  }
}

// Kills are counted from the first reading, which may belong to kills made before the tracker
// started. Class credit is more careful: it is given only where the rises in the class counts can
// be reconciled with the kills gained in the same pass.
TEST(QuestTrackerTest, CountsKillsAndCreditsClasses) {
  using Counts = std::array<std::uint32_t, kClassSlots>;
  struct Case {
    std::string what;
    std::vector<BattleHudState> passes;
    std::uint32_t kills;
    Counts per_class;
  };
  // With 2 kills gained, rises of 1 and 1 are both credited, while a single rise of 3 credits
  // nothing. A gain of one kill is special: if just one class rose, it gets 1 even when its count
  // jumped by 2, but two risen classes get nothing. Readings of 3, 5, 4, 6 give 3 kills: two up to
  // 5, none at 4, and one more at 6, because the drop does not lower the reference value.
  const std::vector<Case> cases = {
      {"first reading is the baseline", {hud_with_kills(3)}, 0, {}},
      {"rises match the kills", {hud_with_kills(3), hud_with_kills(5, {0, 1, 1, 0, 0})}, 2, {0, 1, 1, 0, 0}},
      {"rises exceed the kills", {hud_with_kills(3), hud_with_kills(5, {3, 0, 0, 0, 0})}, 2, {}},
      {"one kill, two classes rose", {hud_with_kills(3), hud_with_kills(4, {1, 0, 1, 0, 0})}, 1, {}},
      {"one kill, one class rose by 2", {hud_with_kills(3), hud_with_kills(4, {0, 0, 2, 0, 0})}, 1, {0, 0, 1, 0, 0}},
      {"counts rise from the previous snapshot",
       {hud_with_kills(0, {1, 0, 0, 0, 0}), hud_with_kills(1, {1, 0, 0, 0, 1})},
       1,
       {0, 0, 0, 0, 1}},
      {"falling count changes nothing, later rise counts from the last value",
       {hud_with_kills(3), hud_with_kills(5), hud_with_kills(4), hud_with_kills(6)},
       3,
       {}},
      {"below the baseline", {hud_with_kills(5), hud_with_kills(2)}, 0, {}},
      {"a pass without kills still moves the class snapshot",
       {hud_with_kills(3), hud_with_kills(std::nullopt, {0, 1, 0, 0, 0}), hud_with_kills(4, {0, 1, 0, 0, 0})},
       1,
       {}},
      {"kills before any class counts",
       {hud_with_kills(std::nullopt), hud_with_kills(2), hud_with_kills(4, {0, 0, 0, 0, 2})},
       2,
       {0, 0, 0, 0, 2}},
  };
  for (const auto& c : cases) {
    QuestTracker tracker = QuestTracker::fresh({});
    // The passes of a case share one tracker, since kills and class rises are differences from
    // earlier readings. No quest rows are needed for the counting.
    for (const auto& hud : c.passes) parse_quest_texts(tracker, hud, kLangEnglish);
    EXPECT_EQ(tracker.kills, c.kills) << c.what;
    EXPECT_EQ(tracker.kills_per_class, c.per_class) << c.what;
  }
}

// Later passes may lack a value or misread it, so the tracker holds on to what it has learned.
// Damage only rises, a death is not undone by a later alive reading, and missing modes, platoon
// states and anchors leave the known ones in place.
TEST(QuestTrackerTest, KeepsLastKnownValues) {
  QuestTracker tracker = QuestTracker::fresh({});
  EXPECT_EQ(tracker.squad_state, PlatoonState::unknown);
  EXPECT_EQ(tracker.battle_mode, BattleMode::unknown);

  BattleHudState first;
  first.damage = 600;
  first.profile = {kClassHeavy, std::nullopt, std::nullopt};
  first.battle_mode = BattleMode::supremacy;
  first.platoon_state = PlatoonState::in_platoon;
  first.alive_state = AliveState::destroyed;
  first.anchors = HudAnchors{0.25F, std::nullopt, {0.1F, 0.6F, 0.3F, 0.9F}};
  // This empty pass comes before the real one to show that it doesn't use up the single profile
  // capture: the heavy profile in the next pass is still accepted.
  QuestsSnapshot snapshot = parse_quest_texts(tracker, BattleHudState{}, kLangEnglish);
  EXPECT_FALSE(tracker.profile_captured);  // an empty profile is not captured
  EXPECT_FALSE(snapshot.anchors);
  parse_quest_texts(tracker, first, kLangEnglish);

  BattleHudState second;
  second.damage = 400;  // a lower reading never lowers the damage
  // The first captured profile stays whole. Not even its missing nation and tier are filled from
  // this one, so the expected profile below still has two empty fields.
  second.profile = {kClassLight, 3, 7};
  second.alive_state = AliveState::alive;
  snapshot = parse_quest_texts(tracker, second, kLangEnglish);

  EXPECT_EQ(tracker.damage, 600u);
  EXPECT_EQ(tracker.profile, (VehicleProfile{kClassHeavy, std::nullopt, std::nullopt}));
  EXPECT_EQ(tracker.battle_mode, BattleMode::supremacy);
  EXPECT_EQ(tracker.squad_state, PlatoonState::in_platoon);
  EXPECT_TRUE(tracker.died);
  EXPECT_EQ(snapshot.anchors, first.anchors);
  EXPECT_TRUE(snapshot.entries.empty());
}

// Checks which counter a condition id selects, whether it replaces or adds to the stored progress,
// and how the rank is built from the result.
TEST(QuestProgressTest, CounterChoiceAndRank) {
  // A tracker that has seen 600 damage and 10 kills: 1 light, 2 medium, 3 heavy, 4 TD.
  const auto run = [](QuestRow row, bool died = false) {
    // The counters are set directly instead of being built up over several passes. The empty HUD
    // passed below has no readings, so it leaves these values as they are.
    QuestTracker tracker = QuestTracker::fresh({std::move(row)});
    tracker.damage = 600;
    tracker.kills = 10;
    // Slots are light, medium, heavy, an unused one and tank destroyer, so the 4 sits in the last
    // place. Different values per class make a wrong slot visible, and light plus medium gives the
    // 3 expected for the combined quest.
    tracker.kills_per_class = {1, 2, 3, 0, 4};
    tracker.died = died;
    auto entries = parse_quest_texts(tracker, BattleHudState{}, kLangEnglish).entries;
    // Calling front() on an empty vector is undefined, so a row that was filtered out gives a
    // default entry instead.
    return entries.empty() ? QuestEntry{} : entries.front();
  };
  struct Case {
    QuestRow row;
    bool died;
    std::uint32_t shown;
    // The counter's own value, not capped by the target: with 1500 stored and 600 live, the shown
    // progress stops at 2000 while this stays 600. It is 0 for win-and-survive and for untracked
    // quests.
    std::uint32_t live;
    bool tracked;
    bool completed;
    bool win_and_survive;
    // Written as the sum that produces it: shown progress in thousandths of the target, then 300
    // for regular, 200 for clan or 100 for bpwp, then the state bonus. For the bpwp damage row,
    // 100 stored plus 600 live is 700 of 1000, so 700 + 100 + 2500 = 3300.
    std::uint64_t rank;
  };
  // The state bonus is 5000 when completed, 2500 for a running counter and 2000 for
  // win-and-survive, so a completed quest (at least 6100) outranks any unfinished one. In the u32
  // case only 295 is left below the maximum, so adding 600 stops at 4294967295, which equals the
  // target and completes the quest. Death costs only win-and-survive its 900, from 2550 to 1650;
  // the untracked row with a dead vehicle keeps its 100.
  const std::vector<Case> cases = {
      // Battle counters replace the stored progress.
      {quest("regular/a", "causedamageinbattle", 100, 1000), false, 600, 600, true, false, false, 600 + 300 + 2500},
      {quest("regular/a", "destroyvehiclesinbattle", 5, 20), false, 10, 10, true, false, false, 500 + 300 + 2500},
      // Added counters build on it.
      {quest("regular/a", "causedamage", 1500, 2000), false, 2000, 600, true, true, false, 1000 + 300 + 5000},
      {quest("bpwp/a", "quest_causeDamage_plural_5_9", 100, 1000), false, 700, 600, true, false, false,
       700 + 100 + 2500},
      {quest("clan/a", "clan_damageInSupremacy", 0, 6000), false, 600, 600, true, false, false, 100 + 200 + 2500},
      {quest("regular/a", "quest_destroyVehiclesOnTier", 2, 40), false, 12, 10, true, false, false, 300 + 300 + 2500},
      {quest("regular/a", "destroyinplatoon", 0, 40), false, 10, 10, true, false, false, 250 + 300 + 2500},
      {quest("regular/a", "destroylighttanks", 0, 10), false, 1, 1, true, false, false, 100 + 300 + 2500},
      {quest("regular/a", "destroymediumtanks", 0, 10), false, 2, 2, true, false, false, 200 + 300 + 2500},
      {quest("regular/a", "destroyheavytanks", 0, 10), false, 3, 3, true, false, false, 300 + 300 + 2500},
      {quest("regular/a", "destroytankdestroyers", 0, 10), false, 4, 4, true, false, false, 400 + 300 + 2500},
      {quest("regular/a", "destroylightandmediumtank", 0, 10), false, 3, 3, true, false, false, 300 + 300 + 2500},
      // Progress additions stop at the largest u32.
      {quest("regular/a", "causedamage", 4294967000U, 4294967295U), false, 4294967295U, 600, true, true, false,
       1000 + 300 + 5000},
      // Win and survive: stored progress, no live value, 900 lower once dead.
      {quest("regular/a", "winandsurvive", 1, 4), false, 1, 0, true, false, true, 250 + 300 + 2000},
      {quest("regular/a", "winandsurvive", 1, 4), true, 1, 0, true, false, true, 250 + 300 + 2000 - 900},
      // Untracked: stored progress and the source bonus only.
      {quest("clan/a", "getxp", 500, 1000), false, 500, 0, false, false, false, 500 + 200},
      {quest("bpwp/a", "destroytrack", 0, 3), true, 0, 0, false, false, false, 100},
  };
  for (const auto& c : cases) {
    const QuestEntry e = run(c.row, c.died);
    const std::string what = c.row.path + " " + c.row.condition_id;
    EXPECT_EQ(e.shown_progress, c.shown) << what;
    EXPECT_EQ(e.target, c.row.target) << what;
    EXPECT_EQ(e.live_value, c.live) << what;
    EXPECT_EQ(e.tracked, c.tracked) << what;
    EXPECT_EQ(e.completed, c.completed) << what;
    EXPECT_EQ(e.win_and_survive, c.win_and_survive) << what;
    EXPECT_EQ(e.alive, !c.died) << what;
    EXPECT_EQ(e.rank, c.rank) << what;
  }
}

TEST(QuestProgressTest, LiveBattleValuesReachTheEntry) {
  // Damage and kills read across passes advance the quests they belong to.
  QuestTracker tracker = QuestTracker::fresh(
      {quest("regular/w", "causedamage", 1500, 2000), quest("regular/k", "destroyHeavyTanks_plural_2_4", 0, 3)});
  // The first pass sets the kill baseline at 1, so only the second pass counts a kill, and the
  // heavy rise from 0 to 1 matches it.
  BattleHudState hud = hud_with_kills(1);
  hud.damage = 250;
  parse_quest_texts(tracker, hud, kLangEnglish);
  hud = hud_with_kills(2, {0, 0, 1, 0, 0});
  // Damage is a running total, so the tracker ends at 600, not 850. Added to the stored 1500 it
  // passes the target of 2000, and the completed quest comes first.
  hud.damage = 600;
  const auto entries = parse_quest_texts(tracker, hud, kLangEnglish).entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "regular/w:q");
  EXPECT_TRUE(entries[0].completed);
  EXPECT_EQ(entries[0].shown_progress, 2000u);
  EXPECT_EQ(entries[0].source, QuestSource::Regular);
  EXPECT_EQ(entries[1].key, "regular/k:q");
  // One heavy kill on top of 0 stored. The mixed case and the "_plural_2_4" ending of the
  // condition id don't stop it from matching the heavy tank counter.
  EXPECT_EQ(entries[1].shown_progress, 1u);
  EXPECT_EQ(entries[1].description, "Destroy heavy tanks");
}

// Notes are joined in one pair of brackets in the order mode, class, nation, platoon, and a note
// is dropped when the description already says the same.
TEST(QuestTextTest, RestrictionNotes) {
  const auto row = [](std::string condition_id, std::vector<std::uint32_t> modes, std::vector<std::uint32_t> classes,
                      std::vector<std::uint32_t> nations, std::string path = "regular/a") {
    QuestRow r = quest(std::move(path), std::move(condition_id));
    r.modes = std::move(modes);
    r.classes = std::move(classes);
    r.nations = std::move(nations);
    return r;
  };
  struct Case {
    QuestRow row;
    std::uint8_t language;
    std::string expected;
  };
  // Class and nation lists keep their own order, skip values without a name and drop repeats:
  // nations {1, 0, 1, 12} become "GER/USSR", and {9} gives no note. Naming both modes restricts
  // nothing, so that gives no note either. Language 7 is none of the three named ones and gets the
  // Russian texts.
  const std::vector<Case> cases = {
      {row("getxp", {}, {}, {}), kLangEnglish, "Earn base XP"},
      {row("getxp", {kModeEncounter}, {}, {}), kLangEnglish, "Earn base XP (Enc.)"},
      {row("getxp", {kModeSupremacy}, {}, {}), kLangRussian, "Набрать чистый опыт (Превосх.)"},
      {row("getxp", {kModeSupremacy}, {}, {}), kLangUkrainian, "Набрати чистий досвід (Перевага)"},
      {row("getxp", {kModeEncounter, kModeSupremacy}, {}, {}), kLangEnglish, "Earn base XP"},
      {row("getxp", {5}, {}, {}), kLangEnglish, "Earn base XP"},
      // The description already names the mode.
      {row("damageindomination", {kModeEncounter}, {}, {}), kLangEnglish, "Damage (Encounter)"},
      {row("winindomination", {kModeEncounter}, {}, {}), kLangUkrainian, "Перемогти (Зустрічн.)"},
      {row("damageinsupremacy", {kModeSupremacy}, {}, {}), kLangRussian, "Урон (Превосх.)"},
      // Only the Cyrillic abbreviations suppress the class note.
      {row("destroylightandmediumtank", {}, {kClassLight, kClassMedium}, {}), kLangEnglish, "Destroy LT or MT (LT/MT)"},
      {row("destroylightandmediumtank", {}, {kClassLight, kClassMedium}, {}), kLangRussian, "Уничтожить ЛТ или СТ"},
      {row("getxp", {}, {3, kClassHeavy, 9, kClassHeavy, kClassLight}, {}), kLangRussian,
       "Набрать чистый опыт (ТТ/ЛТ)"},
      {row("getxp", {}, {3}, {}), kLangEnglish, "Earn base XP"},
      {row("getxp", {}, {}, {1, 0, 1, 12}), kLangEnglish, "Earn base XP (GER/USSR)"},
      {row("getxp", {}, {}, {2, 7}), kLangUkrainian, "Набрати чистий досвід (США/Збірна)"},
      {row("getxp", {}, {}, {9}), kLangEnglish, "Earn base XP"},
      // Squad note unless the description says platoon.
      {row("getxp", {}, {}, {}, "regular/weekly_squad/a"), kLangEnglish, "Earn base XP (platoon)"},
      {row("playinsquad", {}, {}, {}), kLangEnglish, "Play in platoon"},
      {row("causedamageinsquad", {}, {}, {}), kLangRussian, "Урон во взводе"},
      {row("getxp", {kModeSupremacy}, {kClassTankDestroyer}, {2}, "regular/weekly_squad/a"), kLangEnglish,
       "Earn base XP (Supr., TD, USA, platoon)"},
      {row("getxp", {kModeSupremacy}, {kClassTankDestroyer}, {2}, "regular/weekly_squad/a"), 7,
       "Набрать чистый опыт (Превосх., ПТ, США, взвод)"},
  };
  for (const auto& c : cases) {
    // With an empty HUD the mode, class, nation and squad filters have nothing to compare, so the
    // restricted rows reach the text stage.
    const auto entries = single_pass(c.row, BattleHudState{}, c.language);
    ASSERT_EQ(entries.size(), 1u) << c.expected;
    EXPECT_EQ(entries[0].description, c.expected);
  }
}

TEST(QuestOrderTest, RankThenKeyAtAnyLength) {
  // Ranks by progress ratio; several rows share a rank and are told apart by key only.
  std::vector<QuestRow> rows;
  // Since 7 and 30 share no factor, (i * 7) % 30 takes each value from 0 to 29 once: 30 distinct
  // keys in scrambled order. The progress cycles through 0 to 3 of 10, which gives just four
  // ranks.
  for (int i = 0; i < 30; ++i) {
    QuestRow row =
        quest("regular/k" + std::to_string(100 + (i * 7) % 30), "getxp", static_cast<std::uint32_t>(i % 4), 10);
    rows.push_back(row);
  }
  const auto sorted_keys = [](std::vector<QuestRow> input) {
    QuestTracker tracker = QuestTracker::fresh(std::move(input));
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const auto& e : parse_quest_texts(tracker, BattleHudState{}, kLangEnglish).entries)
      out.emplace_back(e.rank, e.key);
    return out;
  };
  // Higher ranks come first and equal ranks go by ascending key. The keys are distinct, so only
  // one order is valid.
  const auto is_ordered = [](const std::vector<std::pair<std::uint64_t, std::string>>& list) {
    return std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
  };
  const auto all = sorted_keys(rows);
  ASSERT_EQ(all.size(), 30u);
  EXPECT_TRUE(is_ordered(all));
  // Progress 3 of 10 gives 300, plus 300 for a regular quest. The rows with i % 4 == 3 have key
  // numbers 121, 119, 117, 115, 113, 111 and 109, and the smallest comes first.
  EXPECT_EQ(all.front(), (std::pair<std::uint64_t, std::string>{300 + 300, "regular/k109:q"}));

  // The first 12 rows alone keep the same relative order as inside the long list.
  const auto few = sorted_keys({rows.begin(), rows.begin() + 12});
  ASSERT_EQ(few.size(), 12u);
  std::vector<std::pair<std::uint64_t, std::string>> filtered;
  // Walks the long list in its order and keeps what the short one holds, so the comparison fails
  // if two rows swap places between the lists.
  for (const auto& item : all) {
    if (std::find(few.begin(), few.end(), item) != few.end()) filtered.push_back(item);
  }
  EXPECT_EQ(filtered, few);
}

TEST(QuestOrderTest, EqualRanksByKeyBytes) {
  QuestTracker tracker =
      QuestTracker::fresh({quest("regular/b", "getxp"), quest("regular/a", "getxp"), quest("regular/B", "getxp")});
  // Changing the name after the tracker is made shows up in the key, "regular/b:x", so keys come
  // from the tracker's own rows at the time of the pass.
  tracker.rows[0].name = "x";
  const auto entries = parse_quest_texts(tracker, BattleHudState{}, kLangEnglish).entries;
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.key);
  // All three rows have rank 300, so the key decides. Upper-case B (0x42) sorts before lower-case
  // a (0x61), which a comparison that ignores case would reverse.
  EXPECT_EQ(keys, (std::vector<std::string>{"regular/B:q", "regular/a:q", "regular/b:x"}));
}

}  // namespace
}  // namespace kestrom::quests
