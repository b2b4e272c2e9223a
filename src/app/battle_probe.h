#pragma once
// The battle as the player sees it, without windows: the program's own battle-session loop
// (reader passes, the Wargaming API client, the overlay's shared state and render pass into a
// recording rasteriser) run against a game, until its first complete battle view. The
// developer tool tools/battle_probe and the end-to-end tests are built on it.
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "overlay/headless.h"
#include "settings/app_config.h"

namespace kestrom::app {

struct BattleProbeOptions {
  // The settings the view starts from (the user's nickname among them); the probe turns on
  // the side lists, the win chance and the enemy reload timers.
  settings::AppConfig config = settings::AppConfig::defaults();
  std::uint32_t pid = 0;
  // Replaces the regional host and base path of the API ("http://127.0.0.1:8080/wotb").
  std::string api_base_url;
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  int language = 0;  // 0 Ukrainian, 1 English, 2 Russian
  // How long the view keeps running once the statistics are drawn, so that the shots the
  // targeting reader reports reach it.
  std::chrono::milliseconds settle{std::chrono::milliseconds(1500)};
};

struct BattleProbeResult {
  int exit_code = 1;  // 0 shown, 1 no battle within the time, 2 the game cannot be read
  std::string arena_key;
  overlay::DrawnBattle battle;
  std::string error;
};

BattleProbeResult run_battle_probe(const BattleProbeOptions& options);
// The one JSON object the tool prints.
nlohmann::ordered_json battle_probe_json(const BattleProbeResult& result);

}  // namespace kestrom::app
