/*
 * Runs the startup ticker against scripted update answers and records what it does through its
 * ports: the checks it makes, the events it sends to the GUI, and whether it shows the settings
 * window or asks for a repaint. The tick count lives in the driver's state, so a later run_ticks
 * goes on where the one before stopped, and no real seconds pass.
 */
#include "app/maintenance/startup_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kestrom::app {
namespace {

using updater::CheckResult;

// Drives the ticker one virtual second at a time with a scripted check.
struct StartupDriver {
  std::vector<std::string> calls;
  std::vector<gui::GuiEvent> events;
  std::vector<std::pair<std::string, i18n::UiLanguage>> checks;
  CheckResult next_answer = updater::NoUpdate{};
  // Shared with the ports, so a test can start or end the battle between two ticks.
  BattleActiveFlag active = std::make_shared<std::atomic<bool>>(false);
  settings::SharedSettings settings;
  StartupPorts ports;
  StartupState state;

  StartupDriver() {
    settings::AppConfig config;
    config.update_url = "https://www.kestrom.invalid/version.json";
    // The spaces and capitals must not matter: the first check is expected to ask in English.
    config.language = " EN ";
    settings = settings::make_shared_settings(config);
    // The callbacks capture this, so a driver has to stay where it was built; a copy would still
    // record into the old object.
    ports.gui = [this](gui::GuiEvent e) { events.push_back(std::move(e)); };
    ports.settings = settings;
    ports.active = active;
    ports.show_settings_window = [this] { calls.push_back("show"); };
    ports.request_gui_repaint = [this] { calls.push_back("repaint"); };
    ports.fetch = [this](std::string url, i18n::UiLanguage lang) -> asio::awaitable<CheckResult> {
      checks.emplace_back(std::move(url), lang);
      co_return next_answer;
    };
  }

  void run_ticks(int n) {
    // Each tick is run to its end before the next begins, so its records can be read as soon as
    // run_ticks returns.
    for (int i = 0; i < n; ++i) runtime::block_on(startup_tick(state, ports));
  }
};

updater::UpdateAvailable offered(const std::string& version, bool mandatory) {
  updater::RemoteVersionInfo info;
  info.version = version;
  info.download_url = "https://www.kestrom.invalid/x.exe";
  info.is_mandatory = mandatory;
  return updater::UpdateAvailable{info};
}

TEST(StartupTask, ChecksOnEveryNinetiethTickWithTheCurrentSettings) {
  StartupDriver d;
  d.run_ticks(89);
  EXPECT_TRUE(d.checks.empty()) << "no check in the first 89 seconds";
  d.run_ticks(1);
  ASSERT_EQ(d.checks.size(), 1u);
  EXPECT_EQ(d.checks[0].first, "https://www.kestrom.invalid/version.json");
  EXPECT_EQ(d.checks[0].second, i18n::UiLanguage::english);

  // The next check reads the settings again.
  d.settings->with([](settings::AppConfig& c) { c.language = "ru"; });
  d.run_ticks(89);
  EXPECT_EQ(d.checks.size(), 1u);
  d.run_ticks(1);
  ASSERT_EQ(d.checks.size(), 2u);
  EXPECT_EQ(d.checks[1].second, i18n::UiLanguage::russian);
  EXPECT_EQ(d.state.ticks, 180u);
}

TEST(StartupTask, WhatEachAnswerLeadsTo) {
  struct Case {
    const char* name;
    CheckResult answer;
    bool battle;
    std::vector<std::string> calls;
    bool event;
  };
  // Any offer sends the event, but only a mandatory one outside battle shows the window; the
  // others ask for a repaint. A failed check leaves the same trace as no update: none.
  const std::vector<Case> cases = {
      {"nothing new", updater::NoUpdate{}, false, {}, false},
      {"failure is silent", updater::Failed{"Could not connect"}, false, {}, false},
      {"optional update", offered("v1.4.6", false), false, {"repaint"}, true},
      {"mandatory update", offered("v1.4.6", true), false, {"show"}, true},
      {"mandatory update in battle", offered("v1.4.6", true), true, {"repaint"}, true},
  };
  for (const Case& c : cases) {
    StartupDriver d;
    d.active->store(c.battle);
    d.next_answer = c.answer;
    d.run_ticks(90);
    EXPECT_EQ(d.calls, c.calls) << c.name;
    ASSERT_EQ(d.events.size(), c.event ? 1u : 0u) << c.name;
    if (c.event) {
      const auto* info = std::get_if<gui::events::UpdateInfo>(&d.events[0]);
      ASSERT_NE(info, nullptr) << c.name;
      EXPECT_EQ(info->info.version, "v1.4.6");
    }
  }
}

TEST(StartupTask, MandatoryAnswerAfterTheBattleRaisesTheWindow) {
  StartupDriver d;
  d.next_answer = offered("v1.4.6", true);
  d.active->store(true);
  d.run_ticks(90);
  EXPECT_EQ(d.calls, (std::vector<std::string>{"repaint"}));
  // Ending the battle raises nothing by itself. The window waits for the next check, at tick 180,
  // which gets the same mandatory answer and sends a second event.
  d.active->store(false);
  d.run_ticks(89);
  EXPECT_EQ(d.calls.size(), 1u);
  d.run_ticks(1);
  EXPECT_EQ(d.calls, (std::vector<std::string>{"repaint", "show"}));
  EXPECT_EQ(d.events.size(), 2u);
}

}  // namespace
}  // namespace kestrom::app
