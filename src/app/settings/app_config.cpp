/*
 * Derives the player's own identity, the list of stored keys and the debug-log gate from the
 * settings record.
 */
#include "app/settings/app_config.h"

#include <algorithm>
#include <array>

#include "app/settings/config_fields.h"
#include "common/text.h"

namespace kestrom::settings {

AppConfig AppConfig::defaults() { return AppConfig{}; }

// The main nickname comes first and the first spelling wins: " Ace " followed by "ace" gives just
// "Ace".
std::vector<std::string> AppConfig::own_nicknames() const {
  std::vector<std::string> out;
  auto add = [&out](std::string_view raw) {
    const std::string_view name = text::trim(raw);
    if (name.empty()) return;
    for (const auto& existing : out) {
      if (text::ascii_iequals(existing, name)) return;
    }
    out.emplace_back(name);
  };
  add(player_nickname);
  for (const auto& extra : extra_nicknames) add(extra);
  return out;
}

std::vector<std::uint32_t> AppConfig::own_account_ids() const {
  // Id 0 means that no account is known, so it never appears in the list.
  if (player_account_id == 0) return {};
  return {player_account_id};
}

std::span<const std::string_view> app_config_keys() {
  static const auto keys = [] {
    std::array<std::string_view, detail::kStoredKeyCount> names{};
    std::size_t i = 0;
    const AppConfig probe;
    // The key order follows for_each_field; at() throws if there are more fields than
    // kStoredKeyCount.
    detail::for_each_field([&](std::string_view name, const auto&) { names.at(i++) = name; }, probe);
    return names;
  }();
  return keys;
}

// Needs both the EU server and the matching account; an unknown account gives an empty list and so
// false.
bool debug_log_gate_check(const AppConfig& config) {
  if (!text::ascii_iequals(config.server, "eu")) return false;
  const auto ids = config.own_account_ids();
  return std::find(ids.begin(), ids.end(), build::debug_log_account) != ids.end();
}

}  // namespace kestrom::settings
