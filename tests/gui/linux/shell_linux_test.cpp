// The GLFW shell on a private Xvfb: a frameless window, moves and resizes handed to the
// window manager, wake-ups from other threads, and the real painter's pixels.
#include <imgui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/toolkit/loop.h"
#include "gui/toolkit/repaint.h"
#include "gui/toolkit/shell.h"
#include "gui/support/screenshot.h"
#include "gui/support/x_server.h"
#include "support/temp_dir.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

// Runs done() on the calling thread and tests it before the clock, so a condition that already
// holds returns at once without a sleep. Callers rely on done() having side effects: several
// predicates poll events or paint a frame on each try. The timeout is looked at between calls, so
// it cannot interrupt a done() that blocks.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A display of our own (:73-:75), with openbox when moves and resizes are tested.
std::unique_ptr<XServer> start_x(bool window_manager) {
  auto x = XServer::start({73, 74, 75}, window_manager);
  if (!x) {
    // ADD_FAILURE records the error without leaving the function, because the ASSERT macros return
    // void and cannot be used where a value is returned. The null result then makes the caller's
    // ASSERT_TRUE end the test.
    ADD_FAILURE() << x.error().message;
    return nullptr;
  }
  return std::move(*x);
}

// The shell is opened with a reference to this registry. Members are destroyed in reverse order of
// declaration, so with fonts first the shell goes before the registry it was given; swapping the
// two lines would reverse that.
struct OpenWindow {
  gui::FontRegistry fonts;
  std::unique_ptr<gui::WindowShell> shell;
};

std::unique_ptr<OpenWindow> open_window(int x, int y, int w, int h) {
  auto out = std::make_unique<OpenWindow>();
  gui::ShellOptions o;
  o.title = "Kestrom test window";
  o.width = w;
  o.height = h;
  // ResizeStopsAtTheMinimumSize expects exactly 200 by 150, so change these two numbers and that
  // test together.
  o.min_width = 200;
  o.min_height = 150;
  o.x = x;
  o.y = y;
  auto shell = gui::WindowShell::open(o, out->fonts);
  if (!shell) {
    ADD_FAILURE() << shell.error().message;
    return nullptr;
  }
  // The shell was given the registry inside *out. Returning the pointer keeps that registry at the
  // same address, which returning the struct by value would not promise.
  out->shell = std::move(*shell);
  return out;
}

// One turn of the shell by hand, for tests that do not enter run_gui_loop. Events are polled
// before the frame begins, so the frame sees input that has already arrived. Tests call it
// repeatedly while they wait for the window manager to answer.
void one_frame(gui::WindowShell& shell) {
  shell.poll_events();
  shell.begin_frame(1.0f / 60.0f);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::Text("Kestrom");
  ImGui::End();
  shell.end_frame({0.1f, 0.1f, 0.1f, 1.0f});
}

// Frames until the window manager has mapped the window where it wants it.
gui::ScreenRect settled_rect(gui::WindowShell& shell) {
  // No real window has a width of -1, so the first comparison fails and the count starts from the
  // first real reading. Five repeats in a row are needed, hence at least six frames. After 200
  // turns the last reading is returned without a failure, and the caller's own checks have to
  // catch a window that never settled.
  gui::ScreenRect last{-1, -1, -1, -1};
  int same = 0;
  for (int i = 0; i < 200 && same < 5; ++i) {
    one_frame(shell);
    const auto r = shell.screen_rect();
    same = (r.x == last.x && r.y == last.y && r.width == last.width && r.height == last.height) ? same + 1 : 0;
    last = r;
    std::this_thread::sleep_for(10ms);
  }
  return last;
}

