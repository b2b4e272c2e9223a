#pragma once
// Test helpers: a fresh temporary folder per test, and the folder of the test program
// (where the stand-in processes are built too).
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrom::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view leaf) const { return path_ / std::filesystem::path(leaf); }

 private:
  std::filesystem::path path_;
};

// Folder holding the test programs and the stand-in executables.
std::filesystem::path programs_dir();
// Full path of a program built beside the tests ("app_harness" -> ".../app_harness[.exe]").
std::filesystem::path program_path(std::string_view name);

void write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);

}  // namespace kestrom::test
