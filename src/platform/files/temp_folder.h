#pragma once
// A private folder for one job's temporary files. Created in one step with a unique name, so
// no other program (or user) can have put a file or a link there first, and open to this user
// alone: on Linux mode 0700 in the shared temporary folder (mkdtemp), on Windows a new
// folder in the user's own temporary folder.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kestrom::platform {

// A new folder in the system's temporary folder named `prefix` followed by a unique ending.
// The error carries the system's text.
Result<std::filesystem::path> create_private_temp_folder(std::string_view prefix);

}  // namespace kestrom::platform
