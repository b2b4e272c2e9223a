/*
 * Feeds hand-made samples into a MixerState and checks what comes out of the mix, the output path,
 * the resampler and the cue generator. The append calls fill queues in the state and
 * voice_mix_output takes samples from them under the current AudioSettings, so one mix changes
 * what the next one sees. OutputPath sits on top: it pulls from a shared, mutex-guarded mixer and
 * converts to a device's rate, channel count and sample format. The mixer's queues count samples
 * at 48 kHz, so 960 samples are 20 ms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "voice_audio/cues.h"
#include "voice_audio/mixer.h"

namespace kestrom::voice_audio {
namespace {

using platform::SampleFormat;

// The buffer starts at 99 so that a sample the mixer leaves unwritten fails the checks, those for
// silence included.
std::vector<float> mix(MixerState& m, const AudioSettings& s, std::size_t n) {
  std::vector<float> out(n, 99.0F);
  voice_mix_output(m, out, s);
  return out;
}

TEST(Mixer, SpeakerPrimesAt40msAndRebuffersWhenItRunsDry) {
  MixerState m;
  AudioSettings s;
  std::vector<float> frame(960, 0.25F);
  // 960 samples are only half of the 1920 a speaker needs before it plays.
  append_speaker_audio(m, 7, 1.0F, frame, false);
  EXPECT_FALSE(m.speakers.at(7).primed);
  // Not primed: silence, and the queue is kept.
  EXPECT_EQ(mix(m, s, 480)[0], 0.0F);
  EXPECT_EQ(m.speakers.at(7).queue.size(), 960U);
  append_speaker_audio(m, 7, 1.0F, frame, false);
  EXPECT_TRUE(m.speakers.at(7).primed);
  // Asks for 80 samples more than the 1920 queued: the tail must be zero, and running short clears
  // primed.
  auto out = mix(m, s, 2000);
  EXPECT_FLOAT_EQ(out[0], 0.25F);
  EXPECT_FLOAT_EQ(out[1919], 0.25F);
  EXPECT_EQ(out[1920], 0.0F);
  EXPECT_FALSE(m.speakers.at(7).primed);
  // Once dry it waits for 1920 samples again.
  append_speaker_audio(m, 7, 1.0F, frame, false);
  EXPECT_EQ(mix(m, s, 10)[0], 0.0F);
}

TEST(Mixer, QueueKeepsAtMost9600Samples) {
  MixerState m;
  std::vector<float> lots(12000, 0.1F);
  append_speaker_audio(m, 1, 1.0F, lots, false);
  EXPECT_EQ(m.speakers.at(1).queue.size(), 9600U);
  // With true as the last argument the old queue goes first: 9600 samples give way to 5, too few
  // to stay primed.
  append_speaker_audio(m, 1, 1.0F, std::vector<float>(5, 0.1F), true);
  EXPECT_EQ(m.speakers.at(1).queue.size(), 5U);
  EXPECT_FALSE(m.speakers.at(1).primed);
}

TEST(Mixer, MasterVolumeAppliesToSpeakersAndMonitorButCuesKeepTheirFloor) {
  struct Case {
    float master;
    float speaker;  // expected from a 0.1 speaker sample at volume 2
    float cue;      // expected from a 0.1 cue sample
  };
  // The cue gain follows the master volume only between 0.3 and 1.2: master 0 still gives 0.1 *
  // 0.3 = 0.03, and 2.5 gives 0.1 * 1.2 = 0.12. The speaker takes the master as it is: 0.1 * 2 *
  // 2.5 = 0.5.
  for (auto c : {Case{0.0F, 0.0F, 0.03F}, Case{1.0F, 0.2F, 0.1F}, Case{2.5F, 0.5F, 0.12F}}) {
    MixerState m;
    AudioSettings s;
    s.speaker_volume = c.master;
    append_speaker_audio(m, 1, 2.0F, std::vector<float>(1920, 0.1F), false);
    auto sp = mix(m, s, 1);
    EXPECT_NEAR(sp[0], c.speaker, 1e-6) << c.master;
    // 1919 samples of the speaker are still queued and would be added to the cue in the next mix.
    m.speakers.clear();
    append_cue(m, std::vector<float>(4, 0.1F));
    EXPECT_NEAR(mix(m, s, 1)[0], c.cue, 1e-6) << c.master;
  }
}

TEST(Mixer, MonitorPlaysOnlyDuringMicTest) {
  MixerState m;
  AudioSettings s;
  m.monitor.append(std::vector<float>(10, 0.2F));
  s.mic_test = true;
  EXPECT_FLOAT_EQ(mix(m, s, 4)[3], 0.2F);
  s.mic_test = false;
  // Four of the ten samples were played; the other six are dropped, not kept for the next mic
  // test.
  EXPECT_EQ(mix(m, s, 4)[0], 0.0F);
  EXPECT_TRUE(m.monitor.empty());
}

TEST(Mixer, MutedSpeakersAreConsumedSoUnmutingDoesNotReplay) {
  MixerState m;
  AudioSettings s;
  append_speaker_audio(m, 1, 1.0F, std::vector<float>(1920, 0.3F), false);
  s.speakers_muted = true;
  // Even while muted the mix takes 1000 of the 1920 samples, so 920 remain and the later mix runs
  // dry at index 920.
  EXPECT_EQ(mix(m, s, 1000)[0], 0.0F);
  EXPECT_EQ(m.speakers.at(1).queue.size(), 920U);
  s.speakers_muted = false;
  auto out = mix(m, s, 1000);
  EXPECT_FLOAT_EQ(out[919], 0.3F);
  EXPECT_EQ(out[920], 0.0F);
}

TEST(Mixer, SoftClipperTable) {
  struct Case {
    float in, out;
  };
  // Values up to 0.85 pass unchanged and tanh bends the rest into the 0.15 above. For 2.0 its
  // argument is 1.15 / 0.15, about 7.7, so the result is almost 1; negative input mirrors this.
  const float top = 0.85F + 0.15F * std::tanh((2.0F - 0.85F) / 0.15F);
  for (auto c : {Case{0.5F, 0.5F}, Case{0.85F, 0.85F}, Case{-0.85F, -0.85F}, Case{2.0F, top}, Case{-2.0F, -top}}) {
    EXPECT_FLOAT_EQ(soft_clip(c.in), c.out) << c.in;
  }
  EXPECT_LE(top, 1.0F);
  // Two loud speakers never leave the clipper's range.
  MixerState m;
  AudioSettings s;
  // Each speaker reaches 0.9 * 2.5 = 2.25, so the plain sum would be 4.5.
  append_speaker_audio(m, 1, 2.5F, std::vector<float>(1920, 0.9F), false);
  append_speaker_audio(m, 2, 2.5F, std::vector<float>(1920, 0.9F), false);
  EXPECT_LE(mix(m, s, 1)[0], 1.0F);
}

TEST(Mixer, DeviceSampleConversions) {
  struct Case {
    SampleFormat f;
    float x;
    std::int64_t expected;
  };
  // Signed formats map -1 to their lowest value, and unsigned ones put zero in the middle of the
  // range. Input beyond 1 saturates, so 3.0 gives 32767 as i16, and NaN becomes 0.
  const Case cases[] = {
      {SampleFormat::i16, 0.0F, 0},           {SampleFormat::i16, 1.0F, 32767},
      {SampleFormat::i16, -1.0F, -32768},     {SampleFormat::u16, 0.0F, 32768},
      {SampleFormat::u16, -1.0F, 0},          {SampleFormat::i8, 1.0F, 127},
      {SampleFormat::u8, 0.0F, 128},          {SampleFormat::u8, -1.0F, 0},
      {SampleFormat::i32, 1.0F, 2147483647},  {SampleFormat::i32, -1.0F, -2147483648LL},
      {SampleFormat::u32, 0.0F, 2147483648LL}, {SampleFormat::i32, NAN, 0},
      {SampleFormat::i16, 3.0F, 32767},
  };
  for (auto c : cases) {
    std::uint8_t buf[8] = {};
    write_device_sample(buf, 0, c.x, c.f);
    // 64 bits hold both the lowest i32 and the middle of u32, so one type serves every row.
    std::int64_t got = 0;
    switch (c.f) {
      case SampleFormat::i8: got = *reinterpret_cast<std::int8_t*>(buf); break;
      case SampleFormat::u8: got = *buf; break;
      case SampleFormat::i16: got = *reinterpret_cast<std::int16_t*>(buf); break;
      case SampleFormat::u16: got = *reinterpret_cast<std::uint16_t*>(buf); break;
      case SampleFormat::i32: got = *reinterpret_cast<std::int32_t*>(buf); break;
      case SampleFormat::u32: got = *reinterpret_cast<std::uint32_t*>(buf); break;
      default: break;
    }
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.f) << " " << c.x;
  }
}

TEST(OutputPath, At48kMixesExactlyTheMissingFramesIntoEveryChannel) {
  auto mixer = std::make_shared<SharedMixer>();
  auto settings = std::make_shared<AudioSettings>();
  append_cue(mixer->state, std::vector<float>{0.1F, 0.2F, 0.3F});
  OutputPath path(mixer, settings, 48000, 2);
  float buf[6] = {};
  // The count covers all channels: 6 samples at two channels are 3 frames, and each mono sample is
  // written twice.
  path.fill(buf, 6, SampleFormat::f32);
  EXPECT_FLOAT_EQ(buf[0], 0.1F);
  EXPECT_FLOAT_EQ(buf[1], 0.1F);
  EXPECT_FLOAT_EQ(buf[4], 0.3F);
  EXPECT_FLOAT_EQ(buf[5], 0.3F);
  EXPECT_EQ(path.queued(), 0U);
}

TEST(OutputPath, At44100MixesCeilPlusTwoAndKeepsTheSurplus) {
  auto mixer = std::make_shared<SharedMixer>();
  auto settings = std::make_shared<AudioSettings>();
  append_cue(mixer->state, std::vector<float>(1000, 0.1F));
  OutputPath path(mixer, settings, 44100, 1);
  std::vector<float> buf(441);
  path.fill(buf.data(), buf.size(), SampleFormat::f32);
  // 441 frames at 44100 Hz last 10 ms, which is 480 samples at 48 kHz. The fill takes 483, and
  // some of the surplus stays queued in the path.
  EXPECT_EQ(mixer->state.cues.size(), 1000U - 483U);
  EXPECT_GT(path.queued(), 0U);
}

TEST(OutputPath, BusyMixerGivesSilenceAndConsumesNothing) {
  auto mixer = std::make_shared<SharedMixer>();
  auto settings = std::make_shared<AudioSettings>();
  append_cue(mixer->state, std::vector<float>(100, 0.5F));
  OutputPath path(mixer, settings, 48000, 1);
  std::uint16_t buf[10];
  {
    std::lock_guard hold(mixer->mutex);
    // This thread already holds the mutex, so the fill has to give up at once instead of waiting
    // for it.
    path.fill(buf, 10, SampleFormat::u16);
  }
  EXPECT_EQ(buf[0], 32768);  // unsigned 16-bit silence
  EXPECT_EQ(mixer->state.cues.size(), 100U);
}

TEST(Resampler, RatioOneCopiesAndOtherRatiosCarryAcrossBlocks) {
  LinearResampler same;
  std::vector<float> out;
  voice_resample_linear(same, std::vector<float>{1, 2, 3}, out);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));

  // 0.5 is the step through the input for one output sample. The last input, 3, has only served as
  // the right neighbour of 2.5 and is not put out yet.
  LinearResampler half{0.5};
  out.clear();
  voice_resample_linear(half, std::vector<float>{0, 1}, out);
  voice_resample_linear(half, std::vector<float>{2, 3}, out);
  // The block boundary is bridged with the stored last sample.
  EXPECT_EQ(out, (std::vector<float>{0, 0.5F, 1, 1.5F, 2, 2.5F}));
}

TEST(Cues, LengthsAndSegmentStarts) {
  struct Case {
    std::uint8_t kind;
    std::size_t length;
    std::vector<std::size_t> starts;
    float level;
  };
  // Kinds 4 and 5 have a second segment, which starts after 100 ms (4800 samples) and 75 ms (3600
  // samples).
  const Case cases[] = {{0, 3600, {0}, 0.16F},        {1, 3600, {0}, 0.16F},         {2, 4320, {0}, 0.15F},
                        {3, 4320, {0}, 0.15F},        {4, 9360, {0, 4800}, 0.16F},   {5, 7440, {0, 3600}, 0.15F},
                        {6, 4080, {0}, 0.14F}};
  for (const auto& c : cases) {
    auto tone = voice_cue_samples(c.kind);
    ASSERT_EQ(tone.size(), c.length) << int(c.kind);
    for (auto at : c.starts) EXPECT_EQ(tone[at], 0.0F) << int(c.kind) << " at " << at;
    float peak = 0;
    for (float x : tone) peak = std::max(peak, std::abs(x));
    EXPECT_LE(peak, c.level + 1e-6F);
    EXPECT_GT(peak, c.level * 0.9F);
  }
  EXPECT_TRUE(voice_cue_samples(7).empty());
}

TEST(Cues, QueueOverOneSecondIsEmptiedBeforeTheNextTone) {
  MixerState m;
  append_cue(m, std::vector<float>(48001, 0.1F));
  // 48001 is one sample over a second, so the old queue goes and 4080 remain. The next append
  // finds only those 4080 and adds to them, giving 8160.
  append_cue(m, voice_cue_samples(6));
  EXPECT_EQ(m.cues.size(), 4080U);
  append_cue(m, voice_cue_samples(6));
  EXPECT_EQ(m.cues.size(), 8160U);
}

}  // namespace
}  // namespace kestrom::voice_audio
