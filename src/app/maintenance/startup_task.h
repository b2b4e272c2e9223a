#pragma once
// The start-up task: a 1-second ticker for the life of the process that runs the update
// check on every 90th tick and hands an offered build to the settings window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "app/battle/battle_records.h"
#include "i18n/language.h"
#include "runtime/runtime.h"
#include "settings/config_store.h"
#include "updater/update_check.h"

namespace kestrom::app {

inline constexpr std::uint32_t kUpdateCheckEveryTicks = 90;

struct StartupPorts {
  GuiEventSink gui;
  settings::SharedSettings settings;
  BattleActiveFlag active;
  std::function<void()> show_settings_window;
  std::function<void()> request_gui_repaint;
  // The check (empty: updater_fetch_version_info).
  std::function<asio::awaitable<updater::CheckResult>(std::string url, i18n::UiLanguage language)> fetch;
};

struct StartupState {
  std::uint32_t ticks = 0;
};

// One tick: counts it and, on every 90th, runs the check and hands its result on.
asio::awaitable<void> startup_tick(StartupState& state, const StartupPorts& ports);

// What an answer leads to: an offered build goes to the window; a mandatory one raises the
// window unless a battle runs, anything else offered only repaints. The rest is dropped.
void startup_handle_result(const updater::CheckResult& result, const StartupPorts& ports);

// Never returns. The first tick comes at once; ticks missed during a check come at once after it.
asio::awaitable<void> startup_task(StartupPorts ports);

struct TrayShared;
// The ports of the real program: the window's event sink and the tray's window control.
StartupPorts startup_ports(GuiEventSink gui, settings::SharedSettings settings, BattleActiveFlag active,
                           std::shared_ptr<TrayShared> tray);

}  // namespace kestrom::app
