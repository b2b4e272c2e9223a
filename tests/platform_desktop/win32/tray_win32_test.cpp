// The tray host window of Windows (under Wine in CI): found by its class and title, clicks
// and the second start's request reach their callbacks, the removal destroys the window and
// ends the host's message loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/desktop/icon.h"
#include "platform/desktop/tray_icon.h"

namespace kestrom::platform {
namespace {

using namespace std::chrono_literals;

// Polls the predicate up to 500 times with 10 ms sleeps, so about five seconds at least before
// giving up. The last call after the loop still counts a change that came during the final sleep.
bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

TEST(TrayWin32, HostWindowTakesClicksAndTheShowRequestAndIsRemoved) {
  std::atomic<int> shows{0}, second_starts{0}, closes{0};
  std::atomic<bool> ended{false};
  // This test program carries no icon resource 1: the icon is made from the logo's pixels at
  // the small-icon size (at least 16).
  std::vector<std::pair<int, int>> logo_sizes;
  // The ready callback runs inside tray_host_run on the host thread; this promise carries the
  // window handle over to the test thread.
  std::promise<TrayWindow> ready;
  auto ready_future = ready.get_future();
  // The process id keeps the class and title apart from those of another test process running at
  // the same time, so FindWindowW below can't find a foreign host.
  const std::string cls = "KestromTrayHostClass_v1_test" + std::to_string(GetCurrentProcessId());
  const std::string title = "KestromTrayHost_SingleInstance_v1_test" + std::to_string(GetCurrentProcessId());
  std::thread host([&] {
    TrayHostEvents events;
    events.show = [&] { ++shows; };
    events.second_start = [&] { ++second_starts; };
    events.close = [&] { ++closes; };
    // 300 letters are more than the 127, 63 or 255 units that the tray's text fields hold, so the
    // host has to start with an overlong text.
    tray_host_run({cls, title, std::string(300, 'T'), [&](int w, int h) {
                                 logo_sizes.push_back({w, h});
                                 return std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 0xC0);
                               }},
                  events, [&](TrayWindow w) { ready.set_value(w); });
    ended = true;
  });
  ASSERT_EQ(ready_future.wait_for(20s), std::future_status::ready);
  const TrayWindow window = ready_future.get();
  ASSERT_NE(window, 0u);
  HWND hwnd = reinterpret_cast<HWND>(window);
  // Copying char by char into wide strings is enough here because both names are plain ASCII.
  const std::wstring wcls(cls.begin(), cls.end()), wtitle(title.begin(), title.end());
  EXPECT_EQ(FindWindowW(wcls.c_str(), wtitle.c_str()), hwnd);
  const int side_x = std::max(16, GetSystemMetrics(SM_CXSMICON));
  const int side_y = std::max(16, GetSystemMetrics(SM_CYSMICON));
  // Comparing the whole vector also checks that the pixels were asked for exactly once.
  EXPECT_EQ(logo_sizes, (std::vector<std::pair<int, int>>{{side_x, side_y}}));
  EXPECT_FALSE(IsWindowVisible(hwnd));

  struct Case {
    UINT message;
    WPARAM w;
    LPARAM l;
    // Running totals after the message, not the change it makes, so the order of the rows matters.
    int shows, second_starts, closes;
  };
  // WM_APP + 101 carries the mouse message in its LPARAM: button up and double click each add a
  // show, button down adds none. WM_ENDSESSION counts as a close only with a nonzero WPARAM, since
  // zero means the session goes on; the last row therefore takes closes from 1 to 2.
  const std::vector<Case> cases = {
      {WM_APP + 101, 0, WM_LBUTTONUP, 1, 0, 0},   {WM_APP + 101, 0, WM_LBUTTONDBLCLK, 2, 0, 0},
      {WM_APP + 101, 0, WM_LBUTTONDOWN, 2, 0, 0}, {WM_APP + 103, 0, 0, 2, 1, 0},
      {WM_SYSCOMMAND, SC_CLOSE, 0, 2, 1, 0},      {WM_ENDSESSION, 0, 0, 2, 1, 0},
      {WM_CLOSE, 0, 0, 2, 1, 1},                  {WM_ENDSESSION, 1, 0, 2, 1, 2},
  };
  for (const Case& c : cases) {
    // SendMessageW returns only after the host thread has handled the message, so the counters can
    // be compared at once, without polling.
    SendMessageW(hwnd, c.message, c.w, c.l);
    EXPECT_EQ(shows, c.shows) << c.message << " " << c.l;
    EXPECT_EQ(second_starts, c.second_starts) << c.message;
    EXPECT_EQ(closes, c.closes) << c.message << " " << c.w;
  }
  // Answering 1 lets the session end proceed; the close itself is reported by WM_ENDSESSION.
  EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), 1);
  EXPECT_TRUE(IsWindow(hwnd)) << "a swallowed close leaves the window";

  tray_remove_icon(window, "Kestrom Overlay");
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
  EXPECT_FALSE(IsWindow(hwnd));
  host.join();
}

TEST(IconWin32, MadeFromRgbaPixelsWithRedAndBlueSwapped) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 16 * 16; ++i) rgba.insert(rgba.end(), {0x10, 0x20, 0xF0, 0xFF});
  const IconHandle icon = icon_from_rgba(16, 16, rgba);
  ASSERT_NE(icon, 0u);
  ICONINFO info{};
  // GetIconInfo creates new colour and mask bitmaps that belong to the caller, which is why both
  // are deleted below besides the icon.
  ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(icon), &info));
  EXPECT_TRUE(info.fIcon);
  BITMAP colour{};
  ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
  EXPECT_EQ(colour.bmWidth, 16);
  EXPECT_EQ(colour.bmHeight, 16);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 16;
  // A negative height asks for rows from the top down.
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<std::uint8_t> bgra(16 * 16 * 4);
  HDC dc = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, 16, bgra.data(), &bi, DIB_RGB_COLORS), 16);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(bgra[0], 0xF0);  // blue first
  EXPECT_EQ(bgra[1], 0x20);
  EXPECT_EQ(bgra[2], 0x10);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(reinterpret_cast<HICON>(icon));
  EXPECT_EQ(icon_from_rgba(0, 16, rgba), 0u);
}

}  // namespace
}  // namespace kestrom::platform
