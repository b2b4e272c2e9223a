#pragma once
// A battle for the program's loops with the real overlay on a private X server: the stand-in
// game (its memory), the stand-in game window in front, the API stand-in and the overlay's
// X11 windows, all real processes and windows. A test adds to the settings in `configure`
// and to the main worker's handover before it starts the tasks.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup/main_worker.h"
#include "app/overlay/overlay_adapter.h"
#include "common/game_profile.h"
#include "fixtures/fake_game/layout.h"
#include "memory_reader/game_child.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/roster_cache.h"
#include "overlay/headless.h"
#include "overlay/overlay_start.h"
#include "platform/process/child_process.h"
#include "battle_support.h"
#include "private_display.h"
#include "support/temp_dir.h"
#include "wg_api/client.h"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrom::app {

struct ShownWindow {
  Window id = 0;
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;
};

class RealOverlayBattle : public ::testing::Test {
 protected:
  static constexpr int kGameWidth = 1280, kGameHeight = 800;

  virtual void configure(settings::AppConfig&) {}
  // How the API stand-in is started (its script of refusals and hangs).
  virtual std::vector<std::string> api_arguments() { return {}; }

  void SetUp() override {
    using namespace std::chrono_literals;
    xvfb_ = test::start_private_xvfb(display_);
    ASSERT_TRUE(xvfb_) << "no free X display in :88-:91";
    setenv("DISPLAY", display_.c_str(), 1);
    x_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(x_, nullptr);

    // The game's window, in front.
    platform::ChildOptions wo;
    wo.capture_stdout = true;
    wo.pipe_stdin = true;
    wo.set_env = {{"DISPLAY", display_}};
    auto window = platform::spawn_child(
        test::program_path("game_window"),
        {"--x", "0", "--y", "0", "--width", std::to_string(kGameWidth), "--height", std::to_string(kGameHeight)}, wo);
    ASSERT_TRUE(window) << window.error().message;
    window_ = std::move(*window);
    auto ready = window_->read_stdout_line(20s);
    ASSERT_TRUE(ready && ready->starts_with("ready ")) << ready.value_or("(none)");
    game_window_ = static_cast<Window>(std::stoull(ready->substr(6)));
    focus_game();

    std::string why;
    const auto api_port = start_api_standin(api_, why, api_arguments());
    ASSERT_TRUE(api_port) << why;
    // Installing the game sets the profile's game names; the API hosts come after it.
    exe_ = test::install_game(test::program_path("fake_game"), dir_.path(), "OVL", ".exe");
    ASSERT_TRUE(test::start_game(exe_, {"--battle"}, game_));
    GameProfile p = game_profile();
    p.wg_host_eu = p.wg_host_na = p.wg_host_asia = "127.0.0.1";
    p.wg_scheme = "http";
    p.wg_port = *api_port;
    set_game_profile_for_test(p);
    wg_api::wg_reset_for_test();

    layout_ = fake_game::layout_for(8);
    layout_.battle = true;

    settings::AppConfig config = settings::AppConfig::defaults();
    config.wg_application_id = std::string(32, 'a');
    config.server = "eu";
    config.player_nickname = "Player_One";
    configure(config);
    settings_ = settings::make_shared_settings(config);

    // The window belongs to the stand-in window process, the memory to the stand-in game;
    // in the real game both are one process, so the search reports the game's pid.
    const std::uint32_t window_pid = window_->pid(), game_pid = game_.pid;
    tracker_ = overlay::make_system_game_window_tracker([window_pid] { return std::vector<std::uint32_t>{window_pid}; });
    ASSERT_TRUE(tracker_);
    auto owner = overlay::overlay_start(settings_, tracker_, reader_vehicle_directory());
    ASSERT_TRUE(owner) << owner.error().message;
    owner_ = *owner;
    overlay_ = std::make_shared<OverlayHandleAdapter>(owner_->handle(), owner_);

    auto rt = runtime::Runtime::create();
    ASSERT_TRUE(rt);
    runtime_ = std::move(*rt);
    handover_.gui = [this](gui::GuiEvent e) {
      if (const std::string* text = log_text(e)) log_.with([&](auto& l) { l.push_back(*text); });
    };
    handover_.settings = settings_;
    // The user found in a battle is stored in the test's own folder, never the machine's.
    handover_.store_identity = identity_store(settings_, dir_.path() / "config.json");
    handover_.active = make_battle_active_flag();
    handover_.overlay = overlay_;
    handover_.saved = make_saved_battle();
    handover_.saved_key = make_saved_battle_key();
    handover_.actions = std::make_shared<ActionChannel>(kActionChannelCapacity);
    auto tracker = tracker_;
    handover_.reader = std::make_shared<SystemBattleReader>(
        [tracker, game_pid] {
          WindowSearchResult r = tracker_window_search(*tracker);
          if (r.pid != 0) {
            r.pid = game_pid;
            memreader::set_game_window_pid(game_pid);
          }
          return r;
        },
        [tracker] { return tracker->is_game_foreground(); });
    handover_.inputs = [] { return CycleInputs{false, true}; };
  }

