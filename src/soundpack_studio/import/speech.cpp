/*
 * Turns a phrase into audio samples by one of two routes, each with a blocking function and a
 * wrapper that runs it elsewhere and passes the result to a callback. The local route has the
 * system engine write a WAV into a private folder, loads it and removes the folder. The cloud
 * route checks the inputs, posts JSON over HTTPS, walks the answer to its first audio part and
 * hands that to studio_decode_tts_audio. Failures on both routes come back as message text in the
 * Result, so a callback receives success and error through the same argument.
 */
#include "soundpack_studio/import/speech.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <system_error>

#include "common/clock.h"
#include "common/formats/json_tree.h"
#include "common/formats/json_write.h"
#include "common/log.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "net/http_client.h"
#include "platform/process/process.h"
#include "platform/desktop/speech.h"
#include "platform/files/temp_folder.h"
#include "platform/process/threads.h"
#include "soundpack_studio/audio/audio.h"

namespace kestrom::studio {

namespace fs = std::filesystem;

namespace {

std::string empty_phrase_text(UiLanguage l) { return std::string(i18n::texts(l).studio_please_enter_phrase_text); }

std::string local_failed_text(UiLanguage l) {
  const std::string engine(platform::local_speech_engine_name());
  return text::fill_placeholders(i18n::texts(l).studio_local_tts_failed, {engine});
}

std::uint64_t unix_ms() {
  const auto since = Clock::real()->system_now().time_since_epoch();
  // A clock set before 1970 would give a negative count, which the cast would turn into a huge
  // number; max holds it at 0.
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
}

void remove_all_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// 0..63 for a character of either Base64 alphabet, -1 for one to skip, -2 for a bad one.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '=') return -1;
  return -2;
}

Result<std::vector<std::uint8_t>> base64_decode_lenient(std::string_view in) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size() * 3 / 4);
  // acc collects six bits per character, and a byte leaves once eight are waiting. Bits shifted
  // off the top have already been written out, so 32 bits suffice for any length. "TWE=" gives
  // 0x4D and 0x61; the two bits left over are dropped.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    const int v = base64_value(c);
    if (v == -1) continue;
    if (v == -2) return fail("Invalid base64 character");
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// "rate=" of a raw PCM type, 8000..192000; 24000 without one.
std::uint32_t pcm_rate(std::string_view mime) {
  std::size_t start = 0;
  while (start <= mime.size()) {
    std::size_t end = mime.find(';', start);
    if (end == std::string_view::npos) end = mime.size();
    const std::string_view piece = text::trim(mime.substr(start, end - start));
    // The caller passes the type in lower case, so "Rate=" matches too. A value that is malformed
    // or out of range is passed over and the scan goes on: "audio/l16;rate=4000" ends at 24000.
    if (text::starts_with(piece, "rate=")) {
      std::string_view num = text::trim(piece.substr(5));
      if (!num.empty() && num.front() == '+') num.remove_prefix(1);
      std::uint64_t v = 0;
      const auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
      if (!num.empty() && ec == std::errc() && ptr == num.data() + num.size() && v >= 8000 && v <= 192000) {
        return static_cast<std::uint32_t>(v);
      }
    }
    if (end == mime.size()) break;
    start = end + 1;
  }
  return 24000;
}

// The service's message with the key cut out, should it ever quote the request back.
std::string without_key(std::string message, std::string_view key) {
  // An empty key is found at every position, so the loop below would never end.
  if (key.empty()) return message;
  for (std::size_t at = message.find(key); at != std::string::npos; at = message.find(key, at)) {
    message.replace(at, key.size(), "***");
  }
  return message;
}

}  // namespace

// --- the system's synthesizer ---

std::string local_tts_temp_name() {
  return "kestrom_tts_" + std::to_string(platform::current_process_id()) + "_clip_" + std::to_string(unix_ms()) + "_";
}

