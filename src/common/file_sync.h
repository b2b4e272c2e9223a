#pragma once
// Writing a whole file so that it is on the disk, not only in the system's cache, before the
// call returns: a rename that follows then never exposes an empty or partial file after a
// power loss.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kestrom {

// Creates or truncates `path`, writes `bytes` and flushes them to the disk (fsync;
// FlushFileBuffers). The error names the path and the failed step.
Status write_file_synced(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kestrom