  void TearDown() override {
    using namespace std::chrono_literals;
    if (handover_.actions) handover_.actions->close();
    if (runtime_) runtime_->shutdown();
    handover_ = MainWorkerHandover{};
    probe_.reset();
    overlay_.reset();
    if (owner_) owner_->stop();
    owner_.reset();
    game_.stop();
    if (window_) {
      window_->close_stdin();
      window_->wait(5s);
    }
    if (api_) {
      api_->close_stdin();
      api_->wait(5s);
    }
    set_game_profile_for_test(GameProfile::defaults());
    memreader::reset_all_caches();
    if (x_) XCloseDisplay(x_);
    if (xvfb_) xvfb_->stop();
  }

  void focus_game() {
    XSetInputFocus(x_, game_window_, RevertToParent, CurrentTime);
    XSync(x_, False);
  }

  // The overlay's top-level window with that title.
  std::optional<ShownWindow> window_named(const std::string& title) {
    Window root_ret = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    std::optional<ShownWindow> found;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root_ret, &parent, &kids, &n)) return found;
    for (unsigned int i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (!XFetchName(x_, kids[i], &name) || !name) continue;
      const bool match = std::string(name) == title;
      XFree(name);
      XWindowAttributes a;
      if (!match || !XGetWindowAttributes(x_, kids[i], &a)) continue;
      found = ShownWindow{kids[i], a.map_state == IsViewable, a.x, a.y, a.width, a.height};
    }
    if (kids) XFree(kids);
    return found;
  }

  // Whether the window's own pixels hold anything drawn (some pixel not fully clear).
  bool has_content(const ShownWindow& w) {
    if (!w.mapped || w.width <= 0 || w.height <= 0) return false;
    XImage* img = XGetImage(x_, w.id, 0, 0, static_cast<unsigned>(w.width), static_cast<unsigned>(w.height), AllPlanes,
                            ZPixmap);
    if (!img) return false;
    bool any = false;
    for (int y = 0; y < w.height && !any; ++y)
      for (int x = 0; x < w.width && !any; ++x) any = XGetPixel(img, x, y) != 0;
    XDestroyImage(img);
    return any;
  }

  // The window's own pixels as premultiplied B, G, R, A bytes (what the overlay uploaded).
  std::optional<overlay::PixelBuffer> window_pixels(const ShownWindow& w) {
    if (!w.mapped || w.width <= 0 || w.height <= 0) return std::nullopt;
    XImage* img = XGetImage(x_, w.id, 0, 0, static_cast<unsigned>(w.width), static_cast<unsigned>(w.height), AllPlanes,
                            ZPixmap);
    if (!img) return std::nullopt;
    overlay::PixelBuffer out(w.width, w.height);
    for (int y = 0; y < w.height; ++y) {
      for (int x = 0; x < w.width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        std::uint8_t* d = out.bytes.data() + (static_cast<std::size_t>(y) * w.width + x) * 4;
        d[0] = p & 0xff, d[1] = (p >> 8) & 0xff, d[2] = (p >> 16) & 0xff, d[3] = (p >> 24) & 0xff;
      }
    }
    XDestroyImage(img);
    return out;
  }

  // What the battle probe's road (the overlay without windows, with the same rasteriser and
  // settings) draws for the battle the real overlay shows now: the rows' texts and their
  // drawings, and the table's picture.
  overlay::DrawnBattle expected() {
    if (!probe_)
      probe_.emplace(settings_, overlay::HeadlessGame{1, kGameWidth, kGameHeight}, reader_vehicle_directory(),
                     overlay::make_system_text_rasterizer());
    const overlay::OverlayShared v = shown();
    overlay::OverlayHandle h = probe_->handle();
    h.begin_battle(v.allies, v.enemies, v.player_stats);
    h.update_ears_view(v.ears.current);
    h.set_crosshair_target(v.crosshair_target);
    probe_->pump();
    return probe_->drawn();
  }

  // Whether the region (x, y, w, h) of `shown` holds exactly the picture `want` (a region
  // outside the window holds nothing).
  static bool region_equals(const overlay::PixelBuffer& shown, int x, int y, const overlay::PixelBuffer& want,
                            int want_x = 0, int want_y = 0, int w = -1, int h = -1) {
    if (w < 0) w = want.width;
    if (h < 0) h = want.height;
    if (x < 0 || y < 0 || x + w > shown.width || y + h > shown.height) return false;
    for (int r = 0; r < h; ++r) {
      const auto* a = shown.bytes.data() + (static_cast<std::size_t>(y + r) * shown.width + x) * 4;
      const auto* b = want.bytes.data() + (static_cast<std::size_t>(want_y + r) * want.width + want_x) * 4;
      if (!std::equal(a, a + static_cast<std::ptrdiff_t>(w) * 4, b)) return false;
    }
    return true;
  }

  // Every row of a side list is drawn where the expected list has it, as the expected row's
  // drawing. Rows with a running reload timer have a bar over their foot, which is left out.
  std::string list_mismatch(const std::string& title, const overlay::DrawnList& want) {
    const auto w = window_named(title);
    if (!w) return title + ": no window";
    const auto pixels = window_pixels(*w);
    if (!pixels) return title + ": not shown";
    if (want.rows.empty()) return title + ": nothing expected";
    const overlay::OverlayShared v = shown();
    for (const overlay::DrawnRow& row : want.rows) {
      if (!row.image) return title + ": " + row.name + " has no drawing";
      const int foot = v.reload_timers.contains(row.name) ? 4 : 0;
      if (!region_equals(*pixels, row.x, row.y, *row.image, 0, 0, row.image->width, row.image->height - foot))
        return title + ": the row of " + row.name + " differs";
    }
    return {};
  }

  overlay::OverlayShared shown() { return overlay_->handle().shared()->copy(); }
  std::vector<std::string> log() { return log_.copy(); }

  std::string display_;
  std::unique_ptr<platform::ChildProcess> window_, api_;
  std::unique_ptr<test::PrivateXvfb> xvfb_;
  Display* x_ = nullptr;
  Window game_window_ = 0;
  test::TempDir dir_;
  std::filesystem::path exe_;
  test::Game game_;
  fake_game::Layout layout_;
  settings::SharedSettings settings_;
  std::shared_ptr<overlay::GameWindowTracker> tracker_;
  std::shared_ptr<overlay::OverlayOwner> owner_;
  std::shared_ptr<OverlayHandleAdapter> overlay_;
  std::unique_ptr<runtime::Runtime> runtime_;
  MainWorkerHandover handover_;
  Locked<std::vector<std::string>> log_;
  std::optional<overlay::HeadlessOverlay> probe_;
};

}  // namespace kestrom::app

#endif  // _WIN32
