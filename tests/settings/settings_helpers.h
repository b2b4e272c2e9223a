#pragma once
// Shared by the settings tests: the golden files, and a private home for the per-user
// secret key so tests never touch the real one.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/paths.h"
#include "support/temp_dir.h"

namespace kestrom::settings::testing {

inline std::filesystem::path golden_path(std::string_view name) {
  return platform::path_from_utf8(KESTROM_SETTINGS_GOLDEN_DIR) / std::filesystem::path(name);
}

inline std::string golden(std::string_view name) { return kestrom::test::read_text(golden_path(name)); }

// Points the Linux secret store at a folder of this test process (Windows protects with
// the user's own keys and ignores it). Set once: the store may remember where its key is.
inline const std::filesystem::path& private_secret_home() {
  static const kestrom::test::TempDir home;
  static const bool pointed = [] {
    platform::set_env("XDG_CONFIG_HOME", platform::path_to_utf8(home.path()));
    return true;
  }();
  (void)pointed;
  return home.path();
}

}  // namespace kestrom::settings::testing
