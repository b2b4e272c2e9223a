#pragma once
// An exclusive lock on a file, shared by every process of the user: held while the handle
// lives, given up when it is destroyed or the process ends (also by a crash). The lock
// file is removed when the holder lets go.
#include <filesystem>
#include <memory>

#include "common/result.h"

namespace kestrom::platform {

class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class FileLockState { acquired, busy, failed };

struct FileLockAttempt {
  FileLockState state = FileLockState::failed;
  std::unique_ptr<FileLock> lock;  // set when acquired
  std::string error;               // set when failed
};

// Takes the lock at `path` without waiting: busy while another holder has it. A link at
// the name is never followed (failed).
FileLockAttempt try_lock_file(const std::filesystem::path& path);

}  // namespace kestrom::platform
