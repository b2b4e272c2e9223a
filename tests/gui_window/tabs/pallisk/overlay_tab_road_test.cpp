// The user's road from the Overlay page to the battle overlay: the page (headless) changes the
// columns while the program's battle loop draws a battle of the stand-in game with the API
// stand-in's numbers; the running overlay redraws with the new columns and config.json holds
// them.
#include <gtest/gtest.h>

#include "app/battle/battle_probe.h"
#include "app/overlay/overlay_adapter.h"
#include "app/tray/settings_window_start.h"
#include "gui_window/support/probe_columns.h"
#include "gui_window/support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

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

using OverlayTabRoad = StandinBattle;

TEST_F(OverlayTabRoad, ColumnsSwitchedOnThePageReachConfigJsonAndTheRunningOverlay) {
  const std::filesystem::path config_json = dir_.path() / "config.json";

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

}

}  // namespace
}  // namespace kestrom::test
