/*
 * Answers questions about a settings record: whose it is, which keys it stores and how it differs
 * from another. The key list, the comparison and the copying go through detail::for_each_field, so
 * they share the written order and leave out the run-time members. An editor keeps a base copy
 * beside the edited one, and apply_changed_fields merges the difference into a third record.
 */
#include "settings/app_config.h"

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>

#include "common/text/text.h"
#include "settings/config_fields.h"

namespace kestrom::settings {

AppConfig AppConfig::defaults() { return AppConfig{}; }

std::vector<std::string> AppConfig::own_nicknames() const {
  std::vector<std::string> out;
  auto add = [&out](std::string_view raw) {
    const std::string_view name = text::trim(raw);
    if (name.empty()) return;
    for (const auto& existing : out) {
      // The first spelling wins: "Ann" followed by " ann " gives just "Ann".
      if (text::ascii_iequals(existing, name)) return;
    }
    out.emplace_back(name);
  };
  add(player_nickname);
  for (const auto& extra : extra_nicknames) add(extra);
  return out;
}

std::vector<std::uint32_t> AppConfig::own_account_ids() const {
  if (player_account_id == 0) return {};
  return {player_account_id};
}

std::span<const std::string_view> app_config_keys() {
  static const auto keys = [] {
    std::array<std::string_view, detail::kStoredKeyCount> names{};
    std::size_t i = 0;
    const AppConfig probe;
    // at() throws if the walk visits more keys than kStoredKeyCount; with fewer, the tail would
    // stay as empty names.
    detail::for_each_field([&](std::string_view name, const auto&) { names.at(i++) = name; }, probe);
    return names;
  }();
  return keys;
}

bool debug_log_gate_check(const AppConfig& config) { return debug_log_gate_check(config, build::debug_log_account); }

bool debug_log_gate_check(const AppConfig& config, std::uint32_t owner) {
  if (owner == 0 || !text::ascii_iequals(config.server, "eu")) return false;
  const auto ids = config.own_account_ids();
  return std::find(ids.begin(), ids.end(), owner) != ids.end();
}

namespace {

// Floats compare by their bits: a stored NaN left as it was is not a change.
template <class T>
bool same_value(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, float>) {
    // By bits 0.0F and -0.0F differ, though == calls them equal.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  } else {
    return a == b;
  }
}

}  // namespace

std::vector<std::string_view> changed_fields(const AppConfig& base, const AppConfig& edited) {
  std::vector<std::string_view> out;
  detail::for_each_field(
      [&](std::string_view name, const auto& before, const auto& after) {
        if (!same_value(before, after)) out.push_back(name);
      },
      base, edited);
  return out;
}

std::size_t apply_changed_fields(AppConfig& target, const AppConfig& base, const AppConfig& edited) {
  std::size_t copied = 0;
  detail::for_each_field(
      [&](std::string_view, auto& into, const auto& before, const auto& after) {
        // An unedited field keeps what target holds: with base 100 and edited 100, a target of 120
        // stays 120; with edited 110 it becomes 110.
        if (!same_value(before, after)) {
          into = after;
          ++copied;
        }
      },
      target, base, edited);
  return copied;
}

}  // namespace kestrom::settings
