// The battle interface against real stand-in game processes: the side-list fraction from
// the tracked team panels, the interface tree's values, the quests with their conditions
// fed to the quest pass, and the vehicle markers with the sixth-sense lamp.
#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/game_profile.h"
#include "fixtures/fake_game/layout.h"
#include "memory_reader/interface/interface_tree.h"
#include "memory_reader/battle/markers.h"
#include "memory_reader/passes.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/quests_panel.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/interface/tracked_control.h"
#include "platform/process/child_process.h"
#include "quests/quest_pass.h"
#include "support/temp_dir.h"
#include "game_child.h"

namespace kestrom::memreader {
namespace {

using test::Game;
using test::Variant;

void reset_interface_caches() {
  ears::reset_tracked_control();
  quests_hud::reset_hud_caches();
  quests_hud::reset_quest_address_cache();
  markers::reset_markers();
}

class BattleInterface : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    source_ = test::program_path(GetParam().program);
    if (!std::filesystem::exists(source_)) GTEST_SKIP() << source_ << " is not built (32-bit needs g++-multilib)";
    exe_ = test::install_game(source_, dir_.path(), "BI", ".exe");
    reset_interface_caches();
    layout_ = fake_game::layout_for(GetParam().width);
    layout_.battle = true;
    ASSERT_TRUE(test::start_game(exe_, {"--battle"}, game_));
    // The full scan stores the battle's session, which every reader here starts from.
    ScanPassRequest req;
    req.own_nicknames = {"player_one"};
    ScanPassResult r = run_roster_scan_pass(std::move(req));
    ASSERT_TRUE(r.roster);
    ASSERT_EQ(r.pid, game_.pid);
  }
  void TearDown() override {
    game_.stop();
    set_game_profile_for_test(GameProfile::defaults());
    reset_all_caches();
    reset_interface_caches();
  }
  std::uint64_t ui(int node) const { return fake_game::ui_address(layout_, node); }
  // Rewrites an inline game text (below 16 bytes) in place.
  void put_text(std::uint64_t at, const std::string& text) {
    ASSERT_LT(text.size(), 16u);
    char bytes[16] = {};
    std::memcpy(bytes, text.data(), text.size());
    ASSERT_TRUE(game_.poke(at, bytes, 16));
    if (GetParam().width == 8)
      ASSERT_TRUE(game_.put<std::uint64_t>(at + 16, text.size()));
    else
      ASSERT_TRUE(game_.put<std::uint32_t>(at + 16, static_cast<std::uint32_t>(text.size())));
  }

  test::TempDir dir_;
  std::filesystem::path source_, exe_;
  Game game_;
  fake_game::Layout layout_;
};

TEST_P(BattleInterface, SideListFractionFollowsTheTeamPanels) {
  ASSERT_TRUE(ears::has_tracked_control());
  auto layout = ears::tracked_layout_copy();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->sides[0].ancestor_count, 3) << "container, HUD layer, battle root";
  // Left list: container 0 + owner 10 + panel 20 = 30, width 180, so its right edge is 210.
  // Right list: 1680 + 10 + 20 = 1710. W = 1710 + 210 = 1920; fraction (210 - 6) / 1920.
  auto first = ears::poll_tracked_control();
  ASSERT_TRUE(first);
  EXPECT_FLOAT_EQ(*first, 204.0f / 1920.0f);

  // The interface scale grows to 1.25: edges at 37.5 + 225 = 262.5 and 2137.5, W = 2400.
  const std::uint64_t hud_scale = ui(fake_game::ui_tree().hud) + fake_game::ui_layout_offset(layout_) + 16;
  ASSERT_TRUE(game_.put<float>(hud_scale, 1.25f));
  ASSERT_TRUE(game_.put<float>(hud_scale + 4, 1.25f));
  EXPECT_FALSE(ears::poll_tracked_control()) << "a new width is believed once it repeats";
  auto second = ears::poll_tracked_control();
  ASSERT_TRUE(second);
  EXPECT_FLOAT_EQ(*second, 256.5f / 2400.0f);

  // A record that stops passing the test gives no reading.
  ASSERT_TRUE(game_.put<float>(hud_scale + 36 - 16, 31.0f));
  EXPECT_FALSE(ears::poll_tracked_control());

  // The battle ends: nothing is tracked.
  ears::clear_active_pid();
  EXPECT_FALSE(ears::has_tracked_control());
  EXPECT_FALSE(ears::poll_tracked_control());
}

