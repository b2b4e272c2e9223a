// The user's road from the Overlay page to the battle overlay: the page (headless) changes the
// columns while the program's battle loop draws a battle of the stand-in game with the API
// stand-in's numbers; the running overlay redraws with the new columns, config.json holds
// them, and the battle_probe tool, started afterwards, draws them from that file.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "app/battle_probe.h"
#include "app/overlay_adapter.h"
#include "app/settings_window_start.h"
#include "app_battle/battle_support.h"
#include "common/game_profile.h"
#include "fixtures/fake_game/layout.h"
#include "gui_window/support/window_fixture.h"
#include "memory_reader/game_child.h"
#include "memory_reader/process.h"
#include "wg_api/client.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

bool has(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Account ids by drawn name.
std::map<std::string, std::uint32_t> account_ids() {
  std::map<std::string, std::uint32_t> out;
  for (const fake_game::BattlePlayer& p : fake_game::kBattlePlayers)
    out[p.nickname ? p.nickname : "Spaced"] = p.account_id;
  return out;
}

// Whether every drawn row shows (or lacks) its battles count and its average damage.
struct Columns {
  bool battles = false;
  bool damage = false;
};
bool every_row_shows(const overlay::DrawnBattle& b, Columns want, std::string* why = nullptr) {
  const auto ids = account_ids();
  std::size_t rows = 0;
  for (const overlay::DrawnList* list : {&b.allies, &b.enemies}) {
    for (const overlay::DrawnRow& r : list->rows) {
      const auto id = ids.find(r.name);
      if (id == ids.end()) continue;
      ++rows;
      const bool battles = has(r.texts, std::to_string(100 + id->second % 1000));
      const bool damage = has(r.texts, "(1000)");
      if (battles != want.battles || damage != want.damage) {
        if (why) *why = r.name + ": " + ::testing::PrintToString(r.texts);
        return false;
      }
    }
  }
  return rows == 14;
}

// The window's view of the overlay, pointed at the probe's overlay once it exists.
class LatePort final : public gui::OverlayPort {
 public:
  void refresh_visibility() override {
    if (inner) inner->refresh_visibility();
  }
  std::optional<std::pair<float, float>> balance_position() override {
    return inner ? inner->balance_position() : std::nullopt;
  }
  void set_balance_position(float x, float y) override {
    if (inner) inner->set_balance_position(x, y);
  }
  void end_balance_edit() override {
    if (inner) inner->end_balance_edit();
  }
  void set_roster_active(bool) override {}
  bool is_game_foreground() override { return false; }
  std::shared_ptr<gui::OverlayPort> inner;
};

class OverlayTabRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const auto port = app::start_api_standin(api_, why);
    ASSERT_TRUE(port) << why;
    base_url_ = "http://127.0.0.1:" + std::to_string(*port) + "/wotb";
    exe_ = install_game(program_path("fake_game"), dir_.path(), "TAB", ".exe");
    wg_api::wg_reset_for_test();
  }
  void TearDown() override {
    game_.stop();
    if (api_) {
      api_->close_stdin();
      api_->wait(5s);
    }
    set_game_profile_for_test(GameProfile::defaults());
    memreader::reset_all_caches();
  }
  std::unique_ptr<platform::ChildProcess> api_;
  std::string base_url_;
  TempDir dir_;
  std::filesystem::path exe_;
  Game game_;
};

TEST_F(OverlayTabRoad, ColumnsSwitchedOnThePageReachConfigJsonAndTheRunningOverlay) {
  ASSERT_TRUE(start_game(exe_, {"--battle"}, game_));
  // The program's settings file where the tool looks for it (the per-user install folder).
  const std::filesystem::path data_home = dir_.path() / "data";
  const std::filesystem::path config_json = data_home / "KestromOverlay" / "config.json";
  std::filesystem::create_directories(config_json.parent_path());

  WindowFixture::Options wo;
  wo.config.language = "en";
  wo.config.show_avg_damage = false;
  wo.display_height = 2000.0f;
  wo.config_path = config_json;
  auto port = std::make_shared<LatePort>();
  wo.overlay_port = port;
  WindowFixture w(wo);
  w.frames(2);
  const i18n::Texts& t = i18n::texts(i18n::UiLanguage::english);

  app::BattleProbeOptions o;
  o.pid = game_.pid;
  o.api_base_url = base_url_;
  o.language = 1;
  o.settings = w.shared;  // the window's record: the program's one shared settings
  o.timeout = 40s;
  o.on_view = [&](const overlay::OverlayHandle& handle) {
    port->inner = app::make_window_overlay_port(std::make_shared<app::OverlayHandleAdapter>(handle));
  };
  int phase = 0;
  std::string last;
  o.until = [&](const overlay::DrawnBattle& b) {
    if (phase == 0) {
      // Before: battles shown, average damage off.
      EXPECT_TRUE(every_row_shows(b, {true, false}, &last)) << last;
      // Battles count off, average damage on, on the page, while the battle is shown.
      EXPECT_TRUE(w.gui.click(std::string(t.ovl_show_battles), w.ui));
      EXPECT_TRUE(w.gui.click(std::string(t.ovl_show_avg_damage), w.ui));
      w.frames(2);
      phase = 1;
      return false;
    }
    return every_row_shows(b, {false, true}, &last);
  };
  const app::BattleProbeResult r = app::run_battle_probe(o);
  ASSERT_EQ(r.exit_code, 0) << r.error << " " << last;
  ASSERT_EQ(phase, 1);

  // The bytes left in config.json.
  const settings::AppConfig saved = w.saved();
  EXPECT_FALSE(saved.show_battles_count);
  EXPECT_TRUE(saved.show_avg_damage);

  // The tool, started afterwards, draws with that file.
  platform::ChildOptions co;
  co.capture_stdout = true;
  co.set_env.emplace_back("XDG_DATA_HOME", data_home.string());
  auto child = platform::spawn_child(program_path("battle_probe"),
                                     {std::to_string(game_.pid), "--api", base_url_, "--seconds", "20", "--lang", "1"}, co);
  ASSERT_TRUE(child) << child.error().message;
  std::string out;
  while (auto line = (*child)->read_stdout_line(40s)) out += *line + "\n";
  ASSERT_EQ((*child)->wait(10s), 0) << out;
  const nlohmann::json j = nlohmann::json::parse(out);
  overlay::DrawnBattle drawn;
  for (const auto& [side, list] : {std::pair{"allies", &drawn.allies}, std::pair{"enemies", &drawn.enemies}})
    for (const nlohmann::json& row : j[side]) {
      overlay::DrawnRow d;
      d.name = row["nickname"].get<std::string>();
      d.texts = row["texts"].get<std::vector<std::string>>();
      list->rows.push_back(std::move(d));
    }
  EXPECT_TRUE(every_row_shows(drawn, {false, true}, &last)) << last << "\n" << out;
}

}  // namespace
}  // namespace kestrom::test
