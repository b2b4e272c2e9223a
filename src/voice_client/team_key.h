#pragma once
// The battle team room key: every client of one battle derives the same key from the two
// teams, and opposite side numbers for the two teams.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrom::voice {

struct BattlePlayerEntry {
  std::string name;
  std::string second_name;
  std::uint32_t account_id = 0;
};
struct KnownAccount {
  std::string name;
  std::uint32_t account_id = 0;
};
struct MatchedAccount {
  std::uint32_t account_id = 0;
  std::string name;
  bool operator==(const MatchedAccount&) const = default;
};
struct TeamFingerprint {
  std::uint32_t lowest_account_id = 0xFFFFFFFFU;
  std::uint64_t hash = 0;
  bool operator==(const TeamFingerprint&) const = default;
};

std::vector<MatchedAccount> voice_match_team_accounts(const std::vector<BattlePlayerEntry>& team,
                                                      const std::vector<KnownAccount>& known);
TeamFingerprint voice_team_fingerprint(const std::vector<BattlePlayerEntry>& team,
                                       const std::vector<KnownAccount>& known);
// A orders before or with B.
bool voice_fingerprint_le(const TeamFingerprint& a, const TeamFingerprint& b);

struct TeamKey {
  std::string key;  // "MATCH_" + 16 hex + "_" + 16 hex
  std::uint8_t side = 1;
};
TeamKey voice_team_key(const TeamFingerprint& own, const TeamFingerprint& enemy);

}  // namespace kestrom::voice