// A discovery that found nothing is tried again at the next pass over the same roster; a
// found layout stays until the active pid goes, which also forgets the accepted width.
TEST_P(BattleInterface, ALayoutNotFoundIsLookedForAgainAndGoesWithThePid) {
  ASSERT_TRUE(ears::tracked_layout_copy());
  ears::clear_session();
  EXPECT_FALSE(ears::tracked_layout_copy()) << "a cleared pid leaves no layout";
  // The left owner's layout record fails its test: the next discovery finds nothing.
  const std::uint64_t tenth = layout_.owner(0) + fake_game::ui_layout_offset(layout_) + 36;
  ASSERT_TRUE(game_.put<float>(tenth, 31.0f));
  auto pass = [] { return run_roster_scan_pass(ScanPassRequest{}).roster.has_value(); };
  ASSERT_TRUE(pass());
  ASSERT_FALSE(ears::tracked_layout_copy());
  const auto hash = ears::stored_roster_hash();
  ASSERT_TRUE(game_.put<float>(tenth, 30.0f));
  ASSERT_TRUE(pass());
  EXPECT_EQ(ears::stored_roster_hash(), hash) << "the same roster";
  EXPECT_TRUE(ears::tracked_layout_copy()) << "the discovery was not tried again";
  const auto rebuilds = ears::roster_rebuilds();
  ASSERT_TRUE(pass());
  EXPECT_EQ(ears::roster_rebuilds(), rebuilds) << "a found layout and the same roster: nothing is redone";

  // The width filter starts over with the next battle: a jump is believed at once.
  ASSERT_TRUE(ears::poll_tracked_control());
  ears::clear_active_pid();
  EXPECT_FALSE(ears::tracked_layout_copy());
  ASSERT_TRUE(pass());
  const std::uint64_t hud_scale = ui(fake_game::ui_tree().hud) + fake_game::ui_layout_offset(layout_) + 16;
  ASSERT_TRUE(game_.put<float>(hud_scale, 1.25f));
  ASSERT_TRUE(game_.put<float>(hud_scale + 4, 1.25f));
  ears::clear_active_pid();
  ASSERT_TRUE(pass());
  EXPECT_TRUE(ears::poll_tracked_control()) << "the old battle's width refused the new one";
}

// The roster's side-list fraction is the tracked control's while it gives one; the panel
// rectangles (here all at x 20, which give none) only stand in for it.
TEST_P(BattleInterface, TheRostersFractionIsTheTrackedControlsFirst) {
  const ScanPassResult r = run_roster_scan_pass(ScanPassRequest{});
  ASSERT_TRUE(r.roster);
  EXPECT_EQ(r.roster->fraction_flag, 1u);
  EXPECT_FLOAT_EQ(r.roster->fraction, 204.0f / 1920.0f);
}