// Reads the property over a connection of its own, so the answer is what the X server holds and
// not what the shell believes. A null display name means the DISPLAY variable, which must name the
// server under test. The result is -1 when the connection fails, the property is absent, its
// format is not 32 or the index lies past its end.
long window_property_cardinal(unsigned long window, const char* name, int index) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return -1;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  long value = -1;
  // Offset 0 and length 16 count 32-bit units, so indexes 0 to 15 can be read. AnyPropertyType
  // accepts the property whatever type it was stored with.
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 16, False, AnyPropertyType, &type, &format, &count,
                         &rest, &data) == Success &&
      data && static_cast<unsigned long>(index) < count && format == 32) {
    // Xlib hands format 32 data over as an array of long, which takes 8 bytes per element on
    // 64-bit Linux. Indexing it as 32-bit integers would read the wrong elements.
    value = reinterpret_cast<long*>(data)[index];
  }
  // Freed outside the branch above, because Xlib can return a buffer even when the format or the
  // index was turned down.
  if (data) XFree(data);
  XCloseDisplay(d);
  return value;
}

// Reads the title from the server as UTF-8 bytes. A failed connection or a missing property gives
// an empty string, which cannot equal the titles the test expects.
std::string window_title(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length of 1024 counts 32-bit units, so up to 4096 bytes of title are fetched.
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &rest, &data) == Success &&
      data) {
    // This property has 8-bit elements, so count is a number of bytes and not of characters.
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return title;
}

// The window's own icon reaches the window manager as _NET_WM_ICON: width, height, then one
// ARGB cardinal per pixel.
TEST(GlfwShell, TheWindowIconIsTheGivenPicture) {
  // The client sets the icon property itself, so no window manager is needed here.
  auto x = start_x(false);
  ASSERT_TRUE(x);
  gui::FontRegistry fonts;
  gui::ShellOptions o;
  o.width = 200;
  o.height = 150;
  o.min_width = 100;
  o.min_height = 100;
  o.icon_width = 2;
  o.icon_height = 1;
  // Two RGBA pixels: opaque red, then blue with alpha 0x80. Moving alpha to the top byte turns FF
  // 00 00 FF into 0xFFFF0000 and 00 00 FF 80 into 0x800000FF, the last two values expected below.
  o.icon_rgba = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x80};
  auto shell = gui::WindowShell::open(o, fonts);
  ASSERT_TRUE(shell) << shell.error().message;
  Display* d = XOpenDisplay(x->display().c_str());
  ASSERT_NE(d, nullptr);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length of 64 is ample: the picture needs two sizes and two pixels, four values in total.
  XGetWindowProperty(d, static_cast<Window>((*shell)->native_handle()), XInternAtom(d, "_NET_WM_ICON", False), 0, 64,
                     False, XA_CARDINAL, &type, &format, &count, &after, &data);
  std::vector<unsigned long> values;
  if (data) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    // Format 32 arrives as longs, sign-extended: only the low 32 bits are the value.
    for (unsigned long i = 0; i < count; ++i) values.push_back(longs[i] & 0xFFFFFFFFUL);
    XFree(data);
  }
  XCloseDisplay(d);
  EXPECT_EQ(values, (std::vector<unsigned long>{2, 1, 0xFFFF0000UL, 0x800000FFUL}));
}

