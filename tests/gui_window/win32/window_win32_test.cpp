// The settings window on the Win32 shell under Wine: it opens on the start-up path, styles
// its own window (not some other window of the thread), takes events from another thread
// and ends its loop on an exit signal. Wine's OpenGL may give no version 3 context; the
// test then says so and skips.
#include <windows.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "common/channel.h"
#include "gui/window/settings_window_run.h"
#include "gui/toolkit/shell.h"
#include "gui/toolkit/window_host.h"
#include "gui/support/screenshot.h"
#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"
#include "gui_window/support/window_fixture.h"
#include "gui_window/support/window_shot.h"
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

// A raise during a battle keeps the window above all others; a later plain raise does not
// undo that (it only brings the window to the top of its level), dropping the level does.
TEST(SettingsWindowWin32, DroppingTheTopmostLevelAfterABattleRaise) {
  gui::FontRegistry fonts;
  gui::ShellOptions o;
  o.width = 400;
  o.height = 300;
  o.min_width = 100;
  o.min_height = 100;
  auto shell = gui::WindowShell::open(o, fonts);
  if (!shell && shell.error().message.find("OpenGL 3 is not available") != std::string::npos)
    GTEST_SKIP() << shell.error().message;
  ASSERT_TRUE(shell) << shell.error().message;
  auto host = gui::make_shell_window_host(**shell);
  const HWND hwnd = reinterpret_cast<HWND>(host->native_handle());
  auto topmost = [&] { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  host->raise(true, false);
  EXPECT_TRUE(topmost());
  host->raise(false, false);
  EXPECT_TRUE(topmost());
  host->drop_topmost();
  EXPECT_FALSE(topmost());
}

gui::Image crop(const gui::Image& image, const ImRect& r) {
  gui::Image out;
  const int x0 = static_cast<int>(std::floor(r.Min.x)), y0 = static_cast<int>(std::floor(r.Min.y));
  out.width = static_cast<int>(std::ceil(r.Max.x)) - x0;
  out.height = static_cast<int>(std::ceil(r.Max.y)) - y0;
  for (int y = 0; y < out.height; ++y) {
    const auto* row = image.rgba.data() + (static_cast<std::size_t>(y0 + y) * image.width + x0) * 4;
    out.rgba.insert(out.rgba.end(), row, row + static_cast<std::size_t>(out.width) * 4);
  }
  return out;
}

// Players on Linux run this build under Wine, where no Windows font is installed: the window
// must still draw "—" and Cyrillic, not the built-in font's "?" in their place. Each probe is
// a text of the real window, cropped from its screenshot and compared with the same text
// painted at the same place, and with the text in which those letters are "?".
TEST(SettingsWindowWin32, UnderWineTheWindowDrawsDashesAndCyrillic) {
  struct Probe {
    const char* window;
    std::string text, fallback;
    float size;
    gui::FontFamily family;
    gui::theme::Rgba colour, fill;
    ImRect rect;
  };
  std::vector<Probe> probes = {
      {"monolith_titlebar", "KESTROM OVERLAY \u2014 PALLISK", "KESTROM OVERLAY ? PALLISK", 12.5f,
       gui::FontFamily::semibold, gui::theme::palette::text, gui::theme::rgb(20, 24, 33), {}},
      {"monolith_sidebar", "\u0411\u041e\u0415\u0412\u042b\u0415 \u041c\u041e\u0414\u0423\u041b\u0418",
       "?????? ??????", 10.0f, gui::FontFamily::semibold, gui::theme::rgb(107, 118, 139), gui::theme::rgb(17, 20, 27), {}},
  };
  {
    // Where the window lays the two texts out, from the same layout run headless.
    WindowFixture::Options o;
    o.config.language = "ru";
    WindowFixture layout(o);
    layout.frame();
    for (Probe& p : probes) {
      const GuiItem* item = layout.gui.find_in(p.window, p.text);
      ASSERT_NE(item, nullptr) << p.text << "\n" << layout.gui.describe_items();
      p.rect = ImRect(item->x0, item->y0, item->x1, item->y1);
    }
  }
  auto window = window_screenshot("ru", {});
  if (!window && window.error().message.find("OpenGL 3 is not available") != std::string::npos)
    GTEST_SKIP() << window.error().message;
  ASSERT_TRUE(window) << window.error().message;
  auto painted = [&](bool fallback) {
    return scene_screenshot([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1020, 700));
      ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      ImDrawList* painter = ImGui::GetWindowDrawList();
      for (const Probe& p : probes) {
        painter->AddRectFilled(ImVec2(p.rect.Min.x - 4, p.rect.Min.y - 4), ImVec2(p.rect.Max.x + 4, p.rect.Max.y + 4),
                               gui::theme::to_u32(p.fill));
        gui::theme::paint_text(painter, p.rect.Min, fallback ? p.fallback : p.text, p.family, p.size, p.colour);
      }
      ImGui::End();
    });
  };
  auto real = painted(false);
  auto question_marks = painted(true);
  ASSERT_TRUE(real && question_marks);
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.text);
    const gui::Image in_window = crop(*window, p.rect);
    const ImageDiff same = compare_images(in_window, crop(*real, p.rect), 2);
    EXPECT_EQ(same.differing_pixels, 0) << "the window's text differs from the text painted alone";
    const ImageDiff other = compare_images(in_window, crop(*question_marks, p.rect), 2);
    EXPECT_GT(other.differing_pixels, 10) << "the window shows the fallback glyphs";
  }
}

}  // namespace
}  // namespace kestrom::test
