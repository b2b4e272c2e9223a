// The start-up road of real processes: the app harness (the program's start-up with
// message boxes printed) installed into a temporary per-user install folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "gui/support/x_server.h"
#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "settings/config_store.h"
#include "support/temp_dir.h"
#include "telemetry/report.h"
#include "updater/version.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>  // last: its macros would clash with the program's names
#endif

namespace kestrom::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;  // Wine's first start of a test program is slow

std::string unique_instance_suffix() {
  std::random_device rd;
  return std::to_string(platform::current_process_id()) + "_" + std::to_string(rd());
}

// The overlay needs a desktop: on Linux a private Xvfb (displays :84-:87) for the whole test
// program; under Wine the display Wine itself runs on.
class Desktop {
 public:
  static const std::string* display() {
    static Desktop desktop;
    return desktop.server_ ? &desktop.server_->display() : nullptr;
  }
  static std::string why() { return display() ? std::string() : "no X server: " + instance_why(); }

 private:
  Desktop() {
    // The window manager says which window is in front, as the overlay asks.
    auto s = test::XServer::start({84, 85, 86, 87}, true);
    if (s) {
      server_ = std::move(*s);
    } else {
      instance_why() = s.error().message;
    }
  }
  static std::string& instance_why() {
    static std::string text;
    return text;
  }
  std::unique_ptr<test::XServer> server_;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    if (!Desktop::display()) GTEST_SKIP() << Desktop::why();
#endif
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
    env_.push_back({"DISPLAY", *Desktop::display()});
#endif
    env_.push_back({"KESTROM_HARNESS_INSTANCE", unique_instance_suffix()});
    fs::create_directories(install_dir_);
    installed_ = install_dir_ / std::string(platform::installed_exe_name());
    fs::copy_file(test::program_path("app_harness"), installed_);
  }

  std::unique_ptr<platform::ChildProcess> start(const fs::path& exe, std::vector<std::string> args,
                                               bool pipe_stdin = false) {
    platform::ChildOptions options;
    options.set_env = env_;
    options.pipe_stdin = pipe_stdin;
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

  // Asks for the harness's single-instance guard the way a second copy would: "acquired",
  // "held" or "unavailable".
  std::string guard_state() {
    std::string suffix;
    for (const auto& [key, value] : env_)
      if (key == "KESTROM_HARNESS_INSTANCE") suffix = value;
    platform::ChildOptions options;
    options.capture_stdout = true;
    options.pipe_stdin = true;
    auto probe = platform::spawn_child(test::program_path("instance_probe"),
                                       {"lock", "Local\\KestromOverlay_SingleInstance_Mutex_v1" + suffix,
                                        "KestromTrayHostClass_v1" + suffix, "KestromTrayHost_SingleInstance_v1" + suffix},
                                       options);
    if (!probe) return "no probe: " + probe.error().message;
    const std::string answer = (*probe)->read_stdout_line(30s).value_or("(nothing)");
    (*probe)->close_stdin();
    (void)(*probe)->wait(30s);
    return answer;
  }

  // A plain start of the installed copy gets as far as "started" (so the guard was free).
  void expect_a_start_runs() {
    auto next = start(installed_, {});
    ASSERT_TRUE(next);
    std::string next_out;
    EXPECT_TRUE(wait_for_line(*next, "started", next_out)) << next_out;
    next->kill();
    next->wait(std::chrono::seconds(10));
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

  // A save of the running copy in flight: the second starts below must leave it alone.
  test::write_text(install_dir_ / "config.4242.3.tmp", "{\"language\": \"en\"");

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
  EXPECT_TRUE(fs::exists(install_dir_ / "config.4242.3.tmp")) << "a second start deleted a running copy's save";

  // The network clean-up runs while a copy runs, and ends before the guard.
  auto cleanup = start(installed_, {"--cleanup-network"});
  ASSERT_TRUE(cleanup);
  EXPECT_EQ(cleanup->wait(kStartTimeout), 0);

  first->kill();
  first->wait(10s);
}

TEST_F(Startup, TheRunningCopyKeepsItsLogFileInTheInstallFolder) {
  auto first = start(installed_, {"--tray"});
  ASSERT_TRUE(first);
  std::string out;
  ASSERT_TRUE(wait_for_line(*first, kStarted, out)) << out;
  const std::string log = test::read_text(install_dir_ / "kestrom.log");
  EXPECT_NE(log.find("] Kestrom Overlay v1.4.5 started hidden\n"), std::string::npos) << log;

  // A second start ends at the guard and leaves the file to the running copy.
  auto second = start(installed_, {"--tray"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(kStartTimeout), 0);
  const std::string after = test::read_text(install_dir_ / "kestrom.log");
  EXPECT_TRUE(after.starts_with(log)) << after;
  EXPECT_EQ(after.find(" started hidden"), after.rfind(" started hidden")) << after;
  EXPECT_FALSE(fs::exists(install_dir_ / "kestrom.log.1"));
  first->kill();
  first->wait(10s);
}

TEST_F(Startup, JustUpdatedCopyTakesOverFromAnEndedOne) {
  auto old_copy = start(installed_, {});
  ASSERT_TRUE(old_copy);
  std::string out;
  ASSERT_TRUE(wait_for_line(*old_copy, kStarted, out)) << out;

  // The previous executable the update left beside the new one: the copy that started this
  // one puts it back unless this one proves that it runs, so it stays.
  test::write_text(install_dir_ / "KestromOverlay_old.bak", "the previous build");
  auto updated = start(installed_, {"--just-updated", "--tray"});
  ASSERT_TRUE(updated);
  // The old copy ends without releasing anything (killed): the new one must get the guard
  // within its wait.
  old_copy->kill();
  old_copy->wait(10s);
  std::string updated_out;
  EXPECT_TRUE(wait_for_line(*updated, kStarted, updated_out)) << updated_out;
  // Once its window exists it says that it runs, naming itself.
  const fs::path marker = install_dir_ / "KestromOverlay_update_started.flag";
  const auto until = std::chrono::steady_clock::now() + kStartTimeout;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(marker)) << updated_out << rest_of_output(*updated);
  EXPECT_EQ(test::read_text(marker), std::to_string(updated->pid()) + "\n");
  EXPECT_EQ(test::read_text(install_dir_ / "KestromOverlay_old.bak"), "the previous build");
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

TEST_F(Startup, FaultInAThreadWritesCrashFilesThenTheProgramLeavesThroughTheExitPath) {
  const fs::path dir = base_ / "portable";
  fs::create_directories(dir);
  const fs::path exe = dir / test::program_path("app_harness").filename();
  fs::copy_file(test::program_path("app_harness"), exe);

  env_.push_back({"KESTROM_HARNESS_BOX_WAITS", "1"});
  auto child = start(exe, {"--fault-in-thread"}, true);
  ASSERT_TRUE(child);
  std::string out;
  ASSERT_TRUE(wait_for_line(*child, "MESSAGEBOX Kestrom Overlay — ", out)) << out;
  EXPECT_NE(out.find("GUARD TAKEN"), std::string::npos) << out;
  // The tray icon is gone before the box waits for the user.
  EXPECT_LT(out.find("ICON REMOVED"), out.find("MESSAGEBOX Kestrom Overlay — ")) << out;
  // While the box waits, a restart finds the guard taken: no second copy beside this one.
  EXPECT_EQ(guard_state(), "held");

  child->write_stdin("\n");  // the user closes the box
  EXPECT_EQ(child->wait(kStartTimeout), 1) << "the program ran on after the fault";
  out += rest_of_output(*child);
  EXPECT_EQ(out.find("MESSAGEBOX Kestrom Overlay — "), out.rfind("MESSAGEBOX Kestrom Overlay — ")) << out;
  EXPECT_EQ(guard_state(), "acquired") << "the guard went with the process";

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

// The settings file as the program leaves it, with reports declined: loading it rewrites
// nothing, and still the crash keeps no report (and removes an older one).
TEST_F(Startup, WithReportsDeclinedAFaultKeepsNoCrashReport) {
  const fs::path dir = base_ / "portable";
  fs::create_directories(dir);
  const fs::path exe = dir / test::program_path("app_harness").filename();
  fs::copy_file(test::program_path("app_harness"), exe);
  settings::AppConfig config = settings::AppConfig::defaults();
  config.language = "en";
  config.telemetry_consent_asked = true;
  config.telemetry_enabled = false;
  const auto text = settings::serialize_app_config(config);
  ASSERT_TRUE(text) << text.error().message;
  test::write_text(install_dir_ / "config.json", *text);
  test::write_text(dir / "pending_crash.json", "{}");

  auto child = start(exe, {"--fault-in-thread"});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(kStartTimeout), 1);
  const std::string out = rest_of_output(*child);
  EXPECT_NE(out.find("MESSAGEBOX Kestrom Overlay — Crash"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir / "crash.log")) << out;
  EXPECT_FALSE(fs::exists(dir / "pending_crash.json")) << "a declined report was kept";
  EXPECT_EQ(test::read_text(install_dir_ / "config.json"), *text) << "the test's file was rewritten";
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
#ifndef _WIN32
      // The thread's own signal stack lets the hook run after its stack is used up. (Wine
      // ends a thread whose stack overflows before any handler runs, whatever guarantee the
      // thread asked for, so this case is for Linux.)
      {"--stack-overflow-in-thread", "fatal signal SIGSEGV"},
#endif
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

#ifndef _WIN32
// A fatal signal that another process sent: the report names the sender, not an address
// (a sent signal carries none; its pid field would read as "address 0x...").
TEST_F(Startup, SignalFromAnotherProcessNamesTheSender) {
  const fs::path dir = base_ / "portable";
  fs::create_directories(dir);
  const fs::path exe = dir / test::program_path("app_harness").filename();
  fs::copy_file(test::program_path("app_harness"), exe);
  auto child = start(exe, {"--wait-for-signal"});
  ASSERT_TRUE(child);
  std::string out;
  ASSERT_TRUE(wait_for_line(*child, "READY", out)) << out;
  ASSERT_EQ(::kill(static_cast<pid_t>(child->pid()), SIGSEGV), 0);
  auto code = child->wait(kStartTimeout);
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
  out += rest_of_output(*child);
  EXPECT_NE(out.find("MESSAGEBOX Kestrom Overlay — "), std::string::npos) << out;
  ASSERT_TRUE(fs::exists(dir / "crash.log")) << out;
  const std::string log = test::read_text(dir / "crash.log");
  EXPECT_NE(log.find("fatal signal SIGSEGV (11) sent by process " + std::to_string(::getpid()) + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("at address"), std::string::npos) << log;
}

// On a full disk (every write refused) the crash leaves no empty crash.log behind, and the
// box still tells the user.
TEST_F(Startup, CrashOnAFullDiskLeavesNoEmptyCrashLog) {
  const fs::path dir = base_ / "portable";
  fs::create_directories(dir);
  const fs::path exe = dir / test::program_path("app_harness").filename();
  fs::copy_file(test::program_path("app_harness"), exe);
  test::write_text(dir / "crash.log", "an earlier crash");
  auto child = start(exe, {"--fault-on-full-disk"});
  ASSERT_TRUE(child);
  auto code = child->wait(kStartTimeout);
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
  EXPECT_NE(*code, 4) << "the file size limit could not be set";
  const std::string out = rest_of_output(*child);
  EXPECT_NE(out.find("MESSAGEBOX Kestrom Overlay — "), std::string::npos) << out;
  // The message still went to the error stream.
  EXPECT_NE(out.find("full disk fault"), std::string::npos) << out;
  std::error_code ec;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "crash.log", ec))) << "size " << fs::file_size(dir / "crash.log", ec);
  EXPECT_FALSE(fs::exists(dir / "pending_crash.json"));
}

// The top-level windows of `display` whose name starts with `prefix`.
std::vector<std::string> windows_named(const std::string& display, const std::string& prefix) {
  std::vector<std::string> names;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return names;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(d, children[i], &name) && name) {
        if (std::string(name).starts_with(prefix)) names.emplace_back(name);
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return names;
}

TEST_F(Startup, TheOverlayWindowsExistWhileTheProgramRuns) {
  ASSERT_TRUE(windows_named(*Desktop::display(), "Dravel").empty());
  auto child = start(installed_, {"--tray"});
  ASSERT_TRUE(child);
  std::string out;
  ASSERT_TRUE(wait_for_line(*child, kStarted, out)) << out;
  const auto names = windows_named(*Desktop::display(), "Dravel");
  for (const char* title : {"Dravel Overlay", "Dravel Overlay Left", "Dravel Overlay Right", "Dravel Crosshair",
                            "Dravel Quests", "Dravel Balance"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), title), names.end()) << title;
  }
  child->kill();
  child->wait(10s);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!windows_named(*Desktop::display(), "Dravel").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(windows_named(*Desktop::display(), "Dravel").empty()) << "the windows go with the process";
}

