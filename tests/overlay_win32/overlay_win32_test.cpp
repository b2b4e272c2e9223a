// The whole overlay on the Win32 backend over a stand-in game window of this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "overlay/overlay_start.h"
#include "settings/config_store.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

// Exercises the overlay on real desktop windows: first the window queries alone, then a full run
// with preview, z-order and following, then the switch from a failing composition device to
// layered windows. The game window belongs to the test's thread, while the overlay is observed
// through the desktop's window list and its signals. Waiting goes through this helper, which
// dispatches the thread's messages before each check; without that, a call from the overlay that
// needs the game window's answer could stall. The condition is tested before the deadline, so even
// a zero timeout gets one try.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The stand-in game window belongs to this thread: keep its queue moving.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// A snapshot taken by collect(). Style and visibility do not follow the window afterwards, so a
// test that waits for a change has to enumerate again.
struct OverlayWindowInfo {
  HWND window;
  std::wstring title;
  LONG_PTR ex_style;
  bool visible;
};

// Callback for EnumWindows; param carries the address of the caller's vector. EnumWindows returns
// only after the last callback, so a vector on the caller's stack is still alive here.
BOOL CALLBACK collect(HWND h, LPARAM param) {
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  if (std::wstring(cls) == L"DRAVEL_Overlay_Class") {
    wchar_t title[64] = {};
    GetWindowTextW(h, title, 64);
    reinterpret_cast<std::vector<OverlayWindowInfo>*>(param)->push_back(
        {h, title, GetWindowLongPtrW(h, GWL_EXSTYLE), IsWindowVisible(h) != 0});
  }
  // TRUE asks for the next window; FALSE would end the enumeration at this one.
  return TRUE;
}

