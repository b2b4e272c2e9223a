// The studio's buttons through the program's own services, in the headless window: speech by
// the local synthesizer (espeak-ng), a recording from a private PulseAudio daemon's null
// sink, a video link fetched by the scripted yt-dlp stand-in into the slicer, and Publish
// through the catalogue's dialog to a stand-in catalogue server on 127.0.0.1 that receives
// the built pack.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "assets/assets.h"
#include "gui/tabs/soundpacks/studio/studio_window.h"
#include "http_standin.h"
#include "net/url_rules.h"
#include "platform/files/paths.h"
#include "runtime/runtime.h"
#include "scoped_env.h"
#include "soundpack_studio/events.h"
#include "soundpack_studio/jobs.h"
#include "soundpack_studio/import/yt_dlp_tool.h"
#include "studio_fixture.h"
#include "support/window_fixture.h"
#include "voice_audio_pulse/pulse_server.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Presses the studio's speech, record, fetch and publish buttons and follows each one until its
// background work has ended and its clip or upload can be examined. A test makes a Bed first and
// then a Studio window over it, since the window's ports and its runtime handle lead back into the
// Bed. Work done elsewhere reaches the studio's state while frames are drawn, so waiting means
// pumping frames until a busy flag drops. The status line, the clips in the project and, for
// publishing, the request the server received then tell the outcome.
constexpr std::string_view kStart = "ingame_voice_notifications_VO_start_battle";

// A game tree with a stock crew bank, and the studio's places inside a temp folder.
struct Bed {
  // Members are built in this order and destroyed in reverse: the folder must exist before the
  // game tree is written into it, and the runtime goes away before the folder does.
  TempDir tmp;
  std::vector<studio::test::StockEvent> events = studio::test::stock_events(36, 2, 80);
  studio::test::StudioGame game = studio::test::make_studio_game(tmp / "Blitz", events, {"en"});
  std::unique_ptr<runtime::Runtime> rt = std::move(*runtime::Runtime::create());
  // Makes a new context on each call over the same store folder. The publish test uses it too, so
  // the pack it builds for comparison starts from the same context as the window's. The game
  // counts as not running, whatever runs on the machine.
  soundpacks::Context context() const {
    soundpacks::Context c;
    c.data_dir = tmp / "store";
    c.game_running = [] { return false; };
    return c;
  }
};

struct Studio : WindowFixture {
  // The ports hold a reference to the Bed, so it has to outlive the window. They are set before
  // the first frames, and the constructor returns only after the project has been read, so a test
  // can press buttons straight away.
  Studio(Bed& bed, std::optional<soundpacks::CatalogService> catalog = std::nullopt, float height = 900)
      : WindowFixture(options(bed, std::move(catalog), height)) {
    app->active_tab = gui::kTabSoundPacks;
    app->soundpacks.view = 1;
    app->studio.ports.chosen_client = [&bed] { return std::optional(bed.game.client()); };
    app->studio.ports.soundpack_context = [&bed] { return bed.context(); };
    EXPECT_TRUE(frames_until_studio_read());
    frames(2);
  }
  // Static because it runs in the base class's initialiser, before any part of Studio itself
  // exists. A catalogue replaces the quiet environment's own one only when a test passes it.
  static Options options(Bed& bed, std::optional<soundpacks::CatalogService> catalog, float height) {
    Options o;
    o.config = settings::AppConfig::defaults();
    o.config.language = "en";
    o.config.telemetry_consent_asked = true;
    o.display_height = height;
    o.runtime = bed.rt->handle();
    gui::SoundPackEnvironment env = quiet_soundpack_environment(bed.tmp / "tab");
    if (catalog) env.catalog = *catalog;
    o.soundpacks = env;
    return o;
  }
  gui::StudioState& studio() { return app->studio; }
  bool click(std::string_view label) { return gui.click(label, ui); }
  // Frames (with the window's event drain) until `done` holds or the time is up.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    // The limit is measured on the steady clock, so a change of the system time cannot stretch or
    // cut it. On a timeout the result is false, and a predicate that never holds turns the call
    // into a plain timed pump.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Uses find and not operator[], which would add an empty event to the project just by looking.
  // The pointer leads into the live project and is null when the event has no entry.
  const std::vector<studio::StudioClip>* clips(std::string_view event) {
    auto it = studio().project.events.find(std::string(event));
    return it == studio().project.events.end() ? nullptr : &it->second;
  }
};

