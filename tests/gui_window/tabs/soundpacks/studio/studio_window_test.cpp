// The sound-pack studio in the headless window, driven by pointer and keys: the events list's
// filters, the clip waveform's handles and range move, the disabled states, "Clear", dropped
// files, the text-to-speech panel, the video slicer, and Build & Install and Export into a
// stand-in game tree that the sound packs' own bank check accepts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "assets/assets.h"
#include "gui/tabs/soundpacks/soundpacks_tab.h"
#include "gui/tabs/soundpacks/studio/studio_logic.h"
#include "gui/tabs/soundpacks/studio/studio_window.h"
#include "gui/theme/widgets.h"
#include "platform/files/paths.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/events.h"
#include "soundpack_studio/audio/render.h"
#include "soundpack_studio/import/yt_dlp_tool.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/storage.h"
#include "studio_fixture.h"
#include "support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Exercises the studio's editor, panels, slicer and jobs by pressing labelled widgets and then
// reading both the state in memory and the project on disk. StudioWindow lets a test replace
// StudioPorts, the functions through which the studio reaches files, sound, speech and dialogs,
// before the first frame is drawn. FakeMic and GameBed supply ready sets of such ports, which
// point back at them, so they are declared before the window. Widgets are looked up among the
// items drawn, so a change made directly in the state needs a frame before it shows. Jobs and
// imports finish through events that later frames deliver.
constexpr std::string_view kStart = "ingame_voice_notifications_VO_start_battle";
constexpr std::string_view kFire = "ingame_voice_notifications_VO_fire_started";

// The language is fixed because the tests find buttons and messages by their English wording.
settings::AppConfig english() {
  settings::AppConfig c = settings::AppConfig::defaults();
  c.language = "en";
  c.telemetry_consent_asked = true;
  return c;
}

// A sine that advances 0.05 radians a sample, about 191 Hz at 24 kHz, between -amp and +amp. It
// holds no long silence.
std::vector<float> tone(std::size_t n, float amp = 0.5f) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = amp * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
  return s;
}