// Hidden windows are listed too, which lets the tests count layered windows that were created but
// not yet shown.
std::vector<OverlayWindowInfo> overlay_windows() {
  std::vector<OverlayWindowInfo> out;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

// A window belongs to the thread that creates it, and only that thread can destroy it or fetch its
// messages, so an instance has to stay on the test's thread.
class GameWindow {
 public:
  GameWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = L"StandInGameWindow";
    // Each test creates its own instance, but the class stays registered in the process after the
    // first. The result is not looked at, because a repeated registration changes nothing for
    // CreateWindowExW.
    RegisterClassExW(&wc);
    // A popup without a frame, so the window rectangle and the client area coincide: x from 40 to
    // 1140 and y from 30 to 730. The tests below count on these numbers.
    window = CreateWindowExW(0, L"StandInGameWindow", L"WoT Blitz", WS_POPUP | WS_VISIBLE, 40, 30, 1100, 700, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // The window is null if creation failed or if a test has already destroyed it and cleared the
  // member.
  ~GameWindow() {
    if (window) DestroyWindow(window);
  }
  HWND window = nullptr;
};

TEST(OverlayWin32, TheSystemWindowSystemReadsTheDesktop) {
  GameWindow game;
  ASSERT_NE(game.window, nullptr);
  auto ws = make_system_window_system();
  ASSERT_TRUE(ws);
  // WindowId is an integer, so the handle goes through uintptr_t, the integer type that can hold a
  // pointer.
  const WindowId g = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(game.window));
  const auto all = ws->top_level_windows();
  EXPECT_EQ(std::count(all.begin(), all.end(), g), 1);
  EXPECT_EQ(ws->find_by_title("WoT Blitz"), g);
  // The search wants the whole title: the leading "WoT" of "WoT Blitz" is no match, and no match
  // is reported as 0.
  EXPECT_EQ(ws->find_by_title("WoT"), 0u);
  EXPECT_EQ(ws->title(g), "WoT Blitz");
  EXPECT_EQ(ws->title_length(g), 9u);
  EXPECT_EQ(ws->class_name(g), "StandInGameWindow");
  EXPECT_EQ(ws->process_id(g), GetCurrentProcessId());
  EXPECT_EQ(ws->own_process_id(), GetCurrentProcessId());
  EXPECT_TRUE(ws->is_window(g));
  EXPECT_TRUE(ws->is_visible(g));
  EXPECT_FALSE(ws->is_minimized(g));
  // Right and bottom are edges, not sizes: 40 + 1100 = 1140 and 30 + 700 = 730.
  EXPECT_EQ(ws->window_rect(g), (ScreenRect{40, 30, 1140, 730}));
  EXPECT_EQ(ws->client_size(g), (ScreenSize{1100, 700}));  // a popup: no frame
  EXPECT_EQ(ws->client_origin(g), (ScreenPoint{40, 30}));
  EXPECT_EQ(ws->parent(g), 0u);
  EXPECT_TRUE(ws->monitor_size(g).has_value());
  // A child window is found by its class and is a child of the game window.
  const HWND child = CreateWindowExW(0, L"StandInGameWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, game.window,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  const WindowId c = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(child));
  // The child has the same class as its parent, so this also shows that the search returns the
  // child and not the window it starts from.
  EXPECT_EQ(ws->find_child_by_class(g, "StandInGameWindow"), c);
  EXPECT_EQ(ws->find_child_by_class(g, "Other"), 0u);
  EXPECT_TRUE(ws->is_child(g, c));
  EXPECT_EQ(ws->parent(c), g);
  DestroyWindow(child);
  // Nothing holds a destroyed window.
  DestroyWindow(game.window);
  // Cleared so that the destructor does not pass the dead handle to DestroyWindow again.
  game.window = nullptr;
  EXPECT_FALSE(ws->is_window(g));
  // For a window that is gone, title and client size have no value, while the title length is a
  // plain 0.
  EXPECT_FALSE(ws->title(g));
  EXPECT_EQ(ws->title_length(g), 0u);
  EXPECT_FALSE(ws->client_size(g));
}

TEST(OverlayWin32, StartsOnLayeredWindowsWhenCompositionIsMissingAndShowsThePreview) {
  GameWindow game;
  ASSERT_NE(game.window, nullptr);
  // What the composition device gives on this system decides the renderer the overlay picks.
  bool composition_available = false;
  {
    // The inner scope ends the probe's backend before the overlay starts, and its window is
    // destroyed by hand, so neither is around when the overlay's windows are counted below.
    BackendResult probe = make_system_overlay_backend();
    ASSERT_TRUE(probe.backend);
    const WindowId w = probe.backend->create_window(OverlayWindowKind::composition, -1, "probe");
    ASSERT_NE(w, 0u);
    // The device is a temporary that dies at the end of this statement, before the window it was
    // made for is destroyed.
    composition_available = probe.backend->create_composition(w) != nullptr;
    probe.backend->destroy_window(w);
  }
  std::printf("composition device: %s\n", composition_available ? "available" : "missing");
  auto settings = settings::make_shared_settings(settings::AppConfig::defaults());
  const std::uint32_t pid = GetCurrentProcessId();
  auto owner = overlay_start(settings, [pid] { return std::vector<std::uint32_t>{pid}; }, nullptr);
  ASSERT_TRUE(owner) << owner.error().message;
  OverlayHandle handle = (*owner)->handle();
  auto signals = handle.signals();

  const auto windows = overlay_windows();
  if (composition_available) {
    EXPECT_EQ(signals->composition_active.load(), 1);
    ASSERT_EQ(windows.size(), 1u);
    // The mask keeps the low 28 bits, so higher ones are not compared. The value is that of the
    // layered windows below plus 0x00200000.
    EXPECT_EQ(windows[0].ex_style & 0x0FFFFFFF, 0x082800A8);
  } else {
    // No composition device (Wine has none): the eight layered windows from the start, and
    // that is no fall-back from a running renderer.
    EXPECT_EQ(signals->composition_active.load(), 0);
    // Tells the two ways to layered windows apart: chosen at the start this stays 0, while a
    // switch during the run sets it to 1, as the last test expects.
    EXPECT_EQ(signals->gdi_fallback.load(), 0);
    ASSERT_EQ(windows.size(), 8u);
    std::vector<std::wstring> titles;
    for (const auto& w : windows) {
      EXPECT_EQ(w.ex_style & 0x0FFFFFFF, 0x080800A8) << "layered, transparent, tool, topmost, no-activate";
      EXPECT_FALSE(w.visible);
      titles.push_back(w.title);
    }
    for (const wchar_t* t : {L"Dravel Overlay", L"Dravel Overlay Left", L"Dravel Overlay Right", L"Dravel Crosshair",
                             L"Dravel Voice", L"Dravel Quests", L"Dravel Balance", L"Dravel NetWarn"})
      EXPECT_EQ(std::count(titles.begin(), titles.end(), t), 1) << "missing window";
  }
  EXPECT_NE(signals->hwnd.load(), 0u);

  // The preview battle shows windows over the game's client area.
  handle.set_preview_mode(true);
  RECT game_rect;
  ASSERT_TRUE(GetWindowRect(game.window, &game_rect));
  std::vector<OverlayWindowInfo> shown;
  EXPECT_TRUE(eventually([&] {
    // Emptied on every try, otherwise windows from a failed earlier try would be listed twice.
    shown.clear();
    for (const auto& w : overlay_windows())
      if (w.visible) shown.push_back(w);
    // Asks for both the desktop's view and the overlay's own flag, since the two need not change
    // at the same instant.
    return !shown.empty() && signals->any_window_shown.load() == 1;
  })) << "the preview showed nothing";
  for (const auto& w : shown) {
    RECT r;
    ASSERT_TRUE(GetWindowRect(w.window, &r));
    EXPECT_GE(r.left, game_rect.left);
    EXPECT_GE(r.top, game_rect.top);
    EXPECT_LE(r.right, game_rect.right);
    EXPECT_LE(r.bottom, game_rect.bottom);
    // Click-through and never activated.
    EXPECT_EQ(SendMessageW(w.window, WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 1)), HTTRANSPARENT);
    EXPECT_EQ(SendMessageW(w.window, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  }

  // The game put above the overlay: the z-order check raises the shown windows back over it.
  const auto game_above = [&](HWND w) {
    int steps = 0;
    // GW_HWNDPREV steps to the next window higher in the z-order, so meeting the game on the way
    // means it lies above w. The limit of 2048 steps ends the walk even if the order changes
    // meanwhile.
    for (HWND h = GetWindow(w, GW_HWNDPREV); h && steps < 2048; h = GetWindow(h, GW_HWNDPREV), ++steps)
      if (h == game.window) return true;
    return false;
  };
  // The overlay windows are topmost already, so the game has to join the topmost group to get
  // above them. The assertion that follows proves it did; without it the later wait could succeed
  // with nothing having been raised.
  ASSERT_TRUE(SetWindowPos(game.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  ASSERT_TRUE(game_above(shown.front().window));
  handle.request_zorder_check();
  EXPECT_TRUE(eventually([&] {
    return std::none_of(shown.begin(), shown.end(), [&](const auto& w) { return game_above(w.window); });
  })) << "the z-order check left the game above the overlay";
  EXPECT_EQ(signals->cached_above_game.load(), 1);

  // Moving the game window moves the overlay on the next visibility refresh.
  RECT before;
  ASSERT_TRUE(GetWindowRect(shown.front().window, &before));
  // Only the position changes: the flags keep size, z-order and activation as they were. The game
  // goes from 40, 30 to 90, 50, and the overlay window has to shift by the same 50 and 20.
  ASSERT_TRUE(SetWindowPos(game.window, nullptr, game_rect.left + 50, game_rect.top + 20, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  handle.update_game_window(true, false);
  EXPECT_TRUE(eventually([&] {
    RECT now;
    // Compared with the overlay's own earlier position, so the test need not know where inside the
    // game that window sits.
    return GetWindowRect(shown.front().window, &now) && now.left == before.left + 50 && now.top == before.top + 20;
  })) << "the overlay did not follow the game window";

  // The stop joins and leaves no overlay window behind.
  (*owner)->stop();
  EXPECT_TRUE(overlay_windows().empty());
  EXPECT_EQ(signals->hwnd.load(), 0u);
}

// A composition device that builds its tree and then fails every commit after the first, as a
// device lost mid-run does.
class FailingDevice final : public CompositionDevice {
 public:
  std::pair<HResult, VisualId> create_visual() override { return {0, next_++}; }
  void release_visual(VisualId) override {}
  HResult set_root(VisualId) override { return 0; }
  HResult add_visual(VisualId, VisualId) override { return 0; }
  HResult remove_all_visuals(VisualId) override { return 0; }
  HResult set_offset_x(VisualId, float) override { return 0; }
  HResult set_offset_y(VisualId, float) override { return 0; }
  HResult set_clip(VisualId, ClipRect) override { return 0; }
  HResult set_content(VisualId, SurfaceId) override { return 0; }
  std::pair<HResult, SurfaceId> create_surface(std::int32_t, std::int32_t) override { return {0, next_++}; }
  void release_surface(SurfaceId) override {}
  HResult upload(SurfaceId, std::int32_t, std::int32_t, std::span<const std::uint8_t>) override { return 0; }
  // The post-increment makes the first call see 0 and succeed; the second sees 1 and fails, as do
  // all later ones. The count belongs to the device, so one created for a rebuild again gets a
  // single good commit.
  HResult commit() override { return commits_++ == 0 ? 0 : static_cast<HResult>(0x887A0005); }  // device removed

 private:
  // One counter numbers both visuals and surfaces, starting at 1, so no two objects of a device
  // share an id and 0 is never handed out.
  std::uint64_t next_ = 1;
  int commits_ = 0;
};

// The system backend with the failing device in place of the system's composition.
class FailingCompositionBackend final : public OverlayBackend {
 public:
  // Takes over the wrapped backend. The overrides below pass their arguments and results through
  // unchanged, except create_composition().
  explicit FailingCompositionBackend(std::unique_ptr<OverlayBackend> inner) : inner_(std::move(inner)) {}
  void raise_thread_priority() override { inner_->raise_thread_priority(); }
  WindowId create_window(OverlayWindowKind k, std::int32_t slot, std::string_view t) override {
    return inner_->create_window(k, slot, t);
  }
  void destroy_window(WindowId w) override { inner_->destroy_window(w); }
  bool is_window(WindowId w) override { return inner_->is_window(w); }
  bool is_visible(WindowId w) override { return inner_->is_visible(w); }
  bool is_topmost(WindowId w) override { return inner_->is_topmost(w); }
  void hide_window(WindowId w) override { inner_->hide_window(w); }
  bool show_topmost(WindowId w) override { return inner_->show_topmost(w); }
  bool raise_topmost(WindowId w) override { return inner_->raise_topmost(w); }
  bool raise_batch(std::span<const WindowId> ws) override { return inner_->raise_batch(ws); }
  bool move_batch(std::span<const WindowMove> m) override { return inner_->move_batch(m); }
  bool move_window(WindowId w, std::int32_t x, std::int32_t y) override { return inner_->move_window(w, x, y); }
  bool set_window_bounds(WindowId w, const ScreenRect& b, bool r, bool s) override {
    return inner_->set_window_bounds(w, b, r, s);
  }
  bool begin_update() override { return inner_->begin_update(); }
  void end_update() override { inner_->end_update(); }
  bool set_bitmap(WindowId w, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> px) override {
    return inner_->set_bitmap(w, width, height, px);
  }
  void release_bitmap(WindowId w) override { inner_->release_bitmap(w); }
  void update_layered(WindowId w, const ScreenRect& b, std::int32_t sx, std::int32_t sy, std::uint8_t a) override {
    inner_->update_layered(w, b, sx, sy, a);
  }
  AffinityResult set_capture_exclusion(WindowId w, bool e) override { return inner_->set_capture_exclusion(w, e); }
  OverlayEvent wait_event(std::optional<std::chrono::steady_clock::time_point> d) override {
    return inner_->wait_event(d);
  }
  std::shared_ptr<OverlayWaker> waker() override { return inner_->waker(); }
  bool left_button_down() override { return inner_->left_button_down(); }
  std::optional<PointerState> pointer() override { return inner_->pointer(); }
  // Does not ask the wrapped backend, so a device is returned even on a system without
  // composition, and each call gives a fresh one with its commit count at 0.
  std::unique_ptr<CompositionDevice> create_composition(WindowId) override { return std::make_unique<FailingDevice>(); }

 private:
  std::unique_ptr<OverlayBackend> inner_;
};

TEST(OverlayWin32, FallsBackFromFailingCompositionToTheLayeredWindows) {
  GameWindow game;
  ASSERT_NE(game.window, nullptr);
  auto settings = settings::make_shared_settings(settings::AppConfig::defaults());
  const std::uint32_t pid = GetCurrentProcessId();
  OverlayPlatform platform;
  platform.make_backend = [] {
    BackendResult r = make_system_overlay_backend();
    // An empty backend is handed back as it is, because the wrapper calls its inner backend
    // without checking for null.
    if (r.backend) r.backend = std::make_unique<FailingCompositionBackend>(std::move(r.backend));
    return r;
  };
  // This form of overlay_start takes a ready platform, so the clock and the tracker are supplied
  // here along with the backend factory.
  platform.context.clock = kestrom::Clock::real();
  platform.context.tracker = std::make_shared<GameWindowTracker>(
      make_system_window_system(), [pid] { return std::vector<std::uint32_t>{pid}; }, GameWindowNames::defaults(),
      platform.context.clock);
  auto owner = overlay_start(settings, std::move(platform));
  ASSERT_TRUE(owner) << owner.error().message;
  OverlayHandle handle = (*owner)->handle();
  auto signals = handle.signals();
  // Composition first: one window for everything.
  EXPECT_EQ(signals->composition_active.load(), 1);
  const auto first = overlay_windows();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].ex_style & 0x0FFFFFFF, 0x082800A8);

  // The first frame's commit fails: one rebuild, whose commit fails again within 1.5 s, so the
  // layered windows take over for the rest of the run.
  handle.set_preview_mode(true);
  EXPECT_TRUE(eventually([&] { return signals->gdi_fallback.load() == 1; })) << "no fall-back to the layered windows";
  EXPECT_EQ(signals->composition_active.load(), 0);
  EXPECT_EQ(signals->renderer_recreations.load(), 1u);
  // The code does not fit a positive signed 32-bit number; the cast gives the same negative value
  // that the device's commit returned.
  EXPECT_EQ(signals->renderer_last_error.load(), static_cast<std::int32_t>(0x887A0005));
  std::vector<OverlayWindowInfo> windows;
  // The fall-back signal alone does not prove that the new windows are up, so this waits for the
  // full set of eight with at least one of them visible.
  EXPECT_TRUE(eventually([&] {
    windows = overlay_windows();
    return windows.size() == 8 && std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w.visible; });
  })) << "the layered windows do not show the preview";
  for (const auto& w : windows) EXPECT_EQ(w.ex_style & 0x0FFFFFFF, 0x080800A8);
  // Messages now go to the table window, the first of the set.
  const auto table = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.title == L"Dravel Overlay"; });
  // Checked before the iterator is used below, as the end iterator must not be dereferenced.
  ASSERT_NE(table, windows.end());
  EXPECT_EQ(signals->hwnd.load(), static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(table->window)));
  (*owner)->stop();
  EXPECT_TRUE(overlay_windows().empty());
}

}  // namespace
}  // namespace kestrom::overlay
