/*
 * Turns a Win32 error code into UTF-8 text, or into "error N" when the system yields no message.
 */
#include "platform/win32/wide.h"

#include <windows.h>

namespace kestrom::platform::win {

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // System messages can contain inserts such as %1, and no arguments are passed, so inserts are
  // left unexpanded.
  const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string out;
  if (len != 0 && buffer != nullptr) {
    out = narrow(std::wstring_view(buffer, len));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
      out.pop_back();
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}

}  // namespace kestrom::platform::win
