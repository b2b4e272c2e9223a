#pragma once
// The server-cluster block: one outbound firewall rule and persistent /32 host routes into
// the loopback interface keep the game on one cluster of its region. All changes go through
// one elevated run of the network tool's script; reading the state needs no elevation.
// Results are the user's texts: success, or the error text in the given language.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cluster_block/cluster_catalog.h"
#include "common/result.h"
#include "i18n/language.h"

namespace kestrom::cluster_block {

inline constexpr std::string_view kRuleName = "KestromOverlay_ClusterBlock";

// The result of a region scan.
struct ClusterBlock {
  std::string region;
  std::vector<GameCluster> clusters;  // sorted by id
  std::optional<std::string> locked_id;  // the one cluster left reachable
  bool active = false;                   // blocked addresses found, or the rule exists
  bool operator==(const ClusterBlock&) const = default;
};

// The addresses that netsh's (or nft's) listing of the rule names; 0.0.0.0, the broadcast
// address and 127.x / 255.x are left out.
AddressSet rule_addresses_from_text(std::string_view output);
// The rule's addresses, or none when the rule does not exist or the tool cannot run.
std::optional<AddressSet> cluster_rule_addresses(ClusterNetwork& net = system_network());
// The interface of 127.0.0.1's best route when the system names one, else 1.
std::uint32_t cluster_loopback_index(ClusterNetwork& net = system_network());
// The /32 host routes on the loopback interface (without 0.0.0.0, 127.x, 255.x, multicast);
// empty when the table cannot be read.
AddressSet cluster_loopback_routes(ClusterNetwork& net = system_network());
// The rule's addresses, every address of `clusters` and of every region's game hosts.
AddressSet cluster_known_addresses(const std::optional<AddressSet>& rule_set, std::span<const GameCluster> clusters,
                                   ClusterNetwork& net = system_network());
AddressSet cluster_blocked_addresses(const AddressSet& routes, const AddressSet& known);

// The script lines of a lock: route deletions, route additions, the rule's re-creation.
std::vector<std::string> lock_script(const AddressSet& blocked_now, const AddressSet& to_block, bool rule_exists,
                                     std::uint32_t interface_index);
// The script lines of a reset: route deletions, then the rule's deletion.
std::vector<std::string> reset_script(const AddressSet& blocked, bool rule_exists, std::uint32_t interface_index);
// The script file's text: the lines joined by CR LF, no trailing separator.
std::string netsh_script_text(std::span<const std::string> lines);

// Scans the region (parsed from the text): six probes on threads of their own.
ClusterBlock cluster_block_scan(std::string_view region_text, ClusterNetwork& net = system_network());
// The selector's name for the scan.
inline ClusterBlock cluster_check_region(std::string_view server, ClusterNetwork& net = system_network()) {
  return cluster_block_scan(server, net);
}

// Locks the connection to `chosen_id` of `clusters`.
Status cluster_block_update_rules(std::string_view chosen_id, std::span<const GameCluster> clusters,
                                  i18n::UiLanguage language, ClusterNetwork& net = system_network());
// Removes the block (back to "Auto"); succeeds at once when none is in force.
Status cluster_block_refresh(i18n::UiLanguage language, ClusterNetwork& net = system_network());

// Runs the script elevated: its exit code, or the error text in the language.
Result<int> netsh_run_script_elevated(std::span<const std::string> lines, i18n::UiLanguage language,
                                      ClusterNetwork& net = system_network());

}  // namespace kestrom::cluster_block
