// The start-up road of real processes: the app harness (the program's start-up with
// message boxes printed) installed into a temporary per-user install folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "platform/child_process.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "telemetry/report.h"
#include "updater/version.h"

namespace kestrom::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;  // Wine's first start of a test program is slow

std::string unique_instance_suffix() {
  std::random_device rd;
  return std::to_string(platform::current_process_id()) + "_" + std::to_string(rd());
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    install_dir_ = base_ / "local" / "Programs" / "KestromOverlay";
    env_.push_back({"LOCALAPPDATA", platform::path_to_utf8(base_ / "local")});
#else
    install_dir_ = base_ / "data" / "KestromOverlay";
    env_.push_back({"XDG_DATA_HOME", platform::path_to_utf8(base_ / "data")});
    env_.push_back({"XDG_CONFIG_HOME", platform::path_to_utf8(base_ / "config")});
    env_.push_back({"LANG", "en_US.UTF-8"});
    env_.push_back({"LC_ALL", ""});
    env_.push_back({"LC_MESSAGES", ""});
    env_.push_back({"DISPLAY", ""});
#endif
    env_.push_back({"KESTROM_HARNESS_INSTANCE", unique_instance_suffix()});
    fs::create_directories(install_dir_);
    installed_ = install_dir_ / std::string(platform::installed_exe_name());
    fs::copy_file(test::program_path("app_harness"), installed_);
  }

  std::unique_ptr<platform::ChildProcess> start(const fs::path& exe, std::vector<std::string> args) {
    platform::ChildOptions options;
    options.set_env = env_;
    options.capture_stdout = true;
    options.capture_stderr = true;
    options.working_dir = base_.path();
    auto child = platform::spawn_child(exe, args, options);
    EXPECT_TRUE(child) << (child ? "" : child.error().message);
    return child ? std::move(*child) : nullptr;
  }

  // Reads output lines until one contains `needle`; all lines read are kept in `seen`.
  static bool wait_for_line(platform::ChildProcess& child, std::string_view needle, std::string& seen,
                            std::chrono::seconds timeout = kStartTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = child.read_stdout_line(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (!line) return false;
      seen += *line + "\n";
      if (line->find(needle) != std::string::npos) return true;
    }
    return false;
  }

  static std::string rest_of_output(platform::ChildProcess& child) {
    std::string out;
    while (auto line = child.read_stdout_line(5s)) out += *line + "\n";
    return out;
  }

  test::TempDir base_;
  fs::path install_dir_;
  fs::path installed_;
  std::vector<std::pair<std::string, std::string>> env_;
};

constexpr std::string_view kStarted = "started";
constexpr std::string_view kShowAsked = "asked to show";

TEST_F(Startup, FirstStartWritesDefaultsAndSecondStartsBehave) {
  test::write_text(install_dir_ / "KestromOverlay_update_v9.exe", "old");
  test::write_text(install_dir_ / "config.77.0.tmp", "{");
  test::write_text(install_dir_ / "keep.txt", "mine");

  auto first = start(installed_, {});
  ASSERT_TRUE(first);
  std::string out;
  ASSERT_TRUE(wait_for_line(*first, kStarted, out)) << out;

  // Leftovers gone, other files kept, defaults written to the install folder.
  EXPECT_FALSE(fs::exists(install_dir_ / "KestromOverlay_update_v9.exe"));
  EXPECT_FALSE(fs::exists(install_dir_ / "config.77.0.tmp"));
  EXPECT_TRUE(fs::exists(install_dir_ / "keep.txt"));
  ASSERT_TRUE(fs::exists(install_dir_ / "config.json"));
  EXPECT_NE(test::read_text(install_dir_ / "config.json").find("\"language\": \"en\""), std::string::npos);

  // A hidden second start ends quietly: no box, no signal.
  auto hidden = start(installed_, {"--TRAY"});
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->wait(kStartTimeout), 0);
  const std::string hidden_out = rest_of_output(*hidden);
  EXPECT_EQ(hidden_out.find("MESSAGEBOX"), std::string::npos) << hidden_out;
  EXPECT_EQ(hidden_out.find(kStarted), std::string::npos) << hidden_out;

  // A plain second start makes the first copy show itself, then ends.
  auto plain = start(installed_, {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->wait(kStartTimeout), 0);
  const std::string plain_out = rest_of_output(*plain);
  EXPECT_EQ(plain_out.find("MESSAGEBOX"), std::string::npos) << plain_out;
  EXPECT_TRUE(wait_for_line(*first, kShowAsked, out, 30s)) << out;
  EXPECT_EQ(out.find("MESSAGEBOX"), std::string::npos) << out;

  // The network clean-up runs while a copy runs, and ends before the guard.
  auto cleanup = start(installed_, {"--cleanup-network"});
  ASSERT_TRUE(cleanup);
  EXPECT_EQ(cleanup->wait(kStartTimeout), 0);

  first->kill();
  first->wait(10s);
}

