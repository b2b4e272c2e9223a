#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <regex>
#include <thread>

#include "voice_audio/engine.h"
#include "voice_audio_pulse/pulse_server.h"

namespace kestrom::voice_audio {
namespace {

using namespace std::chrono_literals;
using test::PulseServer;

struct Stat {
  double length_s = 0;
  double max_amplitude = 0;
  double rms = 0;
  double frequency = 0;
};

// sox's "stat" of a recording, optionally with leading and trailing silence (below 0.5 %) cut.
std::optional<Stat> measure(const PulseServer& pa, const std::filesystem::path& wav, bool trim_silence) {
  std::vector<std::string> args = {wav.string(), "-n"};
  if (trim_silence) {
    for (auto a : {"silence", "1", "0.0005", "0.5%", "reverse", "silence", "1", "0.0005", "0.5%", "reverse"})
      args.push_back(a);
  }
  args.push_back("stat");
  auto text = pa.output_of("sox", args);
  if (!text) return std::nullopt;
  auto field = [&](const char* name) {
    std::smatch m;
    std::regex re(std::string(name) + R"(:\s+(-?[0-9.]+))");
    return std::regex_search(*text, m, re) ? std::stod(m[1]) : -1.0;
  };
  return Stat{field("Length \\(seconds\\)"), field("Maximum amplitude"), field("RMS     amplitude"),
              field("Rough   frequency")};
}

// Waits until the server lists at least `count` streams of `kind` ("source-outputs": the
// recordings, "sink-inputs": the playbacks); a loaded machine starts clients late.
bool streams_listed(const PulseServer& pa, const char* kind, std::size_t count, std::chrono::seconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    if (auto text = pa.output_of("pactl", {"list", "short", kind})) {
      if (static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) >= count) return true;
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

class PulseEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pa.running()) GTEST_SKIP() << pa.error();
  }
  PulseServer pa{{"speaker", "mic"}};
  test::TempDir dir;
};

TEST_F(PulseEngine, DeviceListNamesTheSinksAndSources) {
  auto lists = voice_list_devices();
  EXPECT_NE(std::find(lists.outputs.begin(), lists.outputs.end(), "Kestrom speaker"), lists.outputs.end());
  EXPECT_NE(std::find(lists.outputs.begin(), lists.outputs.end(), "Kestrom mic"), lists.outputs.end());
  EXPECT_NE(std::find(lists.inputs.begin(), lists.inputs.end(), "Monitor of Kestrom mic"), lists.inputs.end());
}

TEST_F(PulseEngine, InvitationCueIsHeardOnTheOutputAtItsLengthAndLevel) {
  AudioEngine engine = voice_audio_spawn_supervisor();
  const auto wav = dir / "cue.wav";
  // The recording runs before the cue is played, and lasts well beyond it.
  auto rec = pa.start("sox", {"-q", "-t", "pulseaudio", "speaker.monitor", "-r", "48000", "-c", "1", "-b", "16",
                              wav.string(), "trim", "0", "4"});
  ASSERT_TRUE(rec);
  ASSERT_TRUE(streams_listed(pa, "source-outputs", 1)) << "the recording did not start";
  ASSERT_EQ(engine.offer(msg::Cue{4}), SendResult::sent);
  ASSERT_TRUE(rec->wait(30s).has_value());
  auto all = measure(pa, wav, false);
  ASSERT_TRUE(all);
  EXPECT_NEAR(all->length_s, 4, 0.05);
  auto tone = measure(pa, wav, true);
  ASSERT_TRUE(tone);
  // 9360 samples: 65 ms at 784 Hz, 35 ms of silence, 95 ms at 1046.5 Hz.
  EXPECT_NEAR(tone->length_s, 0.195, 0.01);
  EXPECT_NEAR(tone->max_amplitude, 0.16, 0.015);
}

TEST_F(PulseEngine, ToneLoopedThroughCaptureAndPlayoutIsAudibleAndUnclipped) {
  AudioEngine engine = voice_audio_spawn_supervisor();
  engine.settings()->noise_suppression = false;  // a pure tone is not a voice
  auto packets = make_packet_channel(256);
  engine.send(msg::Start{"Monitor of Kestrom mic", "Kestrom speaker", packets.sender});
  std::atomic<bool> done{false};
  std::atomic<int> forwarded{0};
  // Loopback: what capture encodes comes back as a speaker's datagrams.
  std::jthread relay([&] {
    while (!done) {
      if (auto p = packets.receiver->recv_for(50ms)) {
        engine.offer(msg::Datagram{std::move(p->bytes), 7, p->sequence});
        ++forwarded;
      }
    }
  });
  // The engine's capture stream, then the recording, run before the tone is played.
  ASSERT_TRUE(streams_listed(pa, "source-outputs", 1)) << "the engine's capture did not start";
  const auto wav = dir / "loop.wav";
  auto rec = pa.start("sox", {"-q", "-t", "pulseaudio", "speaker.monitor", "-r", "48000", "-c", "1", "-b", "16",
                              wav.string(), "trim", "0", "3.5"});
  ASSERT_TRUE(rec);
  ASSERT_TRUE(streams_listed(pa, "source-outputs", 2)) << "the recording did not start";
  EXPECT_EQ(pa.run("sox", {"-q", "-n", "-t", "pulseaudio", "mic", "synth", "1.5", "sine", "440", "vol", "0.3"}), 0);
  ASSERT_TRUE(rec->wait(30s).has_value());
  done = true;
  engine.send(msg::Stop{});
  EXPECT_GT(forwarded.load(), 50);
  auto s = measure(pa, wav, true);
  ASSERT_TRUE(s);
  EXPECT_GT(s->length_s, 1.3);
  EXPECT_GT(s->max_amplitude, 0.2);  // audible: about the 0.3 that went in
  EXPECT_LT(s->max_amplitude, 0.5);  // nowhere near clipping
  EXPECT_NEAR(s->rms, 0.3 / std::sqrt(2.0), 0.03);  // steady: no gaps, no concealment
  EXPECT_NEAR(s->frequency, 440, 30);
}

}  // namespace
}  // namespace kestrom::voice_audio