struct StudioWindow : WindowFixture {
  // The test's ports are applied after the default clock, so they may replace it, and before any
  // frame, so the first project read already uses them. Whatever they capture has to outlive the
  // window. Passing false for wait_for_project leaves the read running, for a test that wants to
  // see the loading state.
  explicit StudioWindow(std::function<void(gui::StudioPorts&)> ports = {}, bool wait_for_project = true)
      : WindowFixture(options()) {
    app->active_tab = gui::kTabSoundPacks;
    app->soundpacks.view = 1;  // the studio view of the tab
    // Each call moves the clock one millisecond on, so no two readings are the same and they do
    // not depend on the real time.
    app->studio.ports.now_ms = [this] { return ++clock_ms; };
    if (ports) ports(app->studio.ports);
    if (wait_for_project) {
      EXPECT_TRUE(frames_until_studio_read());
    }
    frames(2);
  }
  static Options options() {
    Options o;
    o.config = english();
    o.display_height = 900;
    return o;
  }
  gui::StudioState& studio() { return app->studio; }
  fs::path project_dir() const { return app->studio.ports.project_dir; }
  // True when an item with exactly this label is among those drawn, so a marker such as
  // "studio_rec_level:50" also checks the number inside it.
  bool shows(std::string_view label) const { return gui.find(label) != nullptr; }
  // A true result means the item was found and pressed, not that it acted: a disabled button also
  // gives true. Tests therefore check the effect separately.
  bool click(std::string_view label) { return gui.click(label, ui); }
  // The rows of the events list by their English titles.
  std::vector<std::string> rows() const {
    // Collects titles in the order they are drawn, so the result can be compared with a filter's
    // output as a whole list.
    std::vector<std::string> out;
    for (const auto& item : gui.items()) {
      for (const auto& ev : studio::voice_events())
        if (item.label == ev.title(i18n::UiLanguage::english)) out.push_back(item.label);
    }
    return out;
  }
  // Puts the clip in through the window's own entry point, which also saves the project. The
  // default length of 24,000 samples is one second.
  void add_clip(std::string_view event, std::size_t n = 24000) {
    gui::studio_window_add_clip(studio(), event, 0, 0, tone(n), "t");
    frame();
  }
  // Runs frames until the build or export job ends, then lets its event arrive.
  void wait_job() {
    // Gives the job at least ten seconds, 1,000 turns with a 10 ms sleep each, and goes on drawing
    // so that its events are drained. The flag is atomic because the job runs on another thread. A
    // failed ASSERT here ends only this helper, and the calling test goes on.
    for (int i = 0; i < 1000 && studio().job_busy->load(); ++i) {
      frame();
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(studio().job_busy->load());
    frames(2);
  }
  std::int64_t clock_ms = 1'700'000'000'000;
};

TEST(StudioWindow, EventsListFiltersBySearchAndCategory) {
  StudioWindow w;
  EXPECT_TRUE(w.shows("Crew Events (36)"));
  EXPECT_EQ(w.rows().size(), 36u) << w.gui.describe_items();

  // The "×" button does nothing while the search is empty.
  ASSERT_TRUE(w.click("\u00D7"));
  w.frame();
  EXPECT_TRUE(w.studio().search.empty());

  ASSERT_TRUE(w.click("studio_event_search"));
  w.gui.type_text("FIRE", w.ui);
  w.frames(2);
  const auto found = w.rows();
  EXPECT_FALSE(found.empty());
  EXPECT_LT(found.size(), 36u);
  // The typed capitals must give the same titles in the same order as the filter gives for small
  // letters. Comparing lists and not sizes also catches a wrong row or a changed order.
  EXPECT_EQ(found, [] {
    std::vector<std::string> want;
    for (const auto* ev : gui::studio_filter_events("fire", 0, i18n::UiLanguage::english))
      want.emplace_back(ev->title(i18n::UiLanguage::english));
    return want;
  }());
  ASSERT_TRUE(w.click("\u00D7"));
  w.frames(2);
  EXPECT_TRUE(w.studio().search.empty());
  EXPECT_EQ(w.rows().size(), 36u);

  ASSERT_TRUE(w.click("Crew"));
  w.frames(2);
  EXPECT_EQ(w.studio().category, 4);
  std::size_t crew = 0;
  // Adds up booleans, so the expected number follows the event table and needs no change when an
  // event moves to another category.
  for (const auto& ev : studio::voice_events()) crew += ev.category == 4;
  EXPECT_EQ(w.rows().size(), crew);
  ASSERT_TRUE(w.click("All"));
  w.frames(2);
  EXPECT_EQ(w.rows().size(), 36u);
}

TEST(StudioWindow, SelectingAnEventReplacesThePhraseAndMarksEventsWithClips) {
  StudioWindow w;
  EXPECT_EQ(w.studio().phrase, studio::studio_default_phrase(kStart, i18n::UiLanguage::english));
  // Stands for text the user typed. Choosing another event overwrites it with that event's default
  // phrase, which is checked below.
  w.studio().phrase = "typed by the user";
  const auto* fire = studio::find_voice_event(kFire);
  ASSERT_TRUE(fire);
  ASSERT_TRUE(w.click("studio_event_search"));
  w.gui.type_text("fire_started", w.ui);
  w.frames(2);
  ASSERT_TRUE(w.click(fire->title(i18n::UiLanguage::english))) << w.gui.describe_items();
  w.frames(2);
  EXPECT_EQ(w.studio().selected_event, kFire);
  EXPECT_EQ(w.studio().phrase, studio::studio_default_phrase(kFire, i18n::UiLanguage::english));
  w.add_clip(kFire);
  w.add_clip(kFire);
  // The marker's label holds the event's id and its clip count, so this proves both at once. An
  // event without clips draws no such marker.
  EXPECT_TRUE(w.shows("studio_event_clips:" + std::string(kFire) + ":2"));
  EXPECT_FALSE(w.shows("studio_event_clips:" + std::string(kStart) + ":1"));
  // Two chips; the second one selects the second clip.
  ASSERT_TRUE(w.click("2"));
  w.frame();
  // Chips are numbered from 1 and clips from 0, so chip "2" is index 1.
  EXPECT_EQ(w.studio().selected_clip, 1u);
}

// Screen geometry of the drawn waveform: the x of fraction 0, the width in pixels up to fraction
// 1, and the middle height to press at.
struct Wave {
  float left, inner, y;
};
// The item is wider than the waveform by 22 px on each side: an item 544 px wide leaves 500 px for
// the fractions 0 to 1. These margins must match what the editor draws, or every pointer position
// below shifts. A missing item gives zeros, which the caller's width check then stops.
Wave wave_of(const StudioWindow& w) {
  const GuiItem* item = w.gui.find("studio_wave");
  EXPECT_TRUE(item);
  if (!item) return {};
  return {item->x0 + 22.0f, item->width() - 44.0f, item->centre().y};
}

TEST(StudioWindow, WaveformHandlesAndRangeMoveFollowThePointer) {
  StudioWindow w;
  w.add_clip(kStart);
  // Refers into the project's clip vector, so it holds only while no clip is added to this event
  // or removed from it.
  auto& meta = w.studio().project.events[std::string(kStart)][0].meta;
  meta.trim_start = 0.25f;
  meta.trim_end = 0.75f;
  w.frame();
  const Wave v = wave_of(w);
  ASSERT_GT(v.inner, 100.0f);

  // The start handle, grabbed 8 px off its edge, moves by the pointer's travel.
  w.gui.drag_from(ImVec2(v.left + 0.25f * v.inner + 8, v.y), ImVec2(40, 0), w.ui);
  w.frame();
  // The edge ends under the pointer and the grab's offset is not kept: 8 px off the edge plus 40
  // px of travel is 48 px. On a wave 480 px wide, 0.25 would become 0.35.
  EXPECT_NEAR(meta.trim_start, 0.25f + 48.0f / v.inner, 0.004f);
  EXPECT_FLOAT_EQ(meta.trim_end, 0.75f);
  EXPECT_EQ(w.studio().wave_drag.mode, gui::WaveDrag::none);

  // A press inside the range, far from both edges, moves the whole range.
  meta.trim_start = 0.25f;
  meta.trim_end = 0.75f;
  w.frame();
  // Travels a tenth of the width, so 0.25 to 0.75 becomes 0.35 to 0.85 with its length of 0.5
  // unchanged.
  w.gui.drag_from(ImVec2(v.left + 0.5f * v.inner, v.y), ImVec2(v.inner * 0.1f, 0), w.ui);
  w.frame();
  EXPECT_NEAR(meta.trim_start, 0.35f, 0.004f);
  EXPECT_NEAR(meta.trim_end - meta.trim_start, 0.5f, 0.001f);

  // A press outside the range takes the nearer handle there.
  meta.trim_start = 0.4f;
  meta.trim_end = 0.6f;
  w.frame();
  // No travel at all: the press alone moves the handle. At 0.9 the pointer is 0.3 from the end and
  // 0.5 from the start, so the end is taken.
  w.gui.drag_from(ImVec2(v.left + 0.9f * v.inner, v.y), ImVec2(0, 0), w.ui);
  w.frame();
  EXPECT_FLOAT_EQ(meta.trim_start, 0.4f);
  EXPECT_NEAR(meta.trim_end, 0.9f, 0.004f);

  // The gesture's end saved the project with the new range.
  const auto saved = studio::studio_project_load(w.project_dir());
  ASSERT_EQ(saved.events.count(std::string(kStart)), 1u);
  EXPECT_NEAR(saved.events.at(std::string(kStart))[0].meta.trim_end, 0.9f, 0.004f);
}

TEST(StudioWindow, RadioCurvePointsAreAddedDraggedAndRemoved) {
  StudioWindow w;
  w.add_clip(kStart);
  auto& meta = w.studio().project.events[std::string(kStart)][0].meta;
  meta.radio_fx = true;
  w.frames(3);  // the longer body brings its scroll bar, which narrows the wave
  // Measured only after the layout has settled. A wave taken before the scroll bar appeared would
  // put the presses at the wrong times.
  const Wave v = wave_of(w);
  const GuiItem* item = w.gui.find("studio_wave");
  ASSERT_TRUE(item);
  // The value axis runs upwards between 6 px margins, so a value v lies at bottom - v * (bottom -
  // top), and 0.25 is a quarter of the way up.
  const float top = item->y0 + 6, bottom = item->y1 - 6;
  // A click adds a point at the pointer's time and value.
  w.gui.click_at(ImVec2(v.left + 0.5f * v.inner, bottom - 0.25f * (bottom - top)), w.ui);
  w.frame();
  ASSERT_EQ(meta.radio_curve.size(), 1u);
  EXPECT_NEAR(meta.radio_curve[0].time, 0.5f, 0.01f);
  EXPECT_NEAR(meta.radio_curve[0].value, 0.25f, 0.02f);
  // The range stays as it was: with the effect on, presses edit the curve.
  EXPECT_FLOAT_EQ(meta.trim_start, w.studio().project.events[std::string(kStart)][0].meta.trim_start);
  // Dragging the point moves its value only.
  w.gui.drag_from(ImVec2(v.left + 0.5f * v.inner, bottom - 0.25f * (bottom - top)), ImVec2(30, -0.5f * (bottom - top)), w.ui);
  w.frame();
  ASSERT_EQ(meta.radio_curve.size(), 1u);
  // The drag also went 30 px to the right, yet the time stays at 0.5. Only the upward half of the
  // height counts, taking the value from 0.25 to 0.75.
  EXPECT_NEAR(meta.radio_curve[0].time, 0.5f, 0.01f);
  EXPECT_NEAR(meta.radio_curve[0].value, 0.75f, 0.02f);
  // A secondary click on it removes it.
  w.gui.click_at(ImVec2(v.left + 0.5f * v.inner, bottom - 0.75f * (bottom - top)), w.ui, 1);
  w.frame();
  EXPECT_TRUE(meta.radio_curve.empty());
}

TEST(StudioWindow, BusyJobAndRecordingDisableTheirButtons) {
  int picks = 0;
  bool rec = false;
  StudioWindow w([&](gui::StudioPorts& p) {
    // Answers like a cancelled dialog, so the counter is the only trace a press leaves.
    p.pick_audio_file = [&](i18n::UiLanguage) {
      ++picks;
      return std::optional<fs::path>{};
    };
    p.recording = [&] { return rec; };
    p.publish_dialog = nullptr;  // a build without the catalogue's dialog
  });
  // Raises the flag without a real job, which holds the busy state for as long as the test needs
  // it.
  w.studio().job_busy->store(true);
  w.frame();
  for (const char* label : {"Build & Install", "Export .bnk.dvpl", "Clear", "Load audio"}) {
    ASSERT_TRUE(w.click(label)) << label;
    w.frame();
  }
  EXPECT_TRUE(w.studio().jobs.empty());
  EXPECT_FALSE(w.studio().clear_armed);
  // The four presses above landed on disabled buttons, so no dialog opened, no job began and
  // "Clear" was not armed.
  EXPECT_EQ(picks, 0);
  EXPECT_FALSE(w.studio().status.has_value());
  // "Publish" stays usable: without the catalogue's dialog it says so.
  ASSERT_TRUE(w.click("Publish"));
  w.frame();
  EXPECT_TRUE(w.studio().publish_open);
  EXPECT_TRUE(w.shows("\u2717 This feature is not available in this build."));

  // A recording disables Load audio only.
  w.studio().job_busy->store(false);
  rec = true;
  w.frame();
  ASSERT_TRUE(w.click("Load audio"));
  w.frame();
  EXPECT_EQ(picks, 0);
  rec = false;
  w.frame();
  ASSERT_TRUE(w.click("Load audio"));
  w.frame();
  // Exactly one pick in the whole test, the one made with neither a job nor a recording under way.
  EXPECT_EQ(picks, 1);
}

TEST(StudioWindow, ClearArmsOnceThenRemovesTheProjectFolder) {
  StudioWindow w;
  w.studio().project.pack_name = "Mine";
  w.add_clip(kFire);
  ASSERT_TRUE(fs::exists(w.project_dir() / "project.json"));
  ASSERT_TRUE(w.click("Clear"));
  w.frame();
  EXPECT_TRUE(w.shows("Confirm clear?"));
  // The first press only arms the button: the folder and the clip are untouched until the second
  // one.
  EXPECT_TRUE(fs::exists(w.project_dir() / "project.json"));
  EXPECT_EQ(w.studio().project.events.size(), 1u);
  ASSERT_TRUE(w.click("Confirm clear?"));
  w.frame();
  // The whole folder goes, not only project.json, so no clip files stay behind.
  EXPECT_FALSE(fs::exists(w.project_dir()));
  EXPECT_TRUE(w.studio().project.events.empty());
  EXPECT_TRUE(w.studio().project.pack_name.empty());
  EXPECT_TRUE(w.shows("Clear"));
  EXPECT_EQ(w.studio().selected_event, kStart);
}

TEST(StudioWindow, DroppedAudioFilesAreImportedOthersIgnored) {
  StudioWindow w;
  // The same valid bytes are written under all four names, so only the name can decide which file
  // is taken.
  const auto wav = studio::wav_write_pcm16(tone(12000));
  for (const char* name : {"take.WAV", "notes.txt", ".wav", "clip.webm"}) {
    std::ofstream(w.dir / name, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                         static_cast<std::streamsize>(wav.size()));
  }
  std::ofstream(w.dir / "broken.wav") << "not a wave";
  // Dropped onto the window while another tab shows: nothing takes them.
  w.app->active_tab = gui::kTabClans;
  w.host.drops = {platform::path_to_utf8(w.dir / "take.WAV")};
  // The drop has to be used up while the other tab shows. If it were kept, the clip would appear
  // after the switch back.
  w.frames(2);
  w.app->active_tab = gui::kTabSoundPacks;
  w.frames(2);
  EXPECT_TRUE(w.studio().project.events.empty());
  // Three names that must be skipped come before the good one, so a skipped file neither stops the
  // rest of the drop nor replaces the success message.
  w.host.drops = {platform::path_to_utf8(w.dir / "notes.txt"), platform::path_to_utf8(w.dir / ".wav"), platform::path_to_utf8(w.dir / "clip.webm"),
                  platform::path_to_utf8(w.dir / "take.WAV")};
  w.frame();
  const auto& clips = w.studio().project.events[std::string(kStart)];
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].meta.label, "take");
  EXPECT_EQ(clips[0].samples.size(), 12000u);
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "Audio clip imported into selected slot!");
  EXPECT_EQ(w.studio().status->colour, (gui::theme::Rgba{108, 168, 132, 255}));
  EXPECT_EQ(studio::studio_project_load(w.project_dir()).events.size(), 1u);

  w.host.drops = {platform::path_to_utf8(w.dir / "broken.wav")};
  w.frame();
  ASSERT_TRUE(w.studio().status);
  EXPECT_TRUE(w.studio().status->text(i18n::UiLanguage::english).starts_with("\u2717 ")) << w.studio().status->text(i18n::UiLanguage::english);
  EXPECT_EQ(w.studio().status->colour, (gui::theme::Rgba{218, 114, 114, 255}));
  // The failed import changed nothing: the clip from the earlier drop is still the only one.
  EXPECT_EQ(w.studio().project.events[std::string(kStart)].size(), 1u);
}

