#pragma once
// Read-only access to another process's memory: the process list with executable names,
// opening with Windows-style access rights, exact reads, region queries in the shape of
// VirtualQueryEx, and the target's pointer width. Nothing here ever writes to the target.
//
// Linux reads a Windows game running under Wine as well: regions that begin with a PE
// header are reported as one image allocation (MEM_IMAGE, AllocationBase = the header),
// whether Wine mapped the sections from the file or copied them into anonymous memory,
// and a Wine process's pointer width is that of its main PE module, not of the loader.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrom::platform {

// Access rights and error codes keep their Windows values on every system.
inline constexpr std::uint32_t kProcessVmRead = 0x0010;
inline constexpr std::uint32_t kProcessQueryInformation = 0x0400;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;

// Region states, types and protections (MEMORY_BASIC_INFORMATION values).
inline constexpr std::uint32_t kMemCommit = 0x1000;
inline constexpr std::uint32_t kMemReserve = 0x2000;
inline constexpr std::uint32_t kMemFree = 0x10000;
inline constexpr std::uint32_t kMemPrivate = 0x20000;
inline constexpr std::uint32_t kMemMapped = 0x40000;
inline constexpr std::uint32_t kMemImage = 0x1000000;

inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageWriteCopy = 0x08;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr std::uint32_t kPageGuard = 0x100;

struct MemoryRegion {
  std::uint64_t base = 0;             // BaseAddress
  std::uint64_t allocation_base = 0;  // AllocationBase (0 for free memory)
  std::uint64_t size = 0;             // RegionSize
  std::uint32_t state = 0;            // kMemCommit, kMemReserve or kMemFree
  std::uint32_t protect = 0;          // kPage* bits (0 for free memory)
  std::uint32_t type = 0;             // kMemImage, kMemMapped or kMemPrivate (0 for free memory)
};

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::u16string exe_name;  // executable file name as the system lists it (UTF-16 units)
};

// One opened process. Reads never write to the target; a target that has ended makes
// every call fail cleanly (no value), never crash.
class ProcessMemory {
 public:
  virtual ~ProcessMemory() = default;
  virtual std::uint32_t pid() const = 0;
  // Copies up to `length` bytes from the target; returns how many were read (0 on failure).
  virtual std::size_t read(std::uint64_t address, void* out, std::size_t length) const = 0;
  // The region holding `address` (or the free range starting there); none when the
  // address lies beyond the user address space or the target cannot be queried.
  virtual std::optional<MemoryRegion> query(std::uint64_t address) const = 0;
  // IsWow64Process: true for a 32-bit target on a 64-bit system; none when the call fails.
  virtual std::optional<bool> is_wow64() const = 0;
  // Whether read may be called from two threads at once (the system's handles may).
  virtual bool reads_from_any_thread() const { return false; }
};

// Running processes in snapshot order; none when no snapshot could be taken.
std::optional<std::vector<ProcessEntry>> list_processes();

// Opens a process with kProcess* access rights; the error is a Windows error code
// (kErrorAccessDenied when refused, kErrorInvalidParameter when there is no such process;
// Windows may report 0 when it gives no reason).
std::expected<std::unique_ptr<ProcessMemory>, std::uint32_t> open_process(std::uint32_t pid,
                                                                         std::uint32_t access);

// True when this program itself runs elevated (Windows token elevation; root on Linux).
bool current_process_elevated();

}  // namespace kestrom::platform
