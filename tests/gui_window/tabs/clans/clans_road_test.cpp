// The user's road for enemy clans: a clan searched for on the Clans tab (against the API
// stand-in process), picked from the suggestions, given an emoji and added is in
// config.json; the battle_probe tool, run against the stand-in game with that settings file,
// draws the emoji on that clan's enemy rows and on no other row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app_battle/battle_support.h"
#include "common/game_profile.h"
#include "emoji_render/emoji_render.h"
#include "memory_reader/game_child.h"
#include "platform/files/paths.h"
#include "runtime/runtime.h"
#include "support/window_fixture.h"
#include "wg_api/client.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

const std::string kFire = "\U0001F525";

// Sets an environment value for the test's life (the children inherit it).
class EnvValue {
 public:
  EnvValue(std::string name, const std::string& value) : name_(std::move(name)), old_(platform::get_env(name_)) {
    platform::set_env(name_, value);
  }
  ~EnvValue() {
    if (old_) {
      platform::set_env(name_, *old_);
    } else {
      platform::unset_env(name_);
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(ClansRoad, AClanAddedOnTheTabIsMarkedOnItsEnemyRowsInBattle) {
  TempDir home;
  // The program's settings file is looked for under the per-user data folder.
  EnvValue xdg("XDG_DATA_HOME", home.path().string());
  EnvValue local("LOCALAPPDATA", home.path().string());
  const std::filesystem::path config = settings::config_file_path();
  ASSERT_TRUE(config.string().starts_with(home.path().string())) << config;
  std::filesystem::create_directories(config.parent_path());

  std::unique_ptr<platform::ChildProcess> api;
  std::string why;
  const auto port = app::start_api_standin(api, why);
  ASSERT_TRUE(port) << why;
  const std::string base_url = "http://127.0.0.1:" + std::to_string(*port) + "/wotb";
  GameProfile profile = GameProfile::defaults();
  profile.wg_host_eu = profile.wg_host_na = profile.wg_host_asia = "127.0.0.1";
  profile.wg_scheme = "http";
  profile.wg_port = *port;
  profile.wg_base_path = "/wotb";
  set_game_profile_for_test(profile);
  wg_api::wg_reset_for_test();

  {
    auto rt = std::move(*runtime::Runtime::create());
    WindowFixture::Options o;
    o.config = settings::AppConfig::defaults();
    o.config.language = "en";
    o.config.telemetry_consent_asked = true;
    o.runtime = rt->handle();
    o.config_path = config;
    WindowFixture w(o);
    w.gui.set_frame_seconds(1e-6);
    w.app->active_tab = gui::kTabClans;
    w.frames(2);
    ASSERT_TRUE(w.gui.click("clan_search_tag_input", w.ui));
    w.gui.type_text("bl", w.ui);
    w.gui.clock().advance(380ms);
    w.frame();
    ASSERT_TRUE(w.app->clans.searching);
    for (int i = 0; i < 500 && w.app->clans.searching; ++i) {
      std::this_thread::sleep_for(10ms);
      w.frame();
    }
    w.frame();
    ASSERT_TRUE(w.gui.click("[BLU] Blue Legion (33 mbr.)", w.ui)) << w.gui.describe_items();
    ASSERT_TRUE(w.gui.click(kFire, w.ui));
    ASSERT_TRUE(w.gui.click("\u2795 Add to List", w.ui));
    w.frame();
    rt->shutdown();
  }
  set_game_profile_for_test(GameProfile::defaults());
  const auto stored = settings::parse_app_config(read_text(config));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->enemy_clans, (std::vector<settings::EnemyClan>{{"BLU", "Blue Legion", 7001, kFire}}));

  TempDir games;
  const auto exe = install_game(program_path("fake_game"), games.path(), "CLN", ".exe");
  Game game;
  ASSERT_TRUE(start_game(exe, {"--battle"}, game));
  platform::ChildOptions co;
  co.capture_stdout = true;
  auto probe = platform::spawn_child(program_path("battle_probe"),
                                     {std::to_string(game.pid), "--api", base_url, "--seconds", "20", "--lang", "1"}, co);
  ASSERT_TRUE(probe) << probe.error().message;
  std::string out;
  while (auto line = (*probe)->read_stdout_line(40s)) out += *line + "\n";
  ASSERT_EQ((*probe)->wait(10s), 0) << out;
  game.stop();
  api->close_stdin();
  api->wait(5s);

  const nlohmann::json j = nlohmann::json::parse(out);
  // Without a colour emoji font (a bare Wine prefix) the overlay has no picture to draw.
  const bool pictures = emoji_render::emoji_renderer_available();
  int marked = 0;
  for (const char* side : {"allies", "enemies"}) {
    for (const auto& row : j[side]) {
      const bool blu = pictures && std::string(side) == "enemies" && row["clan_tag"] == "BLU";
      if (blu) {
        EXPECT_EQ(row["clan_emoji"], kFire) << row.dump();
        ++marked;
      } else {
        EXPECT_TRUE(row["clan_emoji"].is_null()) << row.dump();
      }
    }
  }
  EXPECT_EQ(marked, pictures ? 1 : 0) << out;
}

}  // namespace
}  // namespace kestrom::test
