/*
 * Checks the path from audio bytes to mono float samples at 24 kHz: the WAV writer and reader, the
 * downmix, the linear resampler in its whole-input and streaming forms, and the file loader with
 * its size, length and message rules. The first tests build their input in memory or as plain
 * files and need no outside tool. The later ones make real audio in a TempDir with ffmpeg or
 * espeak-ng and begin with KESTROM_NEEDS_DECODER, which skips them where the build or the machine
 * cannot serve them. Expected lengths are seconds times 24000, with a tolerance where an encoder
 * may pad.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "soundpack_studio/audio/audio.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::TempDir;

namespace {

// Reads a little-endian 32-bit field. The top byte is widened to unsigned before the shift, since
// a byte of 0x80 or more promoted to int would reach the sign bit. There is no bounds check: i + 3
// must lie inside b.
std::uint32_t at32(const std::vector<std::uint8_t>& b, std::size_t i) {
  return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (static_cast<std::uint32_t>(b[i + 3]) << 24);
}

// Runs a command-line audio tool of the machine; the file it makes is the fixture.
bool make(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// GTEST_SKIP returns from the function it stands in, so this is a macro to be expanded in the test
// body itself; in a helper function it would leave only the helper. The build is asked first, so a
// WAV-only build does not start ffmpeg here.
#define KESTROM_NEEDS_DECODER()                                                      \
  if (!studio_decodes_compressed_audio()) GTEST_SKIP() << "this build imports WAV only"; \
  if (!make("ffmpeg -version")) GTEST_SKIP() << "no ffmpeg on this machine"

}  // namespace

TEST(StudioAudio, ClipWavLayoutAndRounding) {
  const auto w = wav_write_pcm16(std::vector<float>(24000, 0.0f));
  // A 44-byte header plus 24000 samples of 2 bytes. Offset 4 holds the total less its first 8
  // bytes, offset 40 the size of the samples, offset 24 the sample rate and offset 28 the bytes
  // per second.
  EXPECT_EQ(w.size(), 48044u);
  EXPECT_EQ(at32(w, 4), 48036u);
  EXPECT_EQ(at32(w, 40), 48000u);
  EXPECT_EQ(at32(w, 24), 24000u);
  EXPECT_EQ(at32(w, 28), 48000u);
  // Samples are clamped to -1..1, scaled by 32767 and rounded with halves away from zero: 0.5
  // gives 16383.5 and so 16384. The clamp makes the lowest value -32767, not -32768.
  EXPECT_EQ(pcm16_sample(1.5f), 32767);
  EXPECT_EQ(pcm16_sample(-1.5f), -32767);
  EXPECT_EQ(pcm16_sample(0.5f), 16384);
  EXPECT_EQ(pcm16_sample(-0.5f), -16384);
  // Writing scales by 32767 but reading divides by 32768, so -1.0 does not come back as exactly
  // -1.
  auto back = wav_decode_pcm(wav_write_pcm16(std::vector<float>{0.25f, -1.0f}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sample_rate, 24000u);
  EXPECT_EQ(back->channels, 1u);
  ASSERT_EQ(back->samples.size(), 2u);
  EXPECT_NEAR(back->samples[0], 0.25f, 1e-4);
  EXPECT_FLOAT_EQ(back->samples[1], -32767.0f / 32768.0f);
}

TEST(StudioAudio, WavDecodeErrors) {
  std::vector<std::uint8_t> junk(60, 'x');
  EXPECT_EQ(wav_decode_pcm(junk).error().message, "Unsupported audio format (expected WAV)");
  auto w = wav_write_pcm16(std::vector<float>(10, 0.1f));
  // Each case below spoils one field of a good file and must get its own message: the tag of the
  // data chunk at offset 36, the encoding at offset 20, and the size of the fmt chunk at offset
  // 16, where 8 bytes are too few for the 16 that PCM needs.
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
  // An incomplete last frame is averaged over the samples it has: (1 + 3) / 2 = 2, then 5 alone
  // stays 5. A channel count of 0 is treated as mono.
  EXPECT_EQ(studio_downmix_mono(std::vector<float>{1, 3, 5}, 2), (std::vector<float>{2, 5}));
  EXPECT_EQ(studio_downmix_mono(std::vector<float>{1, 3}, 0), (std::vector<float>{1, 3}));
  // The length is 3 × 24000 / 48000 = 1.5, rounded to 2. The two outputs read input positions 0
  // and 2, hence the first and third values.
  auto half = resample_linear_mono(std::vector<float>{0.1f, 0.2f, 0.3f}, 48000, 24000);
  ASSERT_EQ(half.size(), 2u);
  EXPECT_FLOAT_EQ(half[0], 0.1f);
  EXPECT_FLOAT_EQ(half[1], 0.3f);
  std::vector<float> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  // Output i reads input position i × 22050 / 24000. The last one, i = 108, lands at 99.225,
  // beyond the final index 99; the one before lands at about 98.3 and is still interpolated.
  auto up = resample_linear_mono(ramp, 22050, 24000);
  ASSERT_EQ(up.size(), 109u);  // round(108.84)
  EXPECT_FLOAT_EQ(up.back(), 99.0f);  // past the end the last input sample repeats
  EXPECT_LT(up[up.size() - 2], 99.0f);
  // A rate of 0 gives an empty result, and equal rates give the input unchanged.
  EXPECT_TRUE(resample_linear_mono(ramp, 0, 24000).empty());
  EXPECT_EQ(resample_linear_mono(ramp, 24000, 24000), ramp);
  // One sample at a sixth of the rate would round to a length of 0, but input that is not empty
  // keeps at least one sample.
  EXPECT_EQ(resample_linear_mono(std::vector<float>{1.0f}, 48000, 8000).size(), 1u);
}

// Mixing and resampling as the samples arrive gives exactly what the whole input at once
// gives, however the input is cut, and holds back only a couple of input samples.
TEST(StudioAudio, MonoStreamMatchesTheWholeInputAndHoldsLittle) {
  std::vector<float> stereo(2 * 9001);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.013));
  for (std::uint32_t rate : {8000u, 22050u, 24000u, 44100u, 48000u, 96000u, 192000u}) {
    const auto whole = resample_linear_mono(studio_downmix_mono(stereo, 2), rate, kStudioRate);
    // Pieces are counted in stereo frames. 9001 frames do not divide evenly by 2, 7, 480 or 1152,
    // so those runs end on a short piece, and 100000 passes everything in one push.
    for (std::size_t piece : {1u, 2u, 7u, 480u, 1152u, 100000u}) {
      MonoStream m(1'000'000);
      std::size_t most_held = 0;
      for (std::size_t at = 0; at < stereo.size(); at += piece * 2) {
        const std::size_t len = std::min(piece * 2, stereo.size() - at);
        m.push(std::span(stereo).subspan(at, len), 2, rate);
        most_held = std::max(most_held, m.held());
      }
      // The comparison is exact, so the stream must compute the same positions and the same float
      // arithmetic as the one-shot functions; a rounding error that builds up from piece to piece
      // would fail here.
      EXPECT_EQ(m.finish(), whole) << rate << " Hz in pieces of " << piece;
      // For single frames at 192000 Hz the limit is 1 + 2 + 8 = 11 held samples. The last term is
      // the input step between two outputs, which may have to be waited for.
      EXPECT_LE(most_held, piece + 2 + rate / kStudioRate) << rate << " Hz in pieces of " << piece;
    }
  }
  // The cap cuts the output; a change of rate starts a new stretch.
  MonoStream capped(100);
  // The 9001 frames would give about 4500 output samples, far more than the cap of 100.
  capped.push(stereo, 2, 48000);
  EXPECT_TRUE(capped.full());
  EXPECT_EQ(capped.finish().size(), 100u);
  MonoStream two(1'000'000);
  const std::vector<float> a(4800, 0.5f), b(2205, -0.25f);
  two.push(a, 1, 48000);
  two.push(b, 1, 22050);
  const auto out = two.finish();
  // Both parts last 0.1 s and so give 2400 samples each, although their rates differ. The values
  // at 2399 and 2400 show that nothing is interpolated across the join.
  ASSERT_EQ(out.size(), 2400u + 2400u);
  EXPECT_FLOAT_EQ(out[2399], 0.5f);
  EXPECT_FLOAT_EQ(out[2400], -0.25f);
}

TEST(StudioAudio, WavOnlyBuildSaysSo) {
  if (studio_decodes_compressed_audio()) GTEST_SKIP() << "this build has the compressed-audio decoder";
  auto r = studio_decode_audio(std::vector<std::uint8_t>(100, 'x'), "mp3", 30, UiLanguage::english);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Unsupported audio format (MP3, WAV, OGG, Opus, M4A, WebM, FLAC supported). (this build imports WAV only)");
  // The input is already mono at 24 kHz, so the 480 samples come back without a change of length.
  auto wav = studio_decode_audio(wav_write_pcm16(std::vector<float>(480, 0.25f)), "wav", 30, UiLanguage::english);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->size(), 480u);
}

TEST(StudioAudio, FileSizeRules) {
  TempDir tmp;
  kestrom::test::write_text(tmp / "zero.wav", "");
  {
    // Seeking first and writing one byte makes a file of 60,000,001 bytes without writing its
    // content. The inner block closes the stream, so the size is final before the loader looks.
    std::ofstream big(tmp / "big.mp3", std::ios::binary);
    big.seekp(60'000'000);
    big.put('x');
  }
  fs::create_directories(tmp / "folder.wav");
  // A folder and an empty file get the same message as one that is too big. No decoder is required
  // here: the size is judged before the format, so even a WAV-only build must answer the .mp3 this
  // way.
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
  // The rows add options after these, and ffmpeg takes the last value given: the Opus rows
  // override the rate with 48000 because that codec does not accept 44100.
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
    // 1.5 s × 24000 = 36000; the 1200 samples of tolerance are 50 ms for encoder delay and
    // padding.
    EXPECT_NEAR(static_cast<double>(s->size()), 36000.0, 1200.0) << r.file;
    float peak = 0;
    for (float v : *s) peak = std::max(peak, std::fabs(v));
    // ffmpeg's sine source peaks at 1/8, so 0.05 tells sound from silence even after a lossy
    // codec. The upper limit catches integer samples that were not scaled to -1..1.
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
  // 4800 samples are 0.2 s, a low floor because the length of the speech depends on the installed
  // voice.
  EXPECT_GT(s->size(), 4800u);
}

// Files whose channel count or rate changes mid-stream (chained Ogg streams, MP3s joined
// end to end): the converter follows each frame, the whole file is read.
TEST(StudioAudio, ChannelOrRateChangeMidStream) {
  KESTROM_NEEDS_DECODER();
  TempDir tmp;
  // The lambdas return a path, so they use EXPECT: a failing ASSERT returns without a value and
  // would not compile here.
  auto tone = [&](const std::string& name, int channels, int rate, const char* codec) {
    const fs::path out = tmp / name;
    EXPECT_TRUE(make("ffmpeg -y -v error -f lavfi -i sine=frequency=440:duration=1 -ac " + std::to_string(channels) +
                     " -ar " + std::to_string(rate) + " " + codec + " " + out.string()));
    return out;
  };
  auto join = [&](const std::string& name, const fs::path& first, const fs::path& second) {
    // Plain concatenation of the bytes is enough: Ogg allows streams to follow one another, and an
    // MP3 is a run of frames that each carry their own header.
    kestrom::test::write_text(tmp / name, kestrom::test::read_text(first) + kestrom::test::read_text(second));
    return tmp / name;
  };
  struct Row {
    std::string name;
    fs::path file;
  } rows[] = {
      {"chained Ogg, stereo then mono",
       join("chained.ogg", tone("s.ogg", 2, 44100, "-c:a libvorbis"), tone("m.ogg", 1, 44100, "-c:a libvorbis"))},
      {"chained Ogg, mono then stereo at another rate",
       join("chained2.ogg", tone("m2.ogg", 1, 22050, "-c:a libvorbis"), tone("s2.ogg", 2, 48000, "-c:a libvorbis"))},
      {"joined MP3s, stereo then mono", join("joined.mp3", tone("s.mp3", 2, 44100, ""), tone("m.mp3", 1, 44100, ""))},
      {"joined MP3s, mono then stereo at another rate",
       join("joined2.mp3", tone("m2.mp3", 1, 22050, ""), tone("s2.mp3", 2, 48000, ""))},
  };
  for (const auto& r : rows) {
    auto s = studio_load_audio_file(r.file, 30, UiLanguage::english);
    ASSERT_TRUE(s) << r.name << ": " << s.error().message;
    // One second from each part gives 48000. A reader that stops at the change would return about
    // half of that.
    EXPECT_NEAR(static_cast<double>(s->size()), 48000.0, 2400.0) << r.name;
    // Both parts are there: sound in the first and in the last quarter.
    float early = 0, late = 0;
    // Both windows stay 2000 samples away from the ends of the file, where encoder padding may be
    // silent.
    for (std::size_t i = 2000; i < 10000; ++i) early = std::max(early, std::fabs((*s)[i]));
    for (std::size_t i = s->size() - 10000; i < s->size() - 2000; ++i) late = std::max(late, std::fabs((*s)[i]));
    EXPECT_GT(early, 0.05f) << r.name;
    EXPECT_GT(late, 0.05f) << r.name;
  }
}

// A damaged stretch in the middle costs only its own frames, as with FFmpeg's own tool.
TEST(StudioAudio, DamagedPacketsAreSkipped) {
  KESTROM_NEEDS_DECODER();
  TempDir tmp;
  ASSERT_TRUE(make("ffmpeg -y -v error -f lavfi -i sine=frequency=440:duration=3 -ac 2 -b:a 128k " +
                   (tmp / "good.mp3").string()));
  std::string bytes = kestrom::test::read_text(tmp / "good.mp3");
  std::uint32_t x = 5;
  // A generator with a fixed seed overwrites the bytes, so the damage is the same on each run. At
  // 128 kbit/s, 1500 bytes are about 94 ms, or a handful of frames.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 1500; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  kestrom::test::write_text(tmp / "damaged.mp3", bytes);
  auto s = studio_load_audio_file(tmp / "damaged.mp3", 30, UiLanguage::english);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_GT(s->size(), 60000u);  // of 72000
  // Nothing decodable at all is still refused.
  kestrom::test::write_text(tmp / "junk.mp3", bytes.substr(0, 200) + std::string(20000, '\x55'));
  EXPECT_FALSE(studio_load_audio_file(tmp / "junk.mp3", 30, UiLanguage::english));
}

// Eight channels at 192 kHz are mixed down and resampled frame by frame; the result is the
// mean of the channels, cut at the cap.
TEST(StudioAudio, WideHighRateInputIsMixedAsItDecodes) {
  KESTROM_NEEDS_DECODER();
  TempDir tmp;
  // Channel c carries a constant level of (c + 1) / 16: their mean is 9 / 32.
  ASSERT_TRUE(make("ffmpeg -y -v error -f lavfi -i \"aevalsrc=0.0625|0.125|0.1875|0.25|0.3125|0.375|0.4375|0.5:s=192000:d=12\" -c:a flac " +
                   (tmp / "wide.flac").string()));
  auto s = studio_load_audio_file(tmp / "wide.flac", 10, UiLanguage::english);
  ASSERT_TRUE(s) << s.error().message;
  // The source lasts 12 s and the limit is 10 s, so the length is exactly 10 × 24000.
  EXPECT_EQ(s->size(), 240000u);
  // The levels add up to 36 / 16, and divided by 8 channels that is 0.28125. A downmix that
  // weights or drops channels by their speaker position would miss it. The second probe, near the
  // end, shows that the level holds to the cap.
  EXPECT_NEAR((*s)[1000], 9.0 / 32.0, 1e-3);
  EXPECT_NEAR((*s)[239000], 9.0 / 32.0, 1e-3);
}

TEST(StudioAudio, BadFiles) {
  KESTROM_NEEDS_DECODER();
  TempDir tmp;
  // The right channel is the left one negated, so each frame averages to zero: the file decodes
  // well, yet its mono mix is pure silence and is refused.
  ASSERT_TRUE(make("ffmpeg -y -v error -f lavfi -i sine=frequency=300:duration=1 -af \"pan=stereo|c0=c0|c1=-1*c0\" -c:a pcm_s16le " +
                   (tmp / "opposite.wav").string()));
  // A valid container with a video stream only, to tell a missing audio track from an unknown
  // format.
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
