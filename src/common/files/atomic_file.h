#pragma once
// Whole-file replacement: write a temporary file beside the target, then rename it over
// the target. The target is never written in place.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kestrom {

struct ReplaceOutcome {
  bool renamed = false;  // the temporary file replaced the target by rename
  bool copied = false;   // rename failed and the temporary file was copied over the target
};

// Test seam: lets a test make the rename (and the copy fallback) fail.
struct FileReplaceHooks {
  bool (*rename)(const std::filesystem::path& from, const std::filesystem::path& to) = nullptr;
  bool (*copy)(const std::filesystem::path& from, const std::filesystem::path& to) = nullptr;
};
#ifdef KESTROM_TEST_SEAMS
void set_file_replace_hooks_for_test(const FileReplaceHooks* hooks);
#endif

// Writes `bytes` to `temp` (a new file, never through a link) and flushes it to the disk, renames it to `target` (replacing
// it); when the rename fails, copies it over `target`. When the copy fails too, the target
// gets its old contents back and the temporary file is kept (it is the only complete copy of
// the new contents); otherwise the temporary file is gone afterwards. The error says which
// step failed.
Result<ReplaceOutcome> replace_file_contents(const std::filesystem::path& target,
                                             const std::filesystem::path& temp,
                                             std::string_view bytes);

// Same, with a temporary name "<target file name>.<pid>.<n>.tmp" chosen by the helper.
Result<ReplaceOutcome> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Writes a temporary or backup file as a new file, never through a link: a regular file
// left at the name (by a run that broke off) is removed first; a link there is refused.
Status write_temp_file(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace kestrom
