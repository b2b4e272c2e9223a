#pragma once
// What the battle probe drew in a row: whether every row shows its battles count and its
// average damage (the API stand-in's numbers for the stand-in game's players).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fixtures/fake_game/layout.h"
#include "app_battle/battle_support.h"
#include "common/game_profile.h"
#include "memory_reader/game_child.h"
#include "memory_reader/process.h"
#include "overlay/headless.h"
#include "wg_api/client.h"

namespace kestrom::test {

inline bool texts_have(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Account ids by drawn name.
inline std::map<std::string, std::uint32_t> account_ids() {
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
inline bool every_row_shows(const overlay::DrawnBattle& b, Columns want, std::string* why = nullptr) {
  const auto ids = account_ids();
  std::size_t rows = 0;
  for (const overlay::DrawnList* list : {&b.allies, &b.enemies}) {
    for (const overlay::DrawnRow& r : list->rows) {
      const auto id = ids.find(r.name);
      if (id == ids.end()) continue;
      ++rows;
      const bool battles = texts_have(r.texts, std::to_string(100 + id->second % 1000));
      const bool damage = texts_have(r.texts, "(1000)");
      if (battles != want.battles || damage != want.damage) {
        if (why) *why = r.name + ": " + ::testing::PrintToString(r.texts);
        return false;
      }
    }
  }
  return rows == 14;
}


// The stand-in game in a battle and the API stand-in on 127.0.0.1, for one test.
class StandinBattle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const auto port = app::start_api_standin(api_, why);
    ASSERT_TRUE(port) << why;
    base_url_ = "http://127.0.0.1:" + std::to_string(*port) + "/wotb";
    exe_ = install_game(program_path("fake_game"), dir_.path(), "TAB", ".exe");
    wg_api::wg_reset_for_test();
    ASSERT_TRUE(start_game(exe_, {"--battle"}, game_));
  }
  void TearDown() override {
    game_.stop();
    if (api_) {
      api_->close_stdin();
      api_->wait(std::chrono::seconds(5));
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

}  // namespace kestrom::test
