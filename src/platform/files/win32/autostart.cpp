#include "platform/files/autostart.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

Status registry_error(const char* what, LONG code) {
  return fail(std::string(what) + ": " + win::error_text(static_cast<DWORD>(code)), static_cast<int>(code));
}

}  // namespace

std::optional<std::string> autostart_entry_read(std::string_view name) {
  if (name.empty()) return std::nullopt;  // that would be the key's default value
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  const std::wstring value_name = win::widen(name);
  std::optional<std::string> result;
  // The value may change between the size query and the read: try again then.
  for (int attempt = 0; attempt < 4 && !result; ++attempt) {
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, value_name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LONG rc = RegGetValueW(key, nullptr, value_name.c_str(), RRF_RT_REG_SZ, nullptr, data.data(), &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) break;
    std::wstring_view text(data.data(), got / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    result = win::narrow(text);
  }
  RegCloseKey(key);
  return result;
}

Status autostart_entry_write(std::string_view name, std::string_view command) {
  if (name.empty()) return fail("the autostart entry needs a name");
  if (command.find('\0') != std::string_view::npos) return fail("the autostart command holds a NUL character");
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return registry_error("cannot open the startup key", rc);
  const std::wstring data = win::widen(command);
  rc = RegSetValueExW(key, win::widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return registry_error("cannot write the startup entry", rc);
  return {};
}

Status autostart_entry_delete(std::string_view name) {
  if (name.empty()) return fail("the autostart entry needs a name");
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return {};  // no key, so no entry either
  if (rc != ERROR_SUCCESS) return registry_error("cannot open the startup key", rc);
  rc = RegDeleteValueW(key, win::widen(name).c_str());
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return registry_error("cannot delete the startup entry", rc);
  return {};
}

}  // namespace kestrom::platform
