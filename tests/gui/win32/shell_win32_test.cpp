// The Win32 shell under Wine: the window opens with its OpenGL context, paints one frame with
// the real painter and wakes from another thread. Wine's OpenGL may give no version 3 context
// (it depends on the host's driver); the tests say so and skip.
#include <windows.h>

#include <imgui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "gui/toolkit/loop.h"
#include "gui/toolkit/repaint.h"
#include "gui/toolkit/shell.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

// `fonts` is declared before `shell`, so the shell is destroyed first and the registry it was
// opened with outlives it.
struct OpenWindow {
  gui::FontRegistry fonts;
  std::unique_ptr<gui::WindowShell> shell;
  std::string skip_reason;
};

// There are three outcomes: a window with its shell, an object with just `skip_reason` when OpenGL
// 3 is missing, or null after a recorded failure. Callers therefore check the pointer first and
// `shell` second. The object lives on the heap, so the address of `fonts` stays the same when it
// is returned.
std::unique_ptr<OpenWindow> open_window() {
  auto out = std::make_unique<OpenWindow>();
  gui::ShellOptions o;
  o.title = "Kestrom test window";
  o.width = 320;
  o.height = 240;
  o.min_width = 200;
  o.min_height = 150;
  o.x = 40;
  o.y = 40;
  auto shell = gui::WindowShell::open(o, out->fonts);
  if (!shell) {
    // The case is recognised by the message text; if the shell words it differently, these tests
    // fail instead of skipping.
    if (shell.error().message.find("OpenGL 3 is not available") != std::string::npos) {
      out->skip_reason = shell.error().message;
      return out;
    }
    ADD_FAILURE() << shell.error().message;
    return nullptr;
  }
  out->shell = std::move(*shell);
  return out;
}