Result<std::vector<float>> windows_tts_synthesize(std::string_view input, UiLanguage l) {
  const std::string_view phrase = text::trim(input);
  if (phrase.empty()) return fail(empty_phrase_text(l));
  // A folder of our own, made in one step: nothing can wait in it for the synthesizer to
  // write through (a planted link), and no other user can read or swap the file.
  auto folder = platform::create_private_temp_folder(local_tts_temp_name());
  if (!folder) return fail(local_failed_text(l));  // never a relative path in whatever folder we run in
  const fs::path wav = *folder / "speech.wav";
  auto code = platform::run_local_speech(phrase, wav);
  if (!code) {
    remove_all_quietly(*folder);
    return fail(std::string(platform::local_speech_engine_name()) + " TTS launch error: " + code.error().message);
  }
  std::error_code ec;
  // symlink_status does not follow links, so only a real file in the folder passes. Exit code 0
  // alone is not enough, as it does not prove that a file was written.
  const auto st = fs::symlink_status(wav, ec);
  if (*code != 0 || ec || st.type() != fs::file_type::regular) {
    remove_all_quietly(*folder);
    return fail(local_failed_text(l));
  }
  auto samples = studio_load_audio_file(wav, 30, l);
  // The samples are in memory by now, so the folder can go before the result is examined, whether
  // loading worked or not.
  remove_all_quietly(*folder);
  if (samples && samples->size() > kMaxSpeechSamples) samples->resize(kMaxSpeechSamples);
  return samples;
}

void windows_tts_thread(std::string text_in, UiLanguage language, SpeechDone done) {
  // done is copied into the body, not moved, because the failure branch below still needs it.
  // text_in can be moved, as nothing here reads it afterwards.
  auto body = [text_in = std::move(text_in), language, done] {
    auto result = windows_tts_synthesize(text_in, language);
    if (done) done(std::move(result));
  };
  auto thread = platform::start_thread("studio-tts", body);
  if (thread) {
    // Nobody joins this thread, so whatever done refers to must stay alive until it has run.
    thread->detach();
  } else if (done) {
    // No thread was started, so the callback runs here, on the caller's thread.
    done(fail(local_failed_text(language)));
  }
}

// --- the cloud service ---

std::optional<std::string> gemini_model_id(std::string_view model) {
  const std::string_view m = text::trim(model);
  if (m.empty() || (m.size() >= 11 && text::starts_with(m, "gemini-2.5-"))) return std::string(kDefaultGeminiTtsModel);
  // The id goes into the URL path unescaped, so a "/" or "?" would alter the address. Bytes are
  // read as unsigned; those of non-ASCII characters fall outside the ranges and are refused.
  for (unsigned char c : m) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(m);
}

std::string gemini_request_body(std::string_view text_in, std::string_view voice) {
  // nlohmann's objects keep their members sorted by name.
  nlohmann::json body;
  // json::array keeps one-element lists as arrays, and the doubled braces make an object with one
  // member: contents is a list of one object, whose parts list holds one text object.
  body["contents"] = nlohmann::json::array({{{"parts", nlohmann::json::array({{{"text", std::string(text_in)}}})}}});
  body["generationConfig"]["responseModalities"] = nlohmann::json::array({"AUDIO"});
  body["generationConfig"]["speechConfig"]["voiceConfig"]["prebuiltVoiceConfig"]["voiceName"] = std::string(voice);
  return json::dump(body);
}

std::string gemini_request_url(std::string_view model) {
  return "https://" + std::string(kGeminiHost) + "/v1beta/models/" + std::string(model) + ":generateContent";
}

Result<std::vector<float>> studio_decode_tts_audio(std::string_view base64, std::string_view mime_type,
                                                   UiLanguage language) {
  auto bytes = base64_decode_lenient(base64);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() < 32) return fail("Gemini returned empty audio");
  const std::string mime = text::ascii_lower(mime_type);
  if (mime.find("pcm") != std::string::npos || mime.find("l16") != std::string::npos) {
    const std::uint32_t rate = pcm_rate(mime);
    std::vector<float> samples;
    samples.reserve(bytes->size() / 2);
    // Samples are 16-bit, low byte first: 00 80 is -32768 and becomes -1.0, FF 7F is 32767 and
    // becomes just under 1.0. The i + 1 test drops an odd last byte.
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8)));
      samples.push_back(static_cast<float>(v) / 32768.0F);
    }
    std::vector<float> out = resample_linear_mono(samples, rate, kStudioRate);
    if (out.size() > kMaxSpeechSamples) out.resize(kMaxSpeechSamples);
    return out;
  }
  // A type that matches none of the names below is still tried as WAV.
  std::string_view hint = "wav";
  if (mime.find("wav") != std::string::npos) {
    hint = "wav";
  } else if (mime.find("ogg") != std::string::npos) {
    hint = "ogg";
  } else if (mime.find("mpeg") != std::string::npos || mime.find("mp3") != std::string::npos) {
    hint = "mp3";
  }
  return studio_decode_audio(*bytes, hint, 30, language);
}

