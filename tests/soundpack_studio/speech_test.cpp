/*
 * Checks the speech import without a network or a speech engine: model ids, request text, input
 * checks, and the decoding of returned audio. The audio tests build raw bytes, encode them as
 * base64 and pass them with a MIME type to studio_decode_tts_audio, whose result is samples at
 * 24000 per second. The expected counts follow from that rate. The synthesis calls are given input
 * that fails validation, so their messages are all that is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/formats/base64.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/import/speech.h"

namespace kestrom::studio {
namespace {

const UiLanguage EN = UiLanguage::english;

// Makes n samples of a sine with peak 8000, two bytes each with the low byte first, so the text is
// 2 * n bytes long.
std::string pcm16_bytes(std::size_t n, double freq, double rate) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2 * std::numbers::pi * freq * double(i) / rate)));
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  }
  return out;
}

std::string b64(const std::string& bytes) {
  return base64_encode(bytes);
}

TEST(GeminiModel, RetiredAndEmptyIdsBecomeTheDefaultOthersAreCheckedBytewise) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // The retired prefix includes its last dash, which is why "gemini-2.5-" is replaced and
  // "gemini-2.5" is not. Outer spaces are trimmed. An inner space, slash, colon or non-ASCII
  // letter gives no id; the id becomes part of the URL path, where a slash or colon has a meaning.
  const std::vector<Case> cases = {
      {"", "gemini-3.8-flash-tts"},
      {"   ", "gemini-3.8-flash-tts"},
      {"gemini-2.5-flash-preview-tts", "gemini-3.8-flash-tts"},
      {"gemini-2.5-", "gemini-3.8-flash-tts"},
      {"gemini-2.5", "gemini-2.5"},  // 10 bytes: sent as it is
      {" my_model.v-2 ", "my_model.v-2"},
      {"gemini pro", std::nullopt},
      {"../x", std::nullopt},
      {"gemini:x", std::nullopt},
      {"модель", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gemini_model_id(c.in), c.out) << c.in;
}

TEST(GeminiRequest, BodyHasExactlyTheMembersInNameOrder) {
  // Compared as whole text, so member order and escaping count: quotes are escaped, Cyrillic stays
  // as UTF-8.
  EXPECT_EQ(gemini_request_body("Say \"hi\": Привіт", "Fenrir"),
            R"({"contents":[{"parts":[{"text":"Say \"hi\": Привіт"}]}],"generationConfig":{"responseModalities":["AUDIO"],)"
            R"("speechConfig":{"voiceConfig":{"prebuiltVoiceConfig":{"voiceName":"Fenrir"}}}}})");
  EXPECT_EQ(gemini_request_url("gemini-3.8-flash-tts"),
            "https://generativelanguage.googleapis.com/v1beta/models/gemini-3.8-flash-tts:generateContent");
}

TEST(GeminiRequest, InputsAreCheckedBeforeAnyTraffic) {
  // No host can be reached from here; these fail before one is asked.
  EXPECT_EQ(gemini_tts_synthesize({" \t", "phrase", "", "", ""}, EN).error().message,
            "Please enter your Gemini API key above.");
  EXPECT_EQ(gemini_tts_synthesize({"key", "  ", "", "", ""}, UiLanguage::russian).error().message,
            "Введите текст фразы для озвучки.");
  // The key and phrase pass here, so the model check is reached; its message is English even for a
  // Ukrainian interface.
  EXPECT_EQ(gemini_tts_synthesize({"key", "phrase", "bad model", "", ""}, UiLanguage::ukrainian).error().message,
            "Invalid Gemini model identifier");
}

TEST(TtsAudio, RawPcmIsReadAtItsRateAndResampled) {
  const std::string one_second_16k = pcm16_bytes(16000, 440, 16000);
  struct Case {
    std::string mime;
    std::size_t samples;
  };
  // The input is 16000 samples. Read at 16000 per second it lasts one second and becomes 24000
  // samples; where 24000 is assumed, it stays at 16000 samples.
  const std::vector<Case> cases = {
      {"audio/L16;codec=pcm;rate=16000", 24000},
      {"audio/l16; rate= +16000 ", 24000},
      {"audio/pcm;rate=7000", 16000},  // out of range: 24000 assumed
      {"audio/pcm;rate=fast", 16000},
      {"AUDIO/PCM", 16000},
  };
  for (const auto& c : cases) {
    auto s = studio_decode_tts_audio(b64(one_second_16k), c.mime, EN);
    ASSERT_TRUE(s) << c.mime;
    // Resampling may round the length, hence the two samples of slack.
    EXPECT_NEAR(double(s->size()), double(c.samples), 2.0) << c.mime;
  }
  // An odd final byte is ignored; the values are x / 32768.
  auto one = studio_decode_tts_audio(b64(std::string(32, '\0') + std::string("\x00\x40z", 3)), "audio/pcm", EN);
  ASSERT_TRUE(one);
  // 35 bytes make 17 whole samples and one spare byte. The last pair, 00 40, is 0x4000, and 16384
  // / 32768 is 0.5.
  ASSERT_EQ(one->size(), 17u);
  EXPECT_FLOAT_EQ(one->back(), 0.5F);
}

TEST(TtsAudio, LongPcmIsCutTo30Seconds) {
  // 1,600,000 bytes are 800,000 samples, about 33.3 seconds; 30 * 24000 leaves 720,000.
  auto s = studio_decode_tts_audio(b64(std::string(2 * 800'000, '\x01')), "audio/pcm;rate=24000", EN);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size(), 720'000u);
}

TEST(TtsAudio, Base64OfEitherAlphabetWithBreaksDecodesTheSame) {
  std::string bytes;
  for (int i = 0; i < 96; ++i) bytes += static_cast<char>(0xF8 + (i % 8));  // gives + and / in the standard form
  const std::string standard = b64(bytes);
  // Guards the test itself: without + or / the two alphabets would give the same text and nothing
  // would be compared.
  ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
  std::string url_safe = standard;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string broken = url_safe.substr(0, 20) + "\r\n\t " + url_safe.substr(20);
  auto a = studio_decode_tts_audio(standard, "audio/pcm", EN);
  auto b = studio_decode_tts_audio(broken, "audio/pcm", EN);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(studio_decode_tts_audio(standard + "!", "audio/pcm", EN).error().message, "Invalid base64 character");
  // 31 bytes still hold 15 whole samples, yet count as empty audio.
  EXPECT_EQ(studio_decode_tts_audio(b64(std::string(31, 'x')), "audio/pcm", EN).error().message,
            "Gemini returned empty audio");
}

TEST(TtsAudio, OtherTypesGoToTheDecoderWithTheirHint) {
  const std::vector<float> tone = [] {
    std::vector<float> t(4800);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.5F * std::sin(2.0F * float(std::numbers::pi) * 440.0F * float(i) / 24000.0F);
    return t;
  }();
  const auto wav = wav_write_pcm16(tone);
  const std::string wav_text(wav.begin(), wav.end());
  // A type naming no known format is read as WAV.
  for (const char* mime : {"audio/wav", "audio/x-unknown"}) {
    auto s = studio_decode_tts_audio(b64(wav_text), mime, EN);
    ASSERT_TRUE(s) << mime;
    // The tone is already at 24000 per second, so its length returns exactly.
    EXPECT_EQ(s->size(), 4800u) << mime;
  }
}

TEST(LocalSpeech, PhraseOfSpacesFailsBeforeAnyProcess) {
  // Spaces and line breaks count as an empty phrase, and the message follows the interface
  // language.
  EXPECT_EQ(windows_tts_synthesize("  \n ", EN).error().message, "Please enter phrase text to synthesize.");
  EXPECT_EQ(windows_tts_synthesize("", UiLanguage::ukrainian).error().message, "Введіть текст фрази для озвучення.");
}

TEST(LocalSpeech, TemporaryNameCarriesTheProcessAndTheClock) {
  const std::string name = local_tts_temp_name();
  // rfind with position 0 matches at the start alone, so this tests the prefix.
  EXPECT_EQ(name.rfind("kestrom_tts_", 0), 0u);
  EXPECT_NE(name.find("_clip_"), std::string::npos);
  EXPECT_TRUE(name.ends_with("_"));  // the private folder's unique ending follows
}

}  // namespace
}  // namespace kestrom::studio
