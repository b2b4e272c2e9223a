// The real settings window on a private Xvfb with openbox: frameless at its size, the side
// bar, a title-bar drag, an edge resize down to the minimum, the close button, background
// events without input, and the goldens of every tab in every language.
#include <imgui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/channel.h"
#include "gui/toolkit/loop.h"
#include "gui/toolkit/repaint.h"
#include "gui/window/settings_window_run.h"
#include "gui/toolkit/shell.h"
#include "gui/support/screenshot.h"
#include "gui/support/x_server.h"
#include "gui/theme/theme.h"
#include "gui_window/support/window_fixture.h"
#include "gui_window/support/window_shot.h"
#include "gui_window/linux/real_window.h"
#include "support/temp_dir.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

// Drives the settings window with real mouse input on a private X server and reads the outcome
// from its geometry, its X properties, the app's state and the shared settings. The interaction
// tests start the server, build a RealWindow and aim at points offset from its settled rectangle,
// some of them taken from a headless layout. Where the GUI loop itself runs it holds the test
// thread, so helper threads supply the clicks and events and wake it. The golden tests render
// chosen states and compare pictures, and the last test goes through the start-up function.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A gtest ASSERT cannot be used in a function that returns a value, so a failure is recorded here
// and null returned; callers must assert on the result. They hold the server in a local declared
// before the window, so the window is destroyed while its display is still there.
std::unique_ptr<XServer> start_x() {
  auto x = XServer::start({80, 81, 82, 83}, true);
  if (!x) {
    ADD_FAILURE() << x.error().message;
    return nullptr;
  }
  return std::move(*x);
}

// Reads one item of a window property over its own display connection. The result is -1 when the
// display cannot be opened, the property is missing or not in 32-bit format, or the index is past
// the items returned, so a check for 0 fails on a missing property.
long window_property_cardinal(unsigned long window, const char* name, int index) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return -1;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 16, False, AnyPropertyType, &type, &format, &count,
                         &rest, &data) == Success &&
      data && static_cast<unsigned long>(index) < count && format == 32) {
    // Xlib returns 32-bit format items as an array of C longs, 8 bytes each on 64-bit Linux, so
    // the array has to be indexed as longs.
    value = reinterpret_cast<long*>(data)[index];
  }
  // Data can be set even when the format or index check failed, so it is freed outside that
  // branch.
  if (data) XFree(data);
  XCloseDisplay(d);
  return value;
}

// Takes screen coordinates. The frames between the move and the press let the window see the
// pointer in its new place first; those after the press let it act on the click before the caller
// looks at the result.
bool click(XServer& x, RealWindow& w, int px, int py) {
  if (!x.xdotool({"mousemove", std::to_string(px), std::to_string(py)})) return false;
  w.frames_for(100ms);
  if (!x.xdotool({"click", "1"})) return false;
  w.frames_for(100ms);
  return true;
}

TEST(SettingsWindowX11, OpensFramelessAtItsSize) {
  auto x = start_x();
  ASSERT_TRUE(x);
  RealWindow w;
  ASSERT_TRUE(w.shell);
  const auto r = w.settled();
  EXPECT_EQ(r.width, 1020);
  EXPECT_EQ(r.height, 700);
  // Item 2 of the Motif hints is the decorations field, after flags and functions; 0 asks the
  // window manager for no border or title bar.
  EXPECT_EQ(window_property_cardinal(w.shell->native_handle(), "_MOTIF_WM_HINTS", 2), 0);
  for (int side = 0; side < 4; ++side)
    EXPECT_EQ(window_property_cardinal(w.shell->native_handle(), "_NET_FRAME_EXTENTS", side), 0) << side;
  EXPECT_EQ(w.app->window_handle, w.shell->native_handle());
}

