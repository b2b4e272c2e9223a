#pragma once
// Every change the sound-pack code makes to files goes through this interface, so tests
// can make the N-th copy, rename or write fail in the program's own code path.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestrom::soundpacks {

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Creates or truncates `path` and writes all bytes; never through a link at the name.
  // The error text is the system's.
  virtual Status write(const std::filesystem::path& path, std::string_view bytes) = 0;
  // Writes a temporary or backup file: always a new file (exclusive, never through a link);
  // a regular file left at the name by a broken-off run is removed first, a link refused.
  virtual Status create_new(const std::filesystem::path& path, std::string_view bytes) = 0;
  // Copies `from` to `to` as a new file (as create_new); a link at either end is refused.
  virtual Status copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames `from` over `to` (replacing it).
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a file or an empty folder; a link at the name is refused, never removed.
  virtual Status remove(const std::filesystem::path& path) = 0;
  virtual Status create_dirs(const std::filesystem::path& path) = 0;
  virtual Result<std::string> read(const std::filesystem::path& path) = 0;
};

// The file system itself.
FileOps& system_file_ops();

// Queries that change nothing.
bool is_file_at(const std::filesystem::path& path);
bool is_folder_at(const std::filesystem::path& path);

}  // namespace kestrom::soundpacks
