/*
 * A coroutine loop ticks on a fixed one-second schedule, and the tick counter decides when a tick
 * also runs the update check. The check's answer goes through optional callbacks, each tested
 * before use, so the task also works without a window or tray.
 */
#include "app/maintenance/startup_task.h"

#include <chrono>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/tray/tray.h"

namespace kestrom::app {

void startup_handle_result(const updater::CheckResult& result, const StartupPorts& ports) {
  const auto* offered = std::get_if<updater::UpdateAvailable>(&result);
  if (!offered) return;  // nothing new, or a failure the window does not need to hear of
  if (ports.gui) ports.gui(gui::events::UpdateInfo{offered->info});
  // Read when the answer arrives, not when the check began, so a battle that started meanwhile
  // still keeps the window down. Without a flag, no battle is assumed.
  const bool in_battle = ports.active && ports.active->load();
  if (offered->info.is_mandatory && !in_battle) {
    if (ports.show_settings_window) ports.show_settings_window();
  } else if (ports.request_gui_repaint) {
    ports.request_gui_repaint();
  }
}

asio::awaitable<void> startup_tick(StartupState& state, const StartupPorts& ports) {
  ++state.ticks;
  // The count is raised first, so the first check falls on tick 90, about 89 seconds after the
  // immediate first tick, and the next on tick 180.
  if (state.ticks % kUpdateCheckEveryTicks != 0) co_return;
  std::string url;
  std::string language;
  if (ports.settings) {
    // Only the copy under the lock; the request runs without it.
    ports.settings->with([&](const settings::AppConfig& c) {
      url = c.update_url;
      language = c.language;
    });
  }
  const i18n::UiLanguage lang = i18n::parse_language(language);
  asio::awaitable<updater::CheckResult> check =
      ports.fetch ? ports.fetch(std::move(url), lang) : updater::updater_fetch_version_info(std::move(url), lang);
  updater::CheckResult result = co_await std::move(check);
  startup_handle_result(result, ports);
}

asio::awaitable<void> startup_task(StartupPorts ports) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  StartupState state;
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(next);
    asio::awaitable<void> wait = timer.async_wait(asio::use_awaitable);
    co_await std::move(wait);
    // Steps from the planned time, not from the present, so the schedule does not drift. After a
    // 5-second check the next expiries already lie in the past and their waits complete at once
    // until the count has caught up.
    next += std::chrono::seconds(1);
    asio::awaitable<void> tick = startup_tick(state, ports);
    co_await std::move(tick);
  }
}

StartupPorts startup_ports(GuiEventSink gui, settings::SharedSettings settings, BattleActiveFlag active,
                           std::shared_ptr<TrayShared> tray) {
  StartupPorts ports;
  ports.gui = std::move(gui);
  ports.settings = std::move(settings);
  ports.active = std::move(active);
  // The lambdas share ownership of the tray, keeping it alive as long as the task's ports. `fetch`
  // stays empty here, which selects the updater's own request.
  if (tray) {
    ports.show_settings_window = [tray] { tray->show_settings_window(); };
    ports.request_gui_repaint = [tray] { tray->request_gui_repaint(); };
  }
  return ports;
}

}  // namespace kestrom::app
