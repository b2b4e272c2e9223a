#include "gui_window/support/window_shot.h"

#include <imgui_internal.h>

#include <memory>
#include <string_view>

#include "gui/window/settings_window_run.h"
#include "gui/support/screenshot.h"
#include "gui/theme/theme.h"
#include "gui/toolkit/item_hooks.h"
#include "gui_window/support/window_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::test {

namespace {

// The selector's list in every picture of the System tab: four clusters of the eu region
// with pings in each colour band and one unmeasured.
gui::ClusterSnapshot picture_clusters() {
  gui::ClusterSnapshot s;
  s.region = "eu";
  const std::vector<std::pair<const char*, std::optional<std::uint32_t>>> rows = {
      {"EU_C0", 42}, {"EU_C1", 75}, {"EU_C2", 130}, {"EU_C3", std::nullopt}};
  for (const auto& [id, ping] : rows) {
    gui::GameCluster c;
    c.id = id;
    c.ping_ms = ping;
    s.clusters.push_back(c);
  }
  return s;
}

// The page's scroll region goes as far down as it can from the next frame on.
void scroll_page_to_end() {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->WasActive && std::string_view(w->Name).find("main_content_scroll") != std::string_view::npos)
      ImGui::SetScrollY(w, 1.0e6f);  // clamped to the page's end
}

Result<gui::Image> shot(const char* language, const std::function<void(gui::SettingsWindowApp&)>& set,
                        const std::function<void()>& scene, int width = 1020, int height = 700, bool themed = false,
                        const std::function<void(gui::SettingsWindowDeps&)>& adjust = {},
                        std::vector<GuiItem>* items = nullptr, bool to_end = false) {
  ItemRecorder recorder;
  gui::FontRegistry* registry = nullptr;
  FakeHost host;
  std::unique_ptr<gui::TextureMaker> textures;
  std::unique_ptr<gui::SettingsWindowApp> app;
  TempDir dir;
  ScreenshotOptions o;
  o.width = width;
  o.height = height;
  o.frames = 4;
  o.clear_rgba = gui::SettingsWindowApp::clear_colour();
  o.fonts = [&](gui::FontRegistry& fonts) {
    gui::add_settings_window_glyphs(fonts);
    registry = &fonts;
  };
  o.setup = [&] {
    if (items) gui::set_item_hook_sink(ImGui::GetCurrentContext(), &recorder);
    gui::theme::set_font_lookup([&](gui::FontFamily f, float s) { return registry->find(f, s); });
    if (!language) {
      if (themed) gui::theme::apply_style();
      return;
    }
    settings::AppConfig config = settings::AppConfig::defaults();
    config.language = language;
    gui::SettingsWindowDeps deps;
    deps.settings = settings::make_shared_settings(config);
    deps.config_path = dir / "config.json";
    deps.running_from_install_dir = false;
    deps.autostart_enabled = false;
    deps.clock_text = [] { return std::string("12:34:56"); };
    // No picture reaches the real network or firewall.
    deps.cluster = offline_cluster_services();
    deps.cluster.check = [](const std::string&) { return picture_clusters(); };
    // Nor the machine's game, sound-pack or studio folders.
    deps.soundpacks = quiet_soundpack_environment(dir.path());
    if (adjust) adjust(deps);
    const auto tab_load = deps.soundpacks.studio_project_load;
    app = std::make_unique<gui::SettingsWindowApp>(std::move(deps));
    textures = gui::make_gl_texture_maker();
    app->attach(&host, textures.get());
    if (set) set(*app);
    // A picture shows the studio project read: the window reads it off its thread, and the
    // picture's few frames may all come before it is in.
    app->soundpacks.studio_project = tab_load ? tab_load() : studio::StudioProject{};
    app->soundpacks.studio_loaded = true;
    const auto project_dir = app->studio.ports.project_dir;
    app->studio.project = project_dir.empty() ? studio::StudioProject{} : studio::studio_project_load(project_dir);
    app->studio.loaded = true;
    // A System tab picture shows a finished check (a running one would show a spinner).
    if (app->active_tab == gui::kTabSystem && !app->cluster_snapshot) {
      app->cluster_snapshot = picture_clusters();
      app->cluster_selected = "EU_C0";
    }
  };
  auto image = render_screenshot(o, [&] {
    recorder.items.clear();
    if (app) {
      app->frame();
      if (to_end) scroll_page_to_end();
    } else if (scene) {
      scene();
    }
  });
  if (items) *items = std::move(recorder.items);
  // The window and its GL context are gone: the textures went with them.
  if (app) app->attach(&host, nullptr);
  app.reset();
  textures.reset();
  gui::theme::set_font_lookup(nullptr);
  return image;
}

}  // namespace

Result<gui::Image> window_screenshot(const char* language, const std::function<void(gui::SettingsWindowApp&)>& set) {
  return shot(language, set, {});
}

Result<gui::Image> window_screenshot(const char* language, const std::function<void(gui::SettingsWindowApp&)>& set,
                                     int width, int height) {
  return shot(language, set, {}, width, height);
}

Result<gui::Image> window_screenshot(const char* language, const std::function<void(gui::SettingsWindowDeps&)>& deps,
                                     const std::function<void(gui::SettingsWindowApp&)>& set) {
  return shot(language, set, {}, 1020, 700, false, deps);
}

Result<DrawnWindow> drawn_window(const char* language, const std::function<void(gui::SettingsWindowDeps&)>& deps,
                                 const std::function<void(gui::SettingsWindowApp&)>& set, int width, int height,
                                 bool scrolled_to_end) {
  DrawnWindow out;
  auto image = shot(language, set, {}, width, height, false, deps, &out.items, scrolled_to_end);
  if (!image) return std::unexpected(image.error());
  out.image = std::move(*image);
  return out;
}

Result<gui::Image> scene_screenshot(const std::function<void()>& scene) { return shot(nullptr, {}, scene); }

Result<gui::Image> scene_screenshot(const std::function<void()>& scene, int width, int height) {
  return shot(nullptr, {}, scene, width, height, true);
}

}  // namespace kestrom::test
