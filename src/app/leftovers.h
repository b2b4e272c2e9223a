#pragma once
// Files earlier updates and interrupted saves leave beside the executable.
#include <filesystem>

namespace kestrom::app {

// Deletes the known leftover files and every "KestromOverlay_update_*.exe" and
// "config.*.tmp" entry in `folder`; every failure is ignored.
void remove_update_leftovers(const std::filesystem::path& folder);

// The same for the folder of the running executable; nothing when it cannot be found.
void remove_update_leftovers_beside_executable();

}  // namespace kestrom::app
