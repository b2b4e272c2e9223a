// The overlay's fast worker threads over the memory reader, against a real stand-in game
// with a 7 v 7 battle and the targeting objects, and a real overlay thread on the system's
// desktop: the threads run under their names, feed the overlay's state from the game's
// memory and end when the overlay is stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/overlay/overlay_adapter.h"
#include "app/overlay/overlay_workers.h"
#include "common/game_profile.h"
#include "fixtures/fake_game/layout.h"
#include "fixtures/fake_game/targeting_layout.h"
#include "gui/support/x_server.h"
#include "memory_reader/game_child.h"
#include "memory_reader/battle/markers.h"
#include "memory_reader/passes.h"
#include "memory_reader/battle/quick_commands.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/battle/targeting.h"
#include "overlay/overlay_start.h"
#include "support/temp_dir.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;

template <class F>
bool eventually(F done, std::chrono::seconds timeout = 60s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Names of this process's threads (Linux).
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}
std::size_t threads_named(const std::string& name) {
  const auto names = thread_names();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}
bool have_thread_names() {
#ifdef _WIN32
  return false;  // under Wine /proc lists the host's threads, without the program's names
#else
  std::error_code ec;
  return std::filesystem::exists("/proc/self/task", ec);
#endif
}

overlay::RosterRow row(const std::string& name, std::int32_t vehicle_id) {
  overlay::RosterRow r;
  r.name = name;
  r.nickname = name;
  r.vehicle_id = vehicle_id;
  return r;
}

class OverlayWorkersGame : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    auto x = test::XServer::start({84, 85, 86, 87}, false);
    if (!x) GTEST_SKIP() << x.error().message;
    x_ = std::move(*x);
#endif
    exe_ = test::install_game(test::program_path("fake_game"), dir_.path(), "OW", ".exe");
    targeting::reset_all();
    t_ = fake_game::targeting_layout_for(8);
    ASSERT_TRUE(test::start_game(exe_, {"--battle", "--targeting"}, game_));
    // The battle loop's roster pass: it stores the session the fast reads start from.
    memreader::ScanPassRequest req;
    req.own_nicknames = {"player_one"};
    ASSERT_TRUE(memreader::run_roster_scan_pass(std::move(req)).roster);
    ASSERT_EQ(ears::active_game_pid(), game_.pid);

    settings::AppConfig config;
    config.show_crosshair_card = true;
    config.show_tank_markers = true;
    config.show_ally_sixth_sense = true;
    settings_ = settings::make_shared_settings(config);
  }
  void TearDown() override {
    adapter_.reset();
    owner_.reset();
    eventually([] { return !targeting::search_running() && !ears::quick_commands_search_running(); });
    game_.stop();
    set_game_profile_for_test(GameProfile::defaults());
    memreader::reset_all_caches();
    targeting::reset_all();
  }

  std::unique_ptr<test::XServer> x_;
  test::TempDir dir_;
  std::filesystem::path exe_;
  fake_game::TargetingLayout t_;
  test::Game game_;
  settings::SharedSettings settings_;
  std::shared_ptr<overlay::OverlayOwner> owner_;
  std::shared_ptr<OverlayHandleAdapter> adapter_;
};

TEST_F(OverlayWorkersGame, FastThreadsFeedTheOverlayFromTheGameAndEndWithIt) {
  auto started = overlay::overlay_start(
      settings_, overlay::make_system_game_window_tracker([] { return std::vector<std::uint32_t>{}; }), nullptr);
  ASSERT_TRUE(started) << started.error().message;
  owner_ = *started;
  adapter_ = std::make_shared<OverlayHandleAdapter>(owner_);
  overlay::OverlayHandle handle = adapter_->handle();

  // A battle is shown and the game window counts as visible (the window search's part).
  handle.begin_battle({row("Tank_01", 1), row("Tank_02", 2), row("Tank_04", 4)},
                      {row("Enemy_A", 8), row("Enemy_B", 9)}, {});
  handle.signals()->game_visible.store(1);

  ASSERT_TRUE(adapter_->start_workers(std::make_shared<MemoryOverlayReader>(), nullptr));
  EXPECT_FALSE(adapter_->start_workers(std::make_shared<MemoryOverlayReader>(), nullptr)) << "only once";
  if (have_thread_names()) {
    EXPECT_TRUE(eventually([] { return threads_named("fast-target") == 1 && threads_named("fast-markers") == 1; }));
  }

  // "fast-markers": the vehicle markers' positions of the game's marker layer.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(handle.signals()->anchors_mutex);
    return handle.signals()->game_ui_anchors.size() == markers::kMaxAnchors;
  })) << "the anchor loop stores the game's 20 markers";
  {
    std::lock_guard lock(handle.signals()->anchors_mutex);
    const overlay::GameUiAnchor& a = handle.signals()->game_ui_anchors.front();
    EXPECT_EQ(a.name, fake_game::marker_name(0));
    EXPECT_FLOAT_EQ(a.top, 240.0f / 1080.0f);
    EXPECT_FLOAT_EQ(a.bottom, 270.0f / 1080.0f);
    EXPECT_FLOAT_EQ(a.center_y, 286.0f / 1080.0f);
    EXPECT_FLOAT_EQ(a.half_width, 40.0f / 1920.0f);
  }

  // "fast-target": the spotted allies of the markers layer ...
  auto spotted = [&](const std::string& name) {
    return handle.shared()->with([&](const overlay::OverlayShared& s) {
      const auto it = s.ally_sixth_sense.find(name);
      return it != s.ally_sixth_sense.end() && it->second.state == overlay::SixthSenseRecord::State::spotted;
    });
  };
  EXPECT_TRUE(eventually([&] { return spotted("Tank_01") && spotted("Tank_04"); }));
  EXPECT_FALSE(spotted("Tank_02"));

  // ... and the player under the crosshair, as the game writes the target's id.
  ASSERT_TRUE(eventually([] { return !ears::quick_commands_targets().empty(); }));
  ASSERT_TRUE(game_.put<std::uint32_t>(t_.view_target(), fake_game::kBattlePlayers[8].vehicle_id));
  auto target = [&] {
    return handle.shared()->with([](const overlay::OverlayShared& s) { return s.crosshair_target; });
  };
  EXPECT_TRUE(eventually([&] { return target() == std::optional<std::string>("Enemy_B"); })) << target().value_or("-");
  ASSERT_TRUE(game_.put<std::uint32_t>(t_.view_target(), 0));
  EXPECT_TRUE(eventually([&] { return !target(); }));

  // The exit path's stop: both threads end and the overlay thread is asked to quit.
  std::weak_ptr<OverlayWorkers> workers = adapter_->workers();
  adapter_->stop();
  EXPECT_TRUE(handle.signals()->quit.load());
  EXPECT_EQ(handle.signals()->hwnd.load(), 0u);
  if (have_thread_names()) {
    EXPECT_TRUE(eventually([] { return threads_named("fast-target") == 0 && threads_named("fast-markers") == 0; },
                           10s));
  }
  adapter_.reset();
  EXPECT_TRUE(workers.expired());
}

TEST_F(OverlayWorkersGame, WithoutAStartedOverlayNoThreadStarts) {
  OverlayHandleAdapter bare(overlay::make_overlay_handle(settings_, {}));
  EXPECT_FALSE(bare.start_workers(std::make_shared<MemoryOverlayReader>(), nullptr));
  EXPECT_FALSE(bare.workers());
  bare.stop();  // no window, no threads: the quit flag only
  EXPECT_TRUE(bare.handle().signals()->quit.load());
}

}  // namespace
}  // namespace kestrom::app
