#include "platform/desktop/window_capture.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE
constexpr DWORD kNoAffinity = 0;             // WDA_NONE
constexpr DWORD kCornerPreference = 33;      // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kBorderColour = 34;          // DWMWA_BORDER_COLOR
constexpr DWORD kCornerRound = 2;

struct Search {
  const std::vector<std::string>* skip = nullptr;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (GetWindowTextLengthW(hwnd) <= 0) return TRUE;
  wchar_t cls[128] = {};
  const int n = GetClassNameW(hwnd, cls, 128);
  const std::string name = win::narrow(std::wstring_view(cls, n > 0 ? static_cast<std::size_t>(n) : 0));
  for (const std::string& skip : *search->skip) {
    if (name == skip) return TRUE;
  }
  search->found = hwnd;
  return FALSE;
}

using DwmSetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// dwmapi.dll from the system folder, looked up once; null where it is missing.
DwmSetAttribute dwm_set_attribute() {
  static const DwmSetAttribute fn = [] {
    HMODULE dll = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return DwmSetAttribute{};
    return reinterpret_cast<DwmSetAttribute>(reinterpret_cast<void*>(GetProcAddress(dll, "DwmSetWindowAttribute")));
  }();
  return fn;
}

}  // namespace

NativeWindow find_titled_thread_window(const std::vector<std::string>& skip_classes) {
  Search search;
  search.skip = &skip_classes;
  EnumThreadWindows(GetCurrentThreadId(), &visit, reinterpret_cast<LPARAM>(&search));
  return reinterpret_cast<NativeWindow>(search.found);
}

void style_window_frame(NativeWindow window, std::uint32_t border_bgr) {
  const HWND hwnd = reinterpret_cast<HWND>(window);
  const DwmSetAttribute set = dwm_set_attribute();
  if (!hwnd || !set) return;
  const DWORD corner = kCornerRound;
  set(hwnd, kCornerPreference, &corner, sizeof corner);
  const DWORD border = border_bgr;
  set(hwnd, kBorderColour, &border, sizeof border);
}

bool set_window_capture_excluded(NativeWindow window, bool excluded) {
  const HWND hwnd = reinterpret_cast<HWND>(window);
  if (!hwnd || !IsWindow(hwnd)) return false;
  return SetWindowDisplayAffinity(hwnd, excluded ? kExcludeFromCapture : kNoAffinity) != FALSE;
}

bool hide_native_window(NativeWindow window) {
  const HWND hwnd = reinterpret_cast<HWND>(window);
  if (!hwnd || !IsWindow(hwnd)) return false;
  ShowWindow(hwnd, SW_HIDE);
  return true;
}

}  // namespace kestrom::platform
