// The mandatory-update screen as drawn (Linux fonts): the update palette with a changelog,
// mid-download, and the patch palette.
#include <gtest/gtest.h>

#include "gui/window/settings_window_run.h"
#include "gui/support/screenshot.h"
#include "gui/support/x_server.h"
#include "gui/theme/theme.h"
#include "gui/window/update_side.h"
#include "gui_window/support/window_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

// Draws the mandatory-update screen once for each case and compares it with that case's stored
// picture. The setup hook builds a new app, hands it the version info and, for the download case,
// starts a download and feeds one progress figure. The frame hook then only draws, and everything
// is taken down before the picture is judged.
TEST(MandatoryUpdateGolden, UpdatePatchAndDownload) {
  auto x = XServer::start({84, 85, 86, 87}, true);
  ASSERT_TRUE(x) << x.error().message;
  struct Case {
    const char* name;
    std::string version;
    bool downloading;
  };
  // "update" and "patch" differ only in the version text, so a difference in palette has to come
  // from that. The name also picks the golden: "patch" is compared with mandatory_patch_en.png.
  const std::vector<Case> cases = {{"update", "v1.5.0", false}, {"download", "v1.5.0", true}, {"patch", "1.4.5.0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui::FontRegistry* registry = nullptr;
    FakeHost host;
    std::unique_ptr<gui::TextureMaker> textures;
    std::unique_ptr<gui::SettingsWindowApp> app;
    TempDir dir;
    ScreenshotOptions o;
    o.width = 1020;
    o.height = 700;
    o.frames = 4;
    o.clear_rgba = gui::SettingsWindowApp::clear_colour();
    // The pointer saved here is what the font lookup reads later, so this hook must run before
    // anything asks for a font.
    o.fonts = [&](gui::FontRegistry& fonts) {
      gui::add_settings_window_glyphs(fonts);
      registry = &fonts;
    };
    o.setup = [&] {
      gui::theme::set_font_lookup([&](gui::FontFamily f, float s) { return registry->find(f, s); });
      settings::AppConfig config = settings::AppConfig::defaults();
      config.language = "en";
      gui::SettingsWindowDeps deps;
      deps.settings = settings::make_shared_settings(config);
      deps.config_path = dir / "config.json";
      deps.running_from_install_dir = false;
      deps.autostart_enabled = false;
      deps.clock_text = [] { return std::string("12:34:56"); };
      // The task does nothing, so no transfer starts and the only progress is the figure fed in
      // below.
      deps.start_update_download_task = [](updater::DownloadRequest, gui::GuiEventSender) {};
      app = std::make_unique<gui::SettingsWindowApp>(std::move(deps));
      textures = gui::make_gl_texture_maker();
      app->attach(&host, textures.get());
      updater::RemoteVersionInfo info;
      info.version = c.version;
      info.download_url = "https://www.kestrom.invalid/dl/KestromOverlay.exe";
      info.is_mandatory = true;
      info.changelog_en = "Kestrom Overlay v1.5.0: Faster statistics; New quest panel; Fixed the reload bar.";
      gui::handle_update_info(*app, info);
      if (c.downloading) {
        gui::start_update_download(*app);
        // The fraction matches the byte counts: 4718592 / 12582912 = 0.375, which is 4.5 MiB of 12
        // MiB.
        gui::handle_update_progress(*app, {4718592, 12582912, 0.375f});
      }
    };
    auto image = render_screenshot(o, [&] { app->frame(); });
    // The textures are detached first so that the app goes before their maker. The font lookup
    // refers to this pass's registry variable and must be cleared before the pass ends. All of it
    // comes before the assert, so a failed render is cleaned up too.
    app->attach(&host, nullptr);
    app.reset();
    textures.reset();
    gui::theme::set_font_lookup(nullptr);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_TRUE(matches_golden(*image, std::filesystem::path(KESTROM_GUI_WINDOW_GOLDEN_DIR) /
                                           (std::string("mandatory_") + c.name + "_en.png"),
                               1));
  }
}

}  // namespace
}  // namespace kestrom::test
