#include <windows.h>

#include <string>

#include "telemetry/machine_id.h"

namespace kestrom::telemetry {

std::string os_machine_id() {
  wchar_t buffer[128] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return {};
  }
  std::string out;
  for (const wchar_t* p = buffer; *p; ++p) out += static_cast<char>(*p < 128 ? *p : '?');
  return out;
}

}  // namespace kestrom::telemetry