// Needs the window manager, since frame extents and minimising are its work. The geometry has to
// settle before the properties are read, because mapping the window happens asynchronously.
TEST(GlfwShell, OpensAFramelessWindowWithOpenGl3) {
  auto x = start_x(true);
  ASSERT_TRUE(x);
  auto w = open_window(120, 90, 400, 300);
  ASSERT_TRUE(w);
  auto& shell = *w->shell;
  const auto r = settled_rect(shell);
  // At a scale of 1 a point is a pixel, so the rectangle equals the size asked for.
  // LaysOutInPointsOnAScaledScreen covers the case where the two differ.
  EXPECT_EQ(r.width, 400);
  EXPECT_EQ(r.height, 300);
  EXPECT_TRUE(shell.visible());
  EXPECT_NE(shell.native_handle(), 0u);
  EXPECT_FLOAT_EQ(shell.dpi_scale(), 1.0f);
  const std::string version = shell.gl_version();
  ASSERT_GE(version.size(), 3u);
  // Compares the leading digit as a character; the size check before it keeps the index in range.
  EXPECT_GE(version[0], '3') << version;
  // No decorations asked for (the Motif hints' decoration word is 0) and none drawn by the
  // window manager (every frame extent is 0).
  EXPECT_EQ(window_property_cardinal(shell.native_handle(), "_MOTIF_WM_HINTS", 2), 0);
  // A missing property reads as -1, so comparing with 0 also proves that the window manager has
  // set the extents.
  for (int side = 0; side < 4; ++side)
    EXPECT_EQ(window_property_cardinal(shell.native_handle(), "_NET_FRAME_EXTENTS", side), 0) << side;

  EXPECT_EQ(window_title(shell.native_handle()), "Kestrom test window");
  // Cyrillic letters and a check mark take several bytes each, so this shows that the title
  // reaches the server as intact UTF-8.
  shell.set_title("Панель налаштувань ✓ v1.4.5");
  one_frame(shell);
  EXPECT_EQ(window_title(shell.native_handle()), "Панель налаштувань ✓ v1.4.5");
  // The request returns before the window manager has acted on it. The predicate polls events on
  // each try, so that the shell can take in the answer.
  shell.minimise();
  EXPECT_TRUE(eventually([&] {
    shell.poll_events();
    return shell.minimised();
  }));
  shell.show();
  EXPECT_TRUE(eventually([&] {
    shell.poll_events();
    return !shell.minimised();
  }));
}

// Plays both gestures with a real pointer. In each, the press must reach the window and a frame
// must run before the shell asks the window manager to take over; from then on the window manager
// follows the pointer and the shell merely observes its new rectangle.
TEST(GlfwShell, MoveAndResizeGoThroughTheWindowManager) {
  auto x = start_x(true);
  ASSERT_TRUE(x);
  auto w = open_window(100, 100, 400, 300);
  ASSERT_TRUE(w);
  auto& shell = *w->shell;
  const auto before = settled_rect(shell);
  ASSERT_EQ(before.width, 400);

  // A press on the window, then the move request from the frame, then the pointer travels.
  const int px = before.x + 200, py = before.y + 20;
  ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(px), std::to_string(py)}));
  ASSERT_TRUE(x->xdotool({"mousedown", "1"}));
  // Lets the shell see the press before the move is requested.
  one_frame(shell);
  shell.begin_move();
  one_frame(shell);
  std::this_thread::sleep_for(300ms);  // let the window manager take the pointer
  // Four steps of 15 and 10 pixels carry the pointer by 60 and 40, the offsets the predicate below
  // waits for.
  for (int step = 1; step <= 4; ++step) {
    ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(px + 15 * step), std::to_string(py + 10 * step)}));
    one_frame(shell);
  }
  ASSERT_TRUE(x->xdotool({"mouseup", "1"}));
  gui::ScreenRect moved{};
  // Keeps painting while it waits, and stores the last rectangle in moved so that the failure
  // message can show where the window ended up.
  EXPECT_TRUE(eventually([&] {
    one_frame(shell);
    moved = shell.screen_rect();
    return moved.x == before.x + 60 && moved.y == before.y + 40;
  })) << "at " << moved.x << "," << moved.y << " from " << before.x << "," << before.y;
  EXPECT_EQ(moved.width, 400);
  EXPECT_EQ(moved.height, 300);

  // The mouse button is not left pressed in the toolkit after the window manager's grab.
  one_frame(shell);
  one_frame(shell);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);

  // Resize from the bottom-right corner.
  const auto start = settled_rect(shell);
  // Two pixels inside the corner. The last pixel column is x + width - 1, so a press at x + width
  // would miss the window.
  const int cx = start.x + start.width - 2, cy = start.y + start.height - 2;
  ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}));
  ASSERT_TRUE(x->xdotool({"mousedown", "1"}));
  one_frame(shell);
  shell.begin_resize(gui::ResizeDirection::south_east);
  one_frame(shell);
  std::this_thread::sleep_for(300ms);
  // Four steps of 20 and 10 pixels add 80 and 40, so a 400 by 300 window becomes 480 by 340.
  for (int step = 1; step <= 4; ++step) {
    ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(cx + 20 * step), std::to_string(cy + 10 * step)}));
    one_frame(shell);
  }
  ASSERT_TRUE(x->xdotool({"mouseup", "1"}));
  gui::ScreenRect resized{};
  EXPECT_TRUE(eventually([&] {
    one_frame(shell);
    resized = shell.screen_rect();
    return resized.width == start.width + 80 && resized.height == start.height + 40;
  })) << "size " << resized.width << "x" << resized.height;
  // Pulling the south-east corner must leave the top-left corner where it was.
  EXPECT_EQ(resized.x, start.x);
  EXPECT_EQ(resized.y, start.y);
}

