#pragma once
// The render pass's private copy of the battle state, read by the views without locks.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "overlay/views/roster.h"

namespace kestrom::overlay {

// The game's own panel layout, each value a fraction of the screen width.
struct EarsLayout {
  float a = 0;  // top of the first line
  float b = 0;  // distance between two lines
  float c = 0;  // height of one line
};

struct VoiceSpeaker {
  std::uint32_t user_id = 0;
  std::uint8_t state = 0;  // 1..8
};

// Spotting record of an ally: since when, and whether the game still marks him.
struct SixthSenseEntry {
  enum class Mark : std::uint8_t { spotted, unspotted, other };
  Instant first{};
  Mark mark = Mark::spotted;
};

struct RenderSnapshot {
  std::vector<RosterRow> allies;
  std::vector<RosterRow> enemies;
  std::optional<std::string> crosshair_target;
  std::optional<EarsLayout> ears_layout;
  StatsMap player_stats;
  std::unordered_map<std::uint32_t, VoiceSpeaker> voice_speaking_ids;  // by account id
  std::unordered_map<std::string, VoiceSpeaker> voice_speaking_names;  // by ASCII-lower-cased name
  std::unordered_map<std::string, ReloadTimer> reload_timers;          // by name
  std::unordered_map<std::string, SixthSenseEntry> ally_sixth_sense;   // by name
};

}  // namespace kestrom::overlay
