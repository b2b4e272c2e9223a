#include "app/voice/voice_presence.h"

#include "voice_client/team_key.h"

namespace kestrom::app {

namespace {

std::vector<voice::BattlePlayerEntry> entries_of(const std::vector<ears::RosterPlayer>& side) {
  std::vector<voice::BattlePlayerEntry> out;
  out.reserve(side.size());
  for (const auto& p : side) out.push_back({p.nickname, p.display_name, p.account_id});
  return out;
}

bool ascii_iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

}  // namespace

voice::command::BattleUpdate voice_not_in_battle() { return {}; }

voice::command::BattleUpdate voice_battle_state(const ears::BattleRoster& roster, bool voice_enabled, bool auto_join) {
  if (!voice_enabled) return voice_not_in_battle();
  std::vector<voice::KnownAccount> known;
  known.reserve(roster.names.size());
  for (const auto& n : roster.names) known.push_back({n.nickname, n.account_id});
  const auto allies = entries_of(roster.allies);
  const auto enemies = entries_of(roster.enemies);
  voice::command::BattleUpdate u;
  for (auto& m : voice::voice_match_team_accounts(allies, known)) u.allies.push_back({m.account_id, m.name});
  const auto key = voice::voice_team_key(voice::voice_team_fingerprint(allies, known),
                                         voice::voice_team_fingerprint(enemies, known));
  u.arena_id = key.key;
  u.team_side = key.side;
  u.in_battle = true;
  u.auto_join = auto_join;
  return u;
}

std::optional<VoiceActiveAccountRecord> voice_own_player(const ears::BattleRoster& roster,
                                                         const std::vector<std::uint32_t>& own_ids,
                                                         const std::vector<std::string>& own_nicknames) {
  for (const auto& p : roster.allies) {
    if (p.account_id != 0 && std::find(own_ids.begin(), own_ids.end(), p.account_id) != own_ids.end()) {
      return VoiceActiveAccountRecord{p.account_id, p.nickname};
    }
  }
  for (const auto& p : roster.allies) {
    // With own account ids known, only allies without a known id are compared by nickname.
    if (!own_ids.empty() && p.account_id != 0) continue;
    for (const auto& n : own_nicknames) {
      if (ascii_iequal(p.nickname, n)) return VoiceActiveAccountRecord{p.account_id, p.nickname};
    }
  }
  return std::nullopt;
}

void voice_tell_battle(const VoicePresencePorts& ports, const ears::BattleRoster& roster,
                       const settings::AppConfig& config) {
  if (ports.send) ports.send(voice_battle_state(roster, config.voice_enabled, config.voice_team_auto_join));
  if (!ports.active_account) return;
  const auto own = voice_own_player(roster, config.own_account_ids(), config.own_nicknames());
  if (!own || own->account_id == 0) return;
  if (ports.in_private_room && ports.in_private_room()) return;
  ports.active_account->set(own);
}

void voice_tell_battle_end(const VoicePresencePorts& ports) {
  if (ports.send) ports.send(voice_not_in_battle());
}

}  // namespace kestrom::app
