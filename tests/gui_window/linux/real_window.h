#pragma once
// The settings window as start-up opens it in the real window shell (under the test's Xvfb),
// with frames run by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "gui/toolkit/repaint.h"
#include "gui/window/settings_window.h"
#include "gui/window/settings_window_run.h"
#include "gui/toolkit/shell.h"
#include "gui/theme/theme.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace kestrom::test {

struct RealWindow {
  // `tune` may change the window's dependencies before the window is made.
  explicit RealWindow(settings::AppConfig config = settings::AppConfig::defaults(),
                      const std::function<void(gui::SettingsWindowDeps&)>& tune = {}) {
    gui::add_settings_window_glyphs(fonts);
    gui::ShellOptions o;
    o.title = "Kestrom Overlay";
    o.width = 1020;
    o.height = 700;
    o.min_width = 780;
    o.min_height = 560;
    o.x = 40;
    o.y = 30;
    auto opened = gui::WindowShell::open(o, fonts);
    if (!opened) {
      ADD_FAILURE() << opened.error().message;
      return;
    }
    shell = std::move(*opened);
    gui::theme::set_font_lookup([this](gui::FontFamily f, float s) { return fonts.find(f, s); });
    host = gui::make_shell_window_host(*shell);
    textures = gui::make_gl_texture_maker();
    scheduler = std::make_shared<gui::RepaintScheduler>();
    repaint->attach(scheduler);
    shared = settings::make_shared_settings(std::move(config));
    gui::SettingsWindowDeps deps;
    deps.settings = shared;
    deps.config_path = dir / "config.json";
    deps.repaint = repaint;
    deps.running_from_install_dir = false;
    deps.autostart_enabled = false;
    deps.cluster = offline_cluster_services();  // the System tab reaches no network
    deps.exit_program = [this] { ++exits; };
    if (tune) tune(deps);
    app = std::make_unique<gui::SettingsWindowApp>(std::move(deps));
    app->attach(host.get(), textures.get());
  }
  ~RealWindow() {
    app.reset();
    repaint->detach();
    gui::theme::set_font_lookup(nullptr);
  }

  void frame() {
    shell->poll_events();
    shell->begin_frame(1.0f / 60.0f);
    app->frame();
    shell->end_frame(gui::SettingsWindowApp::clear_colour());
    if (after_frame) after_frame();
  }
  // Frames until the window manager has placed the window and it keeps its place.
  gui::ScreenRect settled() {
    gui::ScreenRect last{-1, -1, -1, -1};
    int same = 0;
    for (int i = 0; i < 200 && same < 5; ++i) {
      frame();
      const auto r = shell->screen_rect();
      same = (r.x == last.x && r.y == last.y && r.width == last.width && r.height == last.height) ? same + 1 : 0;
      last = r;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return last;
  }
  // At least a few frames however slow they are (a loaded machine, a long page).
  void frames_for(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    for (int n = 0; n < 5 || std::chrono::steady_clock::now() < end; ++n) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  TempDir dir;
  gui::FontRegistry fonts;
  std::unique_ptr<gui::WindowShell> shell;
  std::unique_ptr<gui::WindowHost> host;
  std::unique_ptr<gui::TextureMaker> textures;
  std::shared_ptr<gui::RepaintScheduler> scheduler;
  gui::RepaintHandle repaint = gui::make_repaint_handle();
  settings::SharedSettings shared;
  std::unique_ptr<gui::SettingsWindowApp> app;
  int exits = 0;
  std::function<void()> after_frame;
};

}  // namespace kestrom::test