TEST(SettingsWindowX11, SideBarClicksSwitchTabs) {
  // Where each item lies, from the same layout run headless first (points = pixels at scale 1).
  const std::vector<std::pair<const char*, gui::ActiveTab>> tabs = {{"Voice", gui::kTabVoice},
                                                                   {"Voice Packs", gui::kTabSoundPacks},
                                                                   {"Clans", gui::kTabClans},
                                                                   {"System", gui::kTabSystem},
                                                                   {"Pallisk", gui::kTabOverlay}};
  settings::AppConfig config = settings::AppConfig::defaults();
  config.language = "en";
  std::vector<ImVec2> centres;
  {
    WindowFixture::Options o;
    o.config = config;
    WindowFixture layout(o);
    layout.frame();
    for (const auto& [label, tab] : tabs) {
      const GuiItem* item = layout.gui.find_in("monolith_sidebar", label);
      ASSERT_NE(item, nullptr) << label << "\n" << layout.gui.describe_items();
      centres.push_back(item->centre());
    }
  }
  auto x = start_x();
  ASSERT_TRUE(x);
  RealWindow w(config);
  ASSERT_TRUE(w.shell);
  const auto r = w.settled();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    SCOPED_TRACE(tabs[i].first);
    // The centres are relative to the window, so its settled corner is added to get screen pixels:
    // a window at 40,30 with an item centred at 100,200 is clicked at 140,230.
    ASSERT_TRUE(click(*x, w, r.x + static_cast<int>(centres[i].x), r.y + static_cast<int>(centres[i].y)));
    EXPECT_EQ(w.app->active_tab, tabs[i].second);
  }
}

TEST(SettingsWindowX11, ATitleBarDragMovesTheWindow) {
  auto x = start_x();
  ASSERT_TRUE(x);
  RealWindow w;
  ASSERT_TRUE(w.shell);
  const auto before = w.settled();
  const int px = before.x + 420, py = before.y + 20;
  ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(px), std::to_string(py)}));
  w.frames_for(100ms);
  ASSERT_TRUE(x->xdotool({"mousedown", "1"}));
  w.frames_for(100ms);
  // Six steps of 10 right and 5 down end 60,30 from the press, with frames run after each so that
  // the window follows the pointer as it goes.
  for (int step = 1; step <= 6; ++step) {
    ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(px + 10 * step), std::to_string(py + 5 * step)}));
    w.frames_for(60ms);
  }
  ASSERT_TRUE(x->xdotool({"mouseup", "1"}));
  gui::ScreenRect moved{};
  EXPECT_TRUE(eventually([&] {
    w.frame();
    moved = w.shell->screen_rect();
    return moved.x != before.x || moved.y != before.y;
  })) << "at " << moved.x << "," << moved.y;
  // The first change seen may come from part of the drag, so more frames run before the final
  // place and size are read. Only the direction is checked, not the distance.
  w.frames_for(300ms);
  moved = w.shell->screen_rect();
  EXPECT_GT(moved.x, before.x);
  EXPECT_GT(moved.y, before.y);
  EXPECT_EQ(moved.width, 1020);
  EXPECT_EQ(moved.height, 700);
}

TEST(SettingsWindowX11, AnEdgeDragResizesDownToTheMinimumAndNoFurther) {
  auto x = start_x();
  ASSERT_TRUE(x);
  RealWindow w;
  ASSERT_TRUE(w.shell);
  const auto start = w.settled();
  // Two pixels inside the bottom right corner, so that one drag changes both width and height.
  const int cx = start.x + start.width - 2, cy = start.y + start.height - 2;
  ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}));
  w.frames_for(100ms);
  ASSERT_TRUE(x->xdotool({"mousedown", "1"}));
  w.frames_for(300ms);
  ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(cx - 100), std::to_string(cy - 50)}));
  w.frames_for(100ms);
  // From 1020x700 this pull would leave 420x200, so the size has to stop at the 780x560 minimum
  // RealWindow sets.
  ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(cx - 600), std::to_string(cy - 500)}));
  w.frames_for(100ms);
  ASSERT_TRUE(x->xdotool({"mouseup", "1"}));
  gui::ScreenRect r{};
  EXPECT_TRUE(eventually([&] {
    w.frame();
    r = w.shell->screen_rect();
    return r.width == 780 && r.height == 560;
  })) << "size " << r.width << "x" << r.height;
  // Pulling the bottom right corner must leave the top left one where it was, even once the
  // minimum is reached.
  EXPECT_EQ(r.x, start.x);
  EXPECT_EQ(r.y, start.y);
}

