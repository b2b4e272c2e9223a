#pragma once
// What the battle-session loop tells the voice client: the battle's team key, side and allies
// at a battle start, the not-in-battle state at its end, and the user's own account of the
// battle for the voice sign-in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/locked.h"
#include "memory_reader/battle/roster.h"
#include "settings/app_config.h"
#include "voice_client/voice_state.h"

namespace kestrom::app {

struct VoiceActiveAccountRecord {
  std::uint32_t account_id = 0;
  std::optional<std::string> nickname;
  bool operator==(const VoiceActiveAccountRecord&) const = default;
};
using VoiceActiveAccount = std::shared_ptr<Locked<std::optional<VoiceActiveAccountRecord>>>;

// The loop's side of the voice client; every member may be empty (no voice client).
struct VoicePresencePorts {
  // A non-waiting send on the client's command queue.
  std::function<void(voice::VoiceCommand)> send;
  // The client is in a private room (its own call): the own account is then left alone.
  std::function<bool()> in_private_room;
  VoiceActiveAccount active_account;
};

voice::command::BattleUpdate voice_not_in_battle();
// The battle state for a roster; the not-in-battle state when voice is off.
voice::command::BattleUpdate voice_battle_state(const ears::BattleRoster& roster, bool voice_enabled, bool auto_join);
// The user's own player of the battle, by account id first, else by nickname (ASCII case ignored).
std::optional<VoiceActiveAccountRecord> voice_own_player(const ears::BattleRoster& roster,
                                                         const std::vector<std::uint32_t>& own_ids,
                                                         const std::vector<std::string>& own_nicknames);

// At a battle start or when late players came: queue the battle state and publish the own account.
void voice_tell_battle(const VoicePresencePorts& ports, const ears::BattleRoster& roster,
                       const settings::AppConfig& config);
void voice_tell_battle_end(const VoicePresencePorts& ports);

}  // namespace kestrom::app
