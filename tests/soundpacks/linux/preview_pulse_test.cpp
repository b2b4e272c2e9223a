// A catalogue preview fetched from a stand-in server, cached, and played to a PulseAudio
// null sink through the platform's own audio host.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

#include "fixture.h"
#include "http_standin.h"
#include "net/url_rules.h"
#include "runtime/runtime.h"
#include "soundpacks/digest.h"
#include "soundpacks/preview.h"
#include "soundpacks/requests.h"
#include "voice_audio_pulse/pulse_server.h"

namespace kestrom::soundpacks {
namespace {

using namespace std::chrono_literals;
using kestrom::test::PulseServer;

// Reads the number after "name:" in the output of sox stat. The name goes into the regular
// expression as it is, so callers escape parentheses themselves. A missing field gives -1, which
// is outside the tolerance of each check below.
double stat_field(const std::string& text, const char* name) {
  std::smatch m;
  std::regex re(std::string(name) + R"(:\s+(-?[0-9.]+))");
  return std::regex_search(text, m, re) ? std::stod(m[1]) : -1.0;
}

TEST(PreviewPulse, FetchedCachedAndPlayedOnTheChosenSink) {
  // Two sinks, of which only the first is recorded: a preview sent to the other one would leave
  // the recording silent.
  PulseServer pa({"speaker", "other"});
  if (!pa.running()) GTEST_SKIP() << pa.error();
  kestrom::test::TempDir tmp;
  const std::string wav = test::tone_wav(22050, 0.6, 440, 0.5);
  kestrom::test::HttpStandIn server([&](const kestrom::test::StandInRequest&) {
    kestrom::test::StandInReply r;
    r.body = wav;
    return r;
  });
  // Allows plain http to this server's port for the two fetches; the default rules come back
  // before playback.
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
  // Two fetches, one request: the second was answered from the cache.
  EXPECT_EQ(server.requests().size(), 1u);
  net::set_url_rules_for_test(net::default_url_rules());

  const auto out = tmp / "heard.wav";
  auto rec = pa.start("sox", {"-q", "-t", "pulseaudio", "speaker.monitor", "-r", "48000", "-c", "1", "-b", "16",
                              out.string(), "trim", "0", "1.5"});
  ASSERT_TRUE(rec);
  // Gives the recorder a head start. The 0.6 s tone then fits well inside the 1.5 s that sox
  // records before it ends by itself.
  std::this_thread::sleep_for(300ms);
  auto player = make_preview_playback(platform::make_os_audio_host());
  ASSERT_TRUE(player->start("crew", *cached, "Kestrom speaker"));
  EXPECT_EQ(player->current_id(), "crew");
  ASSERT_TRUE(rec->wait(10s).has_value());
  for (int i = 0; i < 100 && player->current_id(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(player->current_id());  // the thread cleared its own id at the end
  EXPECT_EQ(preview_last_error(), "");
  // `silence` trims only the start, so the recording is trimmed, reversed, trimmed again and
  // turned back, which leaves the tone alone to be measured.
  auto trimmed = pa.output_of("sox", {out.string(), "-n", "silence", "1", "0.0005", "0.5%", "reverse", "silence", "1",
                                      "0.0005", "0.5%", "reverse", "stat"});
  ASSERT_TRUE(trimmed);
  EXPECT_NEAR(stat_field(*trimmed, "Length \\(seconds\\)"), 0.6, 0.06);
  // The expected peak is 0.425, so 0.385 to 0.465 passes.
  EXPECT_NEAR(stat_field(*trimmed, "Maximum amplitude"), 0.5 * 0.85, 0.04);
  EXPECT_NEAR(stat_field(*trimmed, "Rough   frequency"), 440, 30);
}

}  // namespace
}  // namespace kestrom::soundpacks
