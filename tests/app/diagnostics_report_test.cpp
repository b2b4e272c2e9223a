// The System tab's "send diagnostic report now" as the program wires it: the report carries
// what the program's own probes read (the running game's process, the reader's record), not
// empty values.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "app/battle/battle_records.h"
#include "app/startup/main_worker.h"
#include "app/tray/settings_window_start.h"
#include "http_standin.h"
#include "memory_reader/game_child.h"
#include "platform/process/process_memory.h"
#include "support/temp_dir.h"
#include "telemetry/report.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;

TEST(DiagnosticsReport, TheSystemTabsReportCarriesTheProgramsOwnProbes) {
  test::TempDir dir;
  const auto exe = test::install_game(test::program_path("fake_game"), dir.path(), "DIAG", ".exe");
  test::Game game;
  ASSERT_TRUE(test::start_game(exe, {}, game));

  test::HttpStandIn server{[](const test::StandInRequest&) { return test::StandInReply::json(200, "{}"); }};
  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  auto [sender, receiver] = gui::make_gui_event_channel();
  settings::AppConfig config = settings::AppConfig::defaults();
  config.language = "en";
  config.report_url = server.url("/api/crashlog");

  const DiagnosticsStarter start = diagnostics_report_starter((*rt)->handle(), nullptr, make_battle_active_flag(),
                                                               gui::make_repaint_handle(), system_diagnostics_probes());
  start(config, {"[10:00:00] a line"}, sender);

  std::optional<gui::events::DiagnosticsSent> result;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!result && std::chrono::steady_clock::now() < until) {
    if (auto e = receiver.try_recv()) {
      if (auto* sent = std::get_if<gui::events::DiagnosticsSent>(&*e)) result = *sent;
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_TRUE(result) << "no result reached the window";
  EXPECT_FALSE(result->error) << *result->error;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto payload = telemetry::parse_error_report_payload(requests[0].body);
  ASSERT_TRUE(payload) << requests[0].body;
  EXPECT_EQ(payload->report_type, "diag");
  EXPECT_NE(payload->details.find("pids=[" + std::to_string(game.pid) + "]"), std::string::npos) << payload->details;
  const std::string elevated = platform::current_process_elevated() ? "elevated=true" : "elevated=false";
  EXPECT_NE(payload->details.find(elevated), std::string::npos) << payload->details;

  game.stop();
  (*rt)->shutdown();
  set_game_profile_for_test(GameProfile::defaults());
}

}  // namespace
}  // namespace kestrom::app