bool set_window_pid(const std::string& display, unsigned long long window, std::uint32_t pid) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const long value = pid;
  XChangeProperty(d, static_cast<Window>(window), XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

// The top-level window named `name` is mapped (shown) on `display`.
bool window_shown(const std::string& display, const std::string& name) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  bool shown = false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !shown; ++i) {
      char* title = nullptr;
      if (XFetchName(d, children[i], &title) && title) {
        XWindowAttributes a;
        if (name == title && XGetWindowAttributes(d, children[i], &a)) shown = a.map_state == IsViewable;
        XFree(title);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return shown;
}

// The whole program with the stand-in game window, the stand-in game in a battle and the
// statistics stand-in on 127.0.0.1: the battle is found, its statistics asked for in one
// request, and the overlay shows its side lists over the game window.
TEST_F(Startup, InABattleTheOverlayShowsItsSideListsOverTheGameWindow) {
  const fs::path game_dir = base_ / "game";
  fs::create_directories(game_dir);
  const fs::path game_exe = game_dir / "SLGame_h10b.exe";
  fs::copy_file(test::program_path("fake_game"), game_exe);
  platform::ChildOptions gopts;
  gopts.capture_stdout = true;
  gopts.pipe_stdin = true;
  auto game = platform::spawn_child(game_exe, {"--battle"}, gopts);
  ASSERT_TRUE(game) << game.error().message;
  auto ready = (*game)->read_stdout_line(20s);
  ASSERT_TRUE(ready && ready->starts_with("READY ")) << ready.value_or("(none)");

  platform::ChildOptions wopts;
  wopts.capture_stdout = true;
  wopts.pipe_stdin = true;
  wopts.set_env = {{"DISPLAY", *Desktop::display()}};
  auto window = platform::spawn_child(test::program_path("game_window"), {}, wopts);
  ASSERT_TRUE(window) << window.error().message;
  std::optional<std::string> mapped;
  while ((mapped = (*window)->read_stdout_line(20s)) && !mapped->starts_with("ready ")) {
  }
  ASSERT_TRUE(mapped) << "the game window did not come up";
  // The stand-in window stands for the game's own: it carries the game process's pid.
  ASSERT_TRUE(set_window_pid(*Desktop::display(), std::stoull(mapped->substr(6)),
                             static_cast<std::uint32_t>(std::stoul(ready->substr(6)))));

  platform::ChildOptions aopts;
  aopts.capture_stdout = true;
  aopts.pipe_stdin = true;
  auto api = platform::spawn_child(test::program_path("battle_api_standin"), {}, aopts);
  ASSERT_TRUE(api) << api.error().message;
  auto api_ready = (*api)->read_stdout_line(20s);
  ASSERT_TRUE(api_ready && api_ready->starts_with("READY ")) << api_ready.value_or("(none)");

  test::write_text(install_dir_ / "config.json",
                   R"({"language": "en", "server": "eu", "player_nickname": "Player_One", )"
                   R"("wg_application_id": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})");
  env_.push_back({"KESTROM_HARNESS_GAME_EXE", "slgame_h10b.exe"});
  env_.push_back({"KESTROM_HARNESS_WG_PORT", api_ready->substr(6)});
  auto program = start(installed_, {"--tray"});
  ASSERT_TRUE(program);
  std::string out;
  ASSERT_TRUE(wait_for_line(*program, kStarted, out)) << out;

  const auto until = std::chrono::steady_clock::now() + 60s;
  auto lists_shown = [&] {
    return window_shown(*Desktop::display(), "Dravel Overlay Left") &&
           window_shown(*Desktop::display(), "Dravel Overlay Right");
  };
  while (!lists_shown() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(lists_shown()) << out << rest_of_output(*program);
  auto request = (*api)->read_stdout_line(5s);
  ASSERT_TRUE(request) << "no statistics request";
  EXPECT_TRUE(request->starts_with("REQUEST /wotb/account/info/")) << *request;

  program->kill();
  program->wait(10s);
  (*game)->write_stdin("Q\n");
  (*game)->wait(5s);
}

TEST_F(Startup, WithoutADesktopTheOverlayCannotStartAndTheProgramEndsWithCode1) {
  for (auto& [key, value] : env_)
    if (key == "DISPLAY") value = "";
  auto child = start(installed_, {});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(kStartTimeout), 1);
  const std::string out = rest_of_output(*child);
  EXPECT_NE(out.find("[КРИТИЧЕСКАЯ ОШИБКА] Не удалось создать окно оверлея: Не удалось создать Win32 окно оверлея"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(kStarted), std::string::npos) << out;
  EXPECT_EQ(out.find("MESSAGEBOX"), std::string::npos) << out;

  // The guard was left by the ended process: the next start (with a desktop) runs.
  for (auto& [key, value] : env_)
    if (key == "DISPLAY") value = *Desktop::display();
  expect_a_start_runs();
}

TEST_F(Startup, WhenTheSettingsWindowCannotOpenTheProgramSaysWhyAndEndsWithCode1) {
  // Mesa then offers no OpenGL 3.3 context: the overlay starts, the settings window cannot.
  env_.push_back({"MESA_GL_VERSION_OVERRIDE", "2.1"});
  auto child = start(installed_, {});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(kStartTimeout), 1);
  const std::string out = rest_of_output(*child);
  EXPECT_NE(out.find("\nError: no window with an OpenGL 3.3 context could be created\n"), std::string::npos) << out;

  // The guard went with it: the next start (with OpenGL) runs.
  env_.pop_back();
  expect_a_start_runs();
}
#endif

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
