#include "gui_window/support/window_fixture.h"

#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "gui/window/settings_window_run.h"
#include "gui/theme/theme.h"

namespace kestrom::test {

gui::SoundPackEnvironment quiet_soundpack_environment(const std::filesystem::path& root) {
  gui::SoundPackEnvironment env;
  soundpacks::DiscoveryEnv discovery;
  discovery.steam_path = [] { return std::optional<std::string>(); };
  discovery.steam_default_root = root / "no-steam";
  discovery.game_center_apps = root / "no-wgc";
  discovery.local_app_data = [] { return std::optional<std::string>(); };
  env.discovery = discovery;
  soundpacks::Context ctx;
  ctx.data_dir = root / "soundpacks";
  ctx.game_running = [] { return false; };
  env.context = ctx;
  env.pick_game_folder = [](i18n::UiLanguage) { return std::optional<std::string>(); };
  env.pick_bank_file = [](i18n::UiLanguage) { return std::optional<std::filesystem::path>(); };
  env.studio_cleanup_temp_files = [] {};
  env.studio_project_load = [] { return studio::StudioProject{}; };
  return env;
}

gui::ClusterServices offline_cluster_services() {
  gui::ClusterServices s;
  s.check = [](const std::string& server) {
    return gui::ClusterSnapshot{cluster_block::cluster_parse_region(server), {}, {}, false};
  };
  s.lock = [](const std::string&, const std::vector<gui::GameCluster>&, i18n::UiLanguage) { return Status{}; };
  s.reset = [](i18n::UiLanguage) { return Status{}; };
  return s;
}

WindowFixture::WindowFixture() : WindowFixture(Options{}) {}

WindowFixture::WindowFixture(Options options)
    : gui([&options] {
        GuiHarness::Options o;
        o.height = options.display_height;
        o.width = options.display_width;
        o.fonts = [](gui::FontRegistry& fonts) { gui::add_settings_window_glyphs(fonts); };
        return o;
      }()) {
  gui::theme::set_font_lookup([this](gui::theme::FontFamily family, float size) { return gui.fonts().find(family, size); });
  shared = options.shared ? *options.shared : settings::make_shared_settings(options.config);
  if (options.handle) host.handle = *options.handle;
  *gate = options.debug_gate;
  gui::SettingsWindowDeps deps;
  deps.settings = shared;
  deps.runtime = options.runtime;
  config_path = options.config_path.empty() ? dir / "config.json" : options.config_path;
  deps.config_path = config_path;
  deps.overlay = options.overlay_port ? options.overlay_port : std::shared_ptr<gui::OverlayPort>(overlay);
  deps.repaint = repaint;
  deps.voice_tab = options.voice;
  deps.battle_active = battle;
  deps.debug_log_flag = gate;
  deps.debug_log_check = [] { return true; };
  deps.args = options.args;
  deps.clock = gui.shared_clock();
  deps.clock_text = [] { return std::string("12:34:56"); };
  deps.running_from_install_dir = options.installed;
  deps.autostart_enabled = options.autostart_enabled;
  deps.take_tray_signal = [this]() -> std::optional<std::uint8_t> {
    if (tray_signals.empty()) return std::nullopt;
    const std::uint8_t s = tray_signals.front();
    tray_signals.erase(tray_signals.begin());
    return s;
  };
  deps.exit_program = [this] { ++exits; };
  deps.tray_balloon = [this](std::string_view t, std::string_view x) { balloons.emplace_back(t, x); };
  deps.send_action = [this](std::uint8_t code) {
    actions.push_back(code);
    return true;
  };
  deps.resend_pending_crash = [this] { ++resends; };
  deps.start_cover_download = [this](std::string url, std::string key, gui::GuiEventSender) {
    cover_requests.emplace_back(std::move(url), std::move(key));
  };
  deps.start_update_check_task = [this](std::string url, i18n::UiLanguage, gui::GuiEventSender) {
    update_checks.push_back(std::move(url));
  };
  deps.start_update_download_task = [this](updater::DownloadRequest request, gui::GuiEventSender) {
    update_downloads.push_back(std::move(request));
  };
  if (options.soundpacks) {
    deps.soundpacks = std::move(*options.soundpacks);
  } else {
    deps.soundpacks = quiet_soundpack_environment(dir.path());
  }
  deps.soundpack_jobs = options.soundpack_jobs;
  const gui::ClusterServices offline = offline_cluster_services();
  deps.cluster = options.cluster;
  if (!deps.cluster.check) deps.cluster.check = offline.check;
  if (!deps.cluster.lock) deps.cluster.lock = offline.lock;
  if (!deps.cluster.reset) deps.cluster.reset = offline.reset;
  if (options.adjust_deps) options.adjust_deps(deps);
  app = std::make_unique<gui::SettingsWindowApp>(std::move(deps));
  app->attach(&host, &textures);
  ui = [this] { app->frame(); };
}

WindowFixture::~WindowFixture() {
  app.reset();
  gui::theme::set_font_lookup(nullptr);
}

bool WindowFixture::frames_until_studio_read(bool studio_view) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    frame();
    if (app->soundpacks.studio_loaded && (!studio_view || app->studio.loaded)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

settings::AppConfig WindowFixture::saved() const {
  auto parsed = settings::parse_app_config(read_text(config_path));
  return parsed ? *parsed : settings::AppConfig{};
}

bool WindowFixture::saved_exists() const { return std::filesystem::exists(config_path); }

ClickTargets click_targets(const settings::AppConfig& config, float width, float height) {
  WindowFixture::Options o;
  o.config = config;
  o.display_width = width;
  o.display_height = height;
  o.installed = true;
  WindowFixture layout(o);
  layout.frames(2);
  ClickTargets out;
  const auto& t = i18n::texts(i18n::parse_language(config.language));
  if (const GuiItem* d = layout.gui.find(std::string(t.telem_consent_decline))) out.decline = d->centre();
  for (const gui::ActiveTab tab : {gui::kTabOverlay, gui::kTabVoice, gui::kTabSoundPacks, gui::kTabSystem, gui::kTabClans}) {
    // The side bar's rows are named by their ids (their labels are texts of the language).
    const std::string id = "##nav_" + std::to_string(tab);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", ImHashStr(id.c_str(), 0, ImHashStr("monolith_sidebar")));
    if (const GuiItem* item = layout.gui.find_in("monolith_sidebar", hex)) out.tabs[tab] = item->centre();
  }
  out.items = layout.gui.describe_items();
  return out;
}

}  // namespace kestrom::test
