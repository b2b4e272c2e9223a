// ICMP echoes through the system's own ICMP facility to 127.0.0.1, and the resolver's
// answer for the loopback name.
#include <gtest/gtest.h>

#include "cluster_block/cluster_block.h"
#include "platform/network/network_control.h"

namespace kestrom::test {
namespace {

using namespace cluster_block;

TEST(SystemPing, TheLoopbackAddressAnswersTwoEchoes) {
  if (!platform::open_icmp()) GTEST_SKIP() << "the system gives this process no ICMP socket (ping group or raw)";
  const auto ping = icmp_ping(0x7F000001, 850);
  ASSERT_TRUE(ping);
  EXPECT_GE(*ping, 1u);
  EXPECT_LT(*ping, 850u);
}

TEST(SystemPing, TheResolverGivesIpv4OnlyAndTheProbeDropsLoopback) {
  const auto all = platform::resolve_ipv4("localhost", kGamePort);
  ASSERT_FALSE(all.empty());
  for (Ipv4 a : all) EXPECT_EQ(a >> 24, 127u);
  EXPECT_TRUE(cluster_resolve_host_ipv4("localhost").empty());
  EXPECT_EQ(platform::resolve_ipv4("198.51.100.9", kGamePort), std::vector<Ipv4>{0xC6336409});
}

TEST(SystemRoutes, TheRouteTableReadsAndLoopbackHasAnInterface) {
  const auto table = platform::ipv4_route_table();
  ASSERT_TRUE(table);
  const auto loopback = platform::best_interface(0x7F000001);
  ASSERT_TRUE(loopback);
  EXPECT_EQ(cluster_block::cluster_loopback_index(), *loopback == 0 ? 1u : *loopback);
}

}  // namespace
}  // namespace kestrom::test
