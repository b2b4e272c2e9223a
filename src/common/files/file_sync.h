#pragma once
// Writing a whole file so that it is on the disk, not only in the system's cache, before the
// call returns: a rename that follows then never exposes an empty or partial file after a
// power loss. None of these ever writes or reads through a link planted at the name.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestrom {

// The error code of an operation refused because a link stands at the name.
inline constexpr int kLinkAtNameCode = 0x4C494E4B;

// A symbolic link (Windows: any reparse point) at `path`, itself, not what it points to.
bool is_link_at(const std::filesystem::path& path);

// Creates or truncates `path`, writes `bytes` and flushes them to the disk (fsync;
// FlushFileBuffers). A link at the name is refused. The error names the path and the step.
Status write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// The same for a file that must be new: anything at the name (a link above all) fails;
// O_CREAT|O_EXCL|O_NOFOLLOW, CREATE_NEW without following a reparse point.
Status write_file_new(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; a link at the name is refused.
Result<std::string> read_file_no_follow(const std::filesystem::path& path);

}  // namespace kestrom
