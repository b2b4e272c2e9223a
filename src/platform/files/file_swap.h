#pragma once
// The file steps of an executable swap: a file written and flushed to disk in one go, and
// a rename that also works on a running executable.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kestrom::platform {

enum class DurableWriteStep { create, write };
struct DurableWriteError {
  DurableWriteStep step = DurableWriteStep::create;
  std::string message;
};

// Creates (or truncates) `path`, writes `bytes` and flushes them to the disk. On Linux the
// file takes the permission bits of `mode_like` (so a new executable can be started).
// A failed write or flush leaves the half-written file for the caller to delete.
std::expected<void, DurableWriteError> write_file_durably(const std::filesystem::path& path, std::string_view bytes,
                                                          const std::filesystem::path& mode_like);

// Renames a file (an existing target is replaced). Windows allows this for a running
// executable, whose file cannot be deleted.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kestrom::platform
