/*
 * Runs a private PulseAudio daemon out of a temporary folder and starts client programs against
 * it. The constructor writes the startup script and client configuration, spawns the daemon,
 * points this process's environment at its socket and then polls until the sinks are listed. A
 * step that fails leaves a text in error_, which is what running() tests. The run, output_of and
 * start methods look a program up on PATH and let it inherit that environment, so they reach the
 * daemon with no address argument. The environment belongs to the whole process, so other code in
 * it is redirected too.
 */
#include "voice_audio_pulse/pulse_server.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kestrom::test {

namespace {

// Gives the first PATH entry that contains the name, or an empty path.
std::filesystem::path find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets an empty last entry count: for "/a:" the second round starts at 3, the string's
  // size, where substr still works and gives "". The next start is past the end and stops the
  // loop.
  while (start <= all.size()) {
    auto end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::filesystem::path p = std::filesystem::path(all.substr(start, end - start)) / name;
    // With an error code an unreadable folder counts as no match instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
    start = end + 1;
  }
  return {};
}

}  // namespace

PulseServer::PulseServer(std::vector<std::string> sinks) {
  const auto socket = dir_ / "native";
  std::string script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.string() + "\n";
  for (const auto& s : sinks) {
    // The inner single quotes keep the description, which contains a space, together as one
    // property value.
    script += "load-module module-null-sink sink_name=" + s + " rate=48000 sink_properties=\"device.description='" +
              sink_description(s) + "'\"\n";
  }
  if (!sinks.empty()) {
    script += "set-default-sink " + sinks.front() + "\n";
    script += "set-default-source " + sinks[sinks.size() > 1 ? 1 : 0] + ".monitor\n";
  }
  write_text(dir_ / "default.pa", script);
  // Keeps client libraries from starting a daemon of their own when they can't connect.
  write_text(dir_ / "client.conf", "autospawn = no\n");
  std::filesystem::create_directories(dir_ / "runtime");
  std::filesystem::create_directories(dir_ / "state");

  const auto exe = find_program("pulseaudio");
  if (exe.empty()) {
    error_ = "pulseaudio is not installed";
    return;
  }
  platform::ChildOptions opts;
  opts.set_env = {{"XDG_RUNTIME_DIR", dir_.path().string()},
                  {"PULSE_RUNTIME_PATH", (dir_ / "runtime").string()},
                  {"PULSE_STATE_PATH", (dir_ / "state").string()},
                  {"HOME", dir_.path().string()}};
  // Keeps the daemon apart from the desktop session and from a server set outside.
  opts.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"};
  // With --daemonize=no the daemon stays this process's direct child, so kill and wait act on it;
  // the idle time of -1 keeps it up while no client is connected.
  auto child = platform::spawn_child(exe,
                                     {"-n", "-F", (dir_ / "default.pa").string(), "--daemonize=no",
                                      "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit=yes",
                                      "--disable-shm=yes", "--log-target=stderr", "--log-level=error"},
                                     opts);
  if (!child) {
    error_ = "pulseaudio did not start: " + child.error().message;
    return;
  }
  daemon_ = std::move(*child);

  // Must be read before setenv below replaces it. The flag tells an unset variable from an empty
  // one.
  if (const char* old = std::getenv("PULSE_SERVER")) {
    had_server_ = true;
    old_server_ = old;
  }
  ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string().c_str(), 1);

  // Up to 100 tries with 50 ms between them, so at least 5 s before giving up.
  for (int i = 0; i < 100; ++i) {
    // A result from a zero wait means the daemon has already exited, so further polling is
    // pointless.
    if (daemon_->wait(std::chrono::milliseconds(0))) break;
    if (std::filesystem::exists(socket)) {
      // Up once the script has run: every sink is there.
      auto listed = output_of("pactl", {"list", "short", "sinks"}, 5000);
      bool all = listed.has_value();
      // The tab ends the name column, so "mic" is not found in "mic2". Testing all first also
      // keeps listed from being read when pactl failed.
      for (const auto& s : sinks) all = all && listed->find(s + "\t") != std::string::npos;
      if (all) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "pulseaudio did not come up";
}

PulseServer::~PulseServer() {
  if (daemon_) {
    // dir_ is destroyed after this body, so the daemon is stopped while its folder still exists.
    daemon_->kill();
    daemon_->wait(std::chrono::milliseconds(5000));
  }
  if (had_server_) {
    ::setenv("PULSE_SERVER", old_server_.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  ::unsetenv("PULSE_CLIENTCONFIG");
}

int PulseServer::run(const std::string& program, const std::vector<std::string>& args, int timeout_ms) const {
  const auto exe = find_program(program);
  if (exe.empty()) return -1;
  auto child = platform::spawn_child(exe, args, {});
  if (!child) return -1;
  // No result means the time ran out; the child is then killed and counts as -1, like one that
  // never started.
  auto code = (*child)->wait(std::chrono::milliseconds(timeout_ms));
  if (!code) {
    (*child)->kill();
    return -1;
  }
  return *code;
}

std::optional<std::string> PulseServer::output_of(const std::string& program, const std::vector<std::string>& args,
                                                  int timeout_ms) const {
  const auto exe = find_program(program);
  if (exe.empty()) return std::nullopt;
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  opts.capture_stderr = true;
  auto child = platform::spawn_child(exe, args, opts);
  if (!child) return std::nullopt;
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    auto line = (*child)->read_stdout_line(std::chrono::milliseconds(200));
    if (line) {
      text += *line + "\n";
      continue;
    }
    // No line within 200 ms may just mean a quiet program, so the loop ends only once it has
    // exited or the time is up.
    if ((*child)->wait(std::chrono::milliseconds(0))) break;
  }
  // Asks again after the loop may have seen the exit, so wait must be able to report the same code
  // twice.
  auto code = (*child)->wait(std::chrono::milliseconds(1000));
  if (!code || *code != 0) return std::nullopt;
  while (auto line = (*child)->read_stdout_line(std::chrono::milliseconds(50))) text += *line + "\n";
  return text;
}

std::unique_ptr<platform::ChildProcess> PulseServer::start(const std::string& program,
                                                           const std::vector<std::string>& args) const {
  const auto exe = find_program(program);
  if (exe.empty()) return nullptr;
  auto child = platform::spawn_child(exe, args, {});
  // The caller owns the process; null stands for both a missing program and a failed start.
  return child ? std::move(*child) : nullptr;
}

}  // namespace kestrom::test
