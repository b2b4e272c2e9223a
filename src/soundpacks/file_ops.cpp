/*
 * Backs the FileOps interface with the real file system, turning std::filesystem and stream
 * failures into returned errors. Copying reads the source whole and then takes the same new-file
 * path as create_new. The object has no fields, so one shared instance serves its callers.
 */
#include "soundpacks/file_ops.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "common/files/atomic_file.h"
#include "common/files/file_sync.h"

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

namespace {

// Streams need not set errno, so the fallback is used while it is 0; read() clears it first to
// keep out an older error.
std::string errno_text(int fallback) { return std::generic_category().message(errno != 0 ? errno : fallback); }

class SystemFileOps final : public FileOps {
 public:
  Status write(const fs::path& path, std::string_view bytes) override { return write_file_synced(path, bytes); }
  Status create_new(const fs::path& path, std::string_view bytes) override { return write_temp_file(path, bytes); }
  Status copy(const fs::path& from, const fs::path& to) override {
    auto bytes = read_file_no_follow(from);
    if (!bytes) return std::unexpected(bytes.error());
    return write_temp_file(to, *bytes);
  }
  Status rename(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return fail(ec.message(), ec.value());
    return {};
  }
  Status remove(const fs::path& path) override {
    // Under Wine removing a Unix link by its name removes what it points to: a link is
    // never removed here, only refused.
    if (is_link_at(path)) return fail(path.string() + " is a link; it was left as it is", kLinkAtNameCode);
    std::error_code ec;
    // A missing file sets no error, so removing a name that is already gone succeeds.
    fs::remove(path, ec);
    if (ec) return fail(ec.message(), ec.value());
    return {};
  }
  Status create_dirs(const fs::path& path) override {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(ec.message(), ec.value());
    return {};
  }
  Result<std::string> read(const fs::path& path) override {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(errno_text(ENOENT));
    std::string data;
    char buf[1 << 16];
    while (in) {
      in.read(buf, sizeof buf);
      // The last read usually comes up short and sets the fail bit; gcount() still counts its
      // bytes, so they are kept before the loop ends.
      data.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return fail(errno_text(EIO));
    return data;
  }
};

}  // namespace

FileOps& system_file_ops() {
  static SystemFileOps ops;
  return ops;
}

// Follows links; a failed query counts as no file.
bool is_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace kestrom::soundpacks
