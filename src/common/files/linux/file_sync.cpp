/*
 * Writes and reads whole files through raw descriptors, refusing a symbolic link as the last part
 * of the path. Both writers go through write_with, which opens the file with their extra flag and
 * hands the descriptor to write_all to be written, flushed and closed. Errors carry the errno
 * value as their code, or kLinkAtNameCode for a link.
 */
#include "common/files/file_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrom {

namespace {

std::string path_text(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

Status failed(std::string_view what, const std::filesystem::path& path, int err) {
  return fail(std::string(what) + " " + path_text(path) + ": " + std::strerror(err), err);
}

Status link_refused(const std::filesystem::path& path) {
  return fail(path_text(path) + " is a link; nothing was written or read through it", kLinkAtNameCode);
}

// Takes over fd and closes it on success and failure alike, so the caller must not close it again.
// An error number is saved before close, which may overwrite errno.
Status write_all(int fd, const std::filesystem::path& path, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in; going on instead could loop
      // forever.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return failed("cannot write", path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return failed("cannot flush", path, err);
  }
  if (::close(fd) != 0) return failed("cannot write", path, errno);
  return {};
}

Status write_with(const std::filesystem::path& path, std::string_view bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0644);
  if (fd < 0) {
    const int err = errno;
    // O_NOFOLLOW reports a link as ELOOP, but with O_EXCL a link counts as an existing file
    // (EEXIST), so is_link_at has to tell that case apart.
    if (err == ELOOP || is_link_at(path)) return link_refused(path);
    return failed("cannot create", path, err);
  }
  return write_all(fd, path, bytes);
}

}  // namespace

bool is_link_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Status write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  return write_with(path, bytes, O_TRUNC);
}

Status write_file_new(const std::filesystem::path& path, std::string_view bytes) {
  return write_with(path, bytes, O_EXCL);
}

Result<std::string> read_file_no_follow(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return std::unexpected(link_refused(path).error());
    return std::unexpected(failed("cannot open", path, err).error());
  }
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(failed("cannot read", path, err).error());
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace kestrom
