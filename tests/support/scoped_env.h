#pragma once
// An environment variable changed for a test's length.
#include <optional>
#include <string>
#include <utility>

#include "platform/files/paths.h"

namespace kestrom::test {

// Sets (or, with no value, removes) a variable and puts the old state back on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(platform::get_env(name_)) {
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      platform::set_env(name_, *value);
    } else {
      platform::unset_env(name_);
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kestrom::test
