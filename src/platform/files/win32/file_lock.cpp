#include "platform/files/file_lock.h"

#include <windows.h>

#include <string>

namespace kestrom::platform {

namespace {

class HandleLock final : public FileLock {
 public:
  explicit HandleLock(HANDLE h) : handle_(h) {}
  ~HandleLock() override { CloseHandle(handle_); }  // FILE_FLAG_DELETE_ON_CLOSE removes it

 private:
  HANDLE handle_;
};

}  // namespace

FileLockAttempt try_lock_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return {FileLockState::failed, nullptr, path.string() + " is a link"};
  // No sharing: while one process has the file open, every other open fails.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // A file being deleted by the holder that just let go answers "access denied".
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
        (err == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES))
      return {FileLockState::busy, nullptr, {}};
    return {FileLockState::failed, nullptr, path.string() + " (Windows error " + std::to_string(err) + ")"};
  }
  return {FileLockState::acquired, std::make_unique<HandleLock>(h), {}};
}

}  // namespace kestrom::platform
