// The whole Overlay page's two columns with every option panel open (the balance editor too),
// rendered by the window shell with the window's fonts, in each language.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/tabs/pallisk/overlay_page.h"
#include "gui/support/screenshot.h"
#include "gui/theme/pages.h"
#include "gui/theme/theme.h"
#include "gui_window/support/window_fixture.h"
#include "gui_window/support/window_shot.h"
#include "x_session.h"

namespace kestrom::test {
namespace {

// Starts one X session, then draws the page once per language from default settings with the
// optional parts switched on, and compares each picture with a stored PNG. A failed render ends
// the test through ASSERT, while a picture that differs only records an EXPECT failure, so the
// remaining languages are still compared.
TEST(OverlayTabGolden, BothColumnsWithEveryPanelOpenInEveryLanguage) {
  std::string why;
  auto session = XSession::start(why, false);
  ASSERT_TRUE(session) << why;
  // Set before anything is drawn, because an X client that names no display takes it from this
  // variable; the 1 replaces an inherited value.
  setenv("DISPLAY", session->display().c_str(), 1);
  for (const auto& [code, language] : {std::pair{"uk", i18n::UiLanguage::ukrainian},
                                       std::pair{"en", i18n::UiLanguage::english},
                                       std::pair{"ru", i18n::UiLanguage::russian}}) {
    SCOPED_TRACE(code);
    // Taken anew on each pass, so nothing changed while drawing one language carries over into the
    // next picture.
    settings::AppConfig copy = settings::AppConfig::defaults();
    copy.show_crosshair_card = copy.show_tank_markers = copy.show_quests_widget = true;
    copy.show_enemy_reload_beta = true;
    copy.balance_x_frac = 0.5f;
    copy.balance_y_frac = 0.12f;
    FakeOverlay overlay;
    overlay.edit_active = true;
    auto image = scene_screenshot([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      gui::OverlayPageEdit edit{copy, i18n::texts(language), &overlay};
      gui::tab_page_overlay([&] { gui::tab_overlay_body(0, edit); }, [&] { gui::tab_overlay_body(1, edit); },
                            [&] {
                              gui::tab_overlay_body(0, edit);
                              gui::tab_overlay_body(1, edit);
                            });
      ImGui::End();
    }, 800, 1560);
    ASSERT_TRUE(image) << image.error().message;
    // The code completes the file name: "uk" is compared with overlay_tab_uk.png.
    EXPECT_TRUE(matches_golden(*image, std::filesystem::path(KESTROM_OVERLAY_TAB_GOLDEN_DIR) /
                                           (std::string("overlay_tab_") + code + ".png"),
                               1));
  }
}

}  // namespace
}  // namespace kestrom::test
