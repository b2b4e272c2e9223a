#include "platform/desktop/tray_icon.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/desktop/icon.h"
#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

constexpr UINT kIconId = 0x2261;
constexpr UINT kCallbackMessage = WM_APP + 101;
constexpr UINT kRemoveMessage = WM_APP + 102;
constexpr UINT kShowMessage = WM_APP + 103;
constexpr UINT kMenuOpen = 1001;
constexpr UINT kMenuExit = 1002;

// Lives in the window's GWLP_USERDATA slot while the window exists; the tray thread only.
struct WindowRecord {
  TrayHostEvents events;
  std::string tooltip;
  HICON icon = nullptr;
  UINT taskbar_created = 0;
};

template <std::size_t N>
void copy_units(WCHAR (&field)[N], const std::u16string& units) {
  const std::size_t n = std::min(units.size(), N - 1);
  std::memcpy(field, units.data(), n * sizeof(WCHAR));
  field[n] = 0;
}

NOTIFYICONDATAW base_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIconId;
  return data;
}

// Where the application icon's second choice comes from; set by the tray host before the
// icon is first needed.
std::mutex g_logo_mutex;
std::function<std::vector<std::uint8_t>(int, int)> g_logo_rgba;

// Loaded once per process: icon resource 1 at the small-icon size, else the logo's pixels,
// else resource 1 at any size, else the system's application icon.
HICON application_icon() {
  static HICON icon = [] {
    const int cx = std::max(16, GetSystemMetrics(SM_CXSMICON));
    const int cy = std::max(16, GetSystemMetrics(SM_CYSMICON));
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (HANDLE h = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, cx, cy, LR_SHARED)) return static_cast<HICON>(h);
    std::function<std::vector<std::uint8_t>(int, int)> logo;
    {
      std::lock_guard lock(g_logo_mutex);
      logo = g_logo_rgba;
    }
    if (logo) {
      const std::vector<std::uint8_t> pixels = logo(cx, cy);
      if (!pixels.empty()) {
        if (const IconHandle h = icon_from_rgba(cx, cy, pixels)) return reinterpret_cast<HICON>(h);
      }
    }
    if (HICON h = LoadIconW(module, MAKEINTRESOURCEW(1))) return h;
    return LoadIconW(nullptr, IDI_APPLICATION);
  }();
  return icon;
}

bool add_icon(HWND window, HICON icon, const std::string& tooltip) {
  NOTIFYICONDATAW data = base_data(window);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon;
  copy_units(data.szTip, tray_tooltip_units(tooltip));
  return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void delete_icon(HWND window) {
  NOTIFYICONDATAW data = base_data(window);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

void show_menu(HWND window, WindowRecord& record) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  std::pair<std::string, std::string> texts{"Open", "Exit"};
  if (record.events.menu_texts) texts = record.events.menu_texts();
  const std::wstring open = win::widen(texts.first), exit = win::widen(texts.second);
  AppendMenuW(menu, MF_STRING, kMenuOpen, open.c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuExit, exit.c_str());
  SetMenuDefaultItem(menu, kMenuOpen, FALSE);
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(window);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, window, nullptr));
  PostMessageW(window, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == kMenuOpen && record.events.show) record.events.show();
  if (chosen == kMenuExit && record.events.exit_chosen) record.events.exit_chosen();
}

LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) return 0;
  if (message == kRemoveMessage) {
    delete_icon(window);
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    delete reinterpret_cast<WindowRecord*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0));
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_QUERYENDSESSION) return 1;
  if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) return 0;
  auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!record) return DefWindowProcW(window, message, wparam, lparam);
  if (message == kCallbackMessage) {
    switch (LOWORD(lparam)) {
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
        if (record->events.show) record->events.show();
        break;
      case WM_RBUTTONUP:
        show_menu(window, *record);
        break;
      default:
        break;
    }
    return 0;
  }
  if (message == kShowMessage) {
    if (record->events.second_start) record->events.second_start();
    return 0;
  }
  if (message == WM_CLOSE || (message == WM_ENDSESSION && wparam != 0)) {
    if (record->events.close) record->events.close();
    return 0;
  }
  if (record->taskbar_created != 0 && message == record->taskbar_created) {
    if (!(record->events.icon_deleted && record->events.icon_deleted())) add_icon(window, record->icon, record->tooltip);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void tray_host_run(const TrayHostConfig& config, TrayHostEvents events, const std::function<void(TrayWindow)>& ready) {
  const std::wstring class_name = win::widen(config.window_class);
  const std::wstring title = win::widen(config.window_title);
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &tray_window_proc;
  wc.hInstance = module;
  wc.lpszClassName = class_name.c_str();
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, class_name.c_str(), title.c_str(), 0, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr,
                                nullptr, module, nullptr);
  if (!window) {
    ready(0);
    return;
  }
  if (config.logo_rgba) {
    std::lock_guard lock(g_logo_mutex);
    g_logo_rgba = config.logo_rgba;
  }
  auto record = std::make_unique<WindowRecord>();
  record->events = std::move(events);
  record->tooltip = config.tooltip;
  record->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  record->icon = application_icon();
  HICON icon = record->icon;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record.release()));
  add_icon(window, icon, config.tooltip);
  ready(reinterpret_cast<TrayWindow>(window));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void tray_remove_icon(TrayWindow window, std::string_view) {
  if (window == 0) return;
  HWND hwnd = reinterpret_cast<HWND>(window);
  delete_icon(hwnd);
  PostMessageW(hwnd, kRemoveMessage, 0, 0);
}

void tray_show_balloon(TrayWindow window, std::string_view tooltip, std::string_view title, std::string_view text) {
  if (window == 0) return;
  NOTIFYICONDATAW data = base_data(reinterpret_cast<HWND>(window));
  HICON icon = application_icon();
  data.uFlags = NIF_INFO | NIF_TIP | NIF_ICON | NIF_MESSAGE;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon;
  data.hBalloonIcon = icon;
  data.dwInfoFlags = icon ? (NIIF_USER | NIIF_LARGE_ICON | NIIF_NOSOUND) : (NIIF_INFO | NIIF_NOSOUND);
  copy_units(data.szTip, tray_tooltip_units(tooltip));
  copy_units(data.szInfoTitle, balloon_title_units(title));
  copy_units(data.szInfo, balloon_text_units(text));
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

bool tray_takes_show_signal() { return true; }

}  // namespace kestrom::platform
