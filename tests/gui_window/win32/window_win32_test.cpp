// The settings window on the Win32 shell under Wine: it opens on the start-up path, styles
// its own window (not some other window of the thread), takes events from another thread
// and ends its loop on an exit signal. Wine's OpenGL may give no version 3 context; the
// test then says so and skips.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/channel.h"
#include "gui/settings_window_run.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

TEST(SettingsWindowWin32, RunsUntilAnExitSignal) {
  TempDir dir;
  auto remote = std::make_shared<gui::SettingsWindowRemote>();
  auto signals = std::make_shared<Channel<std::uint8_t>>(16);
  std::atomic<int> frames{0};
  gui::SettingsWindowDeps deps;
  deps.settings = settings::make_shared_settings(settings::AppConfig::defaults());
  deps.config_path = dir / "config.json";
  deps.running_from_install_dir = false;
  deps.autostart_enabled = false;
  std::optional<gui::GuiEventSender> sender;
  deps.on_created = [&](const gui::GuiEventSender& s) { sender = s; };
  std::uintptr_t handle = 0;
  std::wstring window_class;
  deps.window_found = [&](std::uintptr_t h) {
    handle = h;
    wchar_t cls[128] = {};
    GetClassNameW(reinterpret_cast<HWND>(h), cls, 128);
    window_class = cls;
  };
  deps.take_tray_signal = [&]() -> std::optional<std::uint8_t> {
    ++frames;
    return signals->try_recv();
  };
  int exits = 0;
  deps.exit_program = [&] { ++exits; };
  std::atomic<bool> stop{false};
  std::thread driver([&] {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (frames.load() < 5 && !stop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    if (sender) gui::send_gui_event(*sender, gui::events::Log{"from a thread"});
    remote->request_repaint();
    std::this_thread::sleep_for(200ms);
    (void)signals->try_send(1);
    remote->request_repaint();
  });
  const auto ran = gui::run_settings_window(std::move(deps), {}, remote);
  stop = true;
  driver.join();
  if (!ran && ran.error().message.find("OpenGL 3 is not available") != std::string::npos)
    GTEST_SKIP() << ran.error().message;
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_NE(handle, 0u);
  // The handle is the shell's own window, a top-level window of this program.
  EXPECT_EQ(window_class, L"KestromSettingsWindow");
  EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace kestrom::test
