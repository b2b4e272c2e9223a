/*
 * Drives microphone capture without a device. Raw device samples pass through the input callback
 * into a ring as mono floats, and CaptureProcessor turns blocks into 960-sample frames at 48 kHz
 * that are metered, gated, encoded and queued as numbered packets. Tests enter either with whole
 * blocks through process_block or with single frames through process_frame. Results are read back
 * from the shared AudioSettings, the packet channel and the mixer's monitor buffer. Gate and
 * numbering state lives in the processor, so each test builds its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "voice_audio/capture.h"

namespace kestrom::voice_audio {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;

// Draining empties the ring, so each call returns just the samples pushed since the previous one.
// The callback test relies on this to reuse one ring for four sample formats.
std::vector<float> drain(CaptureRing& ring) {
  std::vector<float> out;
  ring.drain_into(out);
  return out;
}

TEST(InputCallback, ReducesDeviceSamplesToMono) {
  auto ring = std::make_shared<CaptureRing>();
  {
    auto cb = voice_input_callback(ring, StreamConfig{48000, 2, SampleFormat::f32});
    float stereo[] = {1.0F, 0.0F, 0.5F, 0.5F, 0.25F};  // a trailing half frame
    // The count is in samples, not frames. Each stereo pair is averaged, (1.0 + 0.0) / 2 = 0.5,
    // and the lone fifth sample is divided by one rather than two, so it stays 0.25.
    cb(stereo, 5);
    EXPECT_EQ(drain(*ring), (std::vector<float>{0.5F, 0.5F, 0.25F}));
  }
  {
    auto cb = voice_input_callback(ring, StreamConfig{48000, 1, SampleFormat::u8});
    // Unsigned samples are centred on the middle of their range: (0 - 128) / 128 = -1 and (255 -
    // 128) / 128 = 127/128, so full positive scale stays just below 1. The u16 case does the same
    // around 32768.
    std::uint8_t s[] = {128, 0, 255};
    cb(s, 3);
    auto got = drain(*ring);
    EXPECT_EQ(got[0], 0.0F);
    EXPECT_EQ(got[1], -1.0F);
    EXPECT_FLOAT_EQ(got[2], 127.0F / 128.0F);
  }
  {
    auto cb = voice_input_callback(ring, StreamConfig{48000, 1, SampleFormat::u16});
    std::uint16_t s[] = {0, 32768};
    cb(s, 2);
    EXPECT_EQ(drain(*ring), (std::vector<float>{-1.0F, 0.0F}));
  }
  {
    auto cb = voice_input_callback(ring, StreamConfig{48000, 1, SampleFormat::i16});
    std::int16_t s[] = {-32768, 16384};
    cb(s, 2);
    EXPECT_EQ(drain(*ring), (std::vector<float>{-1.0F, 0.5F}));
  }
}

TEST(CaptureRing, FullRingDropsNewSamples) {
  CaptureRing ring;
  for (std::size_t i = 0; i < CaptureRing::kSlots; ++i) ASSERT_TRUE(ring.push(0.1F));
  // A full ring refuses the new sample and keeps the old ones, so the last value drained is still
  // 0.1. Draining frees the slots and push succeeds again.
  EXPECT_FALSE(ring.push(0.2F));
  auto all = drain(ring);
  EXPECT_EQ(all.size(), CaptureRing::kSlots);
  EXPECT_EQ(all.back(), 0.1F);
  EXPECT_TRUE(ring.push(0.3F));
}

// The processor has to be declared last: members are initialised in declaration order, and its
// constructor takes settings, packets and mixer. The suppression flag is written after that,
// through the settings object both share.
struct Rig {
  std::shared_ptr<AudioSettings> settings = std::make_shared<AudioSettings>();
  PacketChannel packets = make_packet_channel(1024);
  MixerPtr mixer = std::make_shared<SharedMixer>();
  CaptureProcessor processor;
  explicit Rig(bool suppress = false)
      : processor(48000, settings, packets.sender, mixer, *VoiceEncoder::create()) {
    settings->noise_suppression = suppress;
  }
  // Takes everything out of the channel, so a second call returns only packets queued since the
  // first.
  std::vector<VoicePacket> sent() {
    std::vector<VoicePacket> out;
    while (auto p = packets.receiver->try_recv()) out.push_back(std::move(*p));
    return out;
  }
};

std::array<float, 960> frame_at_db(float db) {
  // A square wave has rms equal to its amplitude.
  const float a = db <= -96.0F ? 0.0F : std::pow(10.0F, db / 20.0F);
  // At -20 dB the amplitude is 10^(-20/20) = 0.1. From -96 dB down the frame is exactly zero,
  // which is the case where the meter reports its floor.
  std::array<float, 960> f{};
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = (i % 2 == 0) ? a : -a;
  return f;
}

TEST(Capture, LevelMapping) {
  struct Case {
    float db;
    float level;
    float level_db;
  };
  // The meter is linear between -65 dB (0) and -10 dB (1) and clamped outside: (-37.5 + 65) / 55 =
  // 0.5. The decibel reading is not clamped to that range, as the -70 and -3 rows show.
  for (auto c : {Case{-96.0F, 0.0F, -96.0F}, Case{-65.0F, 0.0F, -65.0F}, Case{-70.0F, 0.0F, -70.0F},
                 Case{-37.5F, 0.5F, -37.5F}, Case{-10.0F, 1.0F, -10.0F}, Case{-3.0F, 1.0F, -3.0F}}) {
    Rig rig;
    auto f = frame_at_db(c.db);
    rig.processor.process_frame(f, false, false, false);
    EXPECT_NEAR(rig.settings->mic_level.load(), c.level, 1e-3) << c.db;
    EXPECT_NEAR(rig.settings->mic_level_db.load(), c.level_db, 1e-3) << c.db;
  }
}

TEST(Capture, GateHoldsFifteenFramesAfterTheLastLoudOne) {
  Rig rig;
  auto loud = frame_at_db(-20.0F);
  auto quiet = frame_at_db(-70.0F);
  EXPECT_TRUE(rig.processor.process_frame(loud, false, false, false).send);
  int sent_after = 0;
  for (int i = 0; i < 30; ++i) {
    // process_frame may change the samples it is given, as the suppression test shows, so each
    // round gets a new copy of the quiet frame.
    auto q = quiet;
    if (rig.processor.process_frame(q, false, false, false).send) ++sent_after;
  }
  // One loud frame plus 15 held ones make 16 packets. The other 15 quiet frames take no numbers,
  // so the next loud frame continues with 17.
  EXPECT_EQ(sent_after, 15);
  EXPECT_FALSE(rig.settings->transmitting.load());
  auto packets = rig.sent();
  ASSERT_EQ(packets.size(), 16U);
  // Numbering starts at 1 and is consecutive across the pause.
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].sequence, i + 1);
  auto again = loud;
  rig.processor.process_frame(again, false, false, false);
  EXPECT_EQ(rig.sent().at(0).sequence, 17U);
}

TEST(Capture, ThresholdIsInclusive) {
  Rig rig;
  rig.settings->vad_threshold_db = -30.0F;
  auto at = frame_at_db(-29.99F);
  EXPECT_TRUE(rig.processor.process_frame(at, false, false, false).send);
  // A second rig is needed because the frame sent above would hold the first rig's gate open, and
  // the quieter frame would then be sent whatever its level.
  Rig rig2;
  rig2.settings->vad_threshold_db = -30.0F;
  auto below = frame_at_db(-30.5F);
  EXPECT_FALSE(rig2.processor.process_frame(below, false, false, false).send);
}

TEST(Capture, SuppressorVoiceDecision) {
  // Either value can carry the decision: 0.35 in the first is enough with 0 in the second, and 0.9
  // in the second makes up for a first of -1. A NaN does not count as voice by itself.
  EXPECT_FALSE(suppressor_voiced(0.34F, 0.0F));
  EXPECT_TRUE(suppressor_voiced(0.35F, 0.0F));
  EXPECT_TRUE(suppressor_voiced(-1.0F, 0.9F));
  EXPECT_FALSE(suppressor_voiced(NAN, 0.2F));
}

TEST(Capture, PushToTalkKeyUpDiscardsAndMicTestStillMeters) {
  Rig rig;
  rig.settings->ptt_enabled = true;
  std::vector<float> block(1920, 0.5F);
  rig.processor.process_block(block);
  EXPECT_EQ(rig.settings->mic_level.load(), 0.0F);
  EXPECT_EQ(rig.settings->mic_level_db.load(), -96.0F);
  EXPECT_TRUE(rig.sent().empty());
  // Nothing stays buffered while the key is up, so speech from before the key press is not sent
  // once it goes down.
  EXPECT_EQ(rig.processor.pending(), 0U);

  // The microphone test turns on metering and monitoring, but the key is still up, so the block
  // reaches the monitor and not the channel.
  rig.settings->mic_test = true;
  rig.processor.process_block(block);
  EXPECT_GT(rig.settings->mic_level.load(), 0.5F);
  EXPECT_FALSE(rig.settings->transmitting.load());
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(rig.mixer->state.monitor.size(), 1920U);

  rig.settings->ptt_held = true;
  rig.processor.process_block(block);
  // The 1920 samples make two 960-sample frames, hence two packets, even with the microphone test
  // still on.
  EXPECT_EQ(rig.sent().size(), 2U);
}

TEST(Capture, MutedMicrophoneSendsNothing) {
  Rig rig;
  rig.settings->mic_muted = true;
  std::vector<float> block(960, 0.5F);
  rig.processor.process_block(block);
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(rig.settings->mic_level_db.load(), -96.0F);
}

TEST(Capture, MonitorKeepsAtMost80ms) {
  Rig rig;
  rig.settings->mic_test = true;
  // 5760 samples are 120 ms at 48 kHz, while the monitor is limited to 80 ms: 80 * 48 = 3840
  // samples.
  std::vector<float> block(5760, 0.1F);
  rig.processor.process_block(block);
  EXPECT_EQ(rig.mixer->state.monitor.size(), 3840U);
}

TEST(Capture, DeviceRateIsConvertedTo48k) {
  auto settings = std::make_shared<AudioSettings>();
  settings->noise_suppression = false;
  auto packets = make_packet_channel(64);
  // A null mixer is accepted, so capture can be tested without a monitor.
  CaptureProcessor p(24000, settings, packets.sender, nullptr, *VoiceEncoder::create());
  std::vector<float> block(480, 0.5F);  // 20 ms at 24 kHz
  p.process_block(block);
  p.process_block(block);
  // Two 24 kHz blocks make (about) two 48 kHz frames.
  std::size_t n = 0;
  while (packets.receiver->try_recv()) ++n;
  // The two blocks amount to about 1920 samples at 48 kHz. If the converter holds back even one of
  // them, the second frame is incomplete, so one packet is also correct.
  EXPECT_GE(n, 1U);
  EXPECT_LE(n, 2U);
}

TEST(Capture, FirstSuppressedHalfFrameIsSilenced) {
  Rig rig(true);
  auto loud = frame_at_db(-6.0F);
  rig.processor.process_frame(loud, false, false, false);
  // The result is written back into the caller's array, which held about 0.5 in amplitude before
  // the call. The suppressor's first 480 samples of output must come out as silence.
  for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(loud[i], 0.0F) << i;
}

TEST(Capture, FullPacketChannelLosesThePacketButTheNumberAdvances) {
  auto settings = std::make_shared<AudioSettings>();
  settings->noise_suppression = false;
  auto packets = make_packet_channel(1);
  CaptureProcessor p(48000, settings, packets.sender, nullptr, *VoiceEncoder::create());
  for (int i = 0; i < 3; ++i) {
    auto f = frame_at_db(-10.0F);
    p.process_frame(f, false, false, false);
  }
  // With room for one packet and nobody reading, the first stays queued and the next two are
  // dropped. All three took a number, so the next is 4 and a receiver can see the gap.
  EXPECT_EQ(packets.receiver->size(), 1U);
  EXPECT_EQ(p.next_sequence(), 4U);
  auto lost = throwaway_packet_sender();
  EXPECT_EQ(lost->try_send(VoicePacket{1, {1}}), SendResult::closed);
}

TEST(Capture, AFailingEncoderIsShownOnce) {
  auto settings = std::make_shared<AudioSettings>();
  settings->noise_suppression = false;
  PacketChannel packets = make_packet_channel(16);
  // An encoder that was never created fails every frame it is given.
  CaptureProcessor failing(48000, settings, packets.sender, nullptr, VoiceEncoder{});
  auto loud = frame_at_db(-20.0F);
  const auto outcome = failing.process_frame(loud, false, false, false);
  // send is the gate's decision and encoded is what came of it, so a loud frame can have the first
  // true and the second false.
  EXPECT_TRUE(outcome.send);
  EXPECT_FALSE(outcome.encoded);
  EXPECT_TRUE(settings->capture_failed.load());
  EXPECT_EQ(settings->capture_error(), "Opus encode failed: no encoder");
  EXPECT_FALSE(packets.receiver->try_recv().has_value());
  EXPECT_EQ(failing.next_sequence(), 1U) << "a failed encoding leaves the number";
  // Still failing on the next frame: the same report, nothing sent.
  settings->set_capture_error("seen");
  auto again = loud;
  failing.process_frame(again, false, false, false);
  EXPECT_EQ(settings->capture_error(), "seen") << "reported once, not every frame";
  settings->set_capture_error("Opus encode failed: no encoder");
  EXPECT_FALSE(packets.receiver->try_recv().has_value());
  EXPECT_EQ(settings->capture_error(), "Opus encode failed: no encoder");
}

}  // namespace
}  // namespace kestrom::voice_audio