TEST_P(BattleInterface, HudStateGivesLabelsAnchorsModeAndEnemies) {
  const auto& tree = fake_game::ui_tree();
  auto state = quests_hud::read_battle_hud_tree(game_.pid, {1001}, {});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->damage, 12345u) << "\"12 345\" without its space";
  EXPECT_EQ(state->kills, 3u);
  EXPECT_EQ(state->profile.vehicle_class, quests::kClassHeavy) << "usa:T14";
  EXPECT_EQ(state->profile.nation, 2u);
  EXPECT_EQ(state->profile.tier, 5);
  ASSERT_TRUE(state->anchors);
  EXPECT_EQ(state->anchors->damage_stats_bottom, std::optional<float>(900.0f / 1080.0f));
  EXPECT_EQ(state->anchors->ally_panel_bottom, std::optional<float>(380.0f / 1080.0f));
  const std::array<float, 4> minimap = {1500.0f / 1920.0f, 700.0f / 1080.0f, 1900.0f / 1920.0f, 1.0f};
  EXPECT_EQ(state->anchors->minimap, minimap) << "the bottom edge at 1100 is clamped";
  EXPECT_EQ(state->destroyed_per_class, (std::array<std::uint32_t, 5>{}));
  EXPECT_EQ(state->alive_state, quests::AliveState::alive);
  EXPECT_EQ(state->platoon_state, quests::PlatoonState::solo);
  EXPECT_EQ(state->battle_mode, quests::BattleMode::encounter) << "CaptureProgressBar";

  // Scripted: two enemies and the user destroyed, a new damage value, a shorter kill text.
  const std::uint64_t alive = layout_.player_alive_offset();
  for (int i : {7, 8, 13}) ASSERT_TRUE(game_.put<std::uint8_t>(layout_.player(i) + alive, 0));
  ASSERT_TRUE(game_.put<std::uint8_t>(layout_.player(0) + alive, 0));
  put_text(fake_game::label_component(layout_, 0) + fake_game::label_text_offset(layout_), "00 2000");
  put_text(fake_game::label_component(layout_, 1) + fake_game::label_text_offset(layout_), " ");
  state = quests_hud::read_battle_hud_tree(game_.pid, {1001}, {});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->damage, 2000u);
  EXPECT_EQ(state->kills, 0u) << "a kill text without digits reads as 0";
  // JagdTiger (tank destroyer), M41 Bulldog (light), Tiger I (heavy).
  EXPECT_EQ(state->destroyed_per_class, (std::array<std::uint32_t, 5>{1, 0, 1, 0, 1}));
  EXPECT_EQ(state->alive_state, quests::AliveState::destroyed);
  put_text(fake_game::label_component(layout_, 0) + fake_game::label_text_offset(layout_), "none");
  state = quests_hud::read_battle_hud_tree(game_.pid, {1001}, {});
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->damage) << "a damage text without digits is no value";

  // The score bar is renamed and the root's type changes: the next call walks afresh.
  const char points[] = "TeamPointsBar";
  ASSERT_TRUE(game_.poke(fake_game::ui_name_address(layout_, tree.mode_bar), points, sizeof points));
  std::uint64_t other_type = layout_.vtable(fake_game::Cls::Control);
  ASSERT_TRUE(game_.poke(ui(tree.hud), &other_type, static_cast<std::size_t>(GetParam().width)));
  // By name the user is Delta, whose platoon holds another ally.
  state = quests_hud::read_battle_hud_tree(game_.pid, {}, {"DELTA"});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->battle_mode, quests::BattleMode::supremacy);
  EXPECT_EQ(state->platoon_state, quests::PlatoonState::in_platoon);
  EXPECT_EQ(state->profile.vehicle_class, quests::kClassHeavy) << "uk:GB84_Chieftain_Mk6";
  EXPECT_EQ(state->profile.nation, 5u);
}

TEST_P(BattleInterface, WalkIsKeptForTheBattleAndRedoneForTheNext) {
  const auto& tree = fake_game::ui_tree();
  auto state = quests_hud::read_battle_hud_tree(game_.pid, {1001}, {});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->battle_mode, quests::BattleMode::encounter);
  const char points[] = "TeamPointsBar";
  ASSERT_TRUE(game_.poke(fake_game::ui_name_address(layout_, tree.mode_bar), points, sizeof points));
  state = quests_hud::read_battle_hud_tree(game_.pid, {1001}, {});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->battle_mode, quests::BattleMode::encounter) << "the places found stay while the root keeps its type";

  // The panels move to another battle list: a new battle in the same game.
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i) {
    std::uint64_t list = layout_.battle_list(1);
    ASSERT_TRUE(game_.poke(layout_.panel(i) + layout_.panel_battle_list_offset(), &list,
                           static_cast<std::size_t>(GetParam().width)));
  }
  ScanPassRequest req;
  ASSERT_TRUE(run_roster_scan_pass(std::move(req)).roster);
  state = quests_hud::read_battle_hud_tree(game_.pid, {1001}, {});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->battle_mode, quests::BattleMode::supremacy);
}

TEST_P(BattleInterface, RootTooSmallLeavesOutTheAnchorsOnly) {
  const std::uint64_t hud_width = ui(fake_game::ui_tree().hud) + fake_game::ui_layout_offset(layout_) + 8;
  ASSERT_TRUE(game_.put<float>(hud_width, 299.0f));
  auto state = quests_hud::read_battle_hud_tree(game_.pid, {1001}, {});
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->anchors);
  EXPECT_EQ(state->damage, 12345u);
  EXPECT_EQ(state->kills, 3u);
}

