// The game-window tracking's view of the Windows desktop.
#include <windows.h>

#include <algorithm>

#include "common/text/text.h"
#include "overlay/windows/window_system.h"

namespace kestrom::overlay {
namespace {

HWND as_hwnd(WindowId w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }
WindowId as_id(HWND h) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h)); }

std::string narrow(const wchar_t* s, std::size_t n) {
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}
std::wstring widen(std::string_view s) {
  const std::u16string u = text::utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

BOOL CALLBACK collect(HWND h, LPARAM param) {
  reinterpret_cast<std::vector<WindowId>*>(param)->push_back(as_id(h));
  return TRUE;
}

class Win32WindowSystem final : public WindowSystem {
 public:
  std::vector<WindowId> top_level_windows() override {
    std::vector<WindowId> out;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
    return out;
  }
  bool is_window(WindowId w) override { return w != 0 && IsWindow(as_hwnd(w)); }
  bool is_visible(WindowId w) override { return w != 0 && IsWindowVisible(as_hwnd(w)); }
  bool is_minimized(WindowId w) override { return w != 0 && IsIconic(as_hwnd(w)); }

  std::optional<ScreenRect> window_rect(WindowId w) override {
    RECT r;
    if (w == 0 || !GetWindowRect(as_hwnd(w), &r)) return std::nullopt;
    return ScreenRect{r.left, r.top, r.right, r.bottom};
  }
  std::optional<ScreenSize> client_size(WindowId w) override {
    RECT r;
    if (w == 0 || !GetClientRect(as_hwnd(w), &r)) return std::nullopt;
    return ScreenSize{r.right - r.left, r.bottom - r.top};
  }
  std::optional<ScreenPoint> client_origin(WindowId w) override {
    POINT p{0, 0};
    if (w == 0 || !ClientToScreen(as_hwnd(w), &p)) return std::nullopt;
    return ScreenPoint{p.x, p.y};
  }

  std::uint32_t process_id(WindowId w) override {
    DWORD pid = 0;
    if (w != 0) GetWindowThreadProcessId(as_hwnd(w), &pid);
    return pid;
  }
  std::optional<std::string> title(WindowId w) override {
    if (w == 0) return std::nullopt;
    wchar_t buf[257] = {};
    const int n = GetWindowTextW(as_hwnd(w), buf, 257);
    if (n <= 0) return std::nullopt;
    return narrow(buf, static_cast<std::size_t>(std::min(n, 256)));
  }
  std::uint32_t title_length(WindowId w) override {
    if (w == 0) return 0;
    const int n = GetWindowTextLengthW(as_hwnd(w));
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
  }
  std::optional<std::string> class_name(WindowId w) override {
    if (w == 0) return std::nullopt;
    wchar_t buf[128] = {};
    const int n = GetClassNameW(as_hwnd(w), buf, 128);
    if (n <= 0) return std::nullopt;
    return narrow(buf, static_cast<std::size_t>(n));
  }

  WindowId foreground() override { return as_id(GetForegroundWindow()); }
  WindowId parent(WindowId w) override { return w == 0 ? 0 : as_id(GetParent(as_hwnd(w))); }
  bool is_child(WindowId p, WindowId w) override { return p != 0 && w != 0 && IsChild(as_hwnd(p), as_hwnd(w)); }
  WindowId find_child_by_class(WindowId p, std::string_view name) override {
    if (p == 0) return 0;
    const std::wstring cls = widen(name);
    const HWND h = FindWindowExW(as_hwnd(p), nullptr, cls.c_str(), nullptr);
    return h && IsWindow(h) ? as_id(h) : 0;
  }
  WindowId find_by_title(std::string_view t) override {
    const std::wstring title = widen(t);
    return as_id(FindWindowW(nullptr, title.c_str()));
  }
  WindowId window_above(WindowId w) override { return w == 0 ? 0 : as_id(GetWindow(as_hwnd(w), GW_HWNDPREV)); }
  std::optional<ScreenSize> monitor_size(WindowId w) override {
    HMONITOR m = MonitorFromWindow(as_hwnd(w), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!m || !GetMonitorInfoW(m, &info)) return std::nullopt;
    return ScreenSize{info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
  }
  std::uint32_t own_process_id() override { return GetCurrentProcessId(); }
};

}  // namespace

std::shared_ptr<WindowSystem> make_system_window_system() { return std::make_shared<Win32WindowSystem>(); }

}  // namespace kestrom::overlay
