// Windows: Toolhelp for the process list, ReadProcessMemory and VirtualQueryEx.
#include "platform/process/process_memory.h"

#include <windows.h>
#include <tlhelp32.h>

namespace kestrom::platform {
namespace {

class WinProcess final : public ProcessMemory {
 public:
  WinProcess(std::uint32_t pid, HANDLE handle) : pid_(pid), handle_(handle) {}
  ~WinProcess() override { CloseHandle(handle_); }
  WinProcess(const WinProcess&) = delete;
  WinProcess& operator=(const WinProcess&) = delete;

  std::uint32_t pid() const override { return pid_; }

  bool reads_from_any_thread() const override { return true; }

  std::size_t read(std::uint64_t address, void* out, std::size_t length) const override {
    if (length == 0) return 0;
    SIZE_T got = 0;
    const void* remote = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
    if (!ReadProcessMemory(handle_, remote, out, length, &got)) {
      // A partial copy still reports what was read.
      return GetLastError() == ERROR_PARTIAL_COPY ? static_cast<std::size_t>(got) : 0;
    }
    return static_cast<std::size_t>(got);
  }

  std::optional<MemoryRegion> query(std::uint64_t address) const override {
    MEMORY_BASIC_INFORMATION mbi{};
    const void* remote = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
    if (VirtualQueryEx(handle_, remote, &mbi, sizeof mbi) != sizeof mbi) return std::nullopt;
    MemoryRegion r;
    r.base = reinterpret_cast<std::uintptr_t>(mbi.BaseAddress);
    r.allocation_base = reinterpret_cast<std::uintptr_t>(mbi.AllocationBase);
    r.size = mbi.RegionSize;
    r.state = mbi.State;
    r.protect = mbi.Protect;
    r.type = mbi.Type;
    return r;
  }

  std::optional<bool> is_wow64() const override {
    BOOL wow = FALSE;
    if (!IsWow64Process(handle_, &wow)) return std::nullopt;
    return wow != FALSE;
  }

 private:
  std::uint32_t pid_;
  HANDLE handle_;
};

}  // namespace

std::optional<std::vector<ProcessEntry>> list_processes() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<ProcessEntry> out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry)) {
    ProcessEntry e;
    e.pid = entry.th32ProcessID;
    std::size_t n = 0;
    while (n < MAX_PATH && entry.szExeFile[n] != L'\0') ++n;
    e.exe_name.assign(reinterpret_cast<const char16_t*>(entry.szExeFile), n);
    out.push_back(std::move(e));
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snap);
  return out;
}

std::expected<std::unique_ptr<ProcessMemory>, std::uint32_t> open_process(std::uint32_t pid, std::uint32_t access) {
  HANDLE h = OpenProcess(access, FALSE, pid);
  if (!h) {
    DWORD err = GetLastError();
    return std::unexpected(static_cast<std::uint32_t>(err));  // may be 0; callers keep only real codes
  }
  return std::unique_ptr<ProcessMemory>(std::make_unique<WinProcess>(pid, h));
}

bool current_process_elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
  CloseHandle(token);
  return ok && elevation.TokenIsElevated != 0;
}

}  // namespace kestrom::platform
