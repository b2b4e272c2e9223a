#include "platform/desktop/app_identity.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {
using SetAppIdFn = HRESULT(WINAPI*)(PCWSTR);
}

// Every failure leaves the shell without a display name, which it copes with.
void register_app_identity(std::string_view id, std::string_view display_name) {
  const std::wstring wide_id = win::widen(id);
  if (HMODULE shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    auto set_id = reinterpret_cast<SetAppIdFn>(
        reinterpret_cast<void*>(GetProcAddress(shell32, "SetCurrentProcessExplicitAppUserModelID")));
    if (set_id != nullptr) set_id(wide_id.c_str());
    // shell32 stays loaded: the identity lives in its state.
  }

  const std::wstring key_path = L"Software\\Classes\\AppUserModelId\\" + wide_id;
  HKEY key = nullptr;
  if (RegCreateKeyW(HKEY_CURRENT_USER, key_path.c_str(), &key) != ERROR_SUCCESS) return;
  const std::wstring name = win::widen(display_name);
  RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                 static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

}  // namespace kestrom::platform
