// A catalogue preview fetched from a stand-in server, cached, and played to a PulseAudio
// null sink through the platform's own audio host; and the player's rules on a fake host.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

#include "fixture.h"
#include "http_standin.h"
#include "net/url_rules.h"
#include "platform/fake_audio_host.h"
#include "runtime/runtime.h"
#include "soundpacks/digest.h"
#include "soundpacks/preview.h"
#include "soundpacks/requests.h"
#include "voice_audio_pulse/pulse_server.h"

namespace kestrom::soundpacks {
namespace {

using namespace std::chrono_literals;
using kestrom::test::PulseServer;

// 16-bit mono tone.
std::string tone_wav(std::uint32_t rate, double seconds, double freq, double amp) {
  const auto n = static_cast<std::uint32_t>(rate * seconds);
  std::string w = "RIFF";
  auto u32 = [&](std::uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
  u32(36 + n * 2);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  w += "data";
  u32(n * 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(amp * 32767 * std::sin(2 * M_PI * freq * i / rate)))));
  }
  return w;
}

double stat_field(const std::string& text, const char* name) {
  std::smatch m;
  std::regex re(std::string(name) + R"(:\s+(-?[0-9.]+))");
  return std::regex_search(text, m, re) ? std::stod(m[1]) : -1.0;
}

TEST(PreviewPulse, FetchedCachedAndPlayedOnTheChosenSink) {
  PulseServer pa({"speaker", "other"});
  if (!pa.running()) GTEST_SKIP() << pa.error();
  kestrom::test::TempDir tmp;
  const std::string wav = tone_wav(22050, 0.6, 440, 0.5);
  kestrom::test::HttpStandIn server([&](const kestrom::test::StandInRequest&) {
    kestrom::test::StandInReply r;
    r.body = wav;
    return r;
  });
  net::set_url_rules_for_test({{"127.0.0.1"}, "http", server.port()});
  CatalogService service;
  service.endpoints = {server.url("/soundpacks/"), server.url("/assets/logo.png")};
  SoundPackItem pack;
  pack.id = "crew";
  pack.preview_url = server.url("/soundpacks/crew.wav");
  pack.preview_sha256 = sha256_hex(wav);
  const Context ctx = test::context_in(tmp / "data");
  auto fetched = runtime::block_on(fetch_preview(ctx, service, pack, i18n::UiLanguage::english));
  ASSERT_TRUE(fetched) << fetched.error().message;
  auto cached = runtime::block_on(fetch_preview(ctx, service, pack, i18n::UiLanguage::english));
  ASSERT_TRUE(cached);
  EXPECT_EQ(server.requests().size(), 1u);
  net::set_url_rules_for_test(net::default_url_rules());

  const auto out = tmp / "heard.wav";
  auto rec = pa.start("sox", {"-q", "-t", "pulseaudio", "speaker.monitor", "-r", "48000", "-c", "1", "-b", "16",
                              out.string(), "trim", "0", "1.5"});
  ASSERT_TRUE(rec);
  std::this_thread::sleep_for(300ms);
  auto player = make_preview_playback(platform::make_os_audio_host());
  ASSERT_TRUE(player->start("crew", *cached, "Kestrom speaker"));
  EXPECT_EQ(player->current_id(), "crew");
  ASSERT_TRUE(rec->wait(10s).has_value());
  for (int i = 0; i < 100 && player->current_id(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(player->current_id());  // the thread cleared its own id at the end
  EXPECT_EQ(preview_last_error(), "");
  auto trimmed = pa.output_of("sox", {out.string(), "-n", "silence", "1", "0.0005", "0.5%", "reverse", "silence", "1",
                                      "0.0005", "0.5%", "reverse", "stat"});
  ASSERT_TRUE(trimmed);
  EXPECT_NEAR(stat_field(*trimmed, "Length \\(seconds\\)"), 0.6, 0.06);
  EXPECT_NEAR(stat_field(*trimmed, "Maximum amplitude"), 0.5 * 0.85, 0.04);
  EXPECT_NEAR(stat_field(*trimmed, "Rough   frequency"), 440, 30);
}

struct FakeBed {
  std::shared_ptr<platform::FakeAudioHost> host = platform::FakeAudioHost::create();
  std::shared_ptr<PreviewPlayback> player;
  explicit FakeBed(platform::SampleFormat format) {
    host->add_device({"Speakers", false, true, platform::StreamConfig{48000, 2, format}, {}, false, false});
    host->set_default_output("Speakers");
    player = make_preview_playback(host);
  }
  std::shared_ptr<platform::FakeStreamRecord> wait_stream() {
    for (int i = 0; i < 200; ++i) {
      if (auto s = host->live_stream(false); s && s->playing) return s;
      std::this_thread::sleep_for(5ms);
    }
    return nullptr;
  }
};

TEST(PreviewPlayer, ConvertsToTheDeviceFormatAndStops) {
  const std::string wav = tone_wav(48000, 5.0, 1000, 1.0);
  const auto bytes = test::view(wav);
  {
    FakeBed bed(platform::SampleFormat::u16);
    ASSERT_TRUE(bed.player->start("a", bytes, ""));
    auto s = bed.wait_stream();
    ASSERT_TRUE(s);
    std::vector<std::uint16_t> buf(96);
    platform::FakeAudioHost::pump_output(*s, buf.data(), buf.size());
    EXPECT_EQ(buf[0], 0x8000);  // sample 0 of the sine is silence
    EXPECT_EQ(buf[0], buf[1]);  // mono to both channels
    // A second preview replaces the first: the old stream goes silent and ends.
    ASSERT_TRUE(bed.player->start("b", bytes, ""));
    EXPECT_EQ(bed.player->current_id(), "b");
    std::vector<std::uint16_t> silent(8, 1);
    platform::FakeAudioHost::pump_output(*s, silent.data(), silent.size());
    EXPECT_EQ(silent, std::vector<std::uint16_t>(8, 0x8000));
    bed.player->stop();
    EXPECT_FALSE(bed.player->current_id());
  }
  {
    FakeBed bed(platform::SampleFormat::i32);
    ASSERT_TRUE(bed.player->start("a", bytes, ""));
    for (int i = 0; i < 100 && bed.player->current_id(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(bed.player->current_id());
    EXPECT_EQ(preview_last_error(), "Unsupported output format");
  }
  {
    FakeBed bed(platform::SampleFormat::f32);
    std::vector<std::uint8_t> junk(50, 1);
    EXPECT_EQ(bed.player->start("a", junk, "").error().message, "Unsupported audio format (expected WAV)");
    EXPECT_FALSE(bed.player->current_id());
  }
}

TEST(PreviewPlayer, ALongPreviewEndsAtTheTimeLimit) {
  FakeBed bed(platform::SampleFormat::f32);
  bed.player->max_play = 300ms;
  const std::string wav = tone_wav(48000, 30.0, 1000, 0.5);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(bed.player->start("long", test::view(wav), "missing device name"));  // falls back to the default
  ASSERT_TRUE(bed.wait_stream());
  for (int i = 0; i < 200 && bed.player->current_id(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(bed.player->current_id());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(bed.host->live_count(), 0u);
}

}  // namespace
}  // namespace kestrom::soundpacks
