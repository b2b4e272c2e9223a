// The battle_probe tool draws with the user's config.json: columns switched on the Overlay
// page (headless) are the columns the tool prints for the stand-in game's battle. On Linux,
// where the tool's settings folder follows XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui_window/support/probe_columns.h"
#include "gui_window/support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
using OverlayTabProbe = StandinBattle;

TEST_F(OverlayTabProbe, TheToolDrawsTheColumnsThePageSaved) {
  // The program's settings file where the tool looks for it (the per-user install folder).
  const std::filesystem::path data_home = dir_.path() / "data";
  const std::filesystem::path config_json = data_home / "KestromOverlay" / "config.json";
  std::filesystem::create_directories(config_json.parent_path());
  WindowFixture::Options wo;
  wo.config.language = "en";
  wo.config.show_avg_damage = false;
  wo.display_height = 2000.0f;
  wo.config_path = config_json;
  WindowFixture w(wo);
  w.frames(2);
  const i18n::Texts& t = i18n::texts(i18n::UiLanguage::english);
  ASSERT_TRUE(w.gui.click(std::string(t.ovl_show_battles), w.ui));
  ASSERT_TRUE(w.gui.click(std::string(t.ovl_show_avg_damage), w.ui));
  w.frames(2);
  ASSERT_FALSE(w.saved().show_battles_count);
  ASSERT_TRUE(w.saved().show_avg_damage);
  std::string last;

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
