#include "setup/support/installed_program.h"

#include <gtest/gtest.h>

namespace kestrom::test {

namespace fs = std::filesystem;

namespace {
std::string g_netsh_state;
}  // namespace

void set_child_netsh_state(std::string state) { g_netsh_state = std::move(state); }

std::vector<std::pair<std::string, std::string>> child_env(const fs::path& local_app_data) {
  std::vector<std::pair<std::string, std::string>> env{{"LOCALAPPDATA", local_app_data.string()}};
  if (!g_netsh_state.empty()) env.push_back({"KESTROM_FAKE_NETSH_STATE", g_netsh_state});
  return env;
}

std::optional<int> run(const fs::path& exe, const std::vector<std::string>& args, const fs::path& local_app_data,
                       std::vector<std::string>* lines) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.set_env = child_env(local_app_data);
  auto child = platform::spawn_child(exe, args, options);
  if (!child) {
    ADD_FAILURE() << "cannot start " << exe.string() << ": " << child.error().message;
    return std::nullopt;
  }
  while (auto line = (*child)->read_stdout_line(60s)) {
    if (lines) lines->push_back(*line);
  }
  return (*child)->wait(60s);
}

bool uninstall_key_exists(const fs::path& local_app_data) {
  return run("C:\\windows\\system32\\reg.exe", {"query", kUninstallKey, "/v", "UninstallString"}, local_app_data) == 0;
}

bool identity_key_exists(const fs::path& local_app_data) {
  return run("C:\\windows\\system32\\reg.exe", {"query", kIdentityKey, "/v", "DisplayName"}, local_app_data) == 0;
}

std::string guard_state() {
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.pipe_stdin = true;
  auto probe = platform::spawn_child(program_path("instance_probe"),
                                     {"lock", "Local\\KestromOverlay_SingleInstance_Mutex_v1", "KestromTrayHostClass_v1",
                                      "KestromTrayHost_SingleInstance_v1"},
                                     options);
  if (!probe) return "no probe";
  const std::string answer = (*probe)->read_stdout_line(30s).value_or("(nothing)");
  (*probe)->close_stdin();
  (void)(*probe)->wait(30s);
  return answer;
}

bool listening_for_second_start() {
  return FindWindowW(L"KestromTrayHostClass_v1", L"KestromTrayHost_SingleInstance_v1") != nullptr;
}

fs::path system_folder() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, n));
}

Installed::Installed() { fs::create_directories(local); }

Installed::~Installed() {
  if (running) {
    running->kill();
    (void)running->wait(30s);
  }
}

void Installed::install() { install(program_path("KestromOverlay_Setup")); }

void Installed::install(const fs::path& setup) {
  ASSERT_EQ(run(setup, {"/S"}, local), 0);
  ASSERT_TRUE(fs::exists(exe));
}

void Installed::start(const std::vector<std::string>& args) {
  platform::ChildOptions options;
  options.set_env = child_env(local);
  auto program = platform::spawn_child(exe, args, options);
  ASSERT_TRUE(program) << program.error().message;
  running = std::move(*program);
  ASSERT_TRUE(eventually(listening_for_second_start, 60s)) << "the installed program did not start";
}

bool Installed::running_ended(std::chrono::seconds limit) { return running && running->wait(limit).has_value(); }

}  // namespace kestrom::test
