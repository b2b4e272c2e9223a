#pragma once
// The battle as the player sees it, without windows: the program's own battle-session loop
// (reader passes, the Wargaming API client, the overlay's shared state and render pass into a
// recording rasteriser) run against a game, until its first complete battle view. The
// developer tool tools/battle_probe and the end-to-end tests are built on it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "overlay/headless.h"
#include "settings/app_config.h"
#include "settings/config_store.h"

namespace kestrom::app {

// What the probe waits for: both lists drawn with every player's nickname and vehicle
// (rows), or also every row's statistics lookup answered by the service (stats; a player the
// service does not know counts as answered, a failed lookup does not).
enum class ProbeUntil { stats, rows };

struct BattleProbeOptions {
  // The settings the view starts from (the user's nickname among them); the probe turns on
  // the side lists, the win chance and the enemy reload timers.
  settings::AppConfig config = settings::AppConfig::defaults();
  std::uint32_t pid = 0;
  // Replaces the regional host and base path of the API ("http://127.0.0.1:8080/wotb"); each
  // "{region}" in it becomes the region code of the lookup ("eu", "na", "asia").
  std::string api_base_url;
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  ProbeUntil wait_for = ProbeUntil::stats;
  int language = 0;  // 0 Ukrainian, 1 English, 2 Russian
  // How long the view keeps running once the statistics are drawn, so that the shots the
  // targeting reader reports reach it (not with ProbeUntil::rows).
  std::chrono::milliseconds settle{std::chrono::milliseconds(1500)};
  // The settings record to draw with, shared with whoever edits it meanwhile (the settings
  // window); the keys the probe turns on are set in it once at the start. None: `config`.
  std::optional<settings::SharedSettings> settings;
  // Once the statistics are drawn, called on the probe's thread with each new view; the
  // probe ends when it answers true (none: after `settle`), or fails at the time-out.
  std::function<bool(const overlay::DrawnBattle&)> until;
  // Called once with the overlay's handle when the view exists (the settings window's
  // overlay, say).
  std::function<void(const overlay::OverlayHandle&)> on_view;
};

struct BattleProbeResult {
  int exit_code = 1;  // 0 shown, 1 no battle within the time, 2 the game cannot be read
  std::string arena_key;
  overlay::DrawnBattle battle;
  // Per drawn name: whether statistics are drawn for it.
  std::map<std::string, bool> stats;
  bool network_warning = false;
  // The region of the user's own account once the service confirmed it ("eu", "na", "asia").
  std::optional<std::string> region;
  std::string error;
};

BattleProbeResult run_battle_probe(const BattleProbeOptions& options);
// The one JSON object the tool prints.
nlohmann::ordered_json battle_probe_json(const BattleProbeResult& result);

}  // namespace kestrom::app
