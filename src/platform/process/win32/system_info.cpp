/*
 * Builds one line of text naming the running Windows release, using the version numbers ntdll
 * reports, or a plain fallback when they cannot be had.
 */
#include "platform/process/system_info.h"

#include <windows.h>

namespace kestrom::platform {

namespace {
// RtlGetVersion is not subject to the manifest-based version lie of GetVersionEx.
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
}

std::string os_info_line() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!fn || fn(&info) != 0) return "windows (x86_64)";
  // Windows 11 still reports major version 10, so the build number decides: build 22631 gives
  // "Windows 11 (10.0.22631, x86_64)".
  const char* name = info.dwBuildNumber >= 22000 ? "Windows 11" : "Windows 10";
  return std::string(name) + " (" + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
         "." + std::to_string(info.dwBuildNumber) + ", x86_64)";
}

}  // namespace kestrom::platform