// Root mean square, summed in double so that long clips do not lose small terms. A full sine of
// amplitude 0.4 gives about 0.283, and an empty span gives 0 instead of a division by zero.
double rms(std::span<const float> s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

TEST(StudioServices, LocalSpeechPutsASpokenClipIntoTheSelectedEvent) {
  Bed bed;
  Studio w(bed);
  ASSERT_TRUE(w.click("\u2728 AI / Text"));
  w.frames(2);
  ASSERT_TRUE(w.click("Windows TTS"));
  w.frames(2);
  w.studio().phrase = "Battle is starting, crew to stations";
  ASSERT_TRUE(w.click("\u2728 Generate slot #1")) << w.gui.describe_items();
  w.frame();
  EXPECT_TRUE(w.studio().generating);
  // The flag also drops when the speech fails, so the status text below is what tells success from
  // failure.
  ASSERT_TRUE(w.frames_until([&] { return !w.studio().generating; }));
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "Voice clip generated! Preview or trim it on the waveform.");
  const auto* clips = w.clips(kStart);
  ASSERT_TRUE(clips);
  ASSERT_EQ(clips->size(), 1u);
  EXPECT_EQ((*clips)[0].meta.label, "AI voice");
  // A spoken phrase: about a second or more of sound, not silence.
  EXPECT_GT((*clips)[0].samples.size(), 12000u);
  // The upper bound is 720,000 samples, thirty seconds at 24 kHz.
  EXPECT_LT((*clips)[0].samples.size(), 24000u * 30);
  EXPECT_GT(rms((*clips)[0].samples), 0.01);
  // Saved with the project.
  EXPECT_EQ(studio::studio_project_load(w.studio().ports.project_dir).events.at(std::string(kStart)).size(), 1u);
}

TEST(StudioServices, RecordingFromTheMicrophoneAddsTheCapturedTone) {
  // Declared before the window so that the daemon outlives the stream the window opens on it.
  // Where it cannot start, the test is skipped and not failed.
  PulseServer pa({"speaker", "mic"});
  if (!pa.running()) GTEST_SKIP() << pa.error();
  Bed bed;
  Studio w(bed);
  ASSERT_TRUE(w.click("\u23FA Record"));
  w.frame();
  ASSERT_TRUE(w.studio().ports.recording());
  w.frames_until([] { return false; }, 400ms);  // the stream opens
  auto tone = pa.start("sox", {"-q", "-n", "-t", "pulseaudio", "mic", "synth", "1.2", "sine", "440", "vol", "0.4"});
  ASSERT_TRUE(tone);
  while (!tone->wait(20ms)) w.frame();
  ASSERT_TRUE(w.click("\u25A0 Stop")) << w.gui.describe_items();
  w.frame();
  EXPECT_FALSE(w.studio().ports.recording());
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "Recording added to the selected slot!");
  const auto* clips = w.clips(kStart);
  ASSERT_TRUE(clips);
  ASSERT_EQ(clips->size(), 1u);
  EXPECT_EQ((*clips)[0].meta.label, "Mic recording");
  // Drops the silence before the tone: nothing is kept until one sample passes 0.05, and from then
  // on every sample is, even the quiet ones around zero crossings.
  std::vector<float> loud;
  for (float v : (*clips)[0].samples)
    if (!loud.empty() || std::fabs(v) > 0.05F) loud.push_back(v);
  ASSERT_GT(loud.size(), 12000u);
  // Skips the first 2,400 samples, 0.1 s, and measures the next 9,600. Together they need 12,000,
  // which the check above guarantees. The expected level is 0.4 / 1.414, about 0.283, give or take
  // 0.05.
  EXPECT_NEAR(rms(std::span<const float>(loud.data() + 2400, 9600)), 0.4 / std::sqrt(2.0), 0.05);
}

TEST(StudioServices, AVideoLinkFetchedByTheToolFillsTheSlicerAndInsertsASlice) {
  Bed bed;
  studio::test::ScopedEnv env;
  env.data_folder(bed.tmp / "data");
  env.set("KESTROM_FAKE_YTDLP_ARGS", platform::path_to_utf8(bed.tmp / "args.txt"));
  env.set("KESTROM_FAKE_YTDLP", "ok");
  fs::create_directories(studio::studio_tools_dir());
  fs::copy_file(program_path("fake_ytdlp"), studio::yt_dlp_exe_path());
  {
    // Opened for appending so the program copied in keeps its own bytes at the front. The block
    // closes the stream before the tool is started, because Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream pad(studio::yt_dlp_exe_path(), std::ios::binary | std::ios::app);
    pad << std::string(1'000'100, '\0');  // past the tool's size floor
  }
  fs::permissions(studio::yt_dlp_exe_path(), fs::perms::owner_all, fs::perm_options::add);
  Studio w(bed);
  w.studio().slicer.open = true;
  w.frames(2);
  ASSERT_TRUE(w.click("video_url")) << w.gui.describe_items();
  w.gui.type_text("https://www.tiktok.com/@a/video/1", w.ui);
  w.frame();
  ASSERT_TRUE(w.click("Fetch audio"));
  w.frame();
  EXPECT_TRUE(w.studio().slicer.video_busy);
  ASSERT_TRUE(w.frames_until([&] { return !w.studio().slicer.video_busy; }));
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "Audio loaded, duration 1 s");
  EXPECT_EQ(w.studio().slicer.audio.size(), 12000u);
  const std::string args = read_text(bed.tmp / "args.txt");
  EXPECT_NE(args.find("https://www.tiktok.com/@a/video/1"), std::string::npos);

  w.frames(2);
  ASSERT_TRUE(w.click("\u2713 Insert into slot")) << w.gui.describe_items();
  w.frame();
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "Slice inserted into the slot!") << w.gui.describe_items();
  const auto* clips = w.clips(kStart);
  ASSERT_TRUE(clips);
  ASSERT_EQ(clips->size(), 1u);
  EXPECT_EQ((*clips)[0].meta.label, "Video clip");
  // Loading selects the whole audio, so the inserted slice must equal it sample for sample.
  EXPECT_EQ((*clips)[0].samples, w.studio().slicer.audio);
}

