#pragma once
// Environment values a test sets, put back as they were when it ends; `data_folder` points
// the per-user data folder (where the tools folder lies) at a test's own folder.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/paths.h"

namespace kestrom::studio::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        platform::set_env(it->first, *it->second);
      } else {
        platform::unset_env(it->first);
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    saved_.emplace_back(name, platform::get_env(name));
    platform::set_env(name, value);
  }
  void data_folder(const std::filesystem::path& folder) {
    set("XDG_DATA_HOME", platform::path_to_utf8(folder));
    set("LOCALAPPDATA", platform::path_to_utf8(folder));
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kestrom::studio::test
