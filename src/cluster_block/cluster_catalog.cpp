#include "cluster_block/cluster_catalog.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/region.h"
#include "i18n/texts.h"

#ifndef KESTROM_CLUSTER_HOSTS_EU
#define KESTROM_CLUSTER_HOSTS_EU "login{n}.wotblitz.eu"
#endif
#ifndef KESTROM_CLUSTER_HOSTS_NA
#define KESTROM_CLUSTER_HOSTS_NA "login{n}.wotblitz.com"
#endif
#ifndef KESTROM_CLUSTER_HOSTS_ASIA
#define KESTROM_CLUSTER_HOSTS_ASIA "login{n}.wotblitz.asia"
#endif

namespace kestrom::cluster_block {

namespace {

// The clusters the list knows, each with the key of the name the list shows.
struct CatalogueRow {
  std::string_view id;
  std::string_view i18n::Texts::*name;
};

constexpr std::array<CatalogueRow, 14> kCatalogue{{
    {"EU_C0", &i18n::Texts::cluster_name_eu_c0},
    {"EU_C1", &i18n::Texts::cluster_name_eu_c1},
    {"EU_C2", &i18n::Texts::cluster_name_eu_c2},
    {"EU_C3", &i18n::Texts::cluster_name_eu_c3},
    {"EU_C4", &i18n::Texts::cluster_name_eu_c4},
    {"NA_C0", &i18n::Texts::cluster_name_na_c0},
    {"NA_C2", &i18n::Texts::cluster_name_na_c2},
    {"NA_C3", &i18n::Texts::cluster_name_na_c3},
    {"NA_C4", &i18n::Texts::cluster_name_na_c4},
    {"ASIA_C0", &i18n::Texts::cluster_name_asia_c0},
    {"ASIA_C1", &i18n::Texts::cluster_name_asia_c1},
    {"ASIA_C2", &i18n::Texts::cluster_name_asia_c2},
    {"ASIA_C3", &i18n::Texts::cluster_name_asia_c3},
    {"ASIA_C4", &i18n::Texts::cluster_name_asia_c4},
}};

const CatalogueRow* find_row(std::string_view id) {
  for (const CatalogueRow& row : kCatalogue)
    if (row.id == id) return &row;
  return nullptr;
}

bool usable(Ipv4 a) { return a != 0 && (a >> 24) != 127; }

class SystemNetwork final : public ClusterNetwork {
 public:
  std::vector<Ipv4> resolve(const std::string& host, std::uint16_t port) override {
    return platform::resolve_ipv4(host, port);
  }
  std::unique_ptr<platform::IcmpSession> open_icmp() override { return platform::open_icmp(); }
  std::optional<std::uint32_t> best_interface(Ipv4 address) override { return platform::best_interface(address); }
  std::optional<std::vector<platform::Ipv4RouteRow>> route_table() override { return platform::ipv4_route_table(); }
  std::optional<std::string> show_rule(std::string_view name) override { return platform::firewall_rule_show(name); }
  std::expected<int, platform::ElevatedRunFailure> run_script(std::span<const std::string> lines) override {
    return platform::run_network_script_elevated(lines);
  }
};

}  // namespace

std::string ClusterNetwork::host_name(std::string_view region, int n) { return cluster_host_name(region, n); }

ClusterNetwork& system_network() {
  static SystemNetwork network;
  return network;
}

std::string cluster_parse_region(std::string_view text) { return std::string(region_code(text)); }

std::string cluster_region_prefix(std::string_view region) {
  std::string out(region);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view cluster_canonical_id(std::string_view id) {
  const CatalogueRow* row = find_row(id);
  return row ? row->id : std::string_view{};
}

std::string_view cluster_display_name(std::string_view id, i18n::UiLanguage language) {
  const CatalogueRow* row = find_row(id);
  if (!row) return {};
  return i18n::texts(language).*row->name;
}

std::string cluster_host_name(std::string_view region, int n) {
  const std::string_view pattern = region == "na"     ? std::string_view(KESTROM_CLUSTER_HOSTS_NA)
                                   : region == "asia" ? std::string_view(KESTROM_CLUSTER_HOSTS_ASIA)
                                                      : std::string_view(KESTROM_CLUSTER_HOSTS_EU);
  std::string out(pattern);
  const auto at = out.find("{n}");
  if (at != std::string::npos) out.replace(at, 3, std::to_string(n));
  return out;
}

std::string ipv4_text(Ipv4 a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

std::optional<Ipv4> parse_ipv4(std::string_view s) {
  Ipv4 value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3) return std::nullopt;
    unsigned octet = 0;
    std::from_chars(s.data(), s.data() + digits, octet);
    if (octet > 255) return std::nullopt;
    value = value << 8 | octet;
    s.remove_prefix(digits);
  }
  if (!s.empty()) return std::nullopt;
  return value;
}

std::vector<Ipv4> cluster_resolve_host_ipv4(const std::string& host, ClusterNetwork& net) {
  std::vector<Ipv4> out = net.resolve(host, kGamePort);
  std::erase_if(out, [](Ipv4 a) { return !usable(a); });
  return out;
}

std::vector<Ipv4> cluster_resolve_task(const std::string& host, ClusterNetwork& net) {
  return cluster_resolve_host_ipv4(host, net);
}

std::optional<std::uint32_t> icmp_ping(Ipv4 address, std::uint32_t timeout_ms, ClusterNetwork& net) {
  const std::unique_ptr<platform::IcmpSession> session = net.open_icmp();
  if (!session) return std::nullopt;
  const auto payload = std::span(reinterpret_cast<const std::uint8_t*>(kPingPayload.data()), kPingPayload.size());
  std::optional<std::uint32_t> best;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto rtt = session->echo(address, payload, timeout_ms)) {
      const std::uint32_t ms = std::max<std::uint32_t>(*rtt, 1);
      best = best ? std::min(*best, ms) : ms;
    }
  }
  return best;
}

std::optional<GameCluster> cluster_probe(const std::string& host, std::string id,
                                         const std::optional<AddressSet>& block_set, ClusterNetwork& net) {
  GameCluster row;
  row.addresses = cluster_resolve_host_ipv4(host, net);
  if (row.addresses.empty()) return std::nullopt;
  row.host = host;
  row.id = std::move(id);
  row.blocked = block_set && std::all_of(row.addresses.begin(), row.addresses.end(),
                                         [&](Ipv4 a) { return block_set->contains(a); });
  if (!row.blocked) row.ping_ms = icmp_ping(row.addresses.front(), kProbeTimeoutMs, net);
  row.catalogue_id = cluster_canonical_id(row.id);
  return row;
}

}  // namespace kestrom::cluster_block