TEST_P(BattleInterface, QuestsAreReadAndRankedInThreeLanguages) {
  auto rows = quests_hud::read_quests_hud(game_.pid);
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  EXPECT_EQ(names, fake_game::readable_quest_names())
      << "avatar_, a 4-byte path, a finished quest, a wrong prefix and a misaligned object are left out";
  ASSERT_EQ(rows.size(), 4u);
  const auto& hunter = rows[0];
  EXPECT_EQ(hunter.path, "regular/daily/heavy_hunter");
  EXPECT_EQ(hunter.condition_id, "destroyHeavyTanks");
  EXPECT_EQ(hunter.modes, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(hunter.classes, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(hunter.current_progress, 1u);
  EXPECT_EQ(hunter.target, 5u);
  EXPECT_EQ(hunter.object_address, fake_game::quest_object(layout_, 0));
  EXPECT_EQ(hunter.kind, 1u);
  const auto& damage = rows[1];
  EXPECT_EQ(damage.modes, (std::vector<std::uint32_t>{0, 1})) << "each mode once";
  EXPECT_EQ(damage.nations, (std::vector<std::uint32_t>{2, 1})) << "visiting order, the repeated key once";
  EXPECT_EQ(damage.extra_counter, 7u);
  const std::vector<std::pair<std::string, std::string>> params = {
      {"minDamage", "1000"}, {"bonus", "\xD0\x91\xD0\xBE\xD0\xBD\xD1\x83\xD1\x81"}};
  EXPECT_EQ(damage.parameters, params);
  EXPECT_EQ(rows[2].path, "clan/x");
  EXPECT_TRUE(rows[3].modes.empty()) << "a size field of 0 gives no modes";
  EXPECT_EQ(rows[3].path, "regular/");

  // Later reads re-read the remembered objects and see their progress move.
  ASSERT_TRUE(game_.put<std::uint32_t>(fake_game::quest_object(layout_, 0) + fake_game::quest_progress_offset(layout_), 2));
  auto again = quests_hud::read_quests_hud(game_.pid);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0].current_progress, 2u);

  // The quest pass over the rows and the live interface: one heavy tank destroyed.
  ASSERT_TRUE(game_.put<std::uint8_t>(layout_.player(13) + layout_.player_alive_offset(), 0));
  auto hud = quests_hud::read_battle_hud_tree(game_.pid, {1001}, {});
  ASSERT_TRUE(hud);
  // Ranked: the battle damage first, then the heavy tanks (stored 2; this battle's kill is
  // the tracker's baseline), win and survive, and the untracked clan quest last.
  const std::vector<std::string> keys = {"bpwp/season_2/damage_day:damage_day",
                                         "regular/daily/heavy_hunter:heavy_hunter", "regular/:survivor",
                                         "clan/x:avatar"};
  struct Case {
    std::uint8_t language;
    std::vector<std::string> descriptions;
  };
  const std::vector<Case> cases = {
      {quests::kLangUkrainian,
       {"Завдати шкоди за бій (США/Німеч.)", "Знищити важкі танки (Зустрічн., ВТ)", "Перемогти і вижити",
        "Набрати чистий досвід"}},
      {quests::kLangEnglish,
       {"Damage in one battle (USA/GER)", "Destroy heavy tanks (Enc., HT)", "Win & survive", "Earn base XP"}},
      {quests::kLangRussian,
       {"Урон за один бой (США/Герм.)", "Уничтожить тяжёлые (Встречн., ТТ)", "Победить и выжить",
        "Набрать чистый опыт"}},
  };
  for (const auto& c : cases) {
    quests::QuestTracker tracker = quests::QuestTracker::fresh(again);
    const auto snapshot = quests::parse_quest_texts(tracker, *hud, c.language);
    ASSERT_EQ(snapshot.entries.size(), keys.size()) << int(c.language);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto& e = snapshot.entries[i];
      EXPECT_EQ(e.key, keys[i]) << int(c.language);
      EXPECT_EQ(e.description, c.descriptions[i]) << int(c.language);
      if (i > 0) {
        EXPECT_GE(snapshot.entries[i - 1].rank, e.rank);
      }
    }
    EXPECT_EQ(snapshot.entries[0].live_value, 12345u) << "the damage label";
    EXPECT_EQ(snapshot.entries[0].target, 20000u);
    EXPECT_EQ(snapshot.entries[1].shown_progress, 2u);
    EXPECT_EQ(snapshot.entries[3].shown_progress, 10u);
    EXPECT_TRUE(snapshot.anchors) << "the interface anchors travel with the quests";
  }
}

