#include "platform/desktop/speech.h"

#include <unistd.h>

#include <array>

#include "platform/process/child_process.h"

namespace kestrom::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The distribution's folders only: a program of that name elsewhere on the search path is
// not taken for the synthesizer.
fs::path espeak_path() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    fs::path p = fs::path(dir) / "espeak-ng";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "/usr/bin/espeak-ng";
}

}  // namespace

std::string_view local_speech_engine_name() { return "espeak-ng"; }

Result<int> run_local_speech(std::string_view text, const fs::path& wav_out) {
  ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  options.pipe_stdin = true;
  // The phrase arrives on standard input.
  auto child = spawn_child(espeak_path(), {"-w", wav_out.string(), "--stdin"}, options);
  if (!child) return std::unexpected(child.error());
  auto& c = **child;
  c.write_stdin(text);
  c.close_stdin();
  while (!c.stdout_ended()) c.read_stdout_line(1000ms);  // collected and dropped
  for (;;) {
    if (auto code = c.wait(1000ms)) return *code;
  }
}

}  // namespace kestrom::platform
