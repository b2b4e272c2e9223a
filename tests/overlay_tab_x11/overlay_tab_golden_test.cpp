// The whole Overlay page's two columns with every option panel open (the balance editor too),
// rendered by the window shell with the window's fonts, in each language.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/overlay_page.h"
#include "gui/settings_window_run.h"
#include "gui/support/screenshot.h"
#include "gui/theme/pages.h"
#include "gui/theme/theme.h"
#include "gui_window/support/window_fixture.h"
#include "x_session.h"

namespace kestrom::test {
namespace {

TEST(OverlayTabGolden, BothColumnsWithEveryPanelOpenInEveryLanguage) {
  std::string why;
  auto session = XSession::start(why, false);
  ASSERT_TRUE(session) << why;
  setenv("DISPLAY", session->display().c_str(), 1);
  for (const auto& [code, language] : {std::pair{"uk", i18n::UiLanguage::ukrainian},
                                       std::pair{"en", i18n::UiLanguage::english},
                                       std::pair{"ru", i18n::UiLanguage::russian}}) {
    SCOPED_TRACE(code);
    settings::AppConfig copy = settings::AppConfig::defaults();
    copy.show_crosshair_card = copy.show_tank_markers = copy.show_quests_widget = true;
    copy.show_enemy_reload_beta = true;
    copy.balance_x_frac = 0.5f;
    copy.balance_y_frac = 0.12f;
    FakeOverlay overlay;
    overlay.edit_active = true;
    gui::FontRegistry* registry = nullptr;
    ScreenshotOptions o;
    o.width = 800;
    o.height = 1560;
    o.frames = 4;
    o.clear_rgba = gui::SettingsWindowApp::clear_colour();
    o.fonts = [&](gui::FontRegistry& fonts) {
      gui::add_settings_window_glyphs(fonts);
      registry = &fonts;
    };
    o.setup = [&] {
      gui::theme::set_font_lookup([&](gui::FontFamily f, float s) { return registry->find(f, s); });
      gui::theme::apply_style();
    };
    auto image = render_screenshot(o, [&] {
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
    });
    gui::theme::set_font_lookup(nullptr);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_TRUE(matches_golden(*image, std::filesystem::path(KESTROM_OVERLAY_TAB_GOLDEN_DIR) /
                                           (std::string("overlay_tab_") + code + ".png"),
                               1));
  }
}

}  // namespace
}  // namespace kestrom::test