// Drags the north-west corner inwards by more than the window can give up, then checks both the
// size limit and the corner that has to stay put.
TEST(GlfwShell, ResizeStopsAtTheMinimumSize) {
  auto x = start_x(true);
  ASSERT_TRUE(x);
  auto w = open_window(100, 100, 400, 300);
  ASSERT_TRUE(w);
  auto& shell = *w->shell;
  const auto start = settled_rect(shell);
  const int cx = start.x + 1, cy = start.y + 1;
  ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}));
  ASSERT_TRUE(x->xdotool({"mousedown", "1"}));
  one_frame(shell);
  shell.begin_resize(gui::ResizeDirection::north_west);
  one_frame(shell);
  std::this_thread::sleep_for(300ms);
  // Without a limit this would leave 400 - 350 = 50 by 300 - 250 = 50 pixels. The minimum from
  // open_window holds it at 200 by 150.
  ASSERT_TRUE(x->xdotool({"mousemove", std::to_string(cx + 350), std::to_string(cy + 250)}));
  one_frame(shell);
  ASSERT_TRUE(x->xdotool({"mouseup", "1"}));
  gui::ScreenRect r{};
  EXPECT_TRUE(eventually([&] {
    one_frame(shell);
    r = shell.screen_rect();
    return r.width == 200 && r.height == 150;
  })) << "size " << r.width << "x" << r.height;
  // The north-west corner moved, the south-east one stayed.
  EXPECT_EQ(r.x + r.width, start.x + start.width);
  EXPECT_EQ(r.y + r.height, start.y + start.height);
}

// The screen's resource database, where Xft.dpi gives the scale GLFW reports.
void set_screen_resources(const std::string& resources) {
  // ASSERT_NE leaves just this helper when it fails; the calling test carries on with the failure
  // recorded.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // Replace mode drops the resources stored before, so the string passed in becomes the whole
  // database.
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  // Waits until the server has handled the change. The window is opened over another connection,
  // which could otherwise read the old value.
  XSync(d, False);
  XCloseDisplay(d);
}

