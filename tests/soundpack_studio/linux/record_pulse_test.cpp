// Recording and preview through the platform's own audio host on a private PulseAudio
// daemon: a tone played into the null sink whose monitor is the default source.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <thread>

#include "soundpack_studio/audio/recorder.h"
#include "voice_audio_pulse/pulse_server.h"

namespace kestrom::studio {
namespace {

using namespace std::chrono_literals;
using kestrom::test::PulseServer;

double rms(std::span<const float> s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// Zero crossings per second, halved: the tone's frequency.
double frequency(std::span<const float> s, double rate) {
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
  return double(crossings) / 2.0 / (double(s.size()) / rate);
}

TEST(RecordPulse, ToneOnTheDefaultSourceIsCapturedAsA24kHzClip) {
  PulseServer pa({"speaker", "mic"});
  if (!pa.running()) GTEST_SKIP() << pa.error();
  auto handles = studio_recorder_handles();
  auto host = platform::make_os_audio_host();
  ASSERT_TRUE(studio_start_recording(handles, UiLanguage::english, host));
  ASSERT_TRUE(studio_start_recording(handles, UiLanguage::english, host));  // a second start keeps one capture
  for (int i = 0; i < 100 && !handles->stream_active.load(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(handles->stream_active.load());
  auto tone = pa.start("sox", {"-q", "-n", "-t", "pulseaudio", "mic", "synth", "1.5", "sine", "440", "vol", "0.4"});
  ASSERT_TRUE(tone);
  float loudest = 0.0F;  // the meter while the tone plays
  while (!tone->wait(20ms)) loudest = std::max(loudest, handles->level.load());
  EXPECT_NEAR(loudest, 0.4F, 0.05F);
  EXPECT_GT(studio_recorded_seconds(handles), 1.3);
  const std::vector<float> clip = studio_stop_recording(handles, false);
  EXPECT_FALSE(handles->running.load());
  EXPECT_TRUE(handles->last_error.copy().empty());
  EXPECT_GT(clip.size(), 24000u * 13 / 10);
  EXPECT_LT(clip.size(), 24000u * 30);
  // The loud part: where the tone was playing.
  std::vector<float> loud;
  for (float v : clip) {
    if (!loud.empty() || std::fabs(v) > 0.05F) loud.push_back(v);
  }
  ASSERT_GT(loud.size(), 24000u);
  const std::span<const float> middle(loud.data() + 2400, 24000);
  EXPECT_NEAR(rms(middle), 0.4 / std::sqrt(2.0), 0.05);
  EXPECT_NEAR(frequency(middle, 24000), 440, 15);
  // Nothing left behind for a second stop.
  EXPECT_TRUE(studio_stop_recording(handles, false).empty());
}

TEST(RecordPulse, PreviewPlaysTheClipToTheEndAndReportsItsPosition) {
  PulseServer pa({"speaker", "mic"});
  if (!pa.running()) GTEST_SKIP() << pa.error();
  std::vector<float> clip(12000);
  for (std::size_t i = 0; i < clip.size(); ++i) clip[i] = 0.5F * std::sin(2.0F * float(std::numbers::pi) * 440.0F * float(i) / 24000.0F);
  EXPECT_EQ(studio_play_clip({}, 1.0F, platform::make_os_audio_host()).error().message, "Empty clip");
  auto play = studio_play_clip(clip, 1.0F, platform::make_os_audio_host());
  ASSERT_TRUE(play) << play.error().message;
  for (int i = 0; i < 300 && !(*play)->finished(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE((*play)->finished());
  EXPECT_EQ((*play)->position(), clip.size());
}

}  // namespace
}  // namespace kestrom::studio
