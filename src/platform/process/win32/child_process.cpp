#include "platform/process/child_process.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT kKilledExitCode = 137;

// Quoting that CommandLineToArgvW and the C runtimes undo: backslashes are literal unless
// they precede a quote, so those (and the ones before the closing quote) are doubled.
void append_quoted(std::wstring& out, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    out += arg;
    return;
  }
  out += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
}

std::wstring command_line(const fs::path& exe, const std::vector<std::string>& args) {
  // The program name follows simpler rules (no escapes); a path never holds a quote.
  std::wstring out = L"\"" + exe.native() + L"\"";
  for (const auto& a : args) {
    out += L' ';
    append_quoted(out, win::widen(a));
  }
  return out;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// "NAME=VALUE"; names of the hidden per-drive entries start with '=' ("=C:=C:\x").
std::wstring_view name_of(std::wstring_view entry) {
  const auto eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

// The parent's environment with the changes, as the sorted block CreateProcessW takes.
std::wstring environment_block(const ChildOptions& options) {
  std::vector<std::wstring> entries;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* p = strings; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(strings);
  }
  std::vector<std::wstring> removed;
  for (const auto& n : options.unset_env) removed.push_back(win::widen(n));
  for (const auto& kv : options.set_env) removed.push_back(win::widen(kv.first));
  std::erase_if(entries, [&](const std::wstring& e) {
    return std::any_of(removed.begin(), removed.end(), [&](const std::wstring& n) { return same_name(name_of(e), n); });
  });
  for (const auto& [name, value] : options.set_env) {
    const std::wstring wname = win::widen(name);
    const bool unset = std::any_of(options.unset_env.begin(), options.unset_env.end(),
                                   [&](const std::string& n) { return same_name(win::widen(n), wname); });
    if (!unset) entries.push_back(wname + L"=" + win::widen(value));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const auto na = name_of(a), nb = name_of(b);
    return CompareStringOrdinal(na.data(), static_cast<int>(na.size()), nb.data(), static_cast<int>(nb.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Status check_inputs(const fs::path& exe, const std::vector<std::string>& args, const ChildOptions& options) {
  if (exe.empty()) return fail("no program to start");
  if (exe.native().find_first_of(L"\"\0", 0, 2) != std::wstring::npos) return fail("the program path is not usable");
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

void close_handle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

// Inheritable handles exist only while this lock is held, so that a child started by
// another thread at the same moment cannot pick up our pipe ends.
std::mutex g_spawn_lock;

// The next bytes of a pipe; none at the deadline; empty at its end (the handle is then
// closed). Anonymous pipes have no waiting read with a time limit: look, then sleep a little.
std::optional<std::string> read_chunk(HANDLE& pipe, Clock::time_point deadline) {
  while (pipe != nullptr) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;  // the writers closed their ends
    if (available == 0) {
      if (Clock::now() >= deadline) return std::nullopt;
      Sleep(2);
      continue;
    }
    char chunk[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, std::min<DWORD>(available, sizeof(chunk)), &got, nullptr) || got == 0) break;
    return std::string(chunk, got);
  }
  close_handle(pipe);
  return std::string();
}

class WinChild final : public ChildProcess {
 public:
  WinChild(HANDLE process, DWORD pid, HANDLE out_read, HANDLE in_write, HANDLE err_read, HANDLE job)
      : process_(process), pid_(pid), out_read_(out_read), in_write_(in_write), err_read_(err_read), job_(job) {}

  ~WinChild() override {
    close_handle(in_write_);
    close_handle(out_read_);
    close_handle(err_read_);
    if (!exit_code_) {
      kill();
      WaitForSingleObject(process_, 5000);
    }
    close_handle(process_);
    close_handle(job_);  // the job does not kill on close: an ended child's heirs keep running
  }

  std::uint32_t pid() const override { return pid_; }

  std::optional<std::string> read_stdout_line(milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (out_read_ == nullptr) {
        if (buffer_.empty()) return std::nullopt;
        std::string last;
        last.swap(buffer_);
        return last;  // the last line had no line end
      }
      auto chunk = read_chunk(out_read_, deadline);
      if (!chunk) return std::nullopt;
      buffer_ += *chunk;
    }
  }

  bool stdout_ended() const override { return out_read_ == nullptr && buffer_.empty(); }

  std::optional<std::string> read_stderr(milliseconds timeout) override {
    auto chunk = read_chunk(err_read_, Clock::now() + timeout);
    if (chunk && chunk->empty()) return std::nullopt;  // the end
    return chunk;
  }

  bool stderr_ended() const override { return err_read_ == nullptr; }

  std::optional<int> wait(milliseconds timeout) override {
    if (exit_code_) return exit_code_;
    const auto ms = std::clamp<long long>(timeout.count(), 0, INFINITE - 1);
    if (WaitForSingleObject(process_, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
    exit_code_ = static_cast<int>(code);
    return exit_code_;
  }

  void kill() override {
    if (job_ != nullptr) {
      TerminateJobObject(job_, kKilledExitCode);
    } else if (!exit_code_) {
      TerminateProcess(process_, kKilledExitCode);
    }
  }

  bool write_stdin(std::string_view bytes) override {
    if (in_write_ == nullptr) return false;
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      if (!WriteFile(in_write_, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }

  void close_stdin() override { close_handle(in_write_); }

 private:
  HANDLE process_;
  DWORD pid_;
  HANDLE out_read_;
  HANDLE in_write_;
  HANDLE err_read_;
  HANDLE job_;
  std::string buffer_;
  std::optional<int> exit_code_;
};

struct Started {
  HANDLE process = nullptr;
  DWORD pid = 0;
  HANDLE out_read = nullptr;
  HANDLE in_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE job = nullptr;
};

Result<Started> start(const fs::path& exe, const std::vector<std::string>& args, const ChildOptions& options,
                      bool detached) {
  std::wstring cmd = command_line(exe, args);
  const bool custom_env = !options.set_env.empty() || !options.unset_env.empty();
  std::wstring env = custom_env ? environment_block(options) : std::wstring();
  const std::wstring cwd = options.working_dir ? options.working_dir->native() : std::wstring();

  std::lock_guard lock(g_spawn_lock);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
  HANDLE err_read = nullptr, err_write = nullptr;
  auto close_all = [&] {
    close_handle(err_read);
    close_handle(err_write);
    close_handle(out_read);
    close_handle(out_write);
    close_handle(in_read);
    close_handle(in_write);
  };
  const bool capture = options.capture_stdout || options.capture_stderr;
  if (capture) {
    if (!CreatePipe(&out_read, &out_write, &inheritable, 0)) {
      const DWORD err = GetLastError();
      return fail("cannot create the output pipe: " + win::error_text(err), static_cast<int>(err));
    }
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  }
  if (options.separate_stderr) {
    if (!CreatePipe(&err_read, &err_write, &inheritable, 0)) {
      const DWORD err = GetLastError();
      close_all();
      return fail("cannot create the error pipe: " + win::error_text(err), static_cast<int>(err));
    }
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  }
  if (options.pipe_stdin) {
    if (!CreatePipe(&in_read, &in_write, &inheritable, 0)) {
      const DWORD err = GetLastError();
      close_all();
      return fail("cannot create the input pipe: " + win::error_text(err), static_cast<int>(err));
    }
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  }

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  const bool redirect = capture || options.pipe_stdin || options.separate_stderr;
  if (redirect) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = options.pipe_stdin ? in_read : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = options.capture_stdout ? out_write : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = options.capture_stderr    ? out_write
                   : options.separate_stderr ? err_write
                                             : GetStdHandle(STD_ERROR_HANDLE);
  }
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  flags |= detached ? (CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS) : CREATE_NO_WINDOW;
  // Started suspended so that it is in its job before it can start anything of its own.
  HANDLE job = (!detached && options.kill_descendants) ? CreateJobObjectW(nullptr, nullptr) : nullptr;
  if (job != nullptr) flags |= CREATE_SUSPENDED;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, redirect ? TRUE : FALSE, flags,
                                 custom_env ? env.data() : nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  const DWORD err = GetLastError();
  close_handle(out_write);
  close_handle(in_read);
  close_handle(err_write);
  if (!ok) {
    close_handle(job);
    close_all();
    return fail("cannot start " + win::narrow(exe.native()) + ": " + win::error_text(err), static_cast<int>(err));
  }
  if (job != nullptr) {
    // Without the job (a system that refuses nesting) kill() ends the child alone.
    if (!AssignProcessToJobObject(job, pi.hProcess)) close_handle(job);
    ResumeThread(pi.hThread);
  }
  CloseHandle(pi.hThread);
  return Started{pi.hProcess, pi.dwProcessId, out_read, in_write, err_read, job};
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawn_child(const fs::path& exe, const std::vector<std::string>& args,
                                                  const ChildOptions& options) {
  if (auto ok = check_inputs(exe, args, options); !ok) return std::unexpected(ok.error());
  if (options.capture_stderr && options.separate_stderr) return fail("the error output cannot go two ways");
  auto started = start(exe, args, options, false);
  if (!started) return std::unexpected(started.error());
  std::unique_ptr<ChildProcess> child =
      std::make_unique<WinChild>(started->process, started->pid, started->out_read, started->in_write,
                                 started->err_read, started->job);
  return child;
}

Status start_detached(const fs::path& exe, const std::vector<std::string>& args) {
  if (auto ok = check_inputs(exe, args, {}); !ok) return ok;
  auto started = start(exe, args, {}, true);
  if (!started) return std::unexpected(started.error());
  CloseHandle(started->process);
  return {};
}

namespace {

class WinDetached final : public DetachedProcess {
 public:
  WinDetached(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
  ~WinDetached() override { close_handle(process_); }
  WinDetached(const WinDetached&) = delete;
  WinDetached& operator=(const WinDetached&) = delete;
  std::uint32_t pid() const override { return pid_; }
  std::optional<int> wait(milliseconds timeout) override {
    const auto ms = std::clamp<long long>(timeout.count(), 0, INFINITE - 1);
    if (WaitForSingleObject(process_, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
    return static_cast<int>(code);
  }
  void kill() override { TerminateProcess(process_, kKilledExitCode); }

 private:
  HANDLE process_;
  DWORD pid_;
};

}  // namespace

Result<std::unique_ptr<DetachedProcess>> start_detached_watched(const fs::path& exe,
                                                                const std::vector<std::string>& args) {
  if (auto ok = check_inputs(exe, args, {}); !ok) return std::unexpected(ok.error());
  auto started = start(exe, args, {}, true);
  if (!started) return std::unexpected(started.error());
  std::unique_ptr<DetachedProcess> watch = std::make_unique<WinDetached>(started->process, started->pid);
  return watch;
}

}  // namespace kestrom::platform