TEST_F(Startup, JustUpdatedCopyTakesOverFromAnEndedOne) {
  auto old_copy = start(installed_, {});
  ASSERT_TRUE(old_copy);
  std::string out;
  ASSERT_TRUE(wait_for_line(*old_copy, kStarted, out)) << out;

  auto updated = start(installed_, {"--just-updated", "--tray"});
  ASSERT_TRUE(updated);
  // The old copy ends without releasing anything (killed): the new one must get the guard
  // within its wait.
  old_copy->kill();
  old_copy->wait(10s);
  std::string updated_out;
  EXPECT_TRUE(wait_for_line(*updated, kStarted, updated_out)) << updated_out;
  updated->kill();
  updated->wait(10s);
}

TEST_F(Startup, InstallCheckAndNetworkCleanupOutsideTheInstallFolder) {
  const fs::path elsewhere = base_ / "Downloads" / std::string(platform::installed_exe_name());
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(test::program_path("app_harness"), elsewhere);

  struct Case {
    std::vector<std::string> args;
    bool wants_install_box;
  } cases[] = {
      {{}, true},
      {{"--tray"}, true},
      {{"--Cleanup-Network"}, true},  // only the exact spelling is the clean-up option
      {{"--cleanup-network"}, false},
      {{"--uninstall", "--cleanup-network"}, false},
  };
  for (const auto& c : cases) {
    auto child = start(elsewhere, c.args);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait(kStartTimeout), 0);
    const std::string out = rest_of_output(*child);
    EXPECT_EQ(out.find("KestromOverlay_Setup.exe") != std::string::npos, c.wants_install_box)
        << (c.args.empty() ? "(no options)" : c.args[0]) << ":\n" << out;
    EXPECT_EQ(out.find(kStarted), std::string::npos) << out;
  }
}

TEST_F(Startup, FaultInAThreadWritesCrashFilesAndLeavesTheProgramRunning) {
  const fs::path dir = base_ / "portable";
  fs::create_directories(dir);
  const fs::path exe = dir / test::program_path("app_harness").filename();
  fs::copy_file(test::program_path("app_harness"), exe);

  auto child = start(exe, {"--fault-in-thread"});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(kStartTimeout), 0);
  const std::string out = rest_of_output(*child);
  EXPECT_NE(out.find("main thread still running"), std::string::npos) << out;
  EXPECT_NE(out.find("MESSAGEBOX Kestrom Overlay — "), std::string::npos) << out;

  ASSERT_TRUE(fs::exists(dir / "crash.log")) << out;
  const std::string log = test::read_text(dir / "crash.log");
  EXPECT_TRUE(log.starts_with("КРИТИЧЕСКИЙ СБОЙ (PANIC):\n")) << log;
  EXPECT_NE(log.find("\nprobe fault\n\nПодробности записаны в crash.log"), std::string::npos) << log;

  ASSERT_TRUE(fs::exists(dir / "pending_crash.json"));
  auto report = telemetry::parse_error_report_payload(test::read_text(dir / "pending_crash.json"));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->report_type, "crash");
  EXPECT_NE(report->message.find("main.cpp"), std::string::npos) << report->message;
  EXPECT_TRUE(report->details.ends_with("\nprobe fault")) << report->details;
}

TEST_F(Startup, FatalFaultsRunTheHookAndEndTheProcess) {
  const fs::path dir = base_ / "portable";
  fs::create_directories(dir);
  const fs::path exe = dir / test::program_path("app_harness").filename();
  fs::copy_file(test::program_path("app_harness"), exe);

  struct Case {
    const char* option;
    const char* in_log;
  } cases[] = {
      {"--fault-on-main", "PANIC):\ntests/fixtures/app_harness/main.cpp:"},
      {"--bad-memory-access", ""},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "crash.log");
    auto child = start(exe, {c.option});
    ASSERT_TRUE(child);
    auto code = child->wait(kStartTimeout);
    ASSERT_TRUE(code) << c.option;
    EXPECT_NE(*code, 0) << c.option;
    const std::string out = rest_of_output(*child);
    EXPECT_EQ(out.find("MESSAGEBOX Kestrom Overlay — "), out.rfind("MESSAGEBOX Kestrom Overlay — "))
        << "the hook ran more than once:\n" << out;
    EXPECT_NE(out.find("MESSAGEBOX Kestrom Overlay — "), std::string::npos) << c.option << ":\n" << out;
    ASSERT_TRUE(fs::exists(dir / "crash.log")) << c.option;
    const std::string log = test::read_text(dir / "crash.log");
    EXPECT_TRUE(log.starts_with("КРИТИЧЕСКИЙ СБОЙ (PANIC):\n")) << log;
    EXPECT_NE(log.find(c.in_log), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dir / "pending_crash.json")) << c.option;
  }
}

TEST(Executable, CarriesTheMetadataBlockAndCleansUpFromAnywhere) {
  const std::string image = test::read_text(test::program_path("kestrom_overlay"));
  auto meta = updater::find_embedded_meta(image, image.size());
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->version, "v1.4.5");
  EXPECT_EQ(meta->build_ts, 1796833868u);

  test::TempDir tmp;
  platform::ChildOptions options;
  options.working_dir = tmp.path();
  auto child = platform::spawn_child(test::program_path("kestrom_overlay"), {"--cleanup-network"}, options);
  ASSERT_TRUE(child);
  EXPECT_EQ((*child)->wait(kStartTimeout), 0);
}

}  // namespace
}  // namespace kestrom::app