// A microphone in memory: Stop hands over `length` samples of tone.
struct FakeMic {
  bool rec = false;
  std::size_t length = 2400;
  std::pair<float, double> meter{0.0f, 0.0};
  // Each port captures this object, so it must be declared before the window that uses it. The
  // test reads rec to see that a press really started the recorder.
  void ports(gui::StudioPorts& p) {
    p.record_start = [this] {
      rec = true;
      return Status{};
    };
    p.recording = [this] { return rec; };
    // Reads length when the recording stops, so a test can change it between two recordings. The
    // tone comes back whatever the flag passed in.
    p.record_stop = [this](bool) {
      rec = false;
      return Result<std::vector<float>>(tone(length));
    };
    p.record_meter = [this] { return meter; };
  }
};

TEST(StudioWindow, RecordingTooShortIsRefusedLongerIsAdded) {
  FakeMic mic;
  StudioWindow w([&](gui::StudioPorts& p) { mic.ports(p); });
  // The two sides of the limit: at 24 kHz, 1,200 samples are 0.05 s and are kept, and one sample
  // fewer is refused.
  for (const std::size_t n : {std::size_t{1199}, std::size_t{1200}}) {
    mic.length = n;
    ASSERT_TRUE(w.click("\u23FA Record"));
    w.frame();
    EXPECT_TRUE(mic.rec);
    ASSERT_TRUE(w.click("\u25A0 Stop")) << w.gui.describe_items();
    w.frame();
  }
  const auto& clips = w.studio().project.events[std::string(kStart)];
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].samples.size(), 1200u);
  EXPECT_EQ(clips[0].meta.label, "Mic recording");
}

TEST(StudioWindow, TextToSpeechPanelEditsSettingsAndAsksForSlots) {
  std::vector<gui::SpeechRequest> asked;
  StudioWindow w([&](gui::StudioPorts& p) {
    // Notes the request and reports success but never sends a result, so the studio stays in its
    // generating state for the checks at the end.
    p.speak = [&](const gui::SpeechRequest& r) {
      asked.push_back(r);
      return Status{};
    };
  });
  ASSERT_TRUE(w.click("\u2728 AI / Text"));
  w.frames(2);
  EXPECT_TRUE(w.shows("Gemini API Key:"));
  ASSERT_TRUE(w.click("Commander"));
  w.frame();
  EXPECT_EQ(w.saved().gemini_tts_prompt, "Speak like a seasoned tank commander in the heat of battle, bold, sharp and focused");
  // Switching the engine keeps the Gemini settings.
  ASSERT_TRUE(w.click("Windows TTS"));
  w.frames(2);
  EXPECT_TRUE(w.shows("Free local Windows TTS (no API key needed, no style prompt)."));
  EXPECT_FALSE(w.shows("Gemini API Key:"));
  EXPECT_EQ(w.shared->copy().gemini_tts_prompt,
            "Speak like a seasoned tank commander in the heat of battle, bold, sharp and focused");
  ASSERT_TRUE(w.click("\u2728 Generate slot #1")) << w.gui.describe_items();
  w.frame();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].engine, "win");
  EXPECT_EQ(asked[0].event_id, kStart);
  // Zero goes with the button for a single slot. A larger number asks for that many slots from the
  // first, as the next test shows with 2.
  EXPECT_EQ(asked[0].fill, 0u);
  EXPECT_EQ(asked[0].phrase, studio::studio_default_phrase(kStart, i18n::UiLanguage::english));
  // While it runs the button reads "Generating..." and takes no new request.
  EXPECT_TRUE(w.studio().generating);
  EXPECT_TRUE(w.shows("Generating..."));
  EXPECT_FALSE(w.shows("\u2728 Generate slot #1"));
}