TEST(GlfwShell, LaysOutInPointsOnAScaledScreen) {
  auto x = start_x(false);
  ASSERT_TRUE(x);
  // X treats 96 dpi as a scale of 1, so 192 gives 2. This must come before open_window, because
  // the tests below expect the scale right after opening.
  set_screen_resources("Xft.dpi:\t192\n");
  auto w = open_window(0, 0, 300, 200);
  ASSERT_TRUE(w);
  auto& shell = *w->shell;
  EXPECT_FLOAT_EQ(shell.dpi_scale(), 2.0f);
  EXPECT_FLOAT_EQ(w->fonts.dpi_scale(), 2.0f);
  const auto r = settled_rect(shell);
  EXPECT_EQ(r.width, 600);  // pixels
  EXPECT_EQ(r.height, 400);

  // The frame is written out here because one_frame paints its own body and returns no pixels. The
  // sizes are copied inside the frame and checked once it has ended.
  ImVec2 display{};
  float font_size = 0.0f, raster_size = 0.0f;
  shell.poll_events();
  shell.begin_frame(1.0f / 60.0f);
  display = ImGui::GetIO().DisplaySize;
  font_size = ImGui::GetFontSize();
  // GetFontSize is the size used for layout, while the font's own FontSize is the size it was
  // rasterised at. At a scale of 2 the glyphs are made at 27 pixels and laid out as 13.5 points.
  raster_size = ImGui::GetFont()->FontSize;
  ImGui::SetNextWindowPos(ImVec2(10, 20));
  ImGui::SetNextWindowSize(ImVec2(50, 40));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 0, 0, 255));
  // A border or rounded corners would tint the outermost pixels, and the corner checks below need
  // pure red there.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("red", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  const gui::Image image = shell.end_frame_and_capture({0.0f, 0.0f, 1.0f, 1.0f});
  EXPECT_FLOAT_EQ(display.x, 300.0f);  // points
  EXPECT_FLOAT_EQ(display.y, 200.0f);
  EXPECT_FLOAT_EQ(font_size, 13.5f);
  EXPECT_FLOAT_EQ(raster_size, 27.0f);  // sharp at the screen's pixels
  ASSERT_EQ(image.width, 600);
  ASSERT_EQ(image.height, 400);
  // Each pixel is four bytes, rows running from the top. The window covers points 10 to 60 by 20
  // to 60, which is pixels 20 to 119 across and 40 to 119 down, so (119, 119) is red and (120,
  // 120) is background.
  auto red = [&](int px, int py) {
    const auto* p = &image.rgba[(static_cast<std::size_t>(py) * 600 + static_cast<std::size_t>(px)) * 4];
    return p[0] == 255 && p[1] == 0 && p[2] == 0;
  };
  EXPECT_TRUE(red(20, 40));    // the window's top-left point, in pixels
  EXPECT_TRUE(red(119, 119));  // its bottom-right point
  EXPECT_FALSE(red(120, 120));
  EXPECT_FALSE(red(19, 39));
}

// The loop runs on the test's thread while a second thread watches the frame counter and asks for
// repaints. An idle loop must add no frames; an immediate request and a delayed one must each add
// at least one.
TEST(GuiLoop, SleepsWhenIdleAndWakesOnRepaintRequests) {
  auto x = start_x(false);
  ASSERT_TRUE(x);
  auto w = open_window(0, 0, 300, 200);
  ASSERT_TRUE(w);
  auto& shell = *w->shell;
  auto scheduler = std::make_shared<gui::RepaintScheduler>();
  auto handle = gui::make_repaint_handle();
  handle->attach(scheduler);

  std::atomic<std::uint64_t> frames{0};
  std::atomic<bool> stop{false};
  // Plain variables suffice: the background thread writes them and the test reads them after
  // join(), which orders the two.
  std::uint64_t idle_start = 0, idle_end = 0;
  bool woke = false, woke_by_deadline = false;
  std::thread background([&] {
    eventually([&] { return frames.load() > 0; });
    std::this_thread::sleep_for(500ms);  // start-up frames (exposure, focus) are over
    idle_start = frames.load();
    // No one asks for a frame during these 800 ms, so the counter has to read the same at both
    // ends.
    std::this_thread::sleep_for(800ms);
    idle_end = frames.load();
    const auto before = frames.load();
    gui::request_gui_repaint(handle);
    woke = eventually([&] { return frames.load() > before; });
    // Read before the request is made, so that a frame caused by it is sure to show as growth.
    const auto before_deadline = frames.load();
    handle->request_gui_repaint_after(200ms);
    woke_by_deadline = eventually([&] { return frames.load() > before_deadline; });
    // Set before the last request, so the frame it causes finds stop already true and closes the
    // window. In the other order that frame could miss the flag and leave the loop asleep.
    stop = true;
    gui::request_gui_repaint(handle);
  });
  gui::LoopHooks hooks;
  hooks.frame = [&] {
    ++frames;
    ImGui::Begin("idle");
    ImGui::Text("frame %llu", static_cast<unsigned long long>(frames.load()));
    ImGui::End();
    if (stop) shell.request_close();
  };
  const auto ran = gui::run_gui_loop(shell, *scheduler, hooks);
  background.join();
  // Comes after join(), because the background thread uses the handle up to its last line.
  handle->detach();
  EXPECT_EQ(ran, frames.load());
  EXPECT_EQ(idle_end, idle_start) << "frames ran while nothing asked for one";
  EXPECT_TRUE(woke);
  EXPECT_TRUE(woke_by_deadline);
}

