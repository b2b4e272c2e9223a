#include "soundpacks/file_ops.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int fallback) { return std::generic_category().message(errno != 0 ? errno : fallback); }

class SystemFileOps final : public FileOps {
 public:
  Status write(const fs::path& path, std::string_view bytes) override {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(errno_text(EACCES));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return fail(errno_text(EIO));
    out.close();
    if (!out) return fail(errno_text(EIO));
    return {};
  }
  Status copy(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(ec.message(), ec.value());
    return {};
  }
  Status rename(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return fail(ec.message(), ec.value());
    return {};
  }
  Status remove(const fs::path& path) override {
    std::error_code ec;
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

bool is_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace kestrom::soundpacks
