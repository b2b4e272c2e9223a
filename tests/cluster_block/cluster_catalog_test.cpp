// The cluster catalogue, the region parser, host resolution and the echo probe, on the
// system in memory.
#include <gtest/gtest.h>

#include "cluster_block/cluster_catalog.h"
#include "fake_network.h"

namespace kestrom::test {
namespace {

using namespace cluster_block;
using i18n::UiLanguage;

TEST(ClusterCatalogue, RegionsParseTrimmedAndFolded) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  ASIA \t", "asia"}, {"Com", "na"}, {"NA ", "na"}, {"", "eu"}, {"ru", "eu"}, {"europe", "eu"}, {"eu", "eu"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(cluster_parse_region(in), out) << in;
  EXPECT_EQ(cluster_region_prefix("asia"), "ASIA");
}

TEST(ClusterCatalogue, NamesInEachLanguageAndNoneForUnknownIds) {
  struct Case {
    std::string_view id, uk, en, ru;
  };
  const std::vector<Case> cases = {{"EU_C0", "Амстердам", "Amsterdam", "Амстердам"},
                                   {"EU_C4", "Алмати", "Almaty", "Алматы"},
                                   {"NA_C3", "Півд. Америка", "South America", "Юж. Америка"},
                                   {"ASIA_C4", "Токіо", "Tokyo", "Токио"},
                                   {"NA_C1", "", "", ""},
                                   {"EU_C5", "", "", ""},
                                   {"eu_c0", "", "", ""},
                                   {"EU_C0 ", "", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    EXPECT_EQ(cluster_display_name(c.id, UiLanguage::ukrainian), c.uk);
    EXPECT_EQ(cluster_display_name(c.id, UiLanguage::english), c.en);
    EXPECT_EQ(cluster_display_name(c.id, UiLanguage::russian), c.ru);
    EXPECT_EQ(cluster_canonical_id(c.id).empty(), c.en.empty());
  }
}

TEST(ClusterCatalogue, HostsFollowTheRegionsPattern) {
  EXPECT_NE(cluster_host_name("eu", 3).find('3'), std::string::npos);
  EXPECT_NE(cluster_host_name("eu", 0), cluster_host_name("na", 0));
  EXPECT_NE(cluster_host_name("na", 0), cluster_host_name("asia", 0));
}

TEST(ClusterProbe, LoopbackAndUnspecifiedAnswersGiveNoRow) {
  FakeNetwork net;
  net.hosts["loop"] = {ip(127, 0, 0, 1)};
  net.hosts["loop2"] = {ip(127, 1, 2, 3), 0};
  net.hosts["mixed"] = {ip(127, 0, 0, 1), ip(198, 51, 100, 5), 0, ip(198, 51, 100, 4)};
  EXPECT_FALSE(cluster_probe("loop", "EU_C0", std::nullopt, net));
  EXPECT_FALSE(cluster_probe("loop2", "EU_C0", std::nullopt, net));
  EXPECT_FALSE(cluster_probe("nowhere", "EU_C0", std::nullopt, net));
  EXPECT_EQ(cluster_resolve_task("mixed", net), (std::vector<Ipv4>{ip(198, 51, 100, 5), ip(198, 51, 100, 4)}));
  EXPECT_TRUE(net.echoes.empty());
}

TEST(ClusterProbe, ThePingIsTheBetterOfTwoEchoesAndAtLeastOneMillisecond) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> first, second, expected;
  };
  const std::vector<Case> cases = {{"time-out then 0 ms", std::nullopt, 0u, 1u},
                                   {"40 then 35", 40u, 35u, 35u},
                                   {"35 then 40", 35u, 40u, 35u},
                                   {"one answer", 12u, std::nullopt, 12u},
                                   {"no answer", std::nullopt, std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNetwork net;
    const Ipv4 a = ip(198, 51, 100, 7);
    net.echo_script[a] = {c.first, c.second};
    EXPECT_EQ(icmp_ping(a, 850, net), c.expected);
    ASSERT_EQ(net.echoes.size(), 2u);
    for (const auto& e : net.echoes) {
      EXPECT_EQ(e.payload, "KESTROM_PING01");
      EXPECT_EQ(e.timeout_ms, 850u);
    }
  }
  FakeNetwork none;
  none.icmp_available = false;
  EXPECT_FALSE(icmp_ping(ip(198, 51, 100, 7), 850, none));
}

TEST(ClusterProbe, AClusterWhollyInTheBlockSetIsDisabledAndNotPinged) {
  FakeNetwork net;
  net.hosts["h"] = {ip(198, 51, 100, 1), ip(198, 51, 100, 2), ip(198, 51, 100, 3)};
  const AddressSet all{ip(198, 51, 100, 1), ip(198, 51, 100, 2), ip(198, 51, 100, 3), ip(192, 0, 2, 1)};
  const auto blocked = cluster_probe("h", "NA_C1", all, net);
  ASSERT_TRUE(blocked);
  EXPECT_TRUE(blocked->blocked);
  EXPECT_FALSE(blocked->ping_ms);
  EXPECT_TRUE(blocked->catalogue_id.empty());  // NA_C1 is no catalogue id, yet a row
  EXPECT_EQ(blocked->id, "NA_C1");
  EXPECT_TRUE(net.echoes.empty());

  const AddressSet two{ip(198, 51, 100, 2), ip(198, 51, 100, 3)};
  const auto open = cluster_probe("h", "NA_C0", two, net);
  ASSERT_TRUE(open);
  EXPECT_FALSE(open->blocked);
  EXPECT_EQ(open->ping_ms, 20u);
  EXPECT_EQ(open->catalogue_id, "NA_C0");
  EXPECT_EQ(net.echo_count(ip(198, 51, 100, 1)), 2u);  // the first address
}

}  // namespace
}  // namespace kestrom::test
