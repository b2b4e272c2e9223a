// The settings window's system calls on Windows: DWM attributes for round corners and the
// border colour, display affinity for capture exclusion, and the raise sequence.
#include <windows.h>

#include <dwmapi.h>
#include <shellapi.h>

#include <string>

#include "common/log.h"
#include "common/text/text.h"
#include "gui/toolkit/window_host.h"

namespace kestrom::gui {

namespace {

// Not every SDK header names these yet.
constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kBorderColour = 34;      // DWMWA_BORDER_COLOR
constexpr DWORD kCornerRound = 2;        // DWMWCP_ROUND
constexpr COLORREF kBorderRgb = 0x00563E2E;  // red 46, green 62, blue 86
constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE
constexpr DWORD kNoAffinity = 0;             // WDA_NONE

std::wstring wide(std::string_view utf8) {
  const std::u16string w = text::utf8_to_utf16(utf8);
  return std::wstring(w.begin(), w.end());
}

class ShellHost final : public ShellHostBase {
 public:
  using ShellHostBase::ShellHostBase;

  void style_frame() override {
    const HWND hwnd = window();
    if (!hwnd) return;
    // The results are not checked: older systems lack the attributes and keep square corners.
    const DWORD corner = kCornerRound;
    DwmSetWindowAttribute(hwnd, kCornerPreference, &corner, sizeof corner);
    const COLORREF border = kBorderRgb;
    DwmSetWindowAttribute(hwnd, kBorderColour, &border, sizeof border);
  }

  CaptureExclusion set_capture_excluded(bool excluded) override {
    const HWND hwnd = window();
    if (!hwnd) return CaptureExclusion::failed;
    const BOOL ok = SetWindowDisplayAffinity(hwnd, excluded ? kExcludeFromCapture : kNoAffinity);
    // Changing the affinity can reset the frame's attributes.
    style_frame();
    return ok ? CaptureExclusion::applied : CaptureExclusion::failed;
  }

  void raise(bool topmost, bool exclude_capture) override {
    const HWND hwnd = window();
    if (!hwnd) return;
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = hwnd;
    flash.dwFlags = topmost ? (FLASHW_ALL | FLASHW_TIMERNOFG) : FLASHW_TRAY;
    flash.uCount = topmost ? 0 : 1;
    ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(hwnd, SW_SHOW);
    if (exclude_capture) SetWindowDisplayAffinity(hwnd, kExcludeFromCapture);
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    FlashWindowEx(&flash);
    SetWindowPos(hwnd, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

  void drop_topmost() override {
    const HWND hwnd = window();
    if (!hwnd) return;
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  void open_url(std::string_view url) override {
    const std::wstring w = wide(url);
    const auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (rc <= 32) log::warn("the browser could not be started (" + std::to_string(rc) + ")");
  }

  void send_emoji_picker_keys() override {
    INPUT keys[4]{};
    const WORD codes[4] = {0x5B, 0xBE, 0xBE, 0x5B};  // left Windows key, period
    const DWORD flags[4] = {0, 0, KEYEVENTF_KEYUP, KEYEVENTF_KEYUP};
    for (int i = 0; i < 4; ++i) {
      keys[i].type = INPUT_KEYBOARD;
      keys[i].ki.wVk = codes[i];
      keys[i].ki.dwFlags = flags[i];
    }
    SendInput(4, keys, sizeof(INPUT));
  }

 private:
  HWND window() const { return reinterpret_cast<HWND>(shell_.native_handle()); }
};

}  // namespace

std::unique_ptr<WindowHost> make_shell_window_host(WindowShell& shell) { return std::make_unique<ShellHost>(shell); }

}  // namespace kestrom::gui