TEST(Win32Shell, OpensItsWindowAndPaintsOneFrame) {
  auto w = open_window();
  ASSERT_TRUE(w);
  if (!w->shell) GTEST_SKIP() << w->skip_reason;
  auto& shell = *w->shell;
  std::cout << "OpenGL " << shell.gl_version() << "\n";
  EXPECT_NE(shell.native_handle(), 0u);
  EXPECT_TRUE(shell.visible());
  const auto r = shell.screen_rect();
  // Adding 0.5 before the cast rounds to the nearest pixel: a scale of 1.5 gives 480, and 1.333
  // gives 427.
  EXPECT_EQ(r.width, static_cast<int>(320 * shell.dpi_scale() + 0.5f));
  // Cyrillic text takes the title beyond ASCII. Nothing reads it back; the test just carries on
  // with it set.
  shell.set_title("Панель налаштувань v1.4.5");
  shell.poll_events();
  shell.begin_frame(1.0f / 60.0f);
  // The window covers x 10 to 60 and y 20 to 60, so the sample at (30, 40) lies inside it and the
  // one at (5, 5) on the blue clear colour.
  ImGui::SetNextWindowPos(ImVec2(10, 20));
  ImGui::SetNextWindowSize(ImVec2(50, 40));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 0, 0, 255));
  // Without border, rounding and decoration the whole rectangle is plain red, so a sample cannot
  // hit an edge or a title bar.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("red", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  const gui::Image image = shell.end_frame_and_capture({0.0f, 0.0f, 1.0f, 1.0f});
  // Stops the test before `pixel` could index outside a smaller or empty image.
  ASSERT_GT(image.width, 60);
  ASSERT_GT(image.height, 60);
  auto pixel = [&](int px, int py) {
    const auto* p = &image.rgba[(static_cast<std::size_t>(py) * static_cast<std::size_t>(image.width) +
                                 static_cast<std::size_t>(px)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // The window is placed in points while the samples are in pixels; the two are known to agree at
  // scale 1.
  if (shell.dpi_scale() == 1.0f) {
    EXPECT_EQ(pixel(30, 40), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{0, 0, 255}));
  }
  shell.minimise();
  shell.poll_events();
  EXPECT_TRUE(shell.minimised());
}

// A window without a place of its own opens centred on the primary screen's work area.
TEST(Win32Shell, OpensCentredOnThePrimaryWorkArea) {
  gui::FontRegistry fonts;
  gui::ShellOptions o;
  o.width = 400;
  o.height = 300;
  o.min_width = 200;
  o.min_height = 150;
  auto shell = gui::WindowShell::open(o, fonts);
  // Other errors fall through to the assertion below and fail the test.
  if (!shell && shell.error().message.find("OpenGL 3 is not available") != std::string::npos)
    GTEST_SKIP() << shell.error().message;
  ASSERT_TRUE(shell) << shell.error().message;
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const auto r = (*shell)->screen_rect();
  // Halving integers drops a half on either side, hence the tolerance of 1: edges at 0 and 1279
  // give a centre of 639, not 639.5.
  EXPECT_NEAR(r.x + r.width / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR(r.y + r.height / 2, (work.top + work.bottom) / 2, 1);
}

// The loop runs on the test's thread while a second thread watches the frame counter. That thread
// waits for quiet, checks that the quiet lasts, asks for a repaint and finally ends the loop.
TEST(Win32Shell, SleepsWhenIdleAndWakesOnRepaintRequests) {
  auto w = open_window();
  ASSERT_TRUE(w);
  if (!w->shell) GTEST_SKIP() << w->skip_reason;
  auto& shell = *w->shell;
  auto scheduler = std::make_shared<gui::RepaintScheduler>();
  auto handle = gui::make_repaint_handle();
  handle->attach(scheduler);
  std::atomic<std::uint64_t> frames{0};
  std::atomic<bool> stop{false};
  // These three need no atomics: the background thread writes them, and they are read after
  // `join`.
  bool woke = false;
  std::uint64_t idle_start = 0, idle_end = 0;
  std::thread background([&] {
    // True once the counter has gone past `above`, false after 20 s, so a loop that never wakes
    // cannot hang this thread.
    const auto wait_for = [&](std::uint64_t above) {
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (frames.load() <= above) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
      }
      return true;
    };
    wait_for(0);
    // The start-up frames (paint, activation) are over once 400 ms pass without one (at
    // most 20 s: a loaded machine delivers them late).
    const auto settle_end = std::chrono::steady_clock::now() + 20s;
    // `seen` starts off unequal to `last`, so the body runs at least once. With 3 frames at first
    // and 5 after the first sleep it goes round again, and it ends when 5 is still 5 after another
    // 400 ms.
    for (auto last = frames.load(), seen = last + 1; seen != last && std::chrono::steady_clock::now() < settle_end;) {
      seen = last;
      std::this_thread::sleep_for(400ms);
      last = frames.load();
    }
    idle_start = frames.load();
    std::this_thread::sleep_for(800ms);
    idle_end = frames.load();
    // Read right before the request, so that a frame counted earlier cannot pass for the wake-up.
    const auto before = frames.load();
    gui::request_gui_repaint(handle);
    woke = wait_for(before);
    // Set before the second request: the loop may be asleep, and it is the frame this request
    // brings that sees `stop` and closes the shell. In the other order that frame could run too
    // early and leave the loop waiting.
    stop = true;
    gui::request_gui_repaint(handle);
  });
  gui::LoopHooks hooks;
  hooks.frame = [&] {
    ++frames;
    ImGui::Begin("idle");
    ImGui::Text("waiting");
    ImGui::End();
    if (stop) shell.request_close();
  };
  gui::run_gui_loop(shell, *scheduler, hooks);
  // Joining comes first because the thread uses `handle` and the locals captured by reference.
  background.join();
  handle->detach();
  EXPECT_EQ(idle_end, idle_start) << "frames ran while nothing asked for one";
  EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace kestrom::test

namespace kestrom::test {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null `value` removes the variable. When the old value fits, `n` is its length without the
  // terminator; otherwise it is the size needed, which the range check rejects.
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buffer, n);
    SetEnvironmentVariableW(name, value);
  }
  // With no old value stored, the null pointer removes the variable again.
  ~ScopedEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  // A copy would restore the old value a second time, possibly in the middle of another test.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Kept as a pointer, not copied, so the name must outlive the object; string literals do.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// The faces come from the Fonts folder under SystemRoot, the preferred file of each role first.
TEST(Win32Fonts, FacesComeFromTheSystemFontsFolder) {
  // Wine maps drive Z: to the host's root by default. This one face is copied under every name, so
  // the cases depend on which file name is chosen and not on the glyphs.
  const std::filesystem::path host_face = L"Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";
  std::error_code ec;
  if (!std::filesystem::exists(host_face, ec)) GTEST_SKIP() << "no host font to stand in for the system faces";
  struct Case {
    std::vector<std::wstring> files;  // in <SystemRoot>\Fonts
    std::string role;
    std::wstring expected;  // empty: the role has no face
  };
  // Rows with two files list the preferred one second for the proportional and semibold roles, so
  // neither copy order nor list order can explain the choice. In the last row the emoji role has
  // no candidate, yet the build must still succeed.
  const std::vector<Case> cases = {
      {{L"segoeui.ttf", L"SegUIVar.ttf"}, "proportional", L"SegUIVar.ttf"},
      {{L"segoeui.ttf"}, "proportional", L"segoeui.ttf"},
      {{L"segoeuib.ttf", L"seguisb.ttf"}, "semibold", L"seguisb.ttf"},
      {{L"segoeuib.ttf"}, "semibold", L"segoeuib.ttf"},
      {{L"consola.ttf"}, "monospace", L"consola.ttf"},
      {{L"seguisym.ttf", L"seguiemj.ttf"}, "symbol", L"seguisym.ttf"},
      {{L"seguisym.ttf", L"seguiemj.ttf"}, "emoji", L"seguiemj.ttf"},
      {{L"segoeui.ttf"}, "emoji", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    TempDir root;
    std::filesystem::create_directories(root / "Fonts");
    for (const auto& f : c.files) std::filesystem::copy_file(host_face, root.path() / L"Fonts" / f);
    // Set before the registry is made and, as locals are destroyed in reverse, put back after the
    // registry and atlas are gone but before `root` is.
    ScopedEnv env(L"SystemRoot", root.path().wstring().c_str());
    gui::FontRegistry fonts;
    ImFontAtlas atlas;
    ASSERT_TRUE(fonts.build(atlas));
    const auto& used = fonts.used_files();
    if (c.expected.empty()) {
      // A role without a face must be missing from the map, not present with an empty path.
      EXPECT_FALSE(used.contains(c.role));
    } else {
      ASSERT_TRUE(used.contains(c.role));
      EXPECT_EQ(used.at(c.role), root.path() / L"Fonts" / c.expected);
    }
  }
}

// The test creates no files and compares just the first candidate path, which must fall back to
// C:\Windows when the variable is gone.
TEST(Win32Fonts, WithoutSystemRootTheWindowsFolderIsUsed) {
  ScopedEnv env(L"SystemRoot", nullptr);
  const gui::FontFaces faces = gui::system_font_faces();
  ASSERT_FALSE(faces.proportional.empty());
  EXPECT_EQ(faces.proportional.front(), std::filesystem::path(L"C:\\Windows\\Fonts\\SegUIVar.ttf"));
}

}  // namespace
}  // namespace kestrom::test
