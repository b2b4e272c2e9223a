#pragma once
// A phrase made into a clip: by the system's own synthesizer (Windows' speech through
// PowerShell, espeak-ng on Linux) or by the cloud speech service with the user's own key.
// Both give mono 24000 Hz samples, at most 30 seconds, or the user's message.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/language.h"
#include "runtime/runtime.h"

namespace kestrom::studio {

using i18n::UiLanguage;

inline constexpr std::size_t kMaxSpeechSamples = 720'000;
inline constexpr std::string_view kDefaultGeminiTtsModel = "gemini-3.8-flash-tts";
inline constexpr std::string_view kDefaultGeminiVoice = "Fenrir";
inline constexpr std::string_view kGeminiHost = "generativelanguage.googleapis.com";

using SpeechDone = std::function<void(Result<std::vector<float>>)>;

// --- the system's synthesizer ---
// "kestrom_tts_<pid>_clip_<ms>_": the start of the private folder (unique ending, this user
// only) in the system's temporary folder that holds the synthesizer's WAV.
std::string local_tts_temp_name();
// Blocks until the synthesizer has finished; the temporary folder is removed on every path.
Result<std::vector<float>> windows_tts_synthesize(std::string_view text, UiLanguage language);
// Runs it on a worker thread of its own and hands the result to `done` there.
void windows_tts_thread(std::string text, UiLanguage language, SpeechDone done);

// --- the cloud service ---
// The request's inputs, copied when it starts. The key is the user's secret: it goes only
// into the request's header, never into a log, an error text or the screen.
struct GeminiTtsRequest {
  std::string api_key;
  std::string text;
  std::string model;
  std::string voice;
  std::string prompt;
};

// The model id to use: the default for an empty one or a retired "gemini-2.5-" one;
// none when it holds a byte other than letters, digits, "-", "." and "_".
std::optional<std::string> gemini_model_id(std::string_view model);
// The JSON body: members in ascending name order, nothing else sent.
std::string gemini_request_body(std::string_view text, std::string_view voice);
// "https://<host>/v1beta/models/<model>:generateContent".
std::string gemini_request_url(std::string_view model);

// Base64 (both alphabets) audio of the MIME type to mono 24000 Hz samples.
Result<std::vector<float>> studio_decode_tts_audio(std::string_view base64, std::string_view mime_type,
                                                   UiLanguage language);

// One request to the service; blocks until it has answered or failed.
Result<std::vector<float>> gemini_tts_synthesize(const GeminiTtsRequest& request, UiLanguage language);
// Runs it on the runtime and hands the result to `done` (once).
void gemini_tts_task(const runtime::RuntimeHandle& rt, GeminiTtsRequest request, UiLanguage language, SpeechDone done);

}  // namespace kestrom::studio
