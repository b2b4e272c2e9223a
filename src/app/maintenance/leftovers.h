#pragma once
// Files earlier updates and interrupted saves leave beside the executable.
#include <filesystem>

namespace kestrom::app {

// Deletes the known leftover files and every "KestromOverlay_update_*.exe" and
// "config.*.tmp" entry in `folder`; every failure is ignored. A copy just started by an
// update keeps "KestromOverlay_old.bak": the copy that started it puts that back when this
// one does not get to prove that it runs.
void remove_update_leftovers(const std::filesystem::path& folder, bool just_updated = false);

// The same for the folder of the running executable; nothing when it cannot be found.
void remove_update_leftovers_beside_executable(bool just_updated = false);

}  // namespace kestrom::app