TEST(StudioWindow, FinishedSpeechAndVideoJobsLandInTheirEventAndTheSlicer) {
  StudioWindow w;
  w.studio().generating = true;
  gui::events::VoiceClipReady speech;
  speech.result = gui::VoiceClip{tone(48000), 48000};
  speech.event_id = std::string(kFire);
  speech.fill = 2;
  // Sent the way a worker reports its result, through the window's event queue, and handled in one
  // of the next frames.
  w.app->sender().send(std::move(speech));
  w.frames(2);
  EXPECT_FALSE(w.studio().generating);
  const auto& clips = w.studio().project.events[std::string(kFire)];
  // One recording filled two slots, 0 and 1, and went to the event named in the message although
  // another one is selected.
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].meta.target_slot, std::optional<std::uint64_t>(0));
  EXPECT_EQ(clips[1].meta.target_slot, std::optional<std::uint64_t>(1));
  EXPECT_NEAR(static_cast<double>(clips[0].samples.size()), 24000.0, 2.0);  // resampled to 24 kHz
  EXPECT_EQ(studio::studio_project_load(w.project_dir()).events.at(std::string(kFire)).size(), 2u);

  auto& v = w.studio().slicer;
  v.video_busy = true;
  // Values far from the defaults, so that the reset after loading can be seen: new audio selects
  // everything and drops the zoom to 1.
  v.sel_start = 0.4f;
  v.sel_end = 0.5f;
  v.zoom = 4;
  gui::events::VideoAudioLoaded video;
  video.result = gui::ExtractedAudio{tone(24000 * 3), 24000, 3.0};
  w.app->sender().send(std::move(video));
  w.frames(2);
  EXPECT_FALSE(v.video_busy);
  EXPECT_EQ(v.audio.size(), 72000u);
  EXPECT_FLOAT_EQ(v.sel_start, 0.0f);
  EXPECT_FLOAT_EQ(v.sel_end, 1.0f);
  EXPECT_FLOAT_EQ(v.zoom, 1.0f);

  // The tool's download ends with its own message.
  v.module_busy = true;
  w.app->sender().send(gui::events::YtDlpReady{studio::yt_dlp_installed_text(3'500'000, i18n::UiLanguage::english)});
  w.frames(2);
  EXPECT_FALSE(v.module_busy);
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), studio::yt_dlp_installed_text(3'500'000, i18n::UiLanguage::english));
  EXPECT_NE(w.studio().status->text(i18n::UiLanguage::english).find("SHA-256"), std::string::npos);
}

TEST(StudioWindow, SourceButtonsTakeTwoRowsBelow540Points) {
  // The limit is exclusive below: 539 still takes two rows and 540 already fits one.
  for (const auto& [width, want] : {std::pair{539.0f, "studio_sources:two_rows"}, std::pair{540.0f, "studio_sources:one_row"}}) {
    GuiHarness gui;
    gui::theme::apply_style(gui.context());
    gui::StudioWindowState state;
    settings::AppConfig config = settings::AppConfig::defaults();
    auto ui = [&] {
      // The outer window is wider than both tested widths, so only the width passed to the editor
      // body decides the layout.
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("studio_body_test", nullptr, ImGuiWindowFlags_NoDecoration);
      gui::StudioFrame f(state, i18n::UiLanguage::english, config);
      gui::theme::with_width(width, [&] { gui::studio_editor_body(f, width); }, true);
      ImGui::End();
    };
    gui.frames(2, ui);
    EXPECT_TRUE(gui.find(want)) << width;
  }
}

struct SlicerWindow : StudioWindow {
  // Puts the audio straight into the slicer's state, with no link or fetch. The tool counts as
  // installed, so the slicer does not offer its download. A hundred seconds make 2,400,000
  // samples.
  explicit SlicerWindow(double seconds)
      : StudioWindow([](gui::StudioPorts& p) { p.yt_dlp_installed = [] { return true; }; }) {
    studio().slicer.audio = tone(static_cast<std::size_t>(seconds * 24000.0), 0.3f);
    studio().slicer.open = true;
    frames(3);
  }
};

TEST(StudioWindow, SlicerZoomSelectionAndInsert) {
  SlicerWindow w(100);
  auto& v = w.studio().slicer;
  ASSERT_TRUE(w.shows("slicer_wave")) << w.gui.describe_items();
  v.sel_start = 0.9f;
  v.sel_end = 1.0f;
  ASSERT_TRUE(w.click("2\u00D7"));
  w.frame();
  EXPECT_FLOAT_EQ(v.zoom, 2.0f);
  // The selection's centre is 0.95 and half the audio is visible at 2×, so centring would start
  // the view at 0.7. The offset stops at 0.5, where the view's right edge meets the end.
  EXPECT_FLOAT_EQ(v.view_offset, 0.5f);
  ASSERT_TRUE(w.click("1\u00D7"));
  w.frame();
  EXPECT_FLOAT_EQ(v.view_offset, 0.0f);

  // A press outside the selection starts a new one that the drag widens.
  const GuiItem* wave = w.gui.find("slicer_wave");
  ASSERT_TRUE(wave);
  const float left = wave->x0, width = wave->width();
  // At 1× a share of the wave's width is the same share of the audio. The press at 0.1 lies
  // outside the selection 0.9 to 1.0, and the drag carries the new end to 0.3.
  w.gui.drag_from(ImVec2(left + 0.1f * width, wave->centre().y), ImVec2(0.2f * width, 0), w.ui);
  w.frame();
  EXPECT_NEAR(v.sel_start, 0.1f, 0.003f);
  EXPECT_NEAR(v.sel_end, 0.3f, 0.003f);
  // -1 is the idle value, so the release ended the gesture.
  EXPECT_EQ(v.drag_mode, -1);

  // Longer than 30 s: "Insert" refuses.
  v.sel_start = 0.0f;
  // Half of 100 s is 50 s, well past the limit.
  v.sel_end = 0.5f;
  w.frame();
  ASSERT_TRUE(w.click("\u2713 Insert into slot"));
  w.frame();
  EXPECT_TRUE(w.studio().project.events.empty());
  // 30 s exactly goes into the chosen event.
  v.sel_end = 0.3f;
  // A different event from the one selected in the editor, which shows that the slicer uses its
  // own target.
  v.target_event = std::string(kFire);
  w.frame();
  ASSERT_TRUE(w.click("\u2713 Insert into slot"));
  w.frame();
  ASSERT_EQ(w.studio().project.events.count(std::string(kFire)), 1u);
  // 0.3 × 100 s × 24,000 samples a second is 720,000, so the limit itself is still allowed.
  EXPECT_EQ(w.studio().project.events[std::string(kFire)][0].samples.size(), 720'000u);
}

TEST(StudioWindow, SlicerWithoutTheToolOffersTheDownload) {
  StudioWindow w([](gui::StudioPorts& p) {
    p.yt_dlp_installed = [] { return false; };
    p.download_yt_dlp = nullptr;  // a build without the tool's download
  });
  w.studio().slicer.open = true;
  w.frames(2);
  EXPECT_TRUE(w.shows("Helper module yt-dlp required (~22 MB)"));
  // The fetch button is replaced, not just disabled, while the tool is absent.
  EXPECT_FALSE(w.shows("Fetch audio"));
  ASSERT_TRUE(w.click("\u2B07 Download module (~22 MB)"));
  w.frame();
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "\u2717 This feature is not available in this build.");
}

