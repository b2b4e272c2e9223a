#include "platform/network/network_control.h"

// winsock2 before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "platform/process/child_process.h"
#include "platform/process/process.h"
#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace fs = std::filesystem;

namespace {

void start_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    (void)WSAStartup(MAKEWORD(2, 2), &data);
  });
}

class HeldWinFile final : public HeldFile {
 public:
  explicit HeldWinFile(HANDLE h) : handle_(h) {}
  ~HeldWinFile() override { CloseHandle(handle_); }
  HeldWinFile(const HeldWinFile&) = delete;
  HeldWinFile& operator=(const HeldWinFile&) = delete;

 private:
  HANDLE handle_;
};

class WinIcmp final : public IcmpSession {
 public:
  explicit WinIcmp(HANDLE handle) : handle_(handle) {}
  ~WinIcmp() override { IcmpCloseHandle(handle_); }
  WinIcmp(const WinIcmp&) = delete;
  WinIcmp& operator=(const WinIcmp&) = delete;

  std::optional<std::uint32_t> echo(Ipv4 address, std::span<const std::uint8_t> payload,
                                    std::uint32_t timeout_ms) override {
    // The request data, then 256 zero bytes for the reply.
    constexpr std::size_t kReply = 256;
    std::vector<std::uint8_t> buffer(payload.size() + kReply, 0);
    std::memcpy(buffer.data(), payload.data(), payload.size());
    std::uint8_t* reply = buffer.data() + payload.size();
    const DWORD count = IcmpSendEcho(handle_, htonl(address), buffer.data(), static_cast<WORD>(payload.size()),
                                     nullptr, reply, static_cast<DWORD>(kReply), timeout_ms);
    if (count == 0) return std::nullopt;
    ICMP_ECHO_REPLY first{};
    std::memcpy(&first, reply, sizeof first);
    if (first.Status != IP_SUCCESS) return std::nullopt;
    return static_cast<std::uint32_t>(first.RoundTripTime);
  }

 private:
  HANDLE handle_;
};

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v) {}
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h && h != INVALID_HANDLE_VALUE; }
};

fs::path temp_folder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return fs::path(L"C:\\Windows\\Temp");
  return fs::path(std::wstring(buffer, n));
}

}  // namespace

std::unique_ptr<HeldFile> write_held_file(const fs::path& path, std::string_view text) {
  {
    // A new file only: a name someone else made first is not ours to use.
    Handle writer(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!writer.ok()) return nullptr;
    DWORD written = 0;
    const bool ok = WriteFile(writer.h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    (void)FlushFileBuffers(writer.h);
    if (!ok) {
      CloseHandle(writer.h);
      writer.h = INVALID_HANDLE_VALUE;
      (void)DeleteFileW(path.c_str());
      return nullptr;
    }
  }
  // Read access only, shared for reading only: writers, renames and deletes are refused
  // from here on; whatever happened between the two opens shows in the content.
  Handle hold(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!hold.ok()) return nullptr;
  std::string back(text.size() + 1, '\0');
  DWORD read = 0;
  if (!ReadFile(hold.h, back.data(), static_cast<DWORD>(back.size()), &read, nullptr)) return nullptr;
  back.resize(read);
  if (back != text) return nullptr;
  auto held = std::make_unique<HeldWinFile>(hold.h);
  hold.h = INVALID_HANDLE_VALUE;
  return held;
}

std::vector<Ipv4> resolve_ipv4(const std::string& host, std::uint16_t port) {
  start_winsock();
  std::vector<Ipv4> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0) return out;
  for (addrinfo* a = result; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
  }
  freeaddrinfo(result);
  return out;
}

std::unique_ptr<IcmpSession> open_icmp() {
  const HANDLE h = IcmpCreateFile();
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WinIcmp>(h);
}

std::optional<std::uint32_t> best_interface(Ipv4 address) {
  DWORD index = 0;
  if (GetBestInterface(htonl(address), &index) != NO_ERROR) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

std::optional<std::vector<Ipv4RouteRow>> ipv4_route_table() {
  ULONG size = 0;
  const DWORD first = GetIpForwardTable(nullptr, &size, FALSE);
  if (first != ERROR_INSUFFICIENT_BUFFER && first != NO_ERROR) return std::nullopt;
  const ULONG capacity = size + 1024;
  std::vector<std::uint8_t> buffer(capacity, 0);
  ULONG given = capacity;
  auto* table = reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data());
  if (GetIpForwardTable(table, &given, FALSE) != NO_ERROR) return std::nullopt;
  const std::size_t fit = (capacity - offsetof(MIB_IPFORWARDTABLE, table)) / sizeof(MIB_IPFORWARDROW);
  const std::size_t count = std::min<std::size_t>(table->dwNumEntries, fit);
  std::vector<Ipv4RouteRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const MIB_IPFORWARDROW& r = table->table[i];
    rows.push_back({ntohl(r.dwForwardDest), ntohl(r.dwForwardMask), static_cast<std::uint32_t>(r.dwForwardIfIndex)});
  }
  return rows;
}

fs::path netsh_path() {
  wchar_t buffer[260] = {};
  const UINT n = GetSystemDirectoryW(buffer, 260);
  if (n == 0 || n >= 260) return fs::path(L"C:\\Windows\\System32\\netsh.exe");
  return fs::path(std::wstring(buffer, n)) / L"netsh.exe";
}

std::optional<std::string> firewall_rule_show(std::string_view name) {
  return tool_output(netsh_path(), {"advfirewall", "firewall", "show", "rule", "name=" + std::string(name)});
}

std::expected<int, ElevatedRunFailure> run_network_script_elevated(std::span<const std::string> lines) {
  const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  const fs::path path = temp_folder() / win::widen("kestrom_cluster_" + std::to_string(current_process_id()) + "_" +
                                                   std::to_string(stamp) + ".nsh");
  std::expected<int, ElevatedRunFailure> result = std::unexpected(ElevatedRunFailure::failed);
  // Held, as checked, until netsh has ended: another process of the user cannot change it.
  auto held = write_held_file(path, network_script_text(lines));
  if (!held) return result;
  const fs::path tool = netsh_path();
  const std::wstring parameters = L"-f \"" + path.wstring() + L"\"";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = tool.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    if (GetLastError() == ERROR_CANCELLED) result = std::unexpected(ElevatedRunFailure::cancelled);
  } else if (info.hProcess) {
    Handle process(info.hProcess);
    if (WaitForSingleObject(process.h, 30000) == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (GetExitCodeProcess(process.h, &code)) result = static_cast<int>(code);
    }
  }
  held.reset();
  (void)DeleteFileW(path.c_str());
  return result;
}

}  // namespace kestrom::platform