TEST_P(BattleInterface, RefreshPassFeedsTheQuestPass) {
  RefreshPassRequest req;
  req.pid = game_.pid;
  req.read_interface = true;
  req.ui_language = quests::kLangEnglish;
  req.account_ids = {1001};
  req.quest_state = quests::QuestTracker::fresh(quests_hud::read_quests_hud(game_.pid));
  RefreshPassResult r = run_refresh_pass(std::move(req));
  ASSERT_TRUE(r.hud);
  EXPECT_EQ(r.hud->damage, 12345u);
  ASSERT_TRUE(r.quests);
  ASSERT_EQ(r.quests->entries.size(), 4u);
  EXPECT_EQ(r.quests->entries[0].description, "Damage in one battle (USA/GER)");
  ASSERT_TRUE(r.quest_state) << "the tracker comes back";
  EXPECT_EQ(r.quest_state->damage, 12345u);
  EXPECT_TRUE(r.session) << "the roster parts are read as before";

  // Without the quest state the interface is not read.
  RefreshPassRequest bare;
  bare.pid = game_.pid;
  bare.read_interface = true;
  bare.session = std::move(r.session);
  RefreshPassResult b = run_refresh_pass(std::move(bare));
  EXPECT_FALSE(b.hud);
  EXPECT_FALSE(b.quests);
  EXPECT_FALSE(b.quest_state);
}

TEST_P(BattleInterface, MarkersGiveAnchorsSixthSenseAndLamp) {
  auto snapshot = markers::tick();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->anchors.size(), markers::kMaxAnchors) << "22 markers, one off screen: the first 20 that count";
  std::vector<std::string> expected;
  for (int m = 0; m < fake_game::kMarkerCount && expected.size() < markers::kMaxAnchors; ++m)
    if (m != fake_game::kOffscreenMarker) expected.push_back(fake_game::marker_name(m));
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const auto& a = snapshot->anchors[k];
    EXPECT_EQ(a.name, expected[k]) << "trimmed";
    // Marker at x, 100 wide, pivot (0.5, 1), 60 high at y 300: top 240; the icon 30 high
    // below it; the health bar 80 wide at 282..290.
    const int m = std::stoi(a.name.substr(5));
    EXPECT_FLOAT_EQ(a.x, fake_game::marker_x(m) / 1920.0f) << a.name;
    EXPECT_FLOAT_EQ(a.top, 240.0f / 1080.0f);
    EXPECT_FLOAT_EQ(a.icon_bottom, 270.0f / 1080.0f);
    EXPECT_FLOAT_EQ(a.bar_centre, 286.0f / 1080.0f);
    EXPECT_FLOAT_EQ(a.half_width, 40.0f / 1920.0f);
  }
  EXPECT_EQ(markers::tick()->anchors, snapshot->anchors) << "the remembered layer gives the same";

  auto sixth = markers::tick_worker();
  ASSERT_TRUE(sixth);
  EXPECT_EQ(sixth->names, (std::vector<std::string>{"Tank_01", "Tank_04"}))
      << "read at the learned place, not at the layout offset + 64";
  EXPECT_FALSE(sixth->lamp_lit);
  const std::uint64_t lamp = ui(fake_game::ui_tree().lamp) + fake_game::visibility_offset(layout_);
  ASSERT_TRUE(game_.put<std::uint32_t>(lamp, 2));
  sixth = markers::tick_worker();
  ASSERT_TRUE(sixth);
  EXPECT_TRUE(sixth->lamp_lit);
  EXPECT_EQ(sixth->names.size(), 2u);

  // The battle ends: no session, no markers.
  ears::clear_session();
  EXPECT_FALSE(markers::tick());
  EXPECT_FALSE(markers::tick_worker());
}