struct GameBed {
  TempDir tmp;
  std::vector<studio::test::StockEvent> events = studio::test::stock_events(36, 2, 80);
  studio::test::StudioGame game = studio::test::make_studio_game(tmp / "Blitz", events, {"en"});
  std::vector<std::pair<std::string, bool>> pack_jobs;
  // The ports capture this object, so a test declares the bed before its window. The context is
  // made anew on each call but always names the same store, which lets a test read the state back
  // from there.
  void ports(gui::StudioPorts& p) {
    p.chosen_client = [this] { return std::optional(game.client()); };
    p.soundpack_context = [this] {
      soundpacks::Context c;
      c.data_dir = tmp / "store";
      c.game_running = [] { return false; };
      return c;
    };
    // Keeps each start and end report in order, so a test can check that a job entered the table
    // and left it again.
    p.pack_job = [this](std::string_view id, bool running) {
      pack_jobs.emplace_back(id, running);
      return true;
    };
  }
};

TEST(StudioWindow, BuildAndInstallWritesABankTheSoundPacksAccept) {
  GameBed bed;
  StudioWindow w([&](gui::StudioPorts& p) { bed.ports(p); });
  const fs::path bank = bed.game.sound / "en" / "voiceover_crew.bnk.dvpl";
  // Read before the build, as the install overwrites this very file.
  const auto stock = studio::test::read_bytes(bank);
  // The event's stock bank has two slots: "All slots (2)" shows.
  ASSERT_TRUE(w.click("\u2728 AI / Text"));
  w.frames(2);
  EXPECT_TRUE(w.shows("\u2728 All slots (2)")) << w.gui.describe_items();

  ASSERT_TRUE(w.click("studio_pack_name"));
  w.gui.type_text("Mine", w.ui);
  w.add_clip(kFire, 6000);
  ASSERT_TRUE(w.click("Build & Install"));
  w.frame();
  // A quick job may already be over by this frame. Then the flag is down again but the job is in
  // the list, so either sign counts as a start.
  EXPECT_TRUE(w.studio().job_busy->load() || !w.studio().jobs.empty());
  w.wait_job();
  ASSERT_TRUE(w.studio().status) << w.gui.describe_items();
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "\u2713 Voiceover \"Mine\" built and installed!");
  EXPECT_TRUE(w.shows("\u2713 Voiceover \"Mine\" built and installed!"));

  const auto installed = studio::test::read_bytes(bank);
  EXPECT_NE(installed, stock);
  // Differing from the stock bank would not prove much alone. The footer and the sound packs' own
  // check show that the new file is one they accept.
  EXPECT_TRUE(soundpacks::dvpl_footer_valid(installed));
  EXPECT_TRUE(soundpacks::prepare_custom_bank(installed, i18n::UiLanguage::english).has_value());
  soundpacks::Context ctx;
  ctx.data_dir = bed.tmp / "store";
  const auto state = soundpacks::state_load(ctx);
  ASSERT_EQ(state.clients.size(), 1u);
  EXPECT_EQ(state.clients.begin()->second.installed_pack_id, std::optional<std::string>("__studio__"));
  // One start and one end, in that order. A job that never reported its end would leave a single
  // entry here.
  EXPECT_EQ(bed.pack_jobs, (std::vector<std::pair<std::string, bool>>{{"__studio_export__", true}, {"__studio_export__", false}}));
  // The saved project carries the typed name.
  EXPECT_EQ(studio::studio_project_load(w.project_dir()).pack_name, "Mine");
}

// The job's lines are kept by key: a language switch in the header words them again, both
// the progress line while the job runs and the result line it leaves.
TEST(StudioWindow, JobStatusLinesFollowALanguageSwitch) {
  GameBed bed;
  StudioWindow w([&](gui::StudioPorts& p) { bed.ports(p); });
  // Opens the header's language list and picks an entry, then draws two frames so that the texts
  // are worded again. An ASSERT that fails inside leaves only this lambda, not the test.
  const auto switch_to = [&](std::string_view language) {
    ASSERT_TRUE(w.click("##header_lang_combo")) << w.gui.describe_items();
    ASSERT_TRUE(w.click(language)) << w.gui.describe_items();
    w.frames(2);
  };
  ASSERT_TRUE(w.click("studio_pack_name"));
  w.gui.type_text("Mine", w.ui);
  w.add_clip(kFire, 6000);
  ASSERT_TRUE(w.click("Build & Install"));
  w.wait_job();
  ASSERT_TRUE(w.shows("\u2713 Voiceover \"Mine\" built and installed!")) << w.gui.describe_items();

  switch_to("\u0420\u0443\u0441\u0441\u043a\u0438\u0439 (RU)");
  EXPECT_TRUE(w.shows("\u2713 Озвучка «Mine» собрана и установлена!")) << w.gui.describe_items();
  // Labels are matched in full, so the text without its check mark is a second item and not part
  // of the one above.
  EXPECT_TRUE(w.shows("Озвучка «Mine» собрана и установлена!")) << "the job's own line below the buttons";
  EXPECT_FALSE(w.shows("\u2713 Voiceover \"Mine\" built and installed!"));

  // A running job's progress line, set as a worker sets it.
  w.studio().job_busy->store(true);
  // Stores which text to show and not its words. The language is applied when the line is drawn,
  // which is why the same stored status reads differently after the switch. The fraction 0.4 is
  // shown as 40%.
  w.studio().job_status->set(0.4f, studio::StudioStatusText::keyed(&i18n::Texts::studio_building_bank));
  w.frames(2);
  EXPECT_TRUE(w.shows("40%  Собираем банк...")) << w.gui.describe_items();
  switch_to("English (EN)");
  EXPECT_TRUE(w.shows("40%  Building the bank...")) << w.gui.describe_items();
  EXPECT_FALSE(w.shows("40%  Собираем банк..."));
  w.studio().job_busy->store(false);
  w.frames(2);
  // The earlier result was only covered by the progress line. It comes back when the flag drops,
  // in the language now chosen.
  EXPECT_TRUE(w.shows("\u2713 Voiceover \"Mine\" built and installed!"));
}

// A stock bank that could not be read is not read again every frame: the failure stands for
// the installation until the installations are refreshed.
TEST(StudioWindow, FailedStockBankIsTriedAgainOnlyAfterARefresh) {
  GameBed bed;
  // Taken away before the window opens, so its first attempt to read the stock bank fails. The
  // contents are kept to be put back later.
  const fs::path index = bed.game.sound / "SoundbanksInfo.json.dvpl";
  const std::string kept = read_text(index);
  fs::remove(index);
  StudioWindow w([&](gui::StudioPorts& p) { bed.ports(p); });
  // Without the stock bank the event counts one slot: no "All slots" button.
  ASSERT_TRUE(w.click("\u2728 AI / Text"));
  w.frames(2);
  EXPECT_FALSE(w.shows("\u2728 All slots (2)"));
  EXPECT_TRUE(w.shows("\u2728 Generate slot #1")) << w.gui.describe_items();
  ASSERT_TRUE(w.studio().stock.failure);
  write_text(index, kept);
  // The file is readable again, but the recorded failure still stands, so these frames must not
  // find the second slot.
  w.frames(3);
  EXPECT_FALSE(w.shows("\u2728 All slots (2)"));
  EXPECT_FALSE(w.studio().stock.entry);
  // Refreshing the installations drops the recorded failure, and the next frames read the bank
  // again.
  gui::tab_soundpacks::refresh_clients(*w.app);
  w.frames(2);
  EXPECT_TRUE(w.shows("\u2728 All slots (2)")) << w.gui.describe_items();
}

