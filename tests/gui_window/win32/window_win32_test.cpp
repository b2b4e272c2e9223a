// The settings window on the Win32 shell under Wine: it opens on the start-up path, styles
// its own window (not some other window of the thread), takes events from another thread
// and ends its loop on an exit signal. Wine's OpenGL may give no version 3 context; the
// test then says so and skips.
#include <windows.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <cmath>
#include <chrono>
#include <thread>

#include "common/channel.h"
#include "gui/window/settings_window_run.h"
#include "gui/toolkit/loop.h"
#include "gui/toolkit/repaint.h"
#include "gui/toolkit/shell.h"
#include "gui/toolkit/window_host.h"
#include "gui/support/screenshot.h"
#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"
#include "gui_window/support/window_fixture.h"
#include "gui_window/support/window_shot.h"
#include "support/temp_dir.h"
#include "support/wine_host.h"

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

// The real window on the real shell and run loop, clicked with xdotool: each click's press and
// release reach the window in one burst while a frame is still being drawn (a slow frame, or
// a touchpad tap), and the click must still count: the consent dialog's "Decline" closes it,
// the side bar's "System" shows that tab.
TEST(SettingsWindowWin32, AClickWhosePressAndReleaseComeTogetherCounts) {
  if (!run_host_program({"/bin/true"})) GTEST_SKIP() << "not under Wine";
  settings::AppConfig config = settings::AppConfig::defaults();
  config.language = "en";
  config.telemetry_consent_asked = false;
  // Where the window lays the two targets out, from the same layout run headless.
  const ClickTargets targets = click_targets(config);
  ASSERT_TRUE(targets.decline && targets.tabs.contains(gui::kTabSystem)) << targets.items;
  const ImVec2 decline = *targets.decline, system_item = targets.tabs.at(gui::kTabSystem);
  TempDir dir;
  gui::FontRegistry fonts;
  gui::add_settings_window_glyphs(fonts);
  gui::ShellOptions so;
  so.width = 1020;
  so.height = 700;
  so.min_width = 780;
  so.min_height = 560;
  so.x = 0;
  so.y = 0;
  auto shell = gui::WindowShell::open(so, fonts);
  if (!shell && shell.error().message.find("OpenGL 3 is not available") != std::string::npos)
    GTEST_SKIP() << shell.error().message;
  ASSERT_TRUE(shell) << shell.error().message;
  if ((*shell)->dpi_scale() != 1.0f) GTEST_SKIP() << "the layout's points are not the screen's pixels here";
  gui::theme::set_font_lookup([&fonts](gui::FontFamily family, float size) { return fonts.find(family, size); });
  auto host = gui::make_shell_window_host(**shell);
  auto textures = gui::make_gl_texture_maker();
  gui::SettingsWindowDeps deps;
  deps.settings = settings::make_shared_settings(config);
  deps.config_path = dir / "config.json";
  deps.running_from_install_dir = true;
  deps.autostart_enabled = false;
  deps.cluster = offline_cluster_services();
  deps.soundpacks = quiet_soundpack_environment(dir.path());
  gui::SettingsWindowApp app(std::move(deps));
  app.attach(host.get(), textures.get());
  auto scheduler = std::make_shared<gui::RepaintScheduler>();
  auto repaint = gui::make_repaint_handle();
  repaint->attach(scheduler);

  // The driver asks for a slow frame; the frame holds until the click was sent.
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t frames = 0;
  bool hold = false, held = false, stop = false;
  bool consent_closed = false, system_shown = false;
  bool dialog_open = true;  // as the last frame left them
  gui::ActiveTab tab = gui::kTabOverlay;
  std::thread driver([&] {
    const RECT r = [&] {
      RECT out{};
      GetWindowRect(reinterpret_cast<HWND>((*shell)->native_handle()), &out);
      return out;
    }();
    // Asks for frames until `n` more have run (one request gives one frame).
    const auto wait_frames = [&](int n) {
      std::unique_lock lock(mutex);
      const std::uint64_t until = frames + static_cast<std::uint64_t>(n);
      const auto end = std::chrono::steady_clock::now() + 30s;
      while (frames < until && std::chrono::steady_clock::now() < end) {
        gui::request_gui_repaint(repaint);
        cv.wait_for(lock, 100ms, [&] { return frames >= until; });
      }
      return frames >= until;
    };
    const auto click_during_a_frame = [&](ImVec2 at) {
      const std::string x = std::to_string(r.left + static_cast<int>(at.x));
      const std::string y = std::to_string(r.top + static_cast<int>(at.y));
      EXPECT_TRUE(run_host_program({"xdotool", "mousemove", x, y}));
      wait_frames(3);  // the pointer rests on the target
      {
        std::unique_lock lock(mutex);
        hold = true;
        gui::request_gui_repaint(repaint);
        cv.wait_for(lock, 30s, [&] { return held; });
      }
      EXPECT_TRUE(run_host_program({"xdotool", "click", "1"}));
      {
        std::lock_guard lock(mutex);
        hold = held = false;
      }
      cv.notify_all();
      wait_frames(4);
    };
    wait_frames(3);
    click_during_a_frame(decline);
    {
      std::lock_guard lock(mutex);
      consent_closed = !dialog_open;
    }
    click_during_a_frame(system_item);
    {
      std::lock_guard lock(mutex);
      system_shown = tab == gui::kTabSystem;
      stop = true;
    }
    gui::request_gui_repaint(repaint);
  });
  gui::LoopHooks hooks;
  hooks.clear_rgba = gui::SettingsWindowApp::clear_colour();
  hooks.frame = [&] {
    app.frame();
    std::unique_lock lock(mutex);
    ++frames;
    dialog_open = app.consent_dialog_wanted();
    tab = app.active_tab;
    if (hold) {
      held = true;
      cv.notify_all();
      cv.wait_for(lock, 30s, [&] { return !hold; });
    }
    cv.notify_all();
    if (stop) (*shell)->request_close();
  };
  gui::run_gui_loop(**shell, *scheduler, hooks);
  driver.join();
  repaint->detach();
  gui::theme::set_font_lookup(nullptr);
  EXPECT_TRUE(consent_closed) << "the quick click on \"Decline\" was lost";
  EXPECT_TRUE(system_shown) << "the quick click on the side bar's \"System\" was lost";
  const auto saved = settings::parse_app_config(read_text(dir / "config.json"));
  ASSERT_TRUE(saved) << "the answer was not saved";
  EXPECT_TRUE(saved->telemetry_consent_asked);
  EXPECT_FALSE(saved->telemetry_enabled);
}

