#include "common/files/atomic_file.h"

#include "common/files/file_sync.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

// getpid() comes from <unistd.h> on Linux and from mingw-w64's <unistd.h> (msvcrt's
// _getpid, the Windows process id) on Windows. It names temporary files only; common must
// not depend on the platform library for this.
#include <unistd.h>

namespace kestrom {

namespace fs = std::filesystem;

namespace {

std::atomic<const FileReplaceHooks*> g_hooks{nullptr};
std::atomic<unsigned long long> g_temp_counter{0};

std::string path_text(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

std::string errno_suffix(int err) {
  if (err == 0) return {};
  return ": " + std::generic_category().message(err);
}

bool do_rename(const fs::path& from, const fs::path& to, std::error_code& ec) {
  if (const auto* hooks = g_hooks.load(); hooks && hooks->rename) {
    if (hooks->rename(from, to)) return true;
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  // libstdc++ on Windows renames with MoveFileExW(MOVEFILE_REPLACE_EXISTING).
  fs::rename(from, to, ec);
  return !ec;
}

bool do_copy(const fs::path& from, const fs::path& to, std::error_code& ec) {
  if (const auto* hooks = g_hooks.load(); hooks && hooks->copy) {
    if (hooks->copy(from, to)) return true;
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  // Our own copy: libstdc++'s copy_file(overwrite_existing) on Windows takes any existing
  // target for the source itself (no inode numbers there) and fails with "File exists".
  // Neither end is followed through a link.
  auto bytes = read_file_no_follow(from);
  if (!bytes) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  if (!write_file_synced(to, *bytes)) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

// Writes `bytes` over `path` in place (the copy fallback's restore).
bool write_in_place(const fs::path& path, std::string_view bytes, std::error_code& ec) {
  if (!write_file_synced(path, bytes)) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

// Serialises replacing within the process: a copy fallback writes the target in place, and
// two of them at once (or one racing a rename) could leave a mix of both contents.
std::mutex& replace_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

#ifdef KESTROM_TEST_SEAMS
void set_file_replace_hooks_for_test(const FileReplaceHooks* hooks) { g_hooks.store(hooks); }
#endif

Result<ReplaceOutcome> replace_file_contents(const fs::path& target, const fs::path& temp, std::string_view bytes) {
  std::error_code ignored;
  // On the disk before the rename, so the rename never exposes a file still in the cache.
  if (auto written = write_temp_file(temp, bytes); !written) {
    if (!is_link_at(temp)) fs::remove(temp, ignored);
    return std::unexpected(written.error());
  }

  std::lock_guard lock(replace_mutex());
  std::error_code rename_ec;
  if (do_rename(temp, target, rename_ec)) return ReplaceOutcome{.renamed = true, .copied = false};

  // Rename can fail where the target is held open by another program (Windows) or lies on
  // another file system; copying over it is the fallback. The copy writes the target in
  // place, so its old bytes are kept to put back if the copy breaks off.
  std::optional<std::string> old_bytes;
  if (fs::exists(target, ignored)) {
    if (auto before = read_file(target)) old_bytes = std::move(*before);
  }
  std::error_code copy_ec;
  if (do_copy(temp, target, copy_ec)) {
    fs::remove(temp, ignored);
    return ReplaceOutcome{.renamed = false, .copied = true};
  }
  std::string restored;
  if (old_bytes) {
    std::error_code restore_ec;
    if (!write_in_place(target, *old_bytes, restore_ec)) restored = "; the old contents could not be put back";
  }
  // The temporary file is now the only complete copy of the new contents: it stays.
  return fail("cannot replace " + path_text(target) + ": rename failed (" + rename_ec.message() +
                  "), copy failed (" + copy_ec.message() + ")" + restored + "; the new contents stay in " +
                  path_text(temp),
              copy_ec.value());
}

Result<ReplaceOutcome> write_file_atomic(const fs::path& target, std::string_view bytes) {
  // The pid keeps processes apart, the counter keeps threads of one process apart.
  const auto pid = static_cast<unsigned long long>(getpid());
  const auto n = g_temp_counter.fetch_add(1);
  fs::path temp = target;
  temp += "." + std::to_string(pid) + "." + std::to_string(n) + ".tmp";
  return replace_file_contents(target, temp, bytes);
}

Status write_temp_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (!is_link_at(path) && fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
  return write_file_new(path, bytes);
}

Result<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail("cannot read " + path_text(path) + ": it is a folder");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    return fail("cannot open " + path_text(path) + errno_suffix(err), err);
  }
  std::string bytes;
  char buffer[16384];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return fail("cannot read " + path_text(path));
  return bytes;
}

}  // namespace kestrom
