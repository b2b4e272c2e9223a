#include "telemetry/diagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "http_standin.h"
#include "telemetry/report_contents.h"
#include "telemetry/sender.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {
namespace {

using test::HttpStandIn;
using test::StandInReply;
using test::StandInRequest;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

OverlayHealthValues busy_overlay() {
  OverlayHealthValues o;
  o.renderer = "GDI (fallback from DComp)";
  o.dcomp_recreates = 2;
  o.last_dcomp_hr = static_cast<std::int32_t>(0x887A0005u);
  o.post_msg_fail = 3;
  o.gdi_dc_fail = 1;
  o.visible = true;
  o.can_draw = true;
  o.hwnd_ok = true;
  o.zorder_streak = 4;
  o.zorder_total = 9;
  o.empty_placements = 7;
  o.hide_from_capture = true;
  o.authorized = true;
  o.auto_allowed = true;
  o.in_battle = true;
  o.mode = "ears";
  o.ears_x_offset = 12.3f;
  o.ears_y_offset = -3.0f;
  o.follow_ears = true;
  o.no_reload_rows = 2;
  return o;
}

TEST(DiagnosticsText, SixLinesWithTheBattleTextFirst) {
  ReaderHealthValues r;
  r.elevated = true;
  r.open_proc_err = 5;
  r.denied_streak = 3;
  r.vtable_fail_streak = 4;
  r.skipped_big_regions = 1;
  GameWindowValues w;
  w.pids = {4242, 17};
  w.hwnd = 0x1A2B;
  w.uwp = true;
  w.rect = GameWindowRect{-8, 30, 1920, 1080};
  w.fullscreen = true;
  w.foreground = true;

  const auto lines = lines_of(telemetry_build_diagnostics_text(busy_overlay(), r, w,
                                                               "Arena: 77 | Trigger: Watchdog: TankPanel RTTI vtable not found"));
  const std::vector<std::string> expected = {
      "Arena: 77 | Trigger: Watchdog: TankPanel RTTI vtable not found",
      "Renderer: GDI (fallback from DComp) | dcomp_recreates=2 | last_dcomp_hr=0x887A0005 | post_msg_fail=3 | "
      "gdi_dc_fail=1",
      "Overlay flags: visible=true | can_draw=true | any_shown=false | win32_vis=false | topmost=false | "
      "above_game=false | hwnd_ok=true",
      "ZOrder fails: streak=4 total=9 | empty_placements=7 | hide_from_capture=true",
      "Auth/Battle: authorized=true | auto_allowed=true | in_battle=true | mode=ears | ears_off=(12.3,-3.0) | "
      "follow_ears=true | no_reload_rows=2",
      "Process/Mem: elevated=true | open_proc_err=5 (denied_streak=3) | vtable_ok=false (fail_streak=4) | "
      "skipped_big_regions=1",
      "Game window: pids=[4242, 17] | hwnd=0x1A2B | uwp=true | rect=1920x1080 @ (-8,30) | fullscreen=true | fg=true | "
      "min=false",
  };
  EXPECT_EQ(lines, expected);
}

TEST(DiagnosticsText, GameNotRunningPrintsEmptyValues) {
  const auto lines = lines_of(telemetry_build_diagnostics_text({}, {}, {}));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Renderer: GDI | dcomp_recreates=0 | last_dcomp_hr=0x00000000 | post_msg_fail=0 | gdi_dc_fail=0");
  EXPECT_EQ(lines[5],
            "Game window: pids=[] | hwnd=0x0 | uwp=false | rect=0x0 @ (0,0) | fullscreen=false | fg=false | min=false");
}

TEST(DiagnosticsDetails, Template) {
  DiagnosticsSettings s;
  s.display_mode = "ears";
  s.overlay_scale = 125;
  s.font_size = 9;
  s.server = "eu";
  s.screen_width = 2560;
  s.screen_height = 1440;
  const struct {
    const char* name;
    std::string health;
    std::vector<std::string> log;
    std::string tail;
  } cases[] = {
      {"empty log", "H1\nH2", {}, "--- Overlay Health Snapshot ---\nH1\nH2\n--- Recent Logs ---\nЛог пуст"},
      {"log lines joined", "H", {"one", "two"}, "--- Overlay Health Snapshot ---\nH\n--- Recent Logs ---\none\ntwo"},
      {"no health text", "", {"x"}, "--- Overlay Health Snapshot ---\nN/A\n--- Recent Logs ---\nx"},
  };
  for (const auto& c : cases) {
    const std::string details = diagnostics_details_text(s, c.health, c.log);
    EXPECT_EQ(details, "Display mode: ears, Scale: 125%, Font: 9pt, Server: EU\nScreen: 2560x1440\n" + c.tail)
        << c.name;
  }
}

// The reports of these tests go to a stand-in web server on 127.0.0.1.
class DiagnosticsSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    telemetry_reset_limiter_for_test();
    telemetry_set_clock_for_test(clock_);
    auto rt = runtime::Runtime::create();
    ASSERT_TRUE(rt);
    runtime_ = std::move(*rt);
  }
  void TearDown() override {
    if (runtime_) runtime_->shutdown();
    telemetry_set_clock_for_test(nullptr);
    telemetry_reset_limiter_for_test();
    telemetry_set_snapshot_loader(nullptr);
    telemetry_set_report_observer_for_test(nullptr);
  }
  void consent(bool asked, bool enabled) {
    telemetry_publish_settings_snapshot({"Nick", server_.url("/api/report"), asked, enabled});
  }

  DiagnosticsRequest request(const std::string& path) {
    DiagnosticsRequest r;
    r.settings.display_mode = "ears";
    r.settings.overlay_scale = 100;
    r.settings.font_size = 9;
    r.settings.server = "na";
    r.settings.screen_width = 1920;
    r.settings.screen_height = 1080;
    r.settings.player_nickname = "Tanker";
    r.settings.report_endpoint = server_.url(path);
    r.overlay = busy_overlay();
    r.log_lines = {"[12:00] started"};
    r.hwid = "0123abcd";
    r.failure_text = "Failed to send report. Check your internet connection.";
    return r;
  }

  // Runs the on-demand task on the runtime; the result the System tab would get.
  std::optional<std::string> send_now(DiagnosticsRequest r, DiagnosticsProbes probes) {
    std::promise<std::optional<std::string>> result;
    auto done = result.get_future();
    std::atomic<int> deliveries{0};
    runtime_->handle().spawn([&, r = std::move(r), probes = std::move(probes)]() mutable {
      return telemetry_send_diagnostics_task(runtime_->handle(), std::move(r), std::move(probes),
                                             [&](std::optional<std::string> e) {
                                               if (deliveries.fetch_add(1) == 0) result.set_value(std::move(e));
                                             });
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto out = done.get();
    EXPECT_EQ(deliveries.load(), 1);
    return out;
  }

  std::vector<StandInRequest> wait_for_requests(std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (server_.requests().size() < count && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server_.requests();
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  HttpStandIn server_{[](const StandInRequest& r) {
    if (r.path == "/fail") return StandInReply::json(500, "no");
    return StandInReply::json(200, "{}");
  }};
  std::unique_ptr<runtime::Runtime> runtime_;
};

TEST_F(DiagnosticsSendTest, OnDemandRecordCarriesTheCollectedHealth) {
  consent(true, true);
  DiagnosticsProbes probes;
  probes.reader = [] {
    ReaderHealthValues r;
    r.open_proc_err = 5;
    return r;
  };
  probes.game_window = [] {
    GameWindowValues w;
    w.pids = {99};
    w.rect = GameWindowRect{0, 0, 800, 600};
    return w;
  };
  EXPECT_EQ(send_now(request("/api/report"), probes), std::nullopt);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/report");
  auto p = parse_error_report_payload(requests[0].body);
  ASSERT_TRUE(p) << requests[0].body;
  EXPECT_EQ(p->action, "report_error");
  EXPECT_EQ(p->report_type, "diag");
  EXPECT_EQ(p->version, "v1.4.5");
  EXPECT_FALSE(p->os_info.empty());
  EXPECT_EQ(p->nickname, "Tanker");
  EXPECT_EQ(p->hwid, "0123abcd");
  EXPECT_EQ(p->message, "Диагностический отчёт от пользователя");
  EXPECT_GT(p->timestamp, 1'600'000'000u);
  const auto details = lines_of(p->details);
  ASSERT_EQ(details.size(), 11u) << p->details;
  EXPECT_EQ(details[0], "Display mode: ears, Scale: 100%, Font: 9pt, Server: NA");
  EXPECT_EQ(details[1], "Screen: 1920x1080");
  EXPECT_EQ(details[2], "--- Overlay Health Snapshot ---");
  EXPECT_EQ(details[3].rfind("Renderer: GDI (fallback from DComp) |", 0), 0u) << details[3];
  EXPECT_NE(details[7].find("open_proc_err=5"), std::string::npos) << details[7];
  EXPECT_EQ(details[8].rfind("Game window: pids=[99] | hwnd=0x0 | uwp=false | rect=800x600 @ (0,0)", 0), 0u)
      << details[8];
  EXPECT_EQ(details[9], "--- Recent Logs ---");
  EXPECT_EQ(details[10], "[12:00] started");
}

TEST_F(DiagnosticsSendTest, OnDemandSkipsConsentAndLimitsAndReportsFailuresAsValues) {
  consent(true, false);  // the user turned automatic reports off, then pressed the button
  const std::string failure = "Failed to send report. Check your internet connection.";
  int dead = 0;
  {
    HttpStandIn gone(nullptr);
    dead = gone.port();
  }
  const struct {
    const char* name;
    std::string path;  // empty: a port where nothing listens
    std::optional<std::string> result;
  } cases[] = {
      {"sent", "/api/report", std::nullopt},
      {"sent again at once (no limiter)", "/api/report", std::nullopt},
      {"server error", "/fail", failure},
      {"no server", "", failure},
  };
  for (const auto& c : cases) {
    DiagnosticsRequest r = request(c.path);
    if (c.path.empty()) r.settings.report_endpoint = "http://127.0.0.1:" + std::to_string(dead) + "/api/report";
    // The game is not running: no probes, default values; the report still goes.
    EXPECT_EQ(send_now(std::move(r), {}), c.result) << c.name;
  }
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(DiagnosticsSendTest, OnDemandSurvivesAProbeThatThrows) {
  DiagnosticsProbes probes;
  probes.reader = []() -> ReaderHealthValues { throw std::runtime_error("reader gone"); };
  probes.game_window = [] {
    GameWindowValues w;
    w.pids = {7};
    return w;
  };
  EXPECT_EQ(send_now(request("/api/report"), probes), std::nullopt);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto p = parse_error_report_payload(requests[0].body);
  ASSERT_TRUE(p);
  EXPECT_NE(p->details.find("Process/Mem: elevated=false | open_proc_err=0"), std::string::npos) << p->details;
  EXPECT_NE(p->details.find("Game window: pids=[7]"), std::string::npos) << p->details;
}

TEST_F(DiagnosticsSendTest, WatchdogReportAddsTheGameWindowAndObeysTheReporter) {
  consent(true, true);
  std::atomic<int> looked{0};
  DiagnosticsProbes probes;
  probes.game_window = [&] {
    ++looked;
    GameWindowValues w;
    w.pids = {1234};
    w.hwnd = 0xBEEF;
    w.minimised = true;
    return w;
  };
  const std::string message = "Arena: 55 | Trigger: Watchdog: Overlay Win32 thread not responding";
  const std::string watchdog_text = message + "\npost_msg_fail=3, hwnd_valid=false\nRenderer: GDI | dcomp_recreates=0";

  watchdog_diag_report_blocking(message, watchdog_text, probes);
  clock_->advance(std::chrono::seconds(30));
  watchdog_diag_report_blocking(message, watchdog_text, probes);  // the same message: dropped

  const auto requests = wait_for_requests(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(server_.requests().size(), 1u);
  auto p = parse_error_report_payload(requests[0].body);
  ASSERT_TRUE(p) << requests[0].body;
  EXPECT_EQ(p->report_type, "diag");
  EXPECT_EQ(p->message, message);
  EXPECT_EQ(p->nickname, "Nick");
  EXPECT_EQ(p->hwid, telemetry_hwid());
  EXPECT_EQ(p->details, watchdog_text +
                            "\nGame window: pids=[1234] | hwnd=0xBEEF | uwp=false | rect=0x0 @ (0,0) | "
                            "fullscreen=false | fg=false | min=true");

  // Declined or not yet asked: nothing is sent and the window is not searched.
  const int before = looked.load();
  std::vector<std::string> seen;
  telemetry_set_report_observer_for_test(
      [&](const std::string& type, const std::string& m, const std::string&) { seen.push_back(type + ":" + m); });
  const struct {
    bool asked, enabled;
  } refused[] = {{true, false}, {false, false}};
  for (const auto& c : refused) {
    consent(c.asked, c.enabled);
    clock_->advance(std::chrono::seconds(30));
    watchdog_diag_report_blocking("Arena: 56 | Trigger: other", "text", probes);
  }
  EXPECT_EQ(looked.load(), before);
  EXPECT_EQ(seen, (std::vector<std::string>{"diag:Arena: 56 | Trigger: other", "diag:Arena: 56 | Trigger: other"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server_.requests().size(), 1u);
}

// The consent dialog and the System tab draw report_contents(); the reports really sent
// carry exactly the record keys it names, and their details the parts it names for their
// kind: an error report none, an overlay fault report the health lines, the diagnostic
// report also the settings, the screen size and the recent log.
TEST_F(DiagnosticsSendTest, WhatTheReportsCarryIsWhatTheListNames) {
  consent(true, true);
  std::set<std::string> named_keys;
  std::vector<std::pair<ReportScope, std::string>> markers;
  for (const ReportContent& item : report_contents()) {
    EXPECT_FALSE(item.text_key.empty());
    if (item.scope == ReportScope::every_report) {
      EXPECT_FALSE(item.payload_keys.empty()) << item.text_key;
      for (std::string_view key : item.payload_keys) EXPECT_TRUE(named_keys.emplace(key).second) << key;
    } else {
      EXPECT_FALSE(item.details_marker.empty()) << item.text_key;
      markers.emplace_back(item.scope, std::string(item.details_marker));
    }
  }

  telemetry_report_error("error", "render thread stopped", "std::runtime_error at overlay_thread.cpp:120");
  ASSERT_EQ(wait_for_requests(1).size(), 1u);
  clock_->advance(std::chrono::seconds(30));
  OverlayHealthValues overlay = busy_overlay();
  ReaderHealthValues reader;
  reader.elevated = true;
  watchdog_diag_report_blocking("Arena: 7 | Trigger: zorder", "Arena: 7 | Trigger: zorder\n" +
                                                                  telemetry_health_lines(overlay, reader),
                                DiagnosticsProbes{});
  ASSERT_EQ(wait_for_requests(2).size(), 2u);
  ASSERT_EQ(send_now(request("/api/report"), DiagnosticsProbes{}), std::nullopt);
  const auto requests = wait_for_requests(3);
  ASSERT_EQ(requests.size(), 3u);

  const struct {
    const char* kind;
    std::set<ReportScope> scopes;  // whose parts its details carry
  } expected[] = {{"error", {}},
                  {"overlay fault", {ReportScope::fault_reports}},
                  {"diagnostic", {ReportScope::fault_reports, ReportScope::diagnostic_only}}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].kind);
    const nlohmann::json body = nlohmann::json::parse(requests[i].body);
    std::set<std::string> sent_keys;
    for (const auto& [key, value] : body.items()) sent_keys.insert(key);
    EXPECT_EQ(sent_keys, named_keys);
    const std::string details = body.at("details").get<std::string>();
    for (const auto& [scope, marker] : markers) {
      EXPECT_EQ(details.find(marker) != std::string::npos, expected[i].scopes.contains(scope)) << marker;
    }
  }
  // The process flags are among the health lines the list names.
  EXPECT_NE(requests[1].body.find("elevated=true"), std::string::npos);
}

}  // namespace
}  // namespace kestrom::telemetry
