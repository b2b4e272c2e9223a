#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrom::platform {

namespace {

class FlockLock final : public FileLock {
 public:
  FlockLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~FlockLock() override {
    // Removed while still held: a waiter that opened the old file sees it gone and retries.
    ::unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace

FileLockAttempt try_lock_file(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return {FileLockState::failed, nullptr, path.string() + ": " + std::strerror(errno)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return {FileLockState::busy, nullptr, {}};
      return {FileLockState::failed, nullptr, path.string() + ": " + std::strerror(err)};
    }
    // The holder before may have removed the file between our open and our lock: then the
    // lock is on a file nobody else will see, and the name is taken again.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return {FileLockState::acquired, std::make_unique<FlockLock>(fd, path), {}};
    ::close(fd);
  }
  return {FileLockState::busy, nullptr, {}};
}

}  // namespace kestrom::platform
