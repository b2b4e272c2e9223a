#include "common/file_sync.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace kestrom {

namespace {

std::string path_text(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

Status failed(std::string_view what, const std::filesystem::path& path, DWORD err) {
  return fail(std::string(what) + " " + path_text(path) + " (Windows error " + std::to_string(err) + ")",
              static_cast<int>(err));
}

}  // namespace

Status write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed("cannot create", path, GetLastError());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      const DWORD err = GetLastError();
      CloseHandle(file);
      return failed("cannot write", path, err);
    }
    done += written;
  }
  if (!FlushFileBuffers(file)) {
    const DWORD err = GetLastError();
    CloseHandle(file);
    return failed("cannot flush", path, err);
  }
  CloseHandle(file);
  return {};
}

}  // namespace kestrom