TEST(SettingsWindowX11, CloseHidesOrExitsAsTheSettingSays) {
  for (const bool to_tray : {true, false}) {
    SCOPED_TRACE(to_tray ? "minimise to tray" : "exit");
    auto x = start_x();
    ASSERT_TRUE(x);
    settings::AppConfig config = settings::AppConfig::defaults();
    config.minimize_to_tray_on_close = to_tray;
    RealWindow w(config);
    ASSERT_TRUE(w.shell);
    const auto r = w.settled();
    // The run loop itself, as the program runs it: a close request that survives a frame ends it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    const gui::RepaintHandle repaint = w.repaint;
    XServer& server = *x;
    // The click lands 25 pixels inside the right edge of the 1020-wide window, on the close
    // button. The thread uses the server by reference, which holds because it is joined within
    // this pass.
    std::thread driver([&server, done, repaint, r] {
      std::this_thread::sleep_for(300ms);
      server.xdotool({"mousemove", std::to_string(r.x + 995), std::to_string(r.y + 20)});
      std::this_thread::sleep_for(300ms);
      server.xdotool({"click", "1"});
      std::this_thread::sleep_for(1500ms);
      *done = true;
      // A hidden or idle loop may be asleep; the repaint makes it run one more frame, in which the
      // hook sees the flag and asks to close.
      gui::request_gui_repaint(repaint);
    });
    bool hidden = false;
    gui::LoopHooks hooks;
    hooks.frame = [&] {
      w.app->frame();
      // Remembered across frames, so that one frame with the window hidden is enough.
      hidden = hidden || !w.shell->visible();
      if (*done) w.host->request_close();
    };
    gui::run_gui_loop(*w.shell, *w.scheduler, hooks);
    // Must be read before the join, because the driver has set the flag by then. If it is still
    // false here, the loop ended within the 1.5 seconds after the click, so the click ended it and
    // not the driver's fallback.
    const bool ended_by_click = !done->load();
    driver.join();
    if (to_tray) {
      EXPECT_TRUE(hidden);
      EXPECT_FALSE(ended_by_click);
      EXPECT_EQ(w.exits, 0);
    } else {
      EXPECT_TRUE(ended_by_click);
      EXPECT_GE(w.exits, 1);
    }
  }
}

// Whether the window manager lists `state` in the window's _NET_WM_STATE.
bool window_state_has(unsigned long window, const char* state) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom wanted = XInternAtom(d, state, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  bool found = false;
  // A window without the property gives success with format 0 and no items, so a missing list
  // reads as the state not being set.
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &rest, &data) == Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return found;
}

