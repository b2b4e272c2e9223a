#include "platform/files/file_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrom::platform {

namespace fs = std::filesystem;

std::expected<void, DurableWriteError> write_file_durably(const fs::path& path, std::string_view bytes,
                                                          const fs::path& mode_like) {
  mode_t mode = 0644;
  struct stat model {};
  if (::stat(mode_like.c_str(), &model) == 0) mode = model.st_mode & 0777;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(DurableWriteError{DurableWriteStep::create, std::strerror(errno)});
  auto failed = [&](const char* what) {
    const std::string message = std::string(what) + ": " + std::strerror(errno);
    ::close(fd);
    return std::unexpected(DurableWriteError{DurableWriteStep::write, message});
  };
  // The creation mode is cut by the umask; the executable bits must survive it.
  if (::fchmod(fd, mode) != 0) return failed("chmod");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failed("fsync");
  if (::close(fd) != 0) return std::unexpected(DurableWriteError{DurableWriteStep::write, std::strerror(errno)});
  return {};
}

Status rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(std::string("rename: ") + std::strerror(errno));
  return {};
}

}  // namespace kestrom::platform
