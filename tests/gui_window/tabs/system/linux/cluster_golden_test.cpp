// The game cluster selector as drawn (Linux fonts): a lock left by an earlier run, with the
// locked badge, the disabled clusters and the outcome line of the lock.
#include <gtest/gtest.h>

#include "gui/support/screenshot.h"
#include "gui/support/x_server.h"
#include "gui_window/support/window_shot.h"
#include "i18n/texts.h"

namespace kestrom::test {
namespace {

TEST(ClusterSectionGolden, ALockedClusterWithItsOutcome) {
  auto x = XServer::start({80, 81, 82, 83}, true);
  ASSERT_TRUE(x) << x.error().message;
  for (const char* code : {"en", "uk"}) {
    SCOPED_TRACE(code);
    const i18n::UiLanguage language = i18n::parse_language(code);
    auto image = window_screenshot(code, [language](gui::SettingsWindowApp& app) {
      app.active_tab = gui::kTabSystem;
      gui::ClusterSnapshot s;
      s.region = "eu";
      for (const char* id : {"EU_C0", "EU_C1", "EU_C2", "EU_C3"}) {
        gui::GameCluster c;
        c.id = id;
        c.blocked = std::string_view(id) != "EU_C3";
        if (!c.blocked) c.ping_ms = 38;
        s.clusters.push_back(c);
      }
      s.locked_id = "EU_C3";
      s.active = true;
      app.cluster_snapshot = s;
      app.cluster_selected = "EU_C3";
      app.cluster_status = gui::ClusterStatusLine{std::string(i18n::texts(language).cluster_locked_ok) + " " +
                                                      gui::cluster_id_with_name("EU_C3", language),
                                                  gui::theme::rgb(52, 211, 153)};
    }, 1020, 1000);  // tall enough for the selector card under the other System sections
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_TRUE(matches_golden(*image,
                               std::filesystem::path(KESTROM_GUI_WINDOW_GOLDEN_DIR) /
                                   (std::string("cluster_locked_") + code + ".png"),
                               1));
  }
}

}  // namespace
}  // namespace kestrom::test
