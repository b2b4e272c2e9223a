#include "gui/window/settings_window_run.h"

#include <utility>

#include "common/log.h"
#include "gui/toolkit/glyphs.h"
#include "gui/toolkit/loop.h"
#include "gui/toolkit/repaint.h"
#include "gui/toolkit/shell.h"
#include "gui/theme/theme.h"

namespace kestrom::gui {

void SettingsWindowRemote::connect(RepaintHandle repaint) {
  repaint_ = std::move(repaint);
  connected_.store(true);
}

void SettingsWindowRemote::show() {
  show_.store(true);
  request_repaint();
}

void SettingsWindowRemote::hide() {
  hide_.store(true);
  request_repaint();
}

void SettingsWindowRemote::request_repaint() {
  if (connected_.load()) request_gui_repaint(repaint_);
}

void add_settings_window_glyphs(FontRegistry& fonts) {
  add_interface_glyphs(fonts);
  for (const auto language : {i18n::UiLanguage::ukrainian, i18n::UiLanguage::english, i18n::UiLanguage::russian}) {
    for (ActiveTab tab = 0; tab <= 4; ++tab) {
      const TabHeading h = tab_heading(tab, language);
      fonts.add_text(h.title);
      fonts.add_text(h.subtitle);
    }
  }
  fonts.add_text("\U0001F514\u2715\u25CF\u00B7\u2713\u2717\u2620\uFE0F БОЙОВІ МОДУЛІ КЕРУВАННЯ Стрім-режим: ВИМК УВІМК");
}

Status run_settings_window(SettingsWindowDeps deps, const SettingsWindowOptions& options,
                           std::shared_ptr<SettingsWindowRemote> remote) {
  if (!deps.settings) deps.settings = settings::make_shared_settings(settings::AppConfig::defaults());
  if (!deps.repaint) deps.repaint = make_repaint_handle();
  FontRegistry fonts;
  add_settings_window_glyphs(fonts);
  const i18n::UiLanguage language = current_language(deps.settings);
  ShellOptions shell_options;
  shell_options.title = std::string(i18n::texts(language).app_window_title) + " " + std::string(kWindowVersion);
  shell_options.width = 1020;
  shell_options.height = 700;
  shell_options.min_width = 780;
  shell_options.min_height = 560;
  shell_options.visible = !options.start_hidden;
  shell_options.ini_path = options.ini_path;
  shell_options.icon_width = options.icon.width;
  shell_options.icon_height = options.icon.height;
  shell_options.icon_rgba = options.icon.rgba;
  auto shell = WindowShell::open(shell_options, fonts);
  if (!shell) return std::unexpected(shell.error());
  theme::set_font_lookup([&fonts](FontFamily family, float size) { return fonts.find(family, size); });

  auto scheduler = std::make_shared<RepaintScheduler>(deps.clock ? deps.clock : Clock::real());
  const RepaintHandle repaint = deps.repaint;
  repaint->attach(scheduler);
  if (remote) remote->connect(repaint);

  const std::unique_ptr<WindowHost> host = make_shell_window_host(**shell);
  const std::unique_ptr<TextureMaker> textures = make_gl_texture_maker();
  {
    SettingsWindowApp app(std::move(deps));
    app.attach(host.get(), textures.get());
    LoopHooks hooks;
    hooks.clear_rgba = SettingsWindowApp::clear_colour();
    hooks.frame = [&] {
      if (remote && remote->take_hide()) host->hide();
      if (remote && remote->take_show()) app.bring_window_to_front(false);
      app.frame();
    };
    const std::uint64_t frames = run_gui_loop(**shell, *scheduler, hooks);
    log::info("the settings window closed after " + std::to_string(frames) + " frames");
  }
  repaint->detach();
  theme::set_font_lookup(nullptr);
  return {};
}

}  // namespace kestrom::gui