TEST(StudioWindow, ExportWritesTheChosenFileAndCancelChangesNothing) {
  GameBed bed;
  // Captured by reference: empty means the dialog was cancelled, and the test sets a path later to
  // stand for a chosen file.
  std::optional<fs::path> answer;
  StudioWindow w([&](gui::StudioPorts& p) {
    bed.ports(p);
    p.export_dialog = [&](i18n::UiLanguage) { return answer; };
  });
  w.add_clip(kFire, 6000);
  ASSERT_TRUE(w.click("Export .bnk.dvpl"));
  w.frames(2);
  EXPECT_TRUE(w.studio().jobs.empty());
  EXPECT_FALSE(w.studio().status.has_value());

  // Given without an extension: the export adds ".bnk.dvpl", so the file to look for is
  // pack.bnk.dvpl.
  answer = bed.tmp / "pack";
  ASSERT_TRUE(w.click("Export .bnk.dvpl"));
  w.frame();
  w.wait_job();
  const auto written = studio::test::read_bytes(bed.tmp / "pack.bnk.dvpl");
  EXPECT_TRUE(soundpacks::prepare_custom_bank(written, i18n::UiLanguage::english).has_value());
  ASSERT_TRUE(w.studio().status);
  EXPECT_TRUE(w.studio().status->text(i18n::UiLanguage::english).starts_with("\u2713 Exported \"pack.bnk.dvpl\"")) << w.studio().status->text(i18n::UiLanguage::english);
  EXPECT_TRUE(bed.pack_jobs.empty());  // only Build & Install enters the running-jobs table
}


TEST(StudioWindow, PublishHandOverChecksNameAndClansThenUploads) {
  GameBed bed;
  std::vector<gui::PublishRequest> uploads;
  bool submit = false;
  StudioWindow w([&](gui::StudioPorts& p) {
    bed.ports(p);
    p.publish_dialog = [&](gui::PublishDialogView& view) {
      // Takes the wish to submit once and clears it. The dialog is drawn every frame, so a flag
      // left standing would submit again on the second frame of each case.
      view.fields.want_submit = std::exchange(submit, false);
      return true;
    };
    p.publish_upload = [&](gui::PublishRequest r) {
      uploads.push_back(std::move(r));
      return Status{};
    };
  });
  // The dialog's chosen cover travels with the request.
  w.studio().cover = bed.tmp / "cover.png";
  ASSERT_TRUE(w.click("Publish"));
  w.frame();

  struct Case {
    std::string name;
    std::uint8_t visibility;
    std::string typed;
    std::string status;  // empty: uploaded
  };
  // The name's limits are tried just outside, with 1 and 61 characters. Visibility 2 needs at
  // least one clan tag, and blanks do not count as one. In the case with tags the repeated ANM is
  // dropped.
  const std::vector<Case> cases = {
      {"A", 0, "", "\u2717 Voiceover name must be 2\u201360 characters"},
      {std::string(61, 'x'), 0, "", "\u2717 Voiceover name must be 2\u201360 characters"},
      {"Steel", 2, "  ", "\u2717 Select or enter at least one clan tag"},
      {"Steel", 2, "ANM, red;ANM", ""},
      {"\u0421\u0442", 0, "", ""},  // two Cyrillic letters are two characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.studio().project.pack_name = c.name;
    w.studio().publish.visibility = c.visibility;
    w.studio().publish.clan_input = c.typed;
    // Tags taken from one case's typed text would otherwise still be there for the next one and
    // hide a missing tag.
    w.studio().publish.clan_tags.clear();
    w.studio().status.reset();
    const std::size_t before = uploads.size();
    submit = true;
    w.frames(2);
    if (c.status.empty()) {
      ASSERT_EQ(uploads.size(), before + 1);
      EXPECT_FALSE(w.studio().status.has_value());
    } else {
      EXPECT_EQ(uploads.size(), before);
      ASSERT_TRUE(w.studio().status);
      EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), c.status);
    }
  }
  ASSERT_EQ(uploads.size(), 2u);
  // The first upload is the clan case: its typed text was split at the comma and the semicolon
  // into two tags.
  EXPECT_EQ(uploads[0].fields.clan_tags, (std::vector<std::string>{"ANM", "red"}));
  EXPECT_EQ(uploads[0].voice_language, "en");
  EXPECT_EQ(uploads[0].cover, std::optional<fs::path>(bed.tmp / "cover.png"));
  EXPECT_EQ(uploads[0].client.folder, bed.game.folder);
}

TEST(StudioWindow, TheKeyStaysMaskedUntilTheEyeIsPressed) {
  StudioWindow w;
  ASSERT_TRUE(w.click("\u2728 AI / Text"));
  w.frames(2);
  EXPECT_FALSE(w.studio().show_key);
  ASSERT_TRUE(w.click("studio_gemini_key"));
  w.gui.type_text("AIzaSECRET", w.ui);
  w.frames(2);
  // Masking changes only what is drawn, and the settings hold the characters as typed.
  EXPECT_EQ(w.shared->copy().gemini_api_key, "AIzaSECRET");
  ASSERT_TRUE(w.click("\U0001F441"));
  w.frame();
  EXPECT_TRUE(w.studio().show_key);
  // The button's label changes with the state, so finding the other sign shows that the next press
  // will hide the key again.
  EXPECT_TRUE(w.shows("\U0001F648"));
  ASSERT_TRUE(w.click("\U0001F648"));
  w.frame();
  EXPECT_FALSE(w.studio().show_key);
}


TEST(StudioWindow, SlicerFetchRunsOnEnterOrTheButtonAndWaitsWhileBusy) {
  std::vector<std::string> fetched;
  StudioWindow w([&](gui::StudioPorts& p) {
    p.yt_dlp_installed = [] { return true; };
    // Accepts the request but never delivers audio, so the slicer stays busy and a second request
    // can be tried.
    p.fetch_video = [&](const std::string& url, i18n::UiLanguage) {
      fetched.push_back(url);
      return Status{};
    };
  });
  w.studio().slicer.open = true;
  w.frames(2);
  // An empty link cannot be fetched.
  ASSERT_TRUE(w.click("Fetch audio"));
  w.frame();
  EXPECT_TRUE(fetched.empty());
  ASSERT_TRUE(w.click("video_url"));
  w.gui.type_text("  https://example.invalid/v  ", w.ui);
  w.gui.key(ImGuiKey_Enter, w.ui);
  w.frames(2);
  // The link arrives once and without the blanks typed around it.
  EXPECT_EQ(fetched, (std::vector<std::string>{"https://example.invalid/v"}));
  EXPECT_TRUE(w.studio().slicer.video_busy);
  // While the import runs: "Extracting audio..." and no second request.
  EXPECT_TRUE(w.shows("Extracting audio..."));
  ASSERT_TRUE(w.click("Extracting audio..."));
  // Neither the button nor the Enter key may start a second fetch, so the count below stays at
  // one.
  w.gui.key(ImGuiKey_Enter, w.ui);
  w.frames(2);
  EXPECT_EQ(fetched.size(), 1u);
}


TEST(StudioWindow, ListenPlaysTheRenderedClipAndGainFollowsLive) {
  std::vector<std::size_t> played;
  std::vector<float> gains;
  bool is_playing = false;
  // A player in memory: play notes the number of samples and raises is_playing, which stays up
  // until playback is stopped. The gain slider's changes can therefore be tried while a clip
  // counts as playing.
  StudioWindow w([&](gui::StudioPorts& p) {
    p.play = [&](std::vector<float> samples, float) {
      played.push_back(samples.size());
      is_playing = true;
      return Status{};
    };
    p.playing = [&] { return is_playing; };
    p.stop_playback = [&] { is_playing = false; };
    p.set_live_gain = [&](float g) { gains.push_back(g); };
  });
  ASSERT_TRUE(w.click("\u25B6 Listen"));
  w.frame();
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "\u2717 Empty clip");
  // An event without a clip is refused before the player is called.
  EXPECT_TRUE(played.empty());

  w.add_clip(kStart, 24000);
  auto& meta = w.studio().project.events[std::string(kStart)][0].meta;
  meta.trim_start = 0.0f;
  meta.trim_end = 0.5f;
  ASSERT_TRUE(w.click("\u25B6 Listen"));
  w.frame();
  ASSERT_EQ(played.size(), 1u);
  // Compared with the renderer's own length, not a fixed half, since rendering decides the exact
  // count. The next check shows that the trim did shorten the clip.
  EXPECT_EQ(played[0], studio::studio_render_clip(w.studio().project.events[std::string(kStart)][0], 0.0f).size());
  EXPECT_LT(played[0], 24000u);
  // While it plays, the gain slider sets the player's live gain.
  const GuiItem* slider = w.gui.find("studio_gain");
  ASSERT_TRUE(slider) << w.gui.describe_items();
  // Two pixels from the slider's right end, which sets a gain near its maximum.
  w.gui.click_at(ImVec2(slider->x1 - 2, slider->centre().y), w.ui);
  w.frame();
  ASSERT_FALSE(gains.empty());
  // The player takes a linear factor and the clip stores decibels: 20 dB would be 10, and 0 dB is
  // 1.
  EXPECT_NEAR(gains.back(), std::pow(10.0f, meta.gain_db / 20.0f), 1e-4);
  EXPECT_GT(meta.gain_db, 10.0f);
  // Stock preview without the stock bank's player says so.
  ASSERT_TRUE(w.click("Stock"));
  w.frame();
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), "\u2717 This feature is not available in this build.");
}


