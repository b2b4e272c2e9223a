// The maker's links (site, messenger channel, the default cover) follow the build's web domain.
#include <gtest/gtest.h>

#include "common/build_text.h"
#include "common/text/text.h"
#include "gui/window/links.h"
#include "gui_window/support/window_fixture.h"

namespace kestrom::test {
namespace {

// Works out the expected site, channel and logo addresses from the build's own domain text and
// compares them with what the window code returns. It then clicks the domain and "TG" items in a
// headless window and checks which addresses the host was asked to open.
TEST(MakerLinks, FollowTheBuildsWebDomain) {
  const std::string domain = text::ascii_lower(unmask_build_text(build::web_domain));
  ASSERT_FALSE(domain.empty());
  EXPECT_EQ(gui::maker_site_host(), domain);
  EXPECT_EQ(gui::maker_site_base(), "https://" + domain);
  EXPECT_EQ(gui::messenger_channel_url(), "https://" + domain + "/channel");
  EXPECT_EQ(gui::maker_default_logo_url(), "https://" + domain + "/assets/logo.png");

  WindowFixture::Options o;
  o.config.language = "en";
  WindowFixture w(o);
  w.frame();
  ASSERT_TRUE(w.gui.click(domain, w.ui)) << w.gui.describe_items();
  ASSERT_TRUE(w.gui.click("TG", w.ui)) << w.gui.describe_items();
  // Comparing the whole list also fixes order and count: one address for each click, the site
  // first and without a trailing slash.
  EXPECT_EQ(w.host.urls, (std::vector<std::string>{"https://" + domain, "https://" + domain + "/channel"}));
}

}  // namespace
}  // namespace kestrom::test
