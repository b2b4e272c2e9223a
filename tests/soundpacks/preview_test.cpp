// The preview player's rules on a fake audio host: device formats, replacement, stop and
// the time limit.
#include <gtest/gtest.h>

#include <thread>

#include "fixture.h"
#include "platform/audio/fake_audio_host.h"
#include "soundpacks/preview.h"

namespace kestrom::soundpacks {
namespace {

using namespace std::chrono_literals;

// A player on a fake host with one 48 kHz stereo output in the given sample format. The device is
// added and made the default before the player is created.
struct FakeBed {
  std::shared_ptr<platform::FakeAudioHost> host = platform::FakeAudioHost::create();
  std::shared_ptr<PreviewPlayback> player;
  explicit FakeBed(platform::SampleFormat format) {
    host->add_device({"Speakers", false, true, platform::StreamConfig{48000, 2, format}, {}, false, false});
    host->set_default_output("Speakers");
    player = make_preview_playback(host);
  }
  // Polls for up to a second (200 times 5 ms), because start() can return before the stream plays.
  // Gives null when none appears, so callers assert on the result.
  std::shared_ptr<platform::FakeStreamRecord> wait_stream() {
    for (int i = 0; i < 200; ++i) {
      if (auto s = host->live_stream(false); s && s->playing) return s;
      std::this_thread::sleep_for(5ms);
    }
    return nullptr;
  }
};

TEST(PreviewPlayer, ConvertsToTheDeviceFormatAndStops) {
  const std::string wav = test::tone_wav(48000, 5.0, 1000, 1.0);
  const auto bytes = test::view(wav);
  {
    FakeBed bed(platform::SampleFormat::u16);
    ASSERT_TRUE(bed.player->start("a", bytes, ""));
    auto s = bed.wait_stream();
    ASSERT_TRUE(s);
    // 96 values are 48 stereo frames, 1 ms at 48 kHz.
    std::vector<std::uint16_t> buf(96);
    platform::FakeAudioHost::pump_output(*s, buf.data(), buf.size());
    EXPECT_EQ(buf[0], 0x8000);  // sample 0 of the sine is silence
    EXPECT_EQ(buf[0], buf[1]);  // mono to both channels
    // A second preview replaces the first: the old stream goes silent and ends.
    ASSERT_TRUE(bed.player->start("b", bytes, ""));
    EXPECT_EQ(bed.player->current_id(), "b");
    // Filled with 1 beforehand, so the check shows that silence was written and the buffer not
    // merely left alone. In unsigned 16-bit samples silence is the midpoint, 0x8000.
    std::vector<std::uint16_t> silent(8, 1);
    platform::FakeAudioHost::pump_output(*s, silent.data(), silent.size());
    EXPECT_EQ(silent, std::vector<std::uint16_t>(8, 0x8000));
    bed.player->stop();
    EXPECT_FALSE(bed.player->current_id());
  }
  {
    FakeBed bed(platform::SampleFormat::i32);
    // An unsupported device format does not fail start(); it ends the preview afterwards and is
    // reported through preview_last_error().
    ASSERT_TRUE(bed.player->start("a", bytes, ""));
    for (int i = 0; i < 100 && bed.player->current_id(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(bed.player->current_id());
    EXPECT_EQ(preview_last_error(), "Unsupported output format");
  }
  {
    FakeBed bed(platform::SampleFormat::f32);
    std::vector<std::uint8_t> junk(50, 1);
    // Bytes that are not a WAV are refused by start() itself, and no id is set.
    EXPECT_EQ(bed.player->start("a", junk, "").error().message, "Unsupported audio format (expected WAV)");
    EXPECT_FALSE(bed.player->current_id());
  }
}

TEST(PreviewPlayer, ALongPreviewEndsAtTheTimeLimit) {
  FakeBed bed(platform::SampleFormat::f32);
  // Set before start(), and far shorter than the 30 s tone, so an end within 3 s can only come
  // from the limit.
  bed.player->max_play = 300ms;
  const std::string wav = test::tone_wav(48000, 30.0, 1000, 0.5);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(bed.player->start("long", test::view(wav), "missing device name"));  // falls back to the default
  ASSERT_TRUE(bed.wait_stream());
  for (int i = 0; i < 200 && bed.player->current_id(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(bed.player->current_id());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The stream must be released too, not just the id cleared.
  EXPECT_EQ(bed.host->live_count(), 0u);
}

}  // namespace
}  // namespace kestrom::soundpacks