// The driver thread moves the pointer once and later starts an animation, while the loop paints on
// the test's thread. Frame counts taken between the phases show that each one gets its frames and
// that the loop then falls quiet.
TEST(GuiLoop, HoverAndAnimationsGetFramesWithoutInputThenItSleeps) {
  auto x = start_x(false);
  ASSERT_TRUE(x);
  auto w = open_window(0, 0, 300, 200);
  ASSERT_TRUE(w);
  auto& shell = *w->shell;
  gui::RepaintScheduler scheduler;
  std::atomic<std::uint64_t> frames{0};
  std::atomic<int> animation_frames_left{0};
  std::atomic<bool> stop{false};
  std::atomic<float> button_x{0}, button_y{0};
  std::uint64_t after_hover = 0, settled = 0, hover_start = 0, after_animation = 0;
  std::thread driver([&] {
    // Both positions start at 0, so a value above 0 means that a frame has laid the button out.
    eventually([&] { return frames.load() > 0 && button_x.load() > 0; });
    std::this_thread::sleep_for(300ms);
    hover_start = frames.load();
    // One pointer move onto the button, then the pointer rests.
    x->xdotool({"mousemove", std::to_string(static_cast<int>(button_x.load())),
                std::to_string(static_cast<int>(button_y.load()))});
    // Long enough for the tooltip delays to run out; the 600 ms that follow must then add no
    // frames.
    std::this_thread::sleep_for(2500ms);
    after_hover = frames.load();
    std::this_thread::sleep_for(600ms);
    settled = frames.load();
    // A widget animating over ten frames asks for each next one itself.
    animation_frames_left = 10;
    // The count is stored first, so the woken frame already finds it above zero.
    scheduler.request_repaint();
    eventually([&] { return animation_frames_left.load() == 0; });
    after_animation = frames.load();
    stop = true;
    shell.request_close();
  });
  gui::LoopHooks hooks;
  hooks.frame = [&] {
    // Counted before the animation counter goes down. When the driver sees that counter reach 0,
    // the tenth animated frame is therefore already in frames.
    ++frames;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("hover", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(100, 80));
    ImGui::Button("Hover me", ImVec2(100, 40));
    // The button's centre: 100 + 100 / 2 across and 80 + 40 / 2 down. The window lies at the
    // screen's origin at a scale of 1, so these are also screen coordinates.
    button_x = 150.0f;
    button_y = 100.0f;
    ImGui::End();
    if (animation_frames_left.load() > 0) {
      --animation_frames_left;
      gui::request_frame_after(16ms);
    }
  };
  gui::run_gui_loop(shell, scheduler, hooks);
  driver.join();
  // One move gives two frames of its own; the rest came from the hover's tooltip timer.
  EXPECT_GT(after_hover, hover_start + 5);
  EXPECT_EQ(settled, after_hover) << "frames kept running after the tooltip delays had passed";
  // At least ten and not exactly ten, because the tenth animated frame still asks for another one.
  EXPECT_GE(after_animation, settled + 10);
}

// Frame 1 asks for a second frame. Frame 2 requests a close, takes it back, hides the window and
// asks for frame 3. Frame 3 asks for frame 4, whose close request stands and ends the loop.
TEST(GuiLoop, CloseRequestCanBeCancelledByTheFrame) {
  auto x = start_x(false);
  ASSERT_TRUE(x);
  auto w = open_window(0, 0, 300, 200);
  ASSERT_TRUE(w);
  auto& shell = *w->shell;
  gui::RepaintScheduler scheduler;
  int frames = 0, cancelled = 0;
  gui::LoopHooks hooks;
  hooks.frame = [&] {
    ++frames;
    if (frames == 2) shell.request_close();
    // The first close request hides the window instead (as "minimise to tray" does).
    if (shell.close_requested() && cancelled == 0) {
      ++cancelled;
      // Withdrawn within the same frame, before control returns to the loop, so the loop goes on.
      shell.cancel_close();
      shell.hide();
      // The window is hidden by now, so the next frame is asked for explicitly and does not depend
      // on window events.
      scheduler.request_repaint();
    } else if (frames == 4) {
      // By now cancelled is 1, so the branch above no longer takes the request back.
      shell.request_close();
    }
    if (frames == 1 || frames == 3) scheduler.request_repaint();
  };
  gui::run_gui_loop(shell, scheduler, hooks);
  EXPECT_EQ(cancelled, 1);
  EXPECT_GE(frames, 4);
  EXPECT_FALSE(shell.visible());
}

