#pragma once
// The game's server clusters: the catalogue of ids and city names, the region parser, the
// cluster host names, their resolution to IPv4 addresses, the ICMP echo probe and the probe
// of one cluster. The system is reached through ClusterNetwork, so tests put a fake in.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.h"
#include "platform/network/network_control.h"

namespace kestrom::cluster_block {

using Ipv4 = platform::Ipv4;
// Sorted, distinct addresses (ordered as network-order numbers).
using AddressSet = std::set<Ipv4>;

inline constexpr std::uint16_t kGamePort = 20020;
inline constexpr std::uint32_t kProbeTimeoutMs = 850;
inline constexpr std::string_view kPingPayload = "KESTROM_PING01";
inline constexpr int kHostsPerRegion = 6;  // numbered 0..5

// The system as the cluster block sees it.
class ClusterNetwork {
 public:
  virtual ~ClusterNetwork() = default;
  virtual std::vector<Ipv4> resolve(const std::string& host, std::uint16_t port) = 0;
  virtual std::unique_ptr<platform::IcmpSession> open_icmp() = 0;
  virtual std::optional<std::uint32_t> best_interface(Ipv4 address) = 0;
  virtual std::optional<std::vector<platform::Ipv4RouteRow>> route_table() = 0;
  virtual std::optional<std::string> show_rule(std::string_view name) = 0;
  virtual std::expected<int, platform::ElevatedRunFailure> run_script(std::span<const std::string> lines) = 0;
  // The region's n-th game host; the configured names unless a test says otherwise.
  virtual std::string host_name(std::string_view region, int n);
};
// The real system (platform layer).
ClusterNetwork& system_network();

// One probed cluster (one row of the selector).
struct GameCluster {
  std::string id;
  std::string host;
  std::vector<Ipv4> addresses;  // in resolution order
  std::optional<std::uint32_t> ping_ms;
  std::string_view catalogue_id;  // empty when not in the catalogue
  bool blocked = false;           // every address is in the block set; then not pinged
  bool operator==(const GameCluster&) const = default;
};

// "eu", "na" or "asia": trimmed and ASCII lower-cased; "na" and "com" are "na", "asia" is
// "asia", anything else "eu".
std::string cluster_parse_region(std::string_view text);
// "EU", "NA" or "ASIA".
std::string cluster_region_prefix(std::string_view region);
// The catalogue's own copy of a known id, else empty (exact, case-sensitive).
std::string_view cluster_canonical_id(std::string_view id);
// The city name of a known id in the language; empty for an unknown id.
std::string_view cluster_display_name(std::string_view id, i18n::UiLanguage language);
// The configured host name of the region's n-th game cluster.
std::string cluster_host_name(std::string_view region, int n);

// "a.b.c.d", and back (strict: four decimal octets); none when not an address.
std::string ipv4_text(Ipv4 address);
std::optional<Ipv4> parse_ipv4(std::string_view text);

// The IPv4 answers for host:20020 in order, without 0.0.0.0 and 127.x.x.x; empty when the
// name does not resolve.
std::vector<Ipv4> cluster_resolve_host_ipv4(const std::string& host, ClusterNetwork& net = system_network());
// Only resolves (a thread body of its own in the scan's worker).
std::vector<Ipv4> cluster_resolve_task(const std::string& host, ClusterNetwork& net = system_network());

// Two echoes of the payload; the smaller successful round trip (0 read as 1), or none.
std::optional<std::uint32_t> icmp_ping(Ipv4 address, std::uint32_t timeout_ms, ClusterNetwork& net = system_network());

// Resolves `host`, marks the cluster blocked when every address is in `block_set` (then no
// echo), else pings the first address. None when the host resolved to nothing.
std::optional<GameCluster> cluster_probe(const std::string& host, std::string id,
                                         const std::optional<AddressSet>& block_set,
                                         ClusterNetwork& net = system_network());

}  // namespace kestrom::cluster_block