gui::Image crop(const gui::Image& image, const ImRect& r) {
  const int x0 = static_cast<int>(std::floor(r.Min.x)), y0 = static_cast<int>(std::floor(r.Min.y));
  return crop_image(image, x0, y0, static_cast<int>(std::ceil(r.Max.x)) - x0, static_cast<int>(std::ceil(r.Max.y)) - y0);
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

// The window's symbols ("ⓘ" hints, the consent title's "🛡", the System tab's buttons) come
// from the symbol and emoji faces merged by coverage: under Wine, where no Segoe face is
// installed, each must still be drawn, not the replacement mark. Each symbol, with a text of
// each language beside it, is painted with the window's fonts and cropped; it must differ
// from the same text with U+FFFD in its place, and the symbol's own box must carry ink.
TEST(SettingsWindowWin32, UnderWineTheWindowDrawsItsSymbols) {
  const std::vector<std::string> symbols = {"\u24D8",     "\U0001F6E1", "\U0001F4CB", "\U0001F4E8",
                                            "\U0001F514", "\U0001F680", "\U0001F5D1", "\U0001F6E0"};
  struct Line {
    std::string text, replaced;
    ImVec2 at;
    float size;
    gui::FontFamily family;
  };
  std::vector<Line> lines;
  float y = 8.0f;
  for (const auto language : {i18n::UiLanguage::ukrainian, i18n::UiLanguage::english, i18n::UiLanguage::russian}) {
    const std::string word(i18n::texts(language).app_window_title);
    for (const std::string& symbol : symbols) {
      for (const auto& [size, family] : {std::pair{13.5f, gui::FontFamily::proportional},
                                         std::pair{15.0f, gui::FontFamily::semibold}}) {
        lines.push_back({symbol + " " + word, "\uFFFD " + word, ImVec2(8.0f, y), size, family});
        y += 22.0f;
      }
    }
  }
  auto painted = [&](bool replaced, std::size_t first, std::size_t count) {
    return scene_screenshot(
        [&] {
          ImGui::SetNextWindowPos(ImVec2(0, 0));
          ImGui::SetNextWindowSize(ImVec2(600, 700));
          ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
          ImDrawList* painter = ImGui::GetWindowDrawList();
          for (std::size_t i = first; i < first + count && i < lines.size(); ++i) {
            const Line& l = lines[i];
            const ImVec2 at(l.at.x, l.at.y - lines[first].at.y + 8.0f);  // each picture from its top
            gui::theme::paint_text(painter, at, replaced ? l.replaced : l.text, l.family, l.size, gui::theme::palette::text);
          }
          ImGui::End();
        },
        600, 700);
  };
  constexpr std::size_t kPerShot = 28;  // lines fitting one 700-point picture
  auto blank = painted(false, lines.size(), 0);
  if (!blank && blank.error().message.find("OpenGL 3 is not available") != std::string::npos)
    GTEST_SKIP() << blank.error().message;
  ASSERT_TRUE(blank) << blank.error().message;
  for (std::size_t first = 0; first < lines.size(); first += kPerShot) {
    auto real = painted(false, first, kPerShot);
    ASSERT_TRUE(real) << real.error().message;
    auto replacement = painted(true, first, kPerShot);
    ASSERT_TRUE(replacement);
    for (std::size_t i = first; i < first + kPerShot && i < lines.size(); ++i) {
      const Line& l = lines[i];
      SCOPED_TRACE(l.text + " at " + std::to_string(l.size));
      const float top = l.at.y - lines[first].at.y + 8.0f;
      // The symbol's own box: the first glyph, about one em wide.
      const ImRect box(ImVec2(l.at.x, top), ImVec2(l.at.x + l.size * 1.4f, top + l.size * 1.4f));
      const gui::Image symbol = crop(*real, box);
      const ImageDiff differs = compare_images(symbol, crop(*replacement, box), 8);
      EXPECT_GT(differs.differing_pixels, 4) << "the symbol is drawn as the replacement mark";
      EXPECT_GT(compare_images(symbol, crop(*blank, box), 8).differing_pixels, 4) << "nothing is drawn";
    }
  }
}

}  // namespace
}  // namespace kestrom::test