TEST_P(BattleInterface, MarkerHealthBarIsLookedForAgain) {
  const auto& m0 = fake_game::ui_tree().markers[0];
  const std::uint32_t lo = fake_game::ui_layout_offset(layout_);
  // The bar is too wide to be one when the marker is first classified, and its container
  // only 4 high.
  ASSERT_TRUE(game_.put<float>(ui(m0.bar) + lo + 8, 300.0f));
  ASSERT_TRUE(game_.put<float>(ui(m0.health) + lo + 12, 4.0f));
  auto first = markers::tick();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->anchors[0].name, "Tank_00");
  // Without a bar: the gun-and-health container, 100 wide and 30 high at y 270.
  EXPECT_FLOAT_EQ(first->anchors[0].bar_centre, 285.0f / 1080.0f);
  EXPECT_FLOAT_EQ(first->anchors[0].half_width, 50.0f / 1920.0f);
  ASSERT_TRUE(game_.put<float>(ui(m0.bar) + lo + 8, 80.0f));
  auto second = markers::tick();
  ASSERT_TRUE(second);
  EXPECT_FLOAT_EQ(second->anchors[0].bar_centre, 286.0f / 1080.0f) << "found on this call";
  EXPECT_FLOAT_EQ(second->anchors[0].half_width, 40.0f / 1920.0f);
}

TEST_P(BattleInterface, SixthSenseWithoutLearnedPlaceOrLamp) {
  const auto& tree = fake_game::ui_tree();
  // No marker carries its debug strings, so the visibility place stays at layout + 64;
  // and the lamp has another name.
  for (const auto& m : tree.markers) {
    const char other[] = "DebugStringz";
    ASSERT_TRUE(game_.poke(fake_game::ui_name_address(layout_, m.debug), other, sizeof other));
  }
  const char lamb[] = "Lamb";
  ASSERT_TRUE(game_.poke(fake_game::ui_name_address(layout_, tree.lamp), lamb, sizeof lamb));
  ASSERT_TRUE(game_.put<std::uint32_t>(ui(tree.lamp) + fake_game::default_visibility_offset(layout_), 2));
  auto sixth = markers::tick_worker();
  ASSERT_TRUE(sixth);
  EXPECT_EQ(sixth->names, (std::vector<std::string>{fake_game::marker_name(fake_game::kDefaultPlaceMarker)}));
  EXPECT_FALSE(sixth->lamp_lit) << "no lamp control";
}

TEST_P(BattleInterface, ReaderProbePrintsTheInterfaceAsJson) {
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  auto child = platform::spawn_child(
      test::program_path("reader_probe"),
      {std::to_string(game_.pid), "--side-list", "--hud", "--account=1001", "--quests", "--lang=0", "--markers"}, opts);
  ASSERT_TRUE(child);
  std::string out;
  while (auto line = (*child)->read_stdout_line(std::chrono::seconds(60))) out += *line + "\n";
  ASSERT_EQ((*child)->wait(std::chrono::seconds(60)).value_or(-1), 0) << out;
  auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["side_list"]["tracked"], true);
  EXPECT_FLOAT_EQ(j["side_list"]["fraction"].get<float>(), 204.0f / 1920.0f);
  EXPECT_EQ(j["hud"]["damage"], 12345);
  EXPECT_EQ(j["hud"]["kills"], 3);
  EXPECT_EQ(j["hud"]["battle_mode"], 1);
  EXPECT_EQ(j["hud"]["platoon_state"], 0);
  EXPECT_EQ(j["hud"]["anchors"]["minimap"].size(), 4u);
  ASSERT_EQ(j["quests"]["rows"].size(), 4u);
  EXPECT_EQ(j["quests"]["rows"][1]["parameters"][1][1], "Бонус");
  ASSERT_EQ(j["quests"]["entries"].size(), 4u);
  EXPECT_EQ(j["quests"]["entries"][0]["description"], "Завдати шкоди за бій (США/Німеч.)");
  EXPECT_EQ(j["markers"]["anchors"].size(), 20u);
  EXPECT_EQ(j["markers"]["anchors"][0]["name"], "Tank_00");
  EXPECT_EQ(j["markers"]["sixth_sense"], (nlohmann::json{"Tank_01", "Tank_04"}));
  EXPECT_EQ(j["markers"]["lamp_lit"], false);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Widths, BattleInterface, ::testing::Values(Variant{"fake_game", 8}),
                         [](const auto&) { return std::string("x64"); });
#else
INSTANTIATE_TEST_SUITE_P(Widths, BattleInterface,
                         ::testing::Values(Variant{"fake_game", 8}, Variant{"fake_game32", 4}),
                         [](const auto& p) { return p.param.width == 8 ? std::string("x64") : std::string("x86"); });
#endif

}  // namespace
}  // namespace kestrom::memreader