Result<std::vector<float>> gemini_tts_synthesize(const GeminiTtsRequest& request, UiLanguage l) {
  const std::string key(text::trim(request.api_key));
  if (key.empty()) {
    return fail(std::string(i18n::texts(l).studio_please_enter_gemini_api));
  }
  const std::string_view phrase = text::trim(request.text);
  if (phrase.empty()) return fail(empty_phrase_text(l));
  const auto model = gemini_model_id(request.model);
  if (!model) return fail("Invalid Gemini model identifier");
  std::string voice(text::trim(request.voice));
  if (voice.empty()) voice = kDefaultGeminiVoice;
  const std::string_view prompt = text::trim(request.prompt);
  // The prompt goes in front of the phrase: "Say it calmly" and "Fire" give "Say it calmly: Fire".
  const std::string spoken = prompt.empty() ? std::string(phrase) : std::string(prompt) + ": " + std::string(phrase);

  net::HttpClientConfig config;
  config.user_agent = "KestromOverlay/1.4.5";
  // perform holds the calling thread until it is done; this bounds the wait.
  config.total_timeout = std::chrono::seconds(45);
  auto client = net::HttpClient::build(std::move(config));
  if (!client) return fail("HTTP init error: " + client.error());

  net::HttpRequest http;
  http.method = "POST";
  http.url = gemini_request_url(*model);
  http.headers = {"Content-Type: application/json", "x-goog-api-key: " + key};
  http.body = gemini_request_body(spoken, voice);
  auto answer = (*client)->perform(http);
  if (!answer) {
    return fail(std::string(i18n::texts(l).studio_failed_connect_gemini_api));
  }
  const std::string body = text::to_valid_utf8(answer->body);
  const long status = answer->status;
  // A 3xx status counts as a failure too. The service's own message replaces the default when the
  // body holds one; without it a 429 reads "Gemini (429): HTTP 429".
  if (status < 200 || status > 299) {
    std::string message = "HTTP " + std::to_string(status);
    if (auto root = json::parse(body)) {
      const json::Value* e = root->find("error");
      const json::Value* m = e ? e->find("message") : nullptr;
      if (m && m->is_string()) message = *m->string();
    }
    return fail("Gemini (" + std::to_string(status) + "): " + without_key(std::move(message), key));
  }
  auto root = json::parse(body);
  if (!root) return fail("Gemini JSON parse error: " + root.error().message);
  // parts points into root, so root must stay alive until the loop is done. Only the first
  // candidate is looked at.
  const json::Array* parts = nullptr;
  if (const json::Value* c = root->find("candidates"); c && c->is_array() && !c->array()->empty()) {
    const json::Value* content = c->array()->front().find("content");
    const json::Value* p = content ? content->find("parts") : nullptr;
    if (p) parts = p->array();
  }
  if (!parts) return fail("Gemini returned no audio candidate");
  for (const json::Value& part : *parts) {
    const json::Value* inline_data = part.find("inlineData");
    const json::Value* data = inline_data ? inline_data->find("data") : nullptr;
    // Parts without inline data, such as plain text, are skipped; the first with a data string
    // settles the result, even if decoding it fails.
    if (!data || !data->is_string()) continue;
    std::string mime = "audio/L16;codec=pcm;rate=24000";
    if (const json::Value* m = inline_data->find("mimeType"); m && m->is_string()) mime = *m->string();
    return studio_decode_tts_audio(*data->string(), mime, l);
  }
  return fail(std::string(i18n::texts(l).studio_gemini_returned_no_audio));
}

void gemini_tts_task(const runtime::RuntimeHandle& rt, GeminiTtsRequest request, UiLanguage language,
                     SpeechDone done) {
  // The request blocks, so it runs on the blocking pool and post returns at once. The closure owns
  // request and done, and the callback runs on a pool thread.
  asio::post(rt.blocking_pool(), [request = std::move(request), language, done = std::move(done)] {
    auto result = gemini_tts_synthesize(request, language);
    if (done) done(std::move(result));
  });
}

}  // namespace kestrom::studio