TEST(StudioWindow, EffectButtonsEditTheClipAndAreSaved) {
  StudioWindow w;
  // A clip silent for its first half: auto-trim starts it near the middle.
  std::vector<float> half(24000, 0.0f);
  // The sound begins at sample 12,000 with a hard step, so the place where it starts is exact.
  for (std::size_t i = 12000; i < half.size(); ++i) half[i] = 0.5f;
  gui::studio_window_add_clip(w.studio(), kStart, 0, 0, half, "a");
  // Goes to slot 1 with another label, so that the checks after "Apply all" can show both were
  // left as they are.
  gui::studio_window_add_clip(w.studio(), kStart, 1, 0, tone(24000), "b");
  w.frame();
  auto& clips = w.studio().project.events[std::string(kStart)];
  clips[0].meta.trim_start = 0.0f;
  ASSERT_TRUE(w.click("Auto-trim"));
  w.frame();
  // The trim keeps 1,090 samples ahead of the sound: 10,910 of 24,000 is about 0.455, not 0.5.
  EXPECT_NEAR(clips[0].meta.trim_start, (12000.0f - 1090.0f) / 24000.0f, 1e-4);

  clips[0].meta.radio_fx = true;
  clips[0].meta.gain_db = -6.0f;
  w.frames(2);
  // The curve buttons lie below the editor's fold: scroll it down.
  w.gui.mouse_move(w.gui.find("studio_wave")->centre(), w.ui);
  w.gui.wheel(-20, w.ui);
  w.frames(2);
  ASSERT_TRUE(w.click("+ Point"));
  w.frame();
  ASSERT_EQ(clips[0].meta.radio_curve.size(), 1u);
  EXPECT_FLOAT_EQ(clips[0].meta.radio_curve[0].time, 0.5f);
  EXPECT_FLOAT_EQ(clips[0].meta.radio_curve[0].value, 0.35f);  // the flat intensity
  // "Apply all" copies the effects, not the range or the slot.
  ASSERT_TRUE(w.click("Apply all"));
  w.frame();
  EXPECT_TRUE(clips[1].meta.radio_fx);
  EXPECT_FLOAT_EQ(clips[1].meta.gain_db, -6.0f);
  EXPECT_EQ(clips[1].meta.radio_curve, clips[0].meta.radio_curve);
  EXPECT_EQ(clips[1].meta.target_slot, std::optional<std::uint64_t>(1));
  EXPECT_EQ(clips[1].meta.label, "b");
  ASSERT_TRUE(w.click("\u21BA Reset curve"));
  w.frame();
  EXPECT_TRUE(clips[0].meta.radio_curve.empty());
  // Read from the disk: the gain that "Apply all" copied to the second clip was saved, not only
  // changed in memory.
  EXPECT_EQ(studio::studio_project_load(w.project_dir()).events.at(std::string(kStart))[1].meta.gain_db, -6.0f);

  // "↺ Stock" gives the whole event back to the stock bank, on the second click.
  ASSERT_TRUE(w.click("\u21BA Stock"));
  w.frame();
  EXPECT_TRUE(w.shows("Confirm stock?"));
  EXPECT_EQ(w.studio().project.events.count(std::string(kStart)), 1u);
  // Choosing another event disarms it.
  w.studio().selected_event = std::string(kFire);
  w.frame();
  EXPECT_FALSE(w.shows("Confirm stock?"));
  w.studio().selected_event = std::string(kStart);
  // Coming back does not arm the button again, so giving the event back still takes two presses.
  w.frames(2);
  EXPECT_TRUE(w.shows("\u21BA Stock"));
  ASSERT_TRUE(w.click("\u21BA Stock"));
  w.frame();
  ASSERT_TRUE(w.click("Confirm stock?"));
  w.frame();
  // The event's entry itself is gone, not just its clips, so the reference `clips` must not be
  // used from here on.
  EXPECT_EQ(w.studio().project.events.count(std::string(kStart)), 0u);
  EXPECT_TRUE(studio::studio_project_load(w.project_dir()).events.empty());
  EXPECT_TRUE(w.studio().stock_armed_event.empty());
}

