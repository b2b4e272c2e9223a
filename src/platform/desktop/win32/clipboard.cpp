#include "platform/desktop/clipboard.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/wide.h"

namespace kestrom::platform {

bool clipboard_set_text(std::string_view utf8) {
  const std::wstring wide = win::widen(utf8);
  const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) {
    CloseClipboard();
    return false;
  }
  void* locked = GlobalLock(memory);
  if (!locked) {
    GlobalFree(memory);
    CloseClipboard();
    return false;
  }
  std::memcpy(locked, wide.c_str(), bytes);
  GlobalUnlock(memory);
  const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!ok) GlobalFree(memory);  // on success the memory belongs to the system
  return ok;
}

std::optional<std::string> clipboard_get_text() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> out;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      const SIZE_T max_units = GlobalSize(data) / sizeof(wchar_t);
      SIZE_T n = 0;
      while (n < max_units && units[n] != L'\0') ++n;
      out = win::narrow(std::wstring_view(units, n));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

void message_beep_simple() { MessageBeep(0xFFFFFFFF); }

}  // namespace kestrom::platform
