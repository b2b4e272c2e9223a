#include "platform/process/child_process.h"
#include "platform/process/threads.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace kestrom::platform {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

std::string os_text(int err) { return std::string(std::strerror(err)); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// NAME=VALUE strings of the parent's environment with the changes applied.
std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> env;
  auto is_changed = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(options.unset_env.begin(), options.unset_env.end(), name) != options.unset_env.end()) return true;
    return std::any_of(options.set_env.begin(), options.set_env.end(), [&](const auto& kv) { return kv.first == name; });
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!is_changed(*e)) env.emplace_back(*e);
  }
  for (const auto& [name, value] : options.set_env) {
    if (std::find(options.unset_env.begin(), options.unset_env.end(), name) != options.unset_env.end()) continue;
    env.push_back(name + "=" + value);
  }
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Status check_inputs(const fs::path& exe, const std::vector<std::string>& args, const ChildOptions& options) {
  if (exe.empty()) return fail("no program to start");
  if (has_nul(exe.native())) return fail("the program path holds a NUL character");
  for (const auto& a : args) {
    if (has_nul(a)) return fail("an argument holds a NUL character");
  }
  for (const auto& [name, value] : options.set_env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return fail("an environment variable name or value is not usable");
    }
  }
  return {};
}

// Everything posix_spawn needs, released in one place.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ready = false;
  bool attr_ready = false;

  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attr_ready) posix_spawnattr_destroy(&attr);
  }

  // Default signal handling and an empty mask: the child must not inherit what our
  // threads ignore or block.
  int init(bool new_session, bool new_group) {
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return rc;
    actions_ready = true;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
    attr_ready = true;
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    if (new_group && !new_session) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, led by the child
    }
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    return posix_spawnattr_setflags(&attr, flags);
  }
};

// The next bytes of a pipe; none at the deadline; empty at its end (the pipe is then closed).
std::optional<std::string> read_chunk(int& fd, Clock::time_point deadline) {
  while (fd >= 0) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(0, left.count())));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    return std::string(chunk, static_cast<std::size_t>(n));
  }
  close_fd(fd);
  return std::string();
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, int out_fd, int in_fd, int err_fd, bool group)
      : pid_(pid), out_fd_(out_fd), in_fd_(in_fd), err_fd_(err_fd), group_(group) {}

  ~PosixChild() override {
    close_fd(in_fd_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (!exit_code_) {
      kill();
      wait(milliseconds(5000));
    }
  }

  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  std::optional<std::string> read_stdout_line(milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (out_fd_ < 0) {
        if (buffer_.empty()) return std::nullopt;
        std::string last;
        last.swap(buffer_);
        return last;  // the last line had no line end
      }
      auto chunk = read_chunk(out_fd_, deadline);
      if (!chunk) return std::nullopt;
      buffer_ += *chunk;
    }
  }

  bool stdout_ended() const override { return out_fd_ < 0 && buffer_.empty(); }

  std::optional<std::string> read_stderr(milliseconds timeout) override {
    auto chunk = read_chunk(err_fd_, Clock::now() + timeout);
    if (chunk && chunk->empty()) return std::nullopt;  // the end
    return chunk;
  }

  bool stderr_ended() const override { return err_fd_ < 0; }

  std::optional<int> wait(milliseconds timeout) override {
    if (exit_code_) return exit_code_;
    const auto deadline = Clock::now() + timeout;
    auto pause = milliseconds(1);
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_code_ = exit_code_of(status);
        return exit_code_;
      }
      if (r < 0 && errno != EINTR) return std::nullopt;  // not our child any more
      const auto now = Clock::now();
      if (now >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, milliseconds(25));
    }
  }

  // Only while the child is known to run: once it was reaped its number may name another.
  void kill() override {
    if (!exit_code_) ::kill(group_ ? -pid_ : pid_, SIGKILL);
  }

  bool write_stdin(std::string_view bytes) override {
    if (in_fd_ < 0) return false;
    while (!bytes.empty()) {
      ssize_t n = ::send(in_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void close_stdin() override { close_fd(in_fd_); }  // closing our end gives the child end of file

 private:
  pid_t pid_;
  int out_fd_;
  int in_fd_;
  int err_fd_;
  bool group_;
  std::string buffer_;
  std::optional<int> exit_code_;
};

Result<pid_t> spawn(const fs::path& exe, const std::vector<std::string>& args, const ChildOptions& options,
                    int out_write, int in_read, int err_write, bool detached) {
  SpawnSetup setup;
  if (int rc = setup.init(detached, options.kill_descendants); rc != 0) return fail("cannot prepare the child process: " + os_text(rc), rc);
  if (in_read >= 0) posix_spawn_file_actions_adddup2(&setup.actions, in_read, STDIN_FILENO);
  if (detached) posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_write >= 0 && options.capture_stdout) posix_spawn_file_actions_adddup2(&setup.actions, out_write, STDOUT_FILENO);
  if (out_write >= 0 && options.capture_stderr) posix_spawn_file_actions_adddup2(&setup.actions, out_write, STDERR_FILENO);
  if (err_write >= 0) posix_spawn_file_actions_adddup2(&setup.actions, err_write, STDERR_FILENO);
  if (options.working_dir) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir->c_str()); rc != 0) {
      return fail("cannot prepare the child process: " + os_text(rc), rc);
    }
  }

  std::vector<std::string> argv_texts;
  argv_texts.push_back(exe.native());
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(options);
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);

  pid_t pid = -1;
  // posix_spawn reports a failed exec (missing program, bad folder) as its result.
  int rc = ::posix_spawn(&pid, exe.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail("cannot start " + exe.string() + ": " + os_text(rc), rc);
  return pid;
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawn_child(const fs::path& exe, const std::vector<std::string>& args,
                                                  const ChildOptions& options) {
  if (auto ok = check_inputs(exe, args, options); !ok) return std::unexpected(ok.error());
  if (options.capture_stderr && options.separate_stderr) return fail("the error output cannot go two ways");
  // Every descriptor is close-on-exec; posix_spawn's dup2 hands the child its ends only.
  int out_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    close_fd(out_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[0]);
    close_fd(err_pipe[1]);
    close_fd(in_pipe[0]);
    close_fd(in_pipe[1]);
  };
  if ((options.capture_stdout || options.capture_stderr) && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    close_all();
    return fail("cannot create the output pipe: " + os_text(err), err);
  }
  if (options.separate_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    close_all();
    return fail("cannot create the error pipe: " + os_text(err), err);
  }
  // A socket rather than a pipe, so that writing to a child that has ended gives an error
  // instead of SIGPIPE.
  if (options.pipe_stdin && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pipe) != 0) {
    const int err = errno;
    close_all();
    return fail("cannot create the input pipe: " + os_text(err), err);
  }
  auto pid = spawn(exe, args, options, out_pipe[1], in_pipe[0], err_pipe[1], false);
  close_fd(out_pipe[1]);
  close_fd(in_pipe[0]);
  close_fd(err_pipe[1]);
  if (!pid) {
    close_all();
    return std::unexpected(pid.error());
  }
  std::unique_ptr<ChildProcess> child = std::make_unique<PosixChild>(*pid, out_pipe[0], in_pipe[1], err_pipe[0],
                                                                       options.kill_descendants);
  return child;
}

