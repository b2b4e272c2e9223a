// The cluster block on a system in memory: the script goldens of lock, relock and reset,
// the state those scripts leave behind, the scan's view of it, and the failures the user
// is told about.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "cluster_block/cluster_block.h"
#include "fake_network.h"
#include "i18n/texts.h"

namespace kestrom::test {
namespace {

using namespace cluster_block;
using i18n::UiLanguage;

constexpr Ipv4 kUserRoute = ip(192, 0, 2, 77);

// The eu region: four answering clusters, one host on loopback only, one that does not
// resolve; na and asia answer too (their addresses count as known ones).
void region(FakeNetwork& net) {
  net.hosts["c0.eu.test"] = {ip(198, 51, 100, 10), ip(198, 51, 100, 11)};
  net.hosts["c1.eu.test"] = {ip(198, 51, 100, 20)};
  net.hosts["c2.eu.test"] = {ip(198, 51, 100, 30), ip(198, 51, 100, 31), ip(198, 51, 100, 32)};
  net.hosts["c3.eu.test"] = {ip(198, 51, 100, 40)};
  net.hosts["c4.eu.test"] = {ip(127, 0, 0, 1)};
  net.hosts["c0.na.test"] = {ip(203, 0, 113, 1)};
  net.hosts["c1.na.test"] = {ip(203, 0, 113, 2)};
  net.hosts["c0.asia.test"] = {ip(203, 0, 113, 50)};
  // The user's own host route on loopback, and a host route on another interface.
  net.routes.push_back({kUserRoute, 0xFFFFFFFFu, 1});
  net.routes.push_back({ip(198, 51, 100, 20), 0xFFFFFFFFu, 7});
}

std::string golden(const std::string& name) {
  std::ifstream in(std::filesystem::path(KESTROM_CLUSTER_GOLDEN_DIR) / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with the golden file; KESTROM_UPDATE_GOLDENS=1 writes it instead.
void expect_golden(const std::vector<std::string>& lines, const std::string& name) {
  const std::string text = netsh_script_text(lines);
  if (std::getenv("KESTROM_UPDATE_GOLDENS")) {
    std::ofstream(std::filesystem::path(KESTROM_CLUSTER_GOLDEN_DIR) / name, std::ios::binary) << text;
  }
  EXPECT_EQ(text, golden(name)) << name;
}

const GameCluster* find(const ClusterBlock& b, std::string_view id) {
  for (const auto& c : b.clusters)
    if (c.id == id) return &c;
  return nullptr;
}

std::string en(std::string_view t) { return std::string(t); }

TEST(ClusterBlockScripts, LockRelockAndResetFollowTheGoldensAndLeaveTheExpectedState) {
  FakeNetwork net;
  region(net);

  // Auto: four rows sorted by id, none blocked, every one pinged, no block.
  const ClusterBlock first = cluster_block_scan("EU", net);
  EXPECT_EQ(first.region, "eu");
  ASSERT_EQ(first.clusters.size(), 4u);
  EXPECT_EQ(first.clusters[0].id, "EU_C0");
  EXPECT_EQ(first.clusters[3].id, "EU_C3");
  EXPECT_EQ(first.clusters[0].catalogue_id, "EU_C0");
  EXPECT_EQ(first.clusters[0].host, "c0.eu.test");
  EXPECT_FALSE(first.active);
  EXPECT_FALSE(first.locked_id);
  for (const auto& c : first.clusters) EXPECT_EQ(c.ping_ms, 20u) << c.id;

  // Lock to EU_C0.
  ASSERT_TRUE(cluster_block_update_rules("EU_C0", first.clusters, UiLanguage::english, net));
  ASSERT_EQ(net.scripts.size(), 1u);
  expect_golden(net.scripts[0], "lock_eu_c0.nsh");
  const AddressSet others{ip(198, 51, 100, 20), ip(198, 51, 100, 30), ip(198, 51, 100, 31), ip(198, 51, 100, 32),
                          ip(198, 51, 100, 40)};
  AddressSet expected_routes = others;
  expected_routes.insert(kUserRoute);
  EXPECT_EQ(net.loopback_routes(), expected_routes);
  EXPECT_EQ(net.rules, std::vector<AddressSet>{others});

  // The scan now sees the lock.
  const ClusterBlock locked = cluster_block_scan("eu", net);
  EXPECT_TRUE(locked.active);
  EXPECT_EQ(locked.locked_id, "EU_C0");
  EXPECT_FALSE(find(locked, "EU_C0")->blocked);
  EXPECT_TRUE(find(locked, "EU_C2")->blocked);
  EXPECT_FALSE(find(locked, "EU_C2")->ping_ms);
  EXPECT_EQ(net.echo_count(ip(198, 51, 100, 30)), 2u);  // only the first scan's two echoes

  // Relock to EU_C3: its route goes, EU_C0's come, the rule is made anew with the new list.
  ASSERT_TRUE(cluster_block_update_rules("EU_C3", locked.clusters, UiLanguage::english, net));
  ASSERT_EQ(net.scripts.size(), 2u);
  expect_golden(net.scripts[1], "relock_eu_c3.nsh");
  const AddressSet relocked{ip(198, 51, 100, 10), ip(198, 51, 100, 11), ip(198, 51, 100, 20),
                            ip(198, 51, 100, 30), ip(198, 51, 100, 31), ip(198, 51, 100, 32)};
  EXPECT_EQ(net.rules, std::vector<AddressSet>{relocked});
  EXPECT_EQ(cluster_block_scan("eu", net).locked_id, "EU_C3");

  // Reset: every block route and the rule go; the user's own route stays.
  ASSERT_TRUE(cluster_block_refresh(UiLanguage::english, net));
  ASSERT_EQ(net.scripts.size(), 3u);
  expect_golden(net.scripts[2], "reset.nsh");
  EXPECT_EQ(net.loopback_routes(), AddressSet{kUserRoute});
  EXPECT_TRUE(net.rules.empty());
  EXPECT_EQ(net.routes.size(), 2u);  // the other interface's route is untouched
  const ClusterBlock back = cluster_block_scan("eu", net);
  EXPECT_FALSE(back.active);
  EXPECT_FALSE(back.locked_id);

  // Nothing left to remove: no elevated run at all.
  ASSERT_TRUE(cluster_block_refresh(UiLanguage::english, net));
  EXPECT_EQ(net.scripts.size(), 3u);
}

// The uninstall's clean-up of a block whose routes are gone already (or were never made):
// the rule goes, and not one game host is looked up.
TEST(ClusterBlockScripts, ARuleWithoutRoutesIsRemovedWithoutLookingUpAnyHost) {
  FakeNetwork net;
  region(net);
  net.routes.clear();
  net.rules.push_back({ip(198, 51, 100, 20), ip(198, 51, 100, 30)});
  ASSERT_TRUE(cluster_block_refresh(UiLanguage::english, net));
  EXPECT_EQ(net.lookups, 0u);
  ASSERT_EQ(net.scripts.size(), 1u);
  EXPECT_EQ(net.scripts[0], std::vector<std::string>{"advfirewall firewall delete rule name=\"KestromOverlay_ClusterBlock\""});
  EXPECT_TRUE(net.rules.empty());

  // With block routes left, the game hosts are looked up to tell them from the user's own.
  region(net);
  net.routes.push_back({ip(198, 51, 100, 40), 0xFFFFFFFFu, 1});
  net.rules.push_back({ip(198, 51, 100, 40)});
  ASSERT_TRUE(cluster_block_refresh(UiLanguage::english, net));
  EXPECT_GT(net.lookups, 0u);
  EXPECT_EQ(net.loopback_routes(), AddressSet{kUserRoute});
}

TEST(ClusterBlockScripts, TheScriptFileTextIsCrLfSeparatedWithoutATrailingSeparator) {
  EXPECT_EQ(netsh_script_text(std::vector<std::string>{"a", "b", "c"}), "a\r\nb\r\nc");
  EXPECT_EQ(netsh_script_text(std::vector<std::string>{"a"}), "a");
  EXPECT_EQ(netsh_script_text(std::vector<std::string>{}), "");
}

TEST(ClusterBlockScripts, AnAddressSharedWithTheChosenClusterIsNotBlocked) {
  FakeNetwork net;
  region(net);
  net.hosts["c3.eu.test"] = {ip(198, 51, 100, 40), ip(198, 51, 100, 11)};
  const ClusterBlock scan = cluster_block_scan("eu", net);
  ASSERT_TRUE(cluster_block_update_rules("EU_C0", scan.clusters, UiLanguage::english, net));
  EXPECT_FALSE(net.loopback_routes().contains(ip(198, 51, 100, 11)));
  EXPECT_TRUE(net.loopback_routes().contains(ip(198, 51, 100, 40)));
  // EU_C3 keeps one reachable address, so two clusters are open: a custom selection.
  const ClusterBlock after = cluster_block_scan("eu", net);
  EXPECT_TRUE(after.active);
  EXPECT_FALSE(after.locked_id);
  EXPECT_FALSE(find(after, "EU_C3")->blocked);
}

TEST(ClusterBlockFailures, EachFailureIsTheUsersTextAndChangesNothingItShouldNot) {
  const i18n::Texts& t = i18n::texts(UiLanguage::english);
  struct Case {
    const char* name;
    std::function<void(FakeNetwork&)> set;
    std::string chosen;
    std::string error;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"unknown cluster", [](FakeNetwork&) {}, "EU_C9", en(t.cluster_not_found), false},
      {"single cluster",
       [](FakeNetwork& n) {
         for (const char* h : {"c1.eu.test", "c2.eu.test", "c3.eu.test"}) n.hosts.erase(h);
       },
       "EU_C0", en(t.cluster_single), false},
      {"prompt declined", [](FakeNetwork& n) { n.run_failure = platform::ElevatedRunFailure::cancelled; }, "EU_C0",
       en(t.cluster_confirm_cancelled), true},
      {"tool not run", [](FakeNetwork& n) { n.run_failure = platform::ElevatedRunFailure::failed; }, "EU_C0",
       en(t.cluster_apply_failed), true},
      {"partly applied", [](FakeNetwork& n) { n.apply_only = 2; }, "EU_C0", en(t.cluster_apply_failed), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNetwork net;
    region(net);
    c.set(net);
    const ClusterBlock scan = cluster_block_scan("eu", net);
    const auto before = net.routes.size();
    const Status r = cluster_block_update_rules(c.chosen, scan.clusters, UiLanguage::english, net);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(net.scripts.size(), c.runs ? 1u : 0u);
    if (c.error != en(t.cluster_apply_failed) || !c.runs || net.run_failure) {
      EXPECT_EQ(net.routes.size(), before);
      EXPECT_TRUE(net.rules.empty());
    }
  }
}

TEST(ClusterBlockFailures, ResetReportsADeclinedPromptAndALeftoverInTheUsersLanguage) {
  FakeNetwork net;
  region(net);
  const ClusterBlock scan = cluster_block_scan("eu", net);
  ASSERT_TRUE(cluster_block_update_rules("EU_C0", scan.clusters, UiLanguage::english, net));
  net.run_failure = platform::ElevatedRunFailure::cancelled;
  const Status declined = cluster_block_refresh(UiLanguage::ukrainian, net);
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().message, en(i18n::texts(UiLanguage::ukrainian).cluster_confirm_cancelled));
  EXPECT_EQ(net.rules.size(), 1u);
  net.run_failure.reset();
  net.apply_only = 1;  // one route removed, the rest and the rule stay
  const Status partly = cluster_block_refresh(UiLanguage::russian, net);
  ASSERT_FALSE(partly);
  EXPECT_EQ(partly.error().message, en(i18n::texts(UiLanguage::russian).cluster_apply_failed));
  ASSERT_TRUE(cluster_block_refresh(UiLanguage::english, net));
  EXPECT_EQ(net.loopback_routes(), AddressSet{kUserRoute});
}

TEST(ClusterBlockState, ARuleWithoutRoutesIsActiveAndResetRemovesIt) {
  FakeNetwork net;
  region(net);
  net.rules.push_back({ip(198, 51, 100, 20)});
  const ClusterBlock scan = cluster_block_scan("eu", net);
  EXPECT_TRUE(scan.active);
  EXPECT_FALSE(scan.locked_id);
  ASSERT_TRUE(cluster_block_refresh(UiLanguage::english, net));
  ASSERT_EQ(net.scripts.size(), 1u);
  EXPECT_EQ(net.scripts[0], std::vector<std::string>{"advfirewall firewall delete rule name=\"KestromOverlay_ClusterBlock\""});
  EXPECT_TRUE(net.rules.empty());
}

TEST(ClusterBlockState, AToolThatAnswersWithoutNamingTheRuleShowsNone) {
  FakeNetwork net;
  region(net);
  for (const char* said : {"", "Ok.\n", "No rules match the specified criteria.\n"}) {
    net.listing = said;
    EXPECT_FALSE(cluster_rule_addresses(net)) << said;
    EXPECT_FALSE(cluster_block_scan("eu", net).active);
    ASSERT_TRUE(cluster_block_refresh(UiLanguage::english, net));
  }
  EXPECT_TRUE(net.scripts.empty());
}

TEST(ClusterBlockState, TheLoopbackInterfaceIsTheBestRouteOf127001OrElseOne) {
  FakeNetwork net;
  net.loopback = 0;
  EXPECT_EQ(cluster_loopback_index(net), 1u);
  net.loopback = 24;
  EXPECT_EQ(cluster_loopback_index(net), 24u);
  net.routes = {{ip(198, 51, 100, 1), 0xFFFFFFFFu, 24}, {ip(198, 51, 100, 2), 0xFFFFFF00u, 24},
                {ip(198, 51, 100, 3), 0xFFFFFFFFu, 3},  {ip(127, 0, 0, 1), 0xFFFFFFFFu, 24},
                {ip(224, 0, 0, 251), 0xFFFFFFFFu, 24}, {ip(239, 1, 1, 1), 0xFFFFFFFFu, 24},
                {ip(255, 255, 255, 255), 0xFFFFFFFFu, 24}, {0, 0xFFFFFFFFu, 24}};
  EXPECT_EQ(cluster_loopback_routes(net), AddressSet{ip(198, 51, 100, 1)});
}

TEST(ClusterBlockState, RuleAddressesAreTheDottedRunsOfTheListing) {
  struct Case {
    std::string text;
    AddressSet expected;
  };
  const std::vector<Case> cases = {
      {"RemoteIP: 198.51.100.20/32,198.51.100.30/32\nOk.", {ip(198, 51, 100, 20), ip(198, 51, 100, 30)}},
      {"0.0.0.0 255.255.255.255 127.0.0.1 255.1.1.1 10.0.0.1", {ip(10, 0, 0, 1)}},
      {"1.2.3.4.5 1.2.3 1.22.333.4 300.1.1.1 \xff\xfe 9.9.9.9", {ip(9, 9, 9, 9)}},
      {"ip daddr { 203.0.113.1, 203.0.113.2 } drop priority 0", {ip(203, 0, 113, 1), ip(203, 0, 113, 2)}},
  };
  for (const Case& c : cases) EXPECT_EQ(rule_addresses_from_text(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kestrom::test
