// The user's road to being known: a new user who never typed a nickname plays a battle in
// which the game marks their own player; the program's battle loop (real reader against the
// stand-in game process, real statistics client against the API stand-in on 127.0.0.1)
// stores that nickname and account id in config.json, and the System tab's nickname chip
// shows it.
#include <gtest/gtest.h>

#include <thread>

#include "app/startup/main_worker.h"
#include "app/overlay/overlay_adapter.h"
#include "app_battle/battle_support.h"
#include "cluster_block/cluster_catalog.h"
#include "common/game_profile.h"
#include "common/region.h"
#include "gui/theme/language_picker.h"
#include "fixtures/fake_game/layout.h"
#include "memory_reader/game_child.h"
#include "memory_reader/process.h"
#include "overlay/overlay_handle.h"
#include "platform/files/paths.h"
#include "runtime/runtime.h"
#include "support/scoped_env.h"
#include "support/window_fixture.h"
#include "wg_api/client.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

std::optional<settings::AppConfig> stored_config(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto parsed = settings::parse_app_config(read_text(path));
  if (!parsed) return std::nullopt;
  return *parsed;
}

TEST(IdentityRoad, TheGamesOwnPlayerMarkBringsTheNicknameToConfigAndTheSystemTab) {
  TempDir home;
  // The program's settings file is looked for under the per-user data folder.
  ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
  ScopedEnv local("LOCALAPPDATA", home.path().string());
  const std::filesystem::path config = settings::config_file_path();
  ASSERT_TRUE(config.string().starts_with(home.path().string())) << config;

  std::unique_ptr<platform::ChildProcess> api;
  std::string why;
  const auto port = app::start_api_standin(api, why);
  ASSERT_TRUE(port) << why;
  TempDir games;
  const auto exe = install_game(program_path("fake_game"), games.path(), "IDN", ".exe");
  GameProfile profile = game_profile();  // the stand-in game's name, set by install_game
  profile.wg_host_eu = profile.wg_host_na = profile.wg_host_asia = "127.0.0.1";
  profile.wg_scheme = "http";
  profile.wg_port = *port;
  profile.wg_base_path = "/wotb";
  set_game_profile_for_test(profile);
  wg_api::wg_reset_for_test();

  Game game;
  ASSERT_TRUE(start_game(exe, {"--battle"}, game));
  // The game marks Player_One (account 1001) as the user's own player.
  fake_game::Layout layout = fake_game::layout_for(8);
  layout.battle = true;
  ASSERT_TRUE(game.put<std::uint32_t>(layout.player(0) + 32, 2));

  settings::AppConfig first = settings::AppConfig::defaults();
  first.language = "en";
  first.telemetry_consent_asked = true;
  ASSERT_TRUE(first.player_nickname.empty());
  const settings::SharedSettings shared = settings::make_shared_settings(first);

  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  std::unique_ptr<runtime::Runtime> runtime = std::move(*rt);
  app::MainWorkerHandover h;
  // Whatever the outcome, the loop stops before the children and the profile go.
  struct Stop {
    std::function<void()> run;
    ~Stop() { run(); }
  } stop{[&] {
    if (h.actions) h.actions->close();
    runtime->shutdown();
    game.stop();
    api->close_stdin();
    api->wait(5s);
    set_game_profile_for_test(GameProfile::defaults());
    memreader::reset_all_caches();
  }};
  auto log = std::make_shared<Locked<std::vector<std::string>>>();
  h.gui = [log](gui::GuiEvent e) {
    if (const std::string* text = app::log_text(e)) log->with([&](auto& l) { l.push_back(*text); });
  };
  h.settings = shared;
  h.active = app::make_battle_active_flag();
  h.overlay = std::make_shared<app::OverlayHandleAdapter>(overlay::make_overlay_handle(shared, overlay::OverlayContext{}));
  h.saved = app::make_saved_battle();
  h.saved_key = app::make_saved_battle_key();
  h.actions = std::make_shared<app::ActionChannel>(app::kActionChannelCapacity);
  h.reader = std::make_shared<app::SystemBattleReader>();
  h.inputs = [] { return app::CycleInputs{false, true}; };
  app::start_main_tasks(runtime->handle(), h);

  // One save brings the user's name and id; nothing else of the record changes.
  ASSERT_TRUE(app::wait_until(
      [&] {
        const auto c = stored_config(config);
        return c && c->player_nickname == "Player_One";
      },
      30s))
      << "config.json: " << (std::filesystem::exists(config) ? read_text(config) : std::string("(none)")) << "\nlog: "
      << ::testing::PrintToString(log->copy());
  const settings::AppConfig stored = *stored_config(config);
  EXPECT_EQ(stored.player_account_id, 1001u);
  EXPECT_EQ(stored.server, "eu") << "1001 lies in no region's range: the region stays";
  settings::AppConfig expected = first;
  expected.player_nickname = "Player_One";
  expected.player_account_id = 1001;
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(shared->copy().player_nickname, "Player_One");
  // The highlight follows: the user's row is their own on the overlay.
  EXPECT_EQ(shared->copy().own_account_ids(), (std::vector<std::uint32_t>{1001}));

  stop.run();
  stop.run = [] {};

  // The System tab, drawn from the same settings record, shows the stored name.
  WindowFixture::Options o;
  o.shared = shared;
  o.config = shared->copy();
  o.config_path = config;
  o.display_height = 1600.0f;
  WindowFixture w(o);
  w.app->active_tab = gui::kTabSystem;
  w.frames(2);
  EXPECT_NE(w.gui.find("\U0001F512 Player_One"), nullptr) << w.gui.describe_items();
}

// One region text, one region, wherever the program reads "server": the statistics' host,
// the Clans tab's search and the cluster selector.
TEST(IdentityRoad, TheRegionTextReadsTheSameForStatisticsClansAndClusters) {
  GameProfile profile = GameProfile::defaults();
  profile.wg_host_eu = "eu.test";
  profile.wg_host_na = "na.test";
  profile.wg_host_asia = "asia.test";
  set_game_profile_for_test(profile);
  for (const char* text : {" asia", "ASIA\t", "Asia", "na", " NA ", "com", "COM", " eu ", "ru", "", "as ia"}) {
    const std::string_view code = region_code(text);
    EXPECT_EQ(i18n::parse_region_code(text), code) << text;
    EXPECT_EQ(cluster_block::cluster_parse_region(text), code) << text;
    EXPECT_EQ(wg_api::wg_region_host(text), std::string(code) + ".test") << text;
  }
  set_game_profile_for_test(GameProfile::defaults());
}

}  // namespace
}  // namespace kestrom::test