Status start_detached(const fs::path& exe, const std::vector<std::string>& args) {
  if (auto ok = check_inputs(exe, args, {}); !ok) return ok;
  auto pid = spawn(exe, args, {}, -1, -1, -1, true);
  if (!pid) return std::unexpected(pid.error());
  // Reap it when it ends so it leaves no zombie behind while we run. The reaper is detached:
  // the child is meant to outlive us, and joining would hold our end until it ends.
  auto reaper = start_thread("child-reaper", [p = *pid] {
    int status = 0;
    while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
    }
  });
  if (reaper) reaper->detach();
  return {};
}

namespace {

// What the reaper thread saw; shared with it, since it may outlive the watch.
struct ReapedState {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<int> exit_code;
};

class LinuxDetached final : public DetachedProcess {
 public:
  LinuxDetached(pid_t pid, std::shared_ptr<ReapedState> state) : pid_(pid), state_(std::move(state)) {}
  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }
  std::optional<int> wait(milliseconds timeout) override {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait_for(lock, timeout, [&] { return state_->exit_code.has_value(); });
    return state_->exit_code;
  }
  void kill() override {
    // Under the lock: once reaped, the pid may belong to another process.
    std::lock_guard lock(state_->mutex);
    if (!state_->exit_code) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  std::shared_ptr<ReapedState> state_;
};

}  // namespace

Result<std::unique_ptr<DetachedProcess>> start_detached_watched(const fs::path& exe,
                                                                const std::vector<std::string>& args) {
  if (auto ok = check_inputs(exe, args, {}); !ok) return std::unexpected(ok.error());
  auto state = std::make_shared<ReapedState>();
  auto pid = spawn(exe, args, {}, -1, -1, -1, true);
  if (!pid) return std::unexpected(pid.error());
  auto reaper = start_thread("child-reaper", [p = *pid, state] {
    int status = 0;
    pid_t got = -1;
    while ((got = ::waitpid(p, &status, 0)) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(state->mutex);
    state->exit_code = got == p ? exit_code_of(status) : 1;
    state->ended.notify_all();
  });
  if (!reaper) {
    ::kill(*pid, SIGKILL);
    int status = 0;
    (void)::waitpid(*pid, &status, 0);
    return std::unexpected(reaper.error());
  }
  // Detached for the same reason as above; the watch waits on the shared state, never on the thread.
  reaper->detach();
  std::unique_ptr<DetachedProcess> watch = std::make_unique<LinuxDetached>(*pid, std::move(state));
  return watch;
}

}  // namespace kestrom::platform
