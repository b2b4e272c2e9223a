#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "soundpack_studio/audio.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::TempDir;

namespace {

std::uint32_t at32(const std::vector<std::uint8_t>& b, std::size_t i) {
  return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (static_cast<std::uint32_t>(b[i + 3]) << 24);
}

// Runs a command-line audio tool of the machine; the file it makes is the fixture.
bool make(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

#define KESTROM_NEEDS_DECODER()                                                      \
  if (!studio_decodes_compressed_audio()) GTEST_SKIP() << "this build imports WAV only"; \
  if (!make("ffmpeg -version")) GTEST_SKIP() << "no ffmpeg on this machine"

}  // namespace

TEST(StudioAudio, ClipWavLayoutAndRounding) {
  const auto w = wav_write_pcm16(std::vector<float>(24000, 0.0f));
  EXPECT_EQ(w.size(), 48044u);
  EXPECT_EQ(at32(w, 4), 48036u);
  EXPECT_EQ(at32(w, 40), 48000u);
  EXPECT_EQ(at32(w, 24), 24000u);
  EXPECT_EQ(at32(w, 28), 48000u);
  EXPECT_EQ(pcm16_sample(1.5f), 32767);
  EXPECT_EQ(pcm16_sample(-1.5f), -32767);
  EXPECT_EQ(pcm16_sample(0.5f), 16384);
  EXPECT_EQ(pcm16_sample(-0.5f), -16384);
  auto back = wav_decode_pcm(wav_write_pcm16(std::vector<float>{0.25f, -1.0f}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rate, 24000u);
  EXPECT_EQ(back->channels, 1u);
  ASSERT_EQ(back->samples.size(), 2u);
  EXPECT_NEAR(back->samples[0], 0.25f, 1e-4);
  EXPECT_FLOAT_EQ(back->samples[1], -32767.0f / 32768.0f);
}

TEST(StudioAudio, WavDecodeErrors) {
  std::vector<std::uint8_t> junk(60, 'x');
  EXPECT_EQ(wav_decode_pcm(junk).error().message, "Unsupported audio format (expected WAV)");
  auto w = wav_write_pcm16(std::vector<float>(10, 0.1f));
  auto no_data = w;
  std::copy_n("junk", 4, no_data.begin() + 36);
  EXPECT_EQ(wav_decode_pcm(no_data).error().message, "WAV data chunk missing");
  auto alaw = w;
  alaw[20] = 6;
  EXPECT_TRUE(wav_decode_pcm(alaw).error().message.starts_with("Unsupported WAV encoding"));
  auto short_fmt = w;
  short_fmt[16] = 8;
  EXPECT_EQ(wav_decode_pcm(short_fmt).error().message, "Invalid WAV header");
}

TEST(StudioAudio, DownmixAndResample) {
  EXPECT_EQ(studio_downmix_mono(std::vector<float>{1, 3, 5}, 2), (std::vector<float>{2, 5}));
  EXPECT_EQ(studio_downmix_mono(std::vector<float>{1, 3}, 0), (std::vector<float>{1, 3}));
  auto half = resample_linear_mono(std::vector<float>{0.1f, 0.2f, 0.3f}, 48000, 24000);
  ASSERT_EQ(half.size(), 2u);
  EXPECT_FLOAT_EQ(half[0], 0.1f);
  EXPECT_FLOAT_EQ(half[1], 0.3f);
  std::vector<float> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  auto up = resample_linear_mono(ramp, 22050, 24000);
  ASSERT_EQ(up.size(), 109u);  // round(108.84)
  EXPECT_FLOAT_EQ(up.back(), 99.0f);  // past the end the last input sample repeats
  EXPECT_LT(up[up.size() - 2], 99.0f);
  EXPECT_TRUE(resample_linear_mono(ramp, 0, 24000).empty());
  EXPECT_EQ(resample_linear_mono(ramp, 24000, 24000), ramp);
  EXPECT_EQ(resample_linear_mono(std::vector<float>{1.0f}, 48000, 8000).size(), 1u);
}

TEST(StudioAudio, WavOnlyBuildSaysSo) {
  if (studio_decodes_compressed_audio()) GTEST_SKIP() << "this build has the compressed-audio decoder";
  auto r = studio_decode_audio(std::vector<std::uint8_t>(100, 'x'), "mp3", 30, UiLanguage::english);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Unsupported audio format (MP3, WAV, OGG, Opus, M4A, WebM, FLAC supported). (this build imports WAV only)");
  auto wav = studio_decode_audio(wav_write_pcm16(std::vector<float>(480, 0.25f)), "wav", 30, UiLanguage::english);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->size(), 480u);
}

TEST(StudioAudio, FileSizeRules) {
  TempDir tmp;
  kestrom::test::write_text(tmp / "zero.wav", "");
  {
    std::ofstream big(tmp / "big.mp3", std::ios::binary);
    big.seekp(60'000'000);
    big.put('x');
  }
  fs::create_directories(tmp / "folder.wav");
  for (const char* name : {"zero.wav", "big.mp3", "folder.wav"}) {
    auto r = studio_load_audio_file(tmp / name, 30, UiLanguage::english);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "Invalid audio file size (max 50 MB).") << name;
  }
  EXPECT_EQ(studio_load_audio_file(tmp / "zero.wav", 30, UiLanguage::russian).error().message,
            "Некорректный размер аудиофайла (до 50 МБ).");
  EXPECT_TRUE(studio_load_audio_file(tmp / "missing.wav", 30, UiLanguage::english).error().message.starts_with("Read error: "));
}

