#include "cluster_block/cluster_block.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <thread>

#include "common/text/text.h"
#include "i18n/texts.h"
#include "platform/process/threads.h"

namespace kestrom::cluster_block {

namespace {

constexpr std::array<std::string_view, 3> kRegions{"eu", "na", "asia"};

bool listed_address(Ipv4 a) {
  const std::uint32_t first = a >> 24;
  return a != 0 && a != 0xFFFFFFFFu && first != 127 && first != 255;
}

std::string text_of(std::string_view t) { return std::string(t); }

std::string quoted_rule() { return "\"" + std::string(kRuleName) + "\""; }

}  // namespace

AddressSet rule_addresses_from_text(std::string_view output) {
  // Invalid bytes do not matter: only runs of ASCII digits and dots are read.
  AddressSet out;
  std::size_t i = 0;
  while (i < output.size()) {
    const auto in_run = [&](std::size_t k) { return (output[k] >= '0' && output[k] <= '9') || output[k] == '.'; };
    if (!in_run(i)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < output.size() && in_run(end)) ++end;
    const std::string_view run = output.substr(i, end - i);
    if (run.size() >= 7 && run.size() <= 15) {
      if (const auto a = parse_ipv4(run); a && listed_address(*a)) out.insert(*a);
    }
    i = end;
  }
  return out;
}

std::optional<AddressSet> cluster_rule_addresses(ClusterNetwork& net) {
  const auto output = net.show_rule(kRuleName);
  // A listing that does not name the rule lists none (Wine's netsh answers every command
  // with nothing and status 0).
  if (!output || output->find(kRuleName) == std::string::npos) return std::nullopt;
  return rule_addresses_from_text(*output);
}

std::uint32_t cluster_loopback_index(ClusterNetwork& net) {
  const auto index = net.best_interface(0x7F000001);
  return index && *index != 0 ? *index : 1;
}

AddressSet cluster_loopback_routes(ClusterNetwork& net) {
  const std::uint32_t loopback = cluster_loopback_index(net);
  AddressSet out;
  const auto table = net.route_table();
  if (!table) return out;
  for (const platform::Ipv4RouteRow& row : *table) {
    if (row.interface_index != loopback || row.mask != 0xFFFFFFFFu) continue;
    const std::uint32_t first = row.destination >> 24;
    if (row.destination == 0 || first == 127 || first == 255 || (first >= 224 && first <= 239)) continue;
    out.insert(row.destination);
  }
  return out;
}

AddressSet cluster_known_addresses(const std::optional<AddressSet>& rule_set, std::span<const GameCluster> clusters,
                                   ClusterNetwork& net) {
  AddressSet known = rule_set.value_or(AddressSet{});
  for (const GameCluster& c : clusters) known.insert(c.addresses.begin(), c.addresses.end());
  // Every game host at once, each resolved on a thread of its own.
  std::array<std::vector<Ipv4>, kRegions.size() * kHostsPerRegion> answers;
  std::vector<std::jthread> resolvers;
  for (std::size_t r = 0; r < kRegions.size(); ++r) {
    for (int n = 0; n < kHostsPerRegion; ++n) {
      auto& slot = answers[r * kHostsPerRegion + static_cast<std::size_t>(n)];
      auto thread = platform::start_thread("cluster-resolve", [&slot, host = net.host_name(kRegions[r], n), &net] {
        try {
          slot = cluster_resolve_task(host, net);
        } catch (...) {
          slot.clear();
        }
      });
      if (!thread) throw std::runtime_error(platform::fault_text("failed to spawn thread", std::source_location::current()));
      resolvers.push_back(std::move(*thread));
    }
  }
  for (std::jthread& t : resolvers) t.join();
  for (const auto& list : answers) known.insert(list.begin(), list.end());
  return known;
}

AddressSet cluster_blocked_addresses(const AddressSet& routes, const AddressSet& known) {
  AddressSet out;
  std::set_intersection(routes.begin(), routes.end(), known.begin(), known.end(), std::inserter(out, out.end()));
  return out;
}

std::vector<std::string> lock_script(const AddressSet& blocked_now, const AddressSet& to_block, bool rule_exists,
                                     std::uint32_t interface_index) {
  const std::string iface = std::to_string(interface_index);
  std::vector<std::string> lines;
  for (Ipv4 a : blocked_now) {
    if (!to_block.contains(a)) {
      lines.push_back("interface ipv4 delete route prefix=" + ipv4_text(a) + "/32 interface=" + iface);
    }
  }
  for (Ipv4 a : to_block) {
    if (!blocked_now.contains(a)) {
      lines.push_back("interface ipv4 add route prefix=" + ipv4_text(a) + "/32 interface=" + iface +
                      " metric=1 store=persistent");
    }
  }
  if (rule_exists) lines.push_back("advfirewall firewall delete rule name=" + quoted_rule());
  std::string list;
  for (Ipv4 a : to_block) {
    if (!list.empty()) list += ",";
    list += ipv4_text(a);
  }
  lines.push_back("advfirewall firewall add rule name=" + quoted_rule() + " dir=out action=block remoteip=" + list +
                  " enable=yes profile=any");
  return lines;
}

std::vector<std::string> reset_script(const AddressSet& blocked, bool rule_exists, std::uint32_t interface_index) {
  const std::string iface = std::to_string(interface_index);
  std::vector<std::string> lines;
  for (Ipv4 a : blocked) lines.push_back("interface ipv4 delete route prefix=" + ipv4_text(a) + "/32 interface=" + iface);
  if (rule_exists) lines.push_back("advfirewall firewall delete rule name=" + quoted_rule());
  return lines;
}

std::string netsh_script_text(std::span<const std::string> lines) { return platform::network_script_text(lines); }

ClusterBlock cluster_block_scan(std::string_view region_text, ClusterNetwork& net) {
  ClusterBlock result;
  result.region = cluster_parse_region(region_text);
  const std::string prefix = cluster_region_prefix(result.region);
  const AddressSet routes = cluster_loopback_routes(net);
  const std::optional<AddressSet> rule = cluster_rule_addresses(net);

  std::array<std::optional<GameCluster>, kHostsPerRegion> rows;
  std::vector<std::jthread> probes;
  probes.reserve(kHostsPerRegion);
  for (int n = 0; n < kHostsPerRegion; ++n) {
    std::string host = net.host_name(result.region, n);
    std::string id = prefix + "_C" + std::to_string(n);
    auto thread = platform::start_thread(
        "cluster-probe-" + std::to_string(n),
        [&slot = rows[static_cast<std::size_t>(n)], host = std::move(host), id = std::move(id), block = routes,
         &net]() mutable {
          // A probe that ends abnormally is left out.
          try {
            slot = cluster_probe(host, std::move(id), block, net);
          } catch (...) {
            slot.reset();
          }
        });
    if (!thread) throw std::runtime_error(platform::fault_text("failed to spawn thread", std::source_location::current()));
    probes.push_back(std::move(*thread));
  }
  for (std::jthread& t : probes) t.join();
  for (auto& row : rows)
    if (row) result.clusters.push_back(std::move(*row));
  std::sort(result.clusters.begin(), result.clusters.end(),
            [](const GameCluster& a, const GameCluster& b) { return a.id < b.id; });

  AddressSet known = rule.value_or(AddressSet{});
  for (const GameCluster& c : result.clusters) known.insert(c.addresses.begin(), c.addresses.end());
  const AddressSet blocked = cluster_blocked_addresses(routes, known);
  if (!blocked.empty() && result.clusters.size() >= 2) {
    const auto open = std::count_if(result.clusters.begin(), result.clusters.end(),
                                    [](const GameCluster& c) { return !c.blocked; });
    if (open == 1) {
      result.locked_id = std::find_if(result.clusters.begin(), result.clusters.end(), [](const GameCluster& c) {
                           return !c.blocked;
                         })->id;
    }
  }
  result.active = !blocked.empty() || rule.has_value();
  return result;
}

Result<int> netsh_run_script_elevated(std::span<const std::string> lines, i18n::UiLanguage language,
                                      ClusterNetwork& net) {
  const i18n::Texts& t = i18n::texts(language);
  const auto run = net.run_script(lines);
  if (!run) {
    return fail(text_of(run.error() == platform::ElevatedRunFailure::cancelled ? t.cluster_confirm_cancelled
                                                                              : t.cluster_apply_failed));
  }
  return *run;
}

Status cluster_block_update_rules(std::string_view chosen_id, std::span<const GameCluster> clusters,
                                  i18n::UiLanguage language, ClusterNetwork& net) {
  const i18n::Texts& t = i18n::texts(language);
  // 1.
  const auto chosen = std::find_if(clusters.begin(), clusters.end(), [&](const GameCluster& c) { return c.id == chosen_id; });
  if (chosen == clusters.end()) return fail(text_of(t.cluster_not_found));
  // 2.
  const AddressSet keep(chosen->addresses.begin(), chosen->addresses.end());
  AddressSet to_block;
  for (const GameCluster& c : clusters) {
    if (&c == &*chosen) continue;
    for (Ipv4 a : c.addresses)
      if (!keep.contains(a)) to_block.insert(a);
  }
  if (to_block.empty()) return fail(text_of(t.cluster_single));
  // 3.-4.
  const std::optional<AddressSet> rule = cluster_rule_addresses(net);
  const AddressSet routes = cluster_loopback_routes(net);
  const AddressSet known = cluster_known_addresses(rule, clusters, net);
  const AddressSet blocked_now = cluster_blocked_addresses(routes, known);
  const std::uint32_t iface = cluster_loopback_index(net);
  // 5.-6.
  const std::vector<std::string> lines = lock_script(blocked_now, to_block, rule.has_value(), iface);
  if (auto run = netsh_run_script_elevated(lines, language, net); !run) return std::unexpected(run.error());
  // 7. The routes show whether the script took effect; netsh's exit code does not.
  const AddressSet after = cluster_loopback_routes(net);
  const bool all = std::all_of(to_block.begin(), to_block.end(), [&](Ipv4 a) { return after.contains(a); });
  if (!all) return fail(text_of(t.cluster_apply_failed));
  return {};
}

Status cluster_block_refresh(i18n::UiLanguage language, ClusterNetwork& net) {
  const i18n::Texts& t = i18n::texts(language);
  // 1.
  const std::optional<AddressSet> rule = cluster_rule_addresses(net);
  const AddressSet routes = cluster_loopback_routes(net);
  if (!rule && routes.empty()) return {};
  // 2. Without host routes nothing is blocked by a route, whatever the game's hosts resolve
  // to: the rule alone goes, and no name is looked up.
  const AddressSet known = routes.empty() ? rule.value_or(AddressSet{}) : cluster_known_addresses(rule, {}, net);
  const AddressSet blocked = cluster_blocked_addresses(routes, known);
  // 3.
  if (!rule && blocked.empty()) return {};
  const std::vector<std::string> lines = reset_script(blocked, rule.has_value(), cluster_loopback_index(net));
  if (auto run = netsh_run_script_elevated(lines, language, net); !run) return std::unexpected(run.error());
  // 4.
  const AddressSet after = cluster_loopback_routes(net);
  const bool route_left = std::any_of(after.begin(), after.end(), [&](Ipv4 a) { return known.contains(a); });
  if (cluster_rule_addresses(net).has_value() || route_left) return fail(text_of(t.cluster_apply_failed));
  return {};
}

}  // namespace kestrom::cluster_block
