// A network of the test's own: `unshare -rn` gives a user and network namespace in which
// the test is root; a second namespace holds a peer at 192.0.2.2 behind a veth pair. The
// test program runs itself in there for the cases below, which ping the peer and lock,
// relock and reset on the namespace's real routes (netlink, ip) and nft rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "cluster_block/cluster_block.h"
#include "platform/process/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

using namespace cluster_block;
using namespace std::chrono_literals;

constexpr const char* kInsideFlag = "KESTROM_CLUSTER_NETNS";
constexpr Ipv4 kPeer = 0xC0000202;  // 192.0.2.2

bool inside() { return std::getenv(kInsideFlag) != nullptr; }

// The real system, with the eu hosts at the namespace's addresses (numeric: no DNS here).
class NamespaceNetwork final : public ClusterNetwork {
 public:
  std::vector<Ipv4> resolve(const std::string& host, std::uint16_t port) override {
    return system_network().resolve(host, port);
  }
  std::unique_ptr<platform::IcmpSession> open_icmp() override { return system_network().open_icmp(); }
  std::optional<std::uint32_t> best_interface(Ipv4 a) override { return system_network().best_interface(a); }
  std::optional<std::vector<platform::Ipv4RouteRow>> route_table() override { return system_network().route_table(); }
  std::optional<std::string> show_rule(std::string_view name) override { return system_network().show_rule(name); }
  std::expected<int, platform::ElevatedRunFailure> run_script(std::span<const std::string> lines) override {
    return system_network().run_script(lines);
  }
  std::string host_name(std::string_view region, int n) override {
    if (region != "eu") return "0.0.0.0";
    switch (n) {
      case 0: return "192.0.2.2";
      case 1: return "192.0.2.20";
      case 3: return "192.0.2.30";
      default: return "0.0.0.0";
    }
  }
};

TEST(ClusterNetns, PingsAndTheBlockRunInANamespaceOfTheTestsOwn) {
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare (util-linux) is not installed";
  {
    auto probe = platform::spawn_child("/usr/bin/unshare", {"-rn", "true"});
    if (!probe || (*probe)->wait(10s) != std::optional<int>(0)) {
      GTEST_SKIP() << "this machine does not allow user and network namespaces (unshare -rn)";
    }
  }
  TempDir dir;
  const std::string script = R"(
set -e
ip link set lo up
unshare -n sh -c 'ip link set lo up; : > "$0"; exec sleep 60' "$2/peer" &
peer=$!
i=0; while [ ! -e "$2/peer" ]; do i=$((i+1)); [ $i -lt 200 ] || exit 90; sleep 0.05; done
ip link add kv0 type veth peer name kv1
ip link set kv1 netns "$peer"
ip addr add 192.0.2.1/24 dev kv0
ip link set kv0 up
nsenter -t "$peer" -n sh -c 'ip addr add 192.0.2.2/24 dev kv1 && ip link set kv1 up'
set +e
KESTROM_CLUSTER_NETNS=1 "$1" --gtest_filter='ClusterNetnsInside.*'
rc=$?
kill "$peer"
exit $rc
)";
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto child = platform::spawn_child("/usr/bin/unshare", {"-rn", "--fork", "/bin/sh", "-c", script, "sh",
                                                          std::filesystem::read_symlink("/proc/self/exe").string(),
                                                          dir.path().string()},
                                     options);
  ASSERT_TRUE(child) << child.error().message;
  std::string output;
  while (auto line = (*child)->read_stdout_line(60s)) output += *line + "\n";
  const auto code = (*child)->wait(30s);
  ASSERT_TRUE(code) << output;
  EXPECT_EQ(*code, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
}

TEST(ClusterNetnsInside, ThePeerAnswersAndAnEmptyAddressDoesNot) {
  if (!inside()) GTEST_SKIP() << "runs inside the namespace that ClusterNetns makes";
  const auto peer = icmp_ping(kPeer, 850);
  ASSERT_TRUE(peer);
  EXPECT_GE(*peer, 1u);
  EXPECT_FALSE(icmp_ping(0xC0000203, 300));  // 192.0.2.3: nobody there
}

TEST(ClusterNetnsInside, LockRelockAndResetOnTheRealRoutesAndRule) {
  if (!inside()) GTEST_SKIP() << "runs inside the namespace that ClusterNetns makes";
  NamespaceNetwork net;
  const ClusterBlock first = cluster_block_scan("eu", net);
  ASSERT_EQ(first.clusters.size(), 3u);
  EXPECT_EQ(first.clusters[0].id, "EU_C0");
  EXPECT_TRUE(first.clusters[0].ping_ms);   // the peer
  EXPECT_FALSE(first.clusters[1].ping_ms);  // nobody at .20
  EXPECT_FALSE(first.active);

  ASSERT_TRUE(cluster_block_update_rules("EU_C0", first.clusters, i18n::UiLanguage::english, net));
  EXPECT_EQ(cluster_loopback_routes(net), (AddressSet{0xC0000214, 0xC000021E}));
  const auto rule = cluster_rule_addresses(net);
  ASSERT_TRUE(rule) << "nft shows no rule";
  EXPECT_EQ(*rule, (AddressSet{0xC0000214, 0xC000021E}));
  const ClusterBlock locked = cluster_block_scan("eu", net);
  EXPECT_TRUE(locked.active);
  EXPECT_EQ(locked.locked_id, "EU_C0");

  ASSERT_TRUE(cluster_block_update_rules("EU_C3", locked.clusters, i18n::UiLanguage::english, net));
  EXPECT_EQ(cluster_loopback_routes(net), (AddressSet{kPeer, 0xC0000214}));
  EXPECT_EQ(cluster_rule_addresses(net), (AddressSet{kPeer, 0xC0000214}));
  // The peer is routed into loopback now: its echo gets no answer.
  EXPECT_FALSE(icmp_ping(kPeer, 300));

  ASSERT_TRUE(cluster_block_refresh(i18n::UiLanguage::english, net));
  EXPECT_TRUE(cluster_loopback_routes(net).empty());
  EXPECT_FALSE(cluster_rule_addresses(net));
  EXPECT_TRUE(icmp_ping(kPeer, 850));
}

}  // namespace
}  // namespace kestrom::test
