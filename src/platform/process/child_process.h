#pragma once
// Child processes started from an argument vector (never through a shell).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace kestrom::platform {

struct ChildOptions {
  std::vector<std::pair<std::string, std::string>> set_env;  // added to / replacing the parent's
  std::vector<std::string> unset_env;
  std::optional<std::filesystem::path> working_dir;
  bool capture_stdout = false;  // read with read_stdout_line
  bool capture_stderr = false;  // merged into the same pipe as stdout
  bool separate_stderr = false;  // error output on a pipe of its own, read with read_stderr
  bool pipe_stdin = false;      // written with write_stdin; else the parent's input is inherited
  // kill() also ends the processes the child started (its own process group; a job object on
  // Windows), for tools that run their work in a child of their own.
  bool kill_descendants = false;
};

// A child killed by a signal reports 128 + the signal number as its exit code; kill() ends
// a Windows child with 137, the same code a killed Linux child has. Destroying the handle
// of a child that still runs kills it, so no child outlives its owner by accident.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual std::uint32_t pid() const = 0;
  // Next line of captured output (without its line end); empty at end of output or time-out.
  virtual std::optional<std::string> read_stdout_line(std::chrono::milliseconds timeout) = 0;
  // True once the captured output has reached its end and every line of it was read.
  virtual bool stdout_ended() const = 0;
  // With separate_stderr: the next bytes of the error output; empty at its end or time-out.
  virtual std::optional<std::string> read_stderr(std::chrono::milliseconds) { return std::nullopt; }
  virtual bool stderr_ended() const { return true; }
  // Exit code once the child ended within the time, else empty.
  virtual std::optional<int> wait(std::chrono::milliseconds timeout) = 0;
  virtual void kill() = 0;
  // With pipe_stdin: sends bytes to the child's input; false when it cannot take them.
  virtual bool write_stdin(std::string_view) { return false; }
  // Ends the child's input (it reads end of file).
  virtual void close_stdin() {}
};

Result<std::unique_ptr<ChildProcess>> spawn_child(const std::filesystem::path& exe,
                                                  const std::vector<std::string>& args,
                                                  const ChildOptions& options = {});

// Starts a program and lets it run on its own (the uninstaller, a new build).
Status start_detached(const std::filesystem::path& exe, const std::vector<std::string>& args);

// A program started to run on its own that its starter still watches for a while (a new
// build, until it proves that it runs). Destroying the watch leaves the program running.
class DetachedProcess {
 public:
  virtual ~DetachedProcess() = default;
  virtual std::uint32_t pid() const = 0;
  // Exit code once it ended within the time, else empty.
  virtual std::optional<int> wait(std::chrono::milliseconds timeout) = 0;
  // Ends it (exit code 137, as ChildProcess::kill).
  virtual void kill() = 0;
};

Result<std::unique_ptr<DetachedProcess>> start_detached_watched(const std::filesystem::path& exe,
                                                                const std::vector<std::string>& args);

}  // namespace kestrom::platform
