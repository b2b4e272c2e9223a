#include "platform/process/process.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

// Functions newer than the oldest system we run on are looked up at run time.
template <class Fn>
Fn find_function(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

struct PowerThrottlingState {
  ULONG version;
  ULONG control_mask;
  ULONG state_mask;
};
constexpr int kProcessPowerThrottling = 4;  // PROCESS_INFORMATION_CLASS value
constexpr ULONG kThrottleExecutionSpeed = 0x1;
constexpr ULONG kThrottleIgnoreTimerResolution = 0x4;

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

}  // namespace

void prepare_process() {
  if (auto set_dirs = find_function<SetDefaultDllDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories")) {
    set_dirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }

  if (auto set_info = find_function<SetProcessInformationFn>(L"kernel32.dll", "SetProcessInformation")) {
    // Both throttlings off; older systems know only the execution-speed bit.
    PowerThrottlingState state{1, kThrottleExecutionSpeed | kThrottleIgnoreTimerResolution, 0};
    if (!set_info(GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof(state))) {
      state.control_mask = kThrottleExecutionSpeed;
      set_info(GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof(state));
    }
  }

  if (HMODULE user32 = LoadLibraryExA("user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    auto set_dpi = reinterpret_cast<SetProcessDpiAwarenessContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set_dpi != nullptr) set_dpi(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));  // per monitor, v2
    FreeLibrary(user32);
  }
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> out;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) out.push_back(win::narrow(wide[i]));
    LocalFree(wide);
    return out;
  }
  // The C runtime's copy (in the ANSI code page) is all that is left.
  for (int i = 0; argv != nullptr && i < argc && argv[i] != nullptr; ++i) {
    out.push_back(text::encode_utf8(text::decode_utf8(argv[i])));
  }
  return out;
}

bool raise_current_thread_priority() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

void set_current_thread_name(std::string_view name) {
  if (auto set_name = find_function<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription")) {
    set_name(GetCurrentThread(), win::widen(name).c_str());
  }
}

void exit_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace kestrom::platform