// The catalogue's server: publish answers "pending", the catalogue is empty.
struct CatalogueSite {
  HttpStandIn server{[](const StandInRequest& r) {
    if (r.query_value("action") == "publish") return StandInReply::json(200, R"({"ok":true,"pack_id":"p1","status":"pending"})");
    return StandInReply::json(200, R"({"packs":[],"revoked_pack_ids":[],"my_clans":[]})");
  }};
  // The URL rules are shared by the whole process, so the destructor puts the defaults back for
  // later tests. The server is a member and is already listening here, which is why its port is
  // known.
  CatalogueSite() { net::set_url_rules_for_test({{"127.0.0.1"}, "http", server.port()}); }
  ~CatalogueSite() { net::set_url_rules_for_test(net::default_url_rules()); }
  soundpacks::CatalogService service() const {
    soundpacks::CatalogService s;
    s.endpoints = {server.url("/soundpacks/"), server.url("/assets/logo.png")};
    return s;
  }
  // Returns a copy of the first publish request, or nothing if none came. Ask after publish_busy
  // has dropped, when the upload is over.
  std::optional<StandInRequest> published() const {
    for (const auto& r : server.requests())
      if (r.query_value("action") == "publish") return r;
    return std::nullopt;
  }
};

TEST(StudioServices, PublishThroughTheCatalogueDialogUploadsTheBuiltPack) {
  Bed bed;
  // Stands between the Bed and the window: the window is destroyed first, while the server and the
  // relaxed URL rules are still in place.
  CatalogueSite site;
  Studio w(bed, site.service(), 1400);  // the dialog fits below the studio
  const auto logo = assets::logo_png();
  write_text(bed.tmp / "cover.png", std::string_view(reinterpret_cast<const char*>(logo.data()), logo.size()));
  w.studio().ports.pick_cover_image = [&](i18n::UiLanguage) { return std::optional<fs::path>(bed.tmp / "cover.png"); };
  w.studio().project.pack_name = "Steel Crew";
  gui::studio_window_add_clip(w.studio(), kStart, 0, 0, studio::test::tone_clip("a", 300, 12000).samples, "take");
  w.frame();

  ASSERT_TRUE(w.click("Publish"));
  w.frames(2);
  ASSERT_TRUE(w.click("Cover..."));
  w.frames(2);
  ASSERT_TRUE(w.app->soundpacks.publish_cover_texture);
  ASSERT_TRUE(w.click("Submit for moderation")) << w.gui.describe_items();
  w.frame();
  EXPECT_TRUE(w.app->soundpacks.publish_busy);
  ASSERT_TRUE(w.frames_until([&] { return !w.app->soundpacks.publish_busy; }));
  ASSERT_TRUE(w.app->soundpacks.publish_status);
  EXPECT_EQ(w.app->soundpacks.publish_status->text,
            "\u2713 The voice pack was sent for moderation and will show in the catalog once approved.");

  // The server got the pack the studio builds, its name and the chosen cover.
  const auto sent = site.published();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  // In a multipart form a blank line parts a field's header from its value, so this matches the
  // name and the exact value together.
  EXPECT_NE(sent->body.find("name=\"title\"\r\n\r\nSteel Crew\r\n"), std::string::npos);
  EXPECT_NE(sent->body.find("name=\"visibility\"\r\n\r\npublic\r\n"), std::string::npos);
  studio::StudioJobInput input;
  input.client = bed.game.client();
  input.project = w.studio().project;
  input.target_language = "en";
  input.language = i18n::UiLanguage::english;
  input.pack_name = "Steel Crew";
  // Builds the pack a second time from the window's project and the same inputs. The comparison
  // needs the build to give the same bytes for the same input.
  auto expected = studio::studio_prepare_publish_payload(bed.context(), input);
  ASSERT_TRUE(expected) << expected.error().message;
  // Built from iterators so that zero bytes inside the bank are kept and the search covers its
  // full length.
  const std::string bank(expected->bank.begin(), expected->bank.end());
  EXPECT_NE(sent->body.find("filename=\"voiceover_crew.bnk.dvpl\""), std::string::npos);
  EXPECT_NE(sent->body.find(bank), std::string::npos) << "the built bank";
  const std::string cover(logo.begin(), logo.end());
  EXPECT_NE(sent->body.find(cover), std::string::npos) << "the chosen cover";
}

}  // namespace
}  // namespace kestrom::test
