#include "voice_client/team_key.h"

#include <algorithm>
#include <cstdio>

#include "common/formats/hash.h"

namespace kestrom::voice {

namespace {

std::string ascii_lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool names_equal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string hex16(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

std::vector<MatchedAccount> voice_match_team_accounts(const std::vector<BattlePlayerEntry>& team,
                                                      const std::vector<KnownAccount>& known) {
  std::vector<MatchedAccount> out;
  for (const auto& e : team) {
    std::uint32_t id = e.account_id;
    if (id == 0) {
      auto find = [&](const std::string& name) -> std::uint32_t {
        for (const auto& k : known) {
          if (k.account_id != 0 && names_equal(k.name, name)) return k.account_id;
        }
        return 0;
      };
      id = find(e.name);
      if (id == 0) id = find(e.second_name);
      if (id == 0) continue;
    }
    if (std::any_of(out.begin(), out.end(), [id](const MatchedAccount& m) { return m.account_id == id; })) continue;
    out.push_back({id, e.name});
  }
  return out;
}

TeamFingerprint voice_team_fingerprint(const std::vector<BattlePlayerEntry>& team,
                                       const std::vector<KnownAccount>& known) {
  std::vector<std::uint32_t> ids;
  for (const auto& m : voice_match_team_accounts(team, known)) ids.push_back(m.account_id);
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> names;
  for (const auto& e : team) names.push_back(ascii_lower(e.name));
  std::sort(names.begin(), names.end());
  std::uint64_t h = fnv1a64_offset;
  for (auto id : ids) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                               static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
    h = fnv1a64(std::span<const std::uint8_t>(b, 4), h);
  }
  for (const auto& n : names) h = fnv1a64(std::string_view(n), h);
  return {ids.empty() ? 0xFFFFFFFFU : ids.front(), h};
}

bool voice_fingerprint_le(const TeamFingerprint& a, const TeamFingerprint& b) {
  return a.lowest_account_id < b.lowest_account_id || (a.lowest_account_id == b.lowest_account_id && a.hash <= b.hash);
}

TeamKey voice_team_key(const TeamFingerprint& own, const TeamFingerprint& enemy) {
  const bool own_first = voice_fingerprint_le(own, enemy);
  const auto& lo = own_first ? own : enemy;
  const auto& hi = own_first ? enemy : own;
  return {"MATCH_" + hex16(lo.hash) + "_" + hex16(hi.hash), static_cast<std::uint8_t>(own_first ? 1 : 2)};
}

}  // namespace kestrom::voice
