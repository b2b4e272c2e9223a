#include "platform/files/user_store.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace kestrom::platform {

std::optional<std::string> user_store_read_string(std::string_view key_path, std::string_view value_name,
                                                  std::size_t max_bytes) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, win::widen(key_path).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring name = win::widen(value_name);
  std::optional<std::string> result;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size >= 2 && size <= max_bytes) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      std::wstring_view text(data.data(), got / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
      result = win::narrow_strict(text);
    }
  }
  RegCloseKey(key);
  return result;
}

}  // namespace kestrom::platform
