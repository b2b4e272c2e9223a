// The recorder against the scripted audio host: the test pumps the device's buffers.
#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/fake_audio_host.h"
#include "soundpack_studio/audio/recorder.h"

namespace kestrom::studio {
namespace {

using namespace std::chrono_literals;
using platform::FakeAudioHost;
using platform::SampleFormat;
using platform::StreamConfig;

std::shared_ptr<FakeAudioHost> host_with_mic(StreamConfig config, bool fail_build = false) {
  auto host = FakeAudioHost::create();
  platform::FakeDeviceDef mic;
  mic.name = "Mic";
  mic.can_capture = true;
  mic.default_config = config;
  mic.fail_build = fail_build;
  host->add_device(mic);
  host->set_default_input("Mic");
  return host;
}

std::shared_ptr<platform::FakeStreamRecord> wait_stream(FakeAudioHost& host) {
  for (int i = 0; i < 200; ++i) {
    if (auto s = host.live_stream(true); s && s->playing) return s;
    std::this_thread::sleep_for(5ms);
  }
  return nullptr;
}

void wait_idle(const StudioRecorderHandles& h) {
  for (int i = 0; i < 200 && h->running.load(); ++i) std::this_thread::sleep_for(5ms);
}

TEST(Recorder, NoDeviceAndNoConfigGiveTheirMessages) {
  auto h = studio_recorder_handles();
  auto empty = FakeAudioHost::create();
  EXPECT_EQ(studio_start_recording(h, UiLanguage::english, empty).error().message, "No microphone input device found.");
  EXPECT_EQ(studio_start_recording(h, UiLanguage::ukrainian, empty).error().message, "Мікрофон не знайдено у системі.");
  EXPECT_EQ(studio_start_recording(h, UiLanguage::russian, nullptr).error().message, "Микрофон не найден в системе.");
  auto host = FakeAudioHost::create();
  platform::FakeDeviceDef mic;
  mic.name = "Mic";
  mic.can_capture = true;
  host->add_device(mic);
  host->set_default_input("Mic");
  auto r = studio_start_recording(h, UiLanguage::english, host);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Mic config error: ", 0), 0u);
  EXPECT_FALSE(h->running.load());
}

TEST(Recorder, FortySecondsOfStereoStopAtTheCapAndYieldThirtySeconds) {
  auto host = host_with_mic({48000, 2, SampleFormat::i16});
  auto h = studio_recorder_handles();
  ASSERT_TRUE(studio_start_recording(h, UiLanguage::english, host));
  ASSERT_TRUE(studio_start_recording(h, UiLanguage::english, host));  // ignored while running
  auto stream = wait_stream(*host);
  ASSERT_TRUE(stream);
  EXPECT_EQ(host->live_count(), 1u);
  // 40 s in 100 ms buffers; left and right average to 0.25.
  std::vector<std::int16_t> block(4800 * 2);
  for (std::size_t i = 0; i < block.size(); i += 2) {
    block[i] = 16384;
    block[i + 1] = 0;
  }
  for (int b = 0; b < 400; ++b) FakeAudioHost::pump_input(*stream, block.data(), block.size());
  EXPECT_NEAR(h->level.load(), 0.0F, 1e-6);  // the last buffers came after the cap: nothing appended
  EXPECT_EQ(h->samples.with([](const std::vector<float>& s) { return s.size(); }), 1'440'000u);
  wait_idle(h);  // the thread noticed the cap and ended the stream
  EXPECT_FALSE(h->running.load());
  EXPECT_FALSE(h->stream_active.load());
  const auto clip = studio_stop_recording(h, false);
  EXPECT_EQ(clip.size(), 720'000u);
  EXPECT_NEAR(clip[1000], 0.25F, 1e-4);
}

TEST(Recorder, SlowDevicesAreResampledAsIfTheyRanAt8000Hz) {
  for (std::uint32_t rate : {4000u, 8000u}) {
    auto host = host_with_mic({rate, 1, SampleFormat::f32});
    auto h = studio_recorder_handles();
    ASSERT_TRUE(studio_start_recording(h, UiLanguage::english, host));
    auto stream = wait_stream(*host);
    ASSERT_TRUE(stream);
    std::vector<float> block(4000, 0.5F);
    FakeAudioHost::pump_input(*stream, block.data(), block.size());
    EXPECT_FLOAT_EQ(h->level.load(), 0.5F);
    const auto clip = studio_stop_recording(h, false);
    EXPECT_NEAR(double(clip.size()), 12000.0, 3.0) << rate;
  }
}

TEST(Recorder, UnsignedSamplesAreCentredAndLoudOnesClamped) {
  auto host = host_with_mic({24000, 1, SampleFormat::u16});
  auto h = studio_recorder_handles();
  ASSERT_TRUE(studio_start_recording(h, UiLanguage::english, host));
  auto stream = wait_stream(*host);
  ASSERT_TRUE(stream);
  std::vector<std::uint16_t> block = {32768, 0, 65535, 49152};
  FakeAudioHost::pump_input(*stream, block.data(), block.size());
  const auto clip = studio_stop_recording(h, false);
  ASSERT_EQ(clip.size(), 4u);
  EXPECT_FLOAT_EQ(clip[0], 0.0F);
  EXPECT_FLOAT_EQ(clip[1], -1.0F);
  EXPECT_NEAR(clip[2], 1.0F, 1e-4);
  EXPECT_FLOAT_EQ(clip[3], 0.5F);
}

TEST(Recorder, StreamFailuresEndTheThreadWithTheirReason) {
  struct Case {
    StreamConfig config;
    bool fail_build;
    std::string prefix;
  };
  const std::vector<Case> cases = {{{48000, 1, SampleFormat::i32}, false, "Unsupported mic sample format"},
                                   {{48000, 1, SampleFormat::f32}, true, "Mic stream error: "}};
  for (const auto& c : cases) {
    auto host = host_with_mic(c.config, c.fail_build);
    auto h = studio_recorder_handles();
    ASSERT_TRUE(studio_start_recording(h, UiLanguage::english, host));  // the device answered; the thread fails
    wait_idle(h);
    EXPECT_FALSE(h->running.load());
    EXPECT_EQ(h->last_error.copy().rfind(c.prefix, 0), 0u) << h->last_error.copy();
    EXPECT_TRUE(studio_stop_recording(h, false).empty());
  }
}

}  // namespace
}  // namespace kestrom::studio