// The System tab's switch keeps the real window above others at once and lets it go again.
TEST(SettingsWindowX11, TheAlwaysOnTopSwitchSetsTheWindowLevel) {
  settings::AppConfig config = settings::AppConfig::defaults();
  config.language = "en";
  config.telemetry_consent_asked = true;
  ImVec2 centre;
  {
    WindowFixture::Options o;
    o.config = config;
    WindowFixture layout(o);
    layout.app->active_tab = gui::kTabSystem;
    layout.frames(2);
    const GuiItem* item = layout.gui.find("Keep settings window always on top");
    ASSERT_NE(item, nullptr) << layout.gui.describe_items();
    centre = item->centre();
  }
  auto x = start_x();
  ASSERT_TRUE(x);
  RealWindow w(config);
  ASSERT_TRUE(w.shell);
  // The same tab as in the headless run above, otherwise the centre measured there would not fall
  // on the switch.
  w.app->active_tab = gui::kTabSystem;
  const auto r = w.settled();
  const unsigned long window = w.shell->native_handle();
  EXPECT_FALSE(window_state_has(window, "_NET_WM_STATE_ABOVE"));
  ASSERT_TRUE(click(*x, w, r.x + static_cast<int>(centre.x), r.y + static_cast<int>(centre.y)));
  // The window manager updates the property in its own time, so the test polls and keeps running
  // frames meanwhile.
  EXPECT_TRUE(eventually([&] {
    w.frame();
    return window_state_has(window, "_NET_WM_STATE_ABOVE");
  }));
  EXPECT_TRUE(w.shared->copy().window_always_on_top);
  ASSERT_TRUE(click(*x, w, r.x + static_cast<int>(centre.x), r.y + static_cast<int>(centre.y)));
  EXPECT_TRUE(eventually([&] {
    w.frame();
    return !window_state_has(window, "_NET_WM_STATE_ABOVE");
  }));
  EXPECT_FALSE(w.shared->copy().window_always_on_top);
}

TEST(SettingsWindowX11, FiftyEventsFromAThreadShowWithoutInput) {
  auto x = start_x();
  ASSERT_TRUE(x);
  RealWindow w;
  ASSERT_TRUE(w.shell);
  w.settled();
  // Start-up may have logged lines already, so the checks count from here.
  const std::size_t before = w.app->log().size();
  auto give_up = std::make_shared<std::atomic<bool>>(false);
  const gui::GuiEventSender sender = w.app->sender();
  const gui::RepaintHandle repaint = w.repaint;
  std::thread worker([&] {
    std::this_thread::sleep_for(500ms);  // the loop is asleep by now
    for (int i = 0; i < 50; ++i) {
      // The event is sent before the repaint is asked for, so the frame that wakes up finds it
      // waiting.
      gui::send_gui_event(sender, gui::events::Log{"background " + std::to_string(i)});
      gui::request_gui_repaint(repaint);
    }
  });
  // If the events never wake the loop it would sleep for good; after 15 seconds this sets the flag
  // and forces a frame, and the test fails instead of hanging.
  std::thread watchdog([give_up, repaint] {
    std::this_thread::sleep_for(15s);
    *give_up = true;
    gui::request_gui_repaint(repaint);
  });
  gui::LoopHooks hooks;
  hooks.frame = [&] {
    w.app->frame();
    if (w.app->log().size() >= before + 50 || *give_up) w.host->request_close();
  };
  gui::run_gui_loop(*w.shell, *w.scheduler, hooks);
  worker.join();
  EXPECT_FALSE(give_up->load());
  const auto& lines = w.app->log().lines();
  // An exact count, so a lost or doubled event fails. The loop below then checks the order: the
  // line at before + 7 must end with "] background 7".
  ASSERT_EQ(lines.size(), before + 50);
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(lines[before + static_cast<std::size_t>(i)].ends_with("] background " + std::to_string(i)));
  watchdog.detach();  // sleeps out on its own; it holds its own copies
}

// On failure the error is recorded and an empty image returned, so callers check that the width is
// above 0 before comparing.
gui::Image window_image(const char* language, const std::function<void(gui::SettingsWindowApp&)>& set) {
  auto image = window_screenshot(language, set);
  if (!image) {
    ADD_FAILURE() << image.error().message;
    return {};
  }
  return std::move(*image);
}

std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(KESTROM_GUI_WINDOW_GOLDEN_DIR) / (name + ".png");
}

