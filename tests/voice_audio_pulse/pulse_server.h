#pragma once
// A private PulseAudio daemon for real-device tests: its own runtime folder, no default
// script (only the local socket and null sinks), never idles out. Clients of this process
// and its children reach it through PULSE_SERVER while it runs.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::test {

class PulseServer {
 public:
  // Null sinks by name (48 kHz); the first is the default sink, the monitor of the second
  // (or of the first) the default source. Empty error() when it runs.
  explicit PulseServer(std::vector<std::string> sinks);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool running() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  // The description a sink's devices carry: "Kestrom <name>"; its monitor "Monitor of Kestrom <name>".
  static std::string sink_description(const std::string& sink) { return "Kestrom " + sink; }

  // Runs a program (sox, pactl) against this server to its end; its exit code, or -1.
  int run(const std::string& program, const std::vector<std::string>& args, int timeout_ms = 20000) const;
  // The same, with its output and error text (empty when it could not run or failed).
  std::optional<std::string> output_of(const std::string& program, const std::vector<std::string>& args,
                                       int timeout_ms = 20000) const;
  // Starts a program against this server and leaves it running.
  std::unique_ptr<platform::ChildProcess> start(const std::string& program, const std::vector<std::string>& args) const;

 private:
  TempDir dir_;
  std::unique_ptr<platform::ChildProcess> daemon_;
  std::string error_;
  std::string old_server_;
  bool had_server_ = false;
};

}  // namespace kestrom::test