// Every container and codec the studio takes, made by the machine's own tools at test time.
TEST(StudioAudio, DecodesEveryFormatToMono24k) {
  KESTROM_NEEDS_DECODER();
  TempDir tmp;
  const std::string src = "-f lavfi -i sine=frequency=440:duration=1.5 -ac 2 -ar 44100";
  struct Row {
    const char* file;
    std::string args;
  } rows[] = {
      {"a.mp3", src}, {"a.ogg", src + " -c:a libvorbis"}, {"a.opus", src + " -ar 48000 -c:a libopus"},
      {"a.flac", src}, {"a.m4a", src + " -c:a aac"}, {"a.webm", src + " -ar 48000 -c:a libopus"},
      {"a.mka", src + " -c:a libvorbis"}, {"a.wav", src + " -c:a pcm_s24le"}, {"f.wav", src + " -c:a pcm_f32le"},
      {"u8.wav", src + " -c:a pcm_u8"},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(make("ffmpeg -y -v error " + r.args + " " + (tmp / r.file).string())) << r.file;
    auto s = studio_load_audio_file(tmp / r.file, 30, UiLanguage::english);
    ASSERT_TRUE(s) << r.file << ": " << s.error().message;
    EXPECT_NEAR(static_cast<double>(s->size()), 36000.0, 1200.0) << r.file;
    float peak = 0;
    for (float v : *s) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f) << r.file;
    EXPECT_LE(peak, 1.0f) << r.file;
  }
  // A name without its extension is found by probing.
  fs::copy_file(tmp / "a.ogg", tmp / "noext");
  EXPECT_TRUE(studio_load_audio_file(tmp / "noext", 30, UiLanguage::english));
  // The cap cuts the samples.
  auto capped = studio_load_audio_file(tmp / "a.flac", 1, UiLanguage::english);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 24000u);
}

TEST(StudioAudio, SpeechFromTheMachineVoice) {
  KESTROM_NEEDS_DECODER();
  TempDir tmp;
  ASSERT_TRUE(make("espeak-ng -w " + (tmp / "say.wav").string() + " \"Roll out\""));
  auto s = studio_load_audio_file(tmp / "say.wav", 30, UiLanguage::english);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_GT(s->size(), 4800u);
}

TEST(StudioAudio, BadFiles) {
  KESTROM_NEEDS_DECODER();
  TempDir tmp;
  ASSERT_TRUE(make("ffmpeg -y -v error -f lavfi -i sine=frequency=300:duration=1 -af \"pan=stereo|c0=c0|c1=-1*c0\" -c:a pcm_s16le " +
                   (tmp / "opposite.wav").string()));
  ASSERT_TRUE(make("ffmpeg -y -v error -f lavfi -i color=c=black:s=16x16:d=1 -c:v mpeg4 " + (tmp / "video.mp4").string()));
  kestrom::test::write_text(tmp / "text.mp3", std::string(4000, 'z'));
  ASSERT_TRUE(make("ffmpeg -y -v error -f lavfi -i sine=frequency=300:duration=1 " + (tmp / "cut.mp3").string()));
  struct Row {
    const char* file;
    UiLanguage lang;
    std::string message;
  } rows[] = {
      {"opposite.wav", UiLanguage::english, "Audio file is empty or corrupted."},
      {"opposite.wav", UiLanguage::ukrainian, "Аудіофайл порожній або пошкоджений."},
      {"video.mp4", UiLanguage::english, "No audio track found"},
      {"text.mp3", UiLanguage::english, "Unsupported audio format (MP3, WAV, OGG, Opus, M4A, WebM, FLAC supported)."},
  };
  for (const auto& r : rows) {
    auto s = studio_load_audio_file(tmp / r.file, 30, r.lang);
    ASSERT_FALSE(s) << r.file;
    EXPECT_EQ(s.error().message, r.message) << r.file;
  }
}

}  // namespace kestrom::studio