TEST(Screenshot, ReadsThePaintedPixels) {
  auto x = start_x(false);
  ASSERT_TRUE(x);
  ScreenshotOptions o;
  o.width = 160;
  o.height = 120;
  o.clear_rgba = {0.0f, 0.0f, 1.0f, 1.0f};
  auto image = render_screenshot(o, [] {
    ImGui::SetNextWindowPos(ImVec2(10, 20));
    ImGui::SetNextWindowSize(ImVec2(50, 40));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 0, 0, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("red", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  });
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_EQ(image->width, 160);
  ASSERT_EQ(image->height, 120);
  // Rows are 160 pixels wide with four bytes per pixel; alpha is left out of the comparison.
  auto pixel = [&](int px, int py) {
    const auto* p = &image->rgba[(static_cast<std::size_t>(py) * 160 + static_cast<std::size_t>(px)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(30, 40), (std::array<int, 3>{255, 0, 0}));  // inside the red window
  EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{0, 0, 255}));    // the clear colour
  EXPECT_EQ(pixel(10, 20), (std::array<int, 3>{255, 0, 0}));  // its top-left pixel, rows top-down
  EXPECT_EQ(pixel(9, 19), (std::array<int, 3>{0, 0, 255}));

  // The PNG round trip keeps every byte, and the comparison sees a one-pixel change.
  TempDir dir;
  ASSERT_TRUE(write_png(dir / "shot.png", *image));
  auto back = read_png(dir / "shot.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, image->rgba);
  auto changed = *back;
  // Raises the green byte of pixel (100, 50) by 2. That pixel lies right of the red window, on the
  // clear colour, so green goes from 0 to 2. A tolerance of 1 reports it and a tolerance of 2 does
  // not, which makes the limit inclusive.
  changed.rgba[(50 * 160 + 100) * 4 + 1] = static_cast<std::uint8_t>(changed.rgba[(50 * 160 + 100) * 4 + 1] + 2);
  const auto d = compare_images(*image, changed, 1);
  EXPECT_EQ(d.differing_pixels, 1);
  EXPECT_EQ(d.first_x, 100);
  EXPECT_EQ(d.first_y, 50);
  EXPECT_EQ(compare_images(*image, changed, 2).differing_pixels, 0);
}

// Paints the same interface with the real pointer away from the button and then over it. A hovered
// button has its own colour, so a pointer that leaked into the picture would change pixels.
TEST(Screenshot, SameImageWherePointerRests) {
  auto x = start_x(false);
  ASSERT_TRUE(x);
  ScreenshotOptions o;
  o.width = 200;
  o.height = 100;
  auto ui = [] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("b", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(20, 20));
    ImGui::Button("Hover target", ImVec2(160, 60));
    ImGui::End();
  };
  ASSERT_TRUE(x->xdotool({"mousemove", "1000", "900"}));
  auto away = render_screenshot(o, ui);
  ASSERT_TRUE(away) << away.error().message;
  // The button spans 20 to 180 by 20 to 80, so this is its centre.
  ASSERT_TRUE(x->xdotool({"mousemove", "100", "50"}));  // over the button
  auto over = render_screenshot(o, ui);
  ASSERT_TRUE(over) << over.error().message;
  // With a tolerance of 0, a difference of one step in a channel would count.
  EXPECT_EQ(compare_images(*away, *over, 0).differing_pixels, 0);
}

}  // namespace
}  // namespace kestrom::test
