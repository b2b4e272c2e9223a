#include "platform/files/file_swap.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace fs = std::filesystem;

std::expected<void, DurableWriteError> write_file_durably(const fs::path& path, std::string_view bytes,
                                                          const fs::path&) {
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(DurableWriteError{DurableWriteStep::create, win::error_text(GetLastError())});
  }
  auto failed = [&] {
    const std::string message = win::error_text(GetLastError());
    CloseHandle(file);
    return std::unexpected(DurableWriteError{DurableWriteStep::write, message});
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return failed();
    done += written;
  }
  if (!FlushFileBuffers(file)) return failed();
  CloseHandle(file);
  return {};
}

Status rename_file(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail("rename: " + win::error_text(GetLastError()));
  }
  return {};
}

}  // namespace kestrom::platform
