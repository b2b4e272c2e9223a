#include "platform/desktop/speech.h"

#include <windows.h>

#include "platform/process/child_process.h"
#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kScript =
    "\n"
    "Add-Type -AssemblyName System.Speech\n"
    "$s = New-Object System.Speech.Synthesis.SpeechSynthesizer\n"
    "$fmt = New-Object System.Speech.AudioFormat.SpeechAudioFormatInfo(24000, "
    "[System.Speech.AudioFormat.AudioBitsPerSample]::Sixteen, [System.Speech.AudioFormat.AudioChannel]::Mono)\n"
    "$s.SetOutputToWaveFile($env:ZEMRA_TTS_OUT, $fmt)\n"
    "$s.Speak($env:ZEMRA_TTS_TEXT)\n"
    "$s.Dispose()\n";

// PowerShell from the system folder, never from the search path, where a planted program
// of the same name could stand first.
fs::path powershell_path() {
  wchar_t dir[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  fs::path system = (n > 0 && n < MAX_PATH) ? fs::path(std::wstring(dir, n)) : fs::path(L"C:\\Windows\\System32");
  return system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

}  // namespace

std::string_view local_speech_engine_name() { return "Windows"; }

Result<int> run_local_speech(std::string_view text, const fs::path& wav_out) {
  ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  options.set_env = {{"ZEMRA_TTS_TEXT", std::string(text)}, {"ZEMRA_TTS_OUT", win::narrow(wav_out.native())}};
  auto child = spawn_child(powershell_path(), {"-NoProfile", "-NonInteractive", "-Command", std::string(kScript)},
                           options);
  if (!child) return std::unexpected(child.error());
  auto& c = **child;
  while (!c.stdout_ended()) c.read_stdout_line(1000ms);  // collected and dropped
  for (;;) {
    if (auto code = c.wait(1000ms)) return *code;
  }
}

}  // namespace kestrom::platform