// The window with each tab selected, in each language: the title bar and the side bar with
// the logo, the background picture behind the page.
TEST(SettingsWindowGolden, EveryTabInEveryLanguage) {
  auto x = start_x();
  ASSERT_TRUE(x);
  const std::vector<const char*> languages = {"uk", "en", "ru"};
  const std::vector<std::pair<const char*, gui::ActiveTab>> tabs = {{"overlay", gui::kTabOverlay},
                                                                    {"voice", gui::kTabVoice},
                                                                    {"soundpacks", gui::kTabSoundPacks},
                                                                    {"system", gui::kTabSystem},
                                                                    {"clans", gui::kTabClans}};
  for (const char* code : languages) {
    for (const auto& [name, tab] : tabs) {
      SCOPED_TRACE(std::string(code) + " " + name);
      const gui::Image image = window_image(code, [tab = tab](gui::SettingsWindowApp& app) { app.active_tab = tab; });
      ASSERT_GT(image.width, 0);
      // Three languages by five tabs make fifteen pictures, named like window_voice_uk.png. A
      // mismatch does not stop the loop, so one run reports each picture that differs.
      EXPECT_TRUE(matches_golden(image, golden_path(std::string("window_") + name + "_" + code), 1));
    }
  }
}

// The mandatory-update screen: no title bar or side bar, the compact top bar over the
// picture that covers the whole window.
TEST(SettingsWindowGolden, TheCompactTopBarOfTheMandatoryScreen) {
  auto x = start_x();
  ASSERT_TRUE(x);
  for (const char* code : {"en", "uk"}) {
    SCOPED_TRACE(code);
    // Sets the lock directly, with no version info given to the app.
    const gui::Image image = window_image(code, [](gui::SettingsWindowApp& app) { app.mandatory_lock = true; });
    ASSERT_GT(image.width, 0);
    EXPECT_TRUE(matches_golden(image, golden_path(std::string("window_mandatory_") + code), 1));
  }
}

}  // namespace
}  // namespace kestrom::test

namespace kestrom::test {
namespace {

// The start-up path: the window opens at its size with its title, the program's loops reach
// it through the sender it hands out, other threads show and hide it, and an exit signal
// ends its loop.
TEST(SettingsWindowRun, RunsUntilAnExitSignal) {
  auto x = start_x();
  ASSERT_TRUE(x);
  TempDir dir;
  auto remote = std::make_shared<gui::SettingsWindowRemote>();
  auto signals = std::make_shared<Channel<std::uint8_t>>(16);
  std::atomic<int> frames{0};
  gui::SettingsWindowDeps deps;
  deps.settings = settings::make_shared_settings(settings::AppConfig::defaults());
  deps.config_path = dir / "config.json";
  deps.running_from_install_dir = false;
  deps.autostart_enabled = false;
  deps.cluster = offline_cluster_services();  // the System tab reaches no network
  std::optional<gui::GuiEventSender> sender;
  deps.on_created = [&](const gui::GuiEventSender& s) { sender = s; };
  std::uintptr_t handle = 0;
  deps.window_found = [&](std::uintptr_t h) { handle = h; };
  // The running window polls this hook, so counting the calls tells the driver thread that the
  // window is up.
  deps.take_tray_signal = [&]() -> std::optional<std::uint8_t> {
    ++frames;
    return signals->try_recv();
  };
  int exits = 0;
  deps.exit_program = [&] { ++exits; };
  // Waits for more than five polls so that the remote has a running window to act on, then hides
  // it, shows it and sends the exit signal. The repaint comes after the signal, so that a sleeping
  // loop wakes and polls it.
  std::thread driver([&] {
    eventually([&] { return frames.load() > 5; });
    remote->hide();
    std::this_thread::sleep_for(300ms);
    remote->show();
    std::this_thread::sleep_for(300ms);
    (void)signals->try_send(1);
    remote->request_repaint();
  });
  const auto ran = gui::run_settings_window(std::move(deps), {}, remote);
  // Joined before the first assert: an assert that returned with the thread still joinable would
  // end the whole test program, and the thread uses this test's locals.
  driver.join();
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_TRUE(sender.has_value());
  EXPECT_FALSE(sender->connected());  // the window is gone with its receiver
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace kestrom::test
