#pragma once
// The system's own speech synthesizer, run as a hidden child that writes one WAV file:
// Windows' System.Speech through PowerShell (by its full System32 path), espeak-ng on Linux.
// The phrase never passes through a command line, so no character of it can change what
// the child does.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestrom::platform {

// The synthesizer's name as the user knows it ("Windows", "espeak-ng").
std::string_view local_speech_engine_name();

// Speaks `text` into a WAV file at `wav_out` and waits for the child to end; its exit
// code, or the system's text when it could not be started.
Result<int> run_local_speech(std::string_view text, const std::filesystem::path& wav_out);

}  // namespace kestrom::platform