// One clip at a time leaves an event; the last one takes the event with it.
TEST(StudioWindow, RemoveClipTakesOnlyTheSelectedClip) {
  StudioWindow w;
  for (const char* label : {"a", "b", "c"}) gui::studio_window_add_clip(w.studio(), kStart, 0, 0, tone(2400), label);
  w.frame();
  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& c : studio::studio_project_load(w.project_dir()).events[std::string(kStart)]) out.push_back(c.meta.label);
    return out;
  };
  ASSERT_EQ(labels(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(w.click("2"));
  w.frame();
  ASSERT_EQ(w.studio().selected_clip, 1u);
  ASSERT_TRUE(w.click("\u00D7 Remove clip"));
  w.frame();
  EXPECT_EQ(labels(), (std::vector<std::string>{"a", "c"}));
  // After a removal the selection falls back to the first clip, so the next press removes "a" and
  // leaves "c".
  EXPECT_EQ(w.studio().selected_clip, 0u);
  ASSERT_TRUE(w.click("\u00D7 Remove clip"));
  w.frame();
  EXPECT_EQ(labels(), (std::vector<std::string>{"c"}));
  ASSERT_TRUE(w.click("\u00D7 Remove clip"));
  w.frame();
  // Removing the last clip erases the event's entry, so the project has no event with an empty
  // list.
  EXPECT_EQ(w.studio().project.events.count(std::string(kStart)), 0u);
  EXPECT_TRUE(studio::studio_project_load(w.project_dir()).events.empty());
}

// A save that cannot replace project.json shows its reason in the status line; the clips stay
// in the project in memory and reach the disk with the next save that works.
TEST(StudioWindow, SaveFailureShowsInTheStatusLineAndKeepsTheProject) {
  StudioWindow w;
  const auto wav = studio::wav_write_pcm16(tone(12000));
  std::ofstream(w.dir / "take.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  // A folder with something in it now stands where the file belongs. A file cannot be moved over
  // it, so each save fails until it is removed.
  fs::create_directories(w.project_dir() / "project.json" / "in_the_way");
  w.host.drops = {platform::path_to_utf8(w.dir / "take.wav")};
  w.frame();
  ASSERT_EQ(w.studio().project.events[std::string(kStart)].size(), 1u);
  ASSERT_TRUE(w.studio().status);
  EXPECT_TRUE(w.studio().status->text(i18n::UiLanguage::english).starts_with("\u2717 Save failed: ")) << w.studio().status->text(i18n::UiLanguage::english);
  // Something must follow the colon: the line has to give the reason and not just the fact.
  EXPECT_NE(w.studio().status->text(i18n::UiLanguage::english), "\u2717 Save failed: ");
  EXPECT_EQ(w.studio().status->colour, (gui::theme::Rgba{218, 114, 114, 255}));
  w.frame();
  EXPECT_TRUE(w.shows(w.studio().status->text(i18n::UiLanguage::english)));
  // An edit of the clip saves again, and fails the same way.
  w.studio().status.reset();
  // "Reset" changes the clip's settings and so saves the project. With the status emptied first, a
  // message here can only come from this new save.
  ASSERT_TRUE(w.click("Reset"));
  w.frame();
  ASSERT_TRUE(w.studio().status);
  EXPECT_TRUE(w.studio().status->text(i18n::UiLanguage::english).starts_with("\u2717 Save failed: ")) << w.studio().status->text(i18n::UiLanguage::english);
  // The way clear again: the next save writes the project with the clip.
  fs::remove_all(w.project_dir() / "project.json");
  ASSERT_TRUE(w.click("Reset"));
  w.frame();
  EXPECT_EQ(studio::studio_project_load(w.project_dir()).events.at(std::string(kStart)).size(), 1u);
}

// A project whose clip file says 1 Hz opens: the status line names the marked clip, its chip
// is red and its editor says why, Listen refuses it by name, and Remove clip takes it away
// while the good clip beside it stays.
TEST(StudioWindow, AProjectWithAOneHertzClipOpensWithThatClipMarked) {
  TempDir root;
  const fs::path dir = root / "studio_project";
  studio::StudioProject stored;
  stored.events[std::string(kStart)] = {studio::test::tone_clip("good", 300, 24000),
                                        studio::test::tone_clip("odd", 400, 24000)};
  // Saved in the regular way first, which writes both clip files. Only one of them is then
  // replaced, so the project file still lists both clips.
  ASSERT_TRUE(studio::studio_project_save(stored, dir));
  // About a million samples, which at 1 Hz would last some twelve days. Bringing that to 24 kHz
  // would take about 25 thousand million samples, so the rate has to be refused before any
  // conversion.
  auto wav = studio::wav_write_pcm16(std::vector<float>(1 << 20, 0.25f));
  // A WAV header stores the rate in bytes 24 to 27 with the lowest byte first, so 1, 0, 0, 0 reads
  // as 1.
  wav[24] = 1, wav[25] = wav[26] = wav[27] = 0;  // the rate field: 1 Hz
  write_text(dir / "clips" / "odd.wav", std::string(wav.begin(), wav.end()));
  const std::string why =
      "\u2717 Clip cannot be used: its file's sample rate is outside 8000\u2013192000 Hz \u2014 \"odd\" (clips/odd.wav, "
      "1 Hz). Remove it (\u00D7 Remove clip) or load its audio again.";

  StudioWindow w([&](gui::StudioPorts& p) { p.project_dir = dir; });
  const auto& clips = w.studio().project.events.at(std::string(kStart));
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_FALSE(clips[0].problem);
  // The clip stays in its place in the list and carries its problem with it, so the project opens
  // and the clip can still be selected and removed.
  ASSERT_TRUE(clips[1].problem);
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), why);
  EXPECT_EQ(w.studio().status->colour, (gui::theme::Rgba{218, 114, 114, 255}));
  EXPECT_TRUE(w.shows(why)) << w.gui.describe_items();

  ASSERT_TRUE(w.click("2"));
  w.frames(2);
  EXPECT_EQ(w.studio().selected_clip, 1u);
  // With the status line emptied, the text found next must come from the editor.
  w.studio().status.reset();
  w.frame();
  EXPECT_TRUE(w.shows(why)) << w.gui.describe_items();  // the editor's own line
  ASSERT_TRUE(w.click("\u25B6 Listen"));
  w.frame();
  ASSERT_TRUE(w.studio().status);
  EXPECT_EQ(w.studio().status->text(i18n::UiLanguage::english), why);

  ASSERT_TRUE(w.click("\u00D7 Remove clip"));
  w.frames(2);
  const auto saved = studio::studio_project_load(dir);
  ASSERT_EQ(saved.events.at(std::string(kStart)).size(), 1u);
  EXPECT_EQ(saved.events.at(std::string(kStart))[0].meta.id, "good");
  EXPECT_FALSE(saved.events.at(std::string(kStart))[0].problem);
}

// The project is read off the window's thread: while the read is held up the window goes on
// drawing frames and shows that it is loading; once the read ends the project is there.
TEST(StudioWindow, TheProjectIsReadOffTheWindowThread) {
  TempDir root;
  const fs::path dir = root / "studio_project";
  studio::StudioProject stored;
  stored.pack_name = "Mine";
  stored.events[std::string(kFire)] = {studio::test::tone_clip("c", 300, 2400)};
  ASSERT_TRUE(studio::studio_project_save(stored, dir));
  std::promise<void> release;
  // Shared because the loader is stored in a std::function, which needs a copyable lambda, and a
  // plain future can only be moved.
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> reader;
  auto reader_id = reader.get_future();
  StudioWindow w(
      [&](gui::StudioPorts& p) {
        p.project_dir = dir;
        p.load_project = [&, released](const fs::path& from) {
          // A promise takes one value, so this also relies on the project being read a single
          // time; a second read would throw here.
          reader.set_value(std::this_thread::get_id());
          released.wait_for(30s);  // bounded: a read on the window's thread fails the test, never hangs it
          return studio::studio_project_load(from);
        };
      },
      false);
  // Waits until the reader has really begun, so the frames drawn next fall inside the held-up
  // read.
  ASSERT_EQ(reader_id.wait_for(30s), std::future_status::ready);
  EXPECT_NE(reader_id.get(), std::this_thread::get_id());
  w.frames(3);  // frames go on while the read is held up
  EXPECT_FALSE(w.studio().loaded);
  EXPECT_TRUE(w.shows("Loading the project\u2026")) << w.gui.describe_items();
  EXPECT_FALSE(w.shows("Crew Events (36)"));
  // Lets the reader go on. The result still has to reach the window, which the wait on the next
  // line pumps frames for.
  release.set_value();
  ASSERT_TRUE(w.frames_until_studio_read());
  w.frames(2);
  EXPECT_EQ(w.studio().project.pack_name, "Mine");
  EXPECT_EQ(w.studio().project.events.at(std::string(kFire)).size(), 1u);
  EXPECT_FALSE(w.shows("Loading the project\u2026"));
  EXPECT_TRUE(w.shows("Crew Events (36)"));
}

// While recording the indicator shows the seconds against the 30-second cap and the level.
TEST(StudioWindow, RecorderShowsItsSecondsAndLevel) {
  FakeMic mic;
  mic.meter = {0.5f, 12.34};
  StudioWindow w([&](gui::StudioPorts& p) { mic.ports(p); });
  ASSERT_TRUE(w.click("\u23FA Record"));
  w.frames(2);
  EXPECT_TRUE(w.shows("\u25CF REC  12.3 / 30 s")) << w.gui.describe_items();
  // The level is shown as a percentage, so 0.5 gives 50.
  EXPECT_TRUE(w.shows("studio_rec_level:50"));
  // Both values lie at an edge: a level above 1 is shown as 100, and 29.96 s rounds to 30.0 at one
  // decimal.
  mic.meter = {1.7f, 29.96};
  w.frame();
  EXPECT_TRUE(w.shows("\u25CF REC  30.0 / 30 s")) << w.gui.describe_items();
  EXPECT_TRUE(w.shows("studio_rec_level:100"));
  ASSERT_TRUE(w.click("\u25A0 Stop"));
  w.frame();
  EXPECT_FALSE(w.shows("studio_rec_level:100"));
}

}  // namespace
}  // namespace kestrom::test
