// The studio window's rules without the toolkit: voice language, events filter, the clip
// waveform's press and drag rules, the slicer's selection and zoom, names and tags.
#include <gtest/gtest.h>

#include <limits>

#include "common/text/text.h"
#include "gui/tabs/soundpacks/studio/studio_logic.h"

namespace kestrom::gui {
namespace {

using i18n::UiLanguage;

TEST(StudioLogic, VoiceLanguage) {
  struct Case {
    bool all_nations;
    std::string target;
    UiLanguage ui;
    std::string want;
  };
  const std::vector<Case> cases = {
      {false, " DE ", UiLanguage::english, "de"},   {true, " DE ", UiLanguage::russian, "ru"},
      {false, "   ", UiLanguage::ukrainian, "uk"},  {false, "", UiLanguage::english, "en"},
      {false, "Pt-BR", UiLanguage::english, "pt-br"}, {false, "Ü", UiLanguage::english, "Ü"},
  };
  for (const auto& c : cases) {
    settings::AppConfig config = settings::AppConfig::defaults();
    config.soundpacks_all_nations = c.all_nations;
    config.soundpacks_target_lang = c.target;
    EXPECT_EQ(studio_target_language(config, c.ui), c.want) << c.target;
  }
}

TEST(StudioLogic, EventsFilter) {
  EXPECT_EQ(studio_filter_events("", 0, UiLanguage::english).size(), 36u);
  const auto crew = studio_filter_events("", 4, UiLanguage::english);
  ASSERT_FALSE(crew.empty());
  std::size_t crew_count = 0;
  for (const auto& ev : studio::voice_events()) crew_count += ev.category == 4;
  EXPECT_EQ(crew.size(), crew_count);
  for (const auto* ev : crew) EXPECT_EQ(ev->category, 4u);
  // Blanks alone match everything; capitals match like small letters; a word of an id
  // finds its event in every language.
  EXPECT_EQ(studio_filter_events("   ", 0, UiLanguage::english).size(), 36u);
  EXPECT_EQ(studio_filter_events("FIRE", 0, UiLanguage::english).size(),
            studio_filter_events("fire", 0, UiLanguage::english).size());
  for (UiLanguage l : {UiLanguage::ukrainian, UiLanguage::english, UiLanguage::russian}) {
    const auto found = studio_filter_events(" START_battle ", 0, l);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front()->id, "ingame_voice_notifications_VO_start_battle");
  }
  // A title word in Cyrillic capitals finds the same rows as in small letters.
  const std::string title(studio::voice_events()[0].title(UiLanguage::russian));
  EXPECT_EQ(studio_filter_events(text::to_lower(title), 0, UiLanguage::russian).size(),
            studio_filter_events(title, 0, UiLanguage::russian).size());
  EXPECT_TRUE(studio_filter_events("no such event at all", 0, UiLanguage::english).empty());
}

TEST(StudioLogic, TrimInvariants) {
  struct Case {
    float s, e, want_s, want_e;
  };
  for (const Case c : {Case{0.99f, 1.0f, 0.97f, 1.0f}, Case{0.5f, 0.505f, 0.5f, 0.52f}, Case{-0.2f, 2.0f, 0.0f, 1.0f},
                       Case{0.98f, 0.1f, 0.97f, 0.99f}}) {
    float s = c.s, e = c.e;
    studio_clamp_trim(s, e);
    EXPECT_FLOAT_EQ(s, c.want_s) << c.s << " " << c.e;
    EXPECT_FLOAT_EQ(e, c.want_e) << c.s << " " << c.e;
  }
}

// Waveform 400 px wide from x = 100; kept range 0.25..0.75 (x 200..400).
TEST(StudioLogic, WavePressZonesAndTheTieRule) {
  struct Case {
    float x;
    WaveDrag want;
  };
  const std::vector<Case> cases = {
      {200, WaveDrag::trim_start}, {211, WaveDrag::trim_start}, {189, WaveDrag::trim_start},
      {400, WaveDrag::trim_end},   {389, WaveDrag::trim_end},   {411, WaveDrag::trim_end},
      {212, WaveDrag::move_range}, {300, WaveDrag::move_range}, {388, WaveDrag::move_range},
      {120, WaveDrag::trim_start},  // outside, nearer the start
      {480, WaveDrag::trim_end},    // outside, nearer the end
  };
  for (const auto& c : cases) EXPECT_EQ(studio_wave_press(c.x, 100, 400, 0.25f, 0.75f).mode, c.want) << c.x;
  // At equal distance from both handles the end handle wins; outside a real range one edge
  // is always nearer, so the tie is checked on edges at the same fraction.
  EXPECT_EQ(studio_wave_press(100.0f + 0.9f * 1000.0f, 100, 1000, 0.5f, 0.5f).mode, WaveDrag::trim_end);
  // The range-move anchor, in ten-thousandths of the width.
  EXPECT_EQ(studio_wave_press(300, 100, 400, 0.25f, 0.75f).anchor, 2500);
  EXPECT_EQ(studio_anchor(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(studio_anchor(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(studio_anchor(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(studio_anchor(12.9), 12);
  EXPECT_EQ(studio_anchor(-12.9), -12);
}

TEST(StudioLogic, WaveDragKeepsInvariantsAndRangeLength) {
  float s = 0.25f, e = 0.75f;
  auto d = studio_wave_press(300, 100, 400, s, e);  // move, anchor 0.25
  studio_wave_drag(d, 500, 100, 400, s, e);          // pointer at 1.0: start would be 0.75
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(e, 1.0f);
  studio_wave_drag(d, 0, 100, 400, s, e);  // far left
  EXPECT_FLOAT_EQ(s, 0.0f);
  EXPECT_FLOAT_EQ(e, 0.5f);
  // The end edge dragged onto the start is kept 0.02 away.
  d = studio_wave_press(300, 100, 400, s, e);
  d.mode = WaveDrag::trim_end;
  studio_wave_drag(d, 50, 100, 400, s, e);
  EXPECT_FLOAT_EQ(s, 0.0f);
  EXPECT_FLOAT_EQ(e, 0.02f);
  // The start edge dragged past 0.97 stops there.
  d.mode = WaveDrag::trim_start;
  studio_wave_drag(d, 600, 100, 400, s, e);
  EXPECT_FLOAT_EQ(s, 0.97f);
  EXPECT_FLOAT_EQ(e, 0.99f);
}

SlicerState slicer_of_seconds(double seconds) {
  SlicerState s;
  s.audio.assign(static_cast<std::size_t>(seconds * 24000.0), 0.1f);
  return s;
}

TEST(StudioLogic, SlicerMinimumWidth) {
  EXPECT_FLOAT_EQ(slicer_min_width(0.2), 0.05f);
  EXPECT_FLOAT_EQ(slicer_min_width(600), 0.001f);
  EXPECT_FLOAT_EQ(slicer_min_width(10), 0.015f);
  // Dragging the end edge onto the start keeps the minimum width (0.2 s clip: 0.05).
  SlicerState s = slicer_of_seconds(0.2);
  s.sel_start = 0.3f;
  s.sel_end = 0.6f;
  s.drag_mode = 1;
  slicer_drag(s, 0, 0, 1000);
  EXPECT_FLOAT_EQ(s.sel_end, 0.35f);
  s.drag_mode = 0;
  slicer_drag(s, 1000, 0, 1000);
  EXPECT_FLOAT_EQ(s.sel_start, 0.3f);
}

TEST(StudioLogic, SlicerPressStartsNewSelectionOrMove) {
  SlicerState s = slicer_of_seconds(60);
  s.sel_start = 0.2f;
  s.sel_end = 0.4f;
  slicer_press(s, 700, 0, 1000);  // outside: a new 1 % selection, dragging its end
  EXPECT_FLOAT_EQ(s.sel_start, 0.7f);
  EXPECT_FLOAT_EQ(s.sel_end, 0.71f);
  EXPECT_EQ(s.drag_mode, 1);
  slicer_drag(s, 800, 0, 1000);
  EXPECT_FLOAT_EQ(s.sel_end, 0.8f);
  slicer_press(s, 995, 0, 1000);  // outside near the end: clipped to 1
  EXPECT_FLOAT_EQ(s.sel_end, 1.0f);
  // Within 12 px of the edges: the edges; inside: a move with its grab.
  s.sel_start = 0.2f;
  s.sel_end = 0.4f;
  slicer_press(s, 211, 0, 1000);
  EXPECT_EQ(s.drag_mode, 0);
  slicer_press(s, 389, 0, 1000);
  EXPECT_EQ(s.drag_mode, 1);
  slicer_press(s, 250, 0, 1000);
  EXPECT_EQ(s.drag_mode, 2);
  EXPECT_EQ(s.drag_grab, 500);
  // Moving against either end keeps the width.
  slicer_drag(s, 1000, 0, 1000);
  EXPECT_FLOAT_EQ(s.sel_start, 0.8f);
  EXPECT_NEAR(s.sel_end - s.sel_start, 0.2f, 1e-6);
  slicer_drag(s, 0, 0, 1000);
  EXPECT_FLOAT_EQ(s.sel_start, 0.0f);
  EXPECT_NEAR(s.sel_end, 0.2f, 1e-6);
}

TEST(StudioLogic, SlicerZoomCentresOnTheSelection) {
  SlicerState s = slicer_of_seconds(60);
  s.sel_start = 0.9f;
  s.sel_end = 1.0f;
  slicer_set_zoom(s, 2);
  EXPECT_FLOAT_EQ(s.view_offset, 0.5f);
  s.sel_start = 0.2f;
  s.sel_end = 0.3f;
  slicer_set_zoom(s, 4);
  EXPECT_FLOAT_EQ(s.view_offset, 0.125f);
  slicer_set_zoom(s, 1);
  EXPECT_FLOAT_EQ(s.view_offset, 0.0f);
  EXPECT_FLOAT_EQ(slicer_visible(40), 0.05f);
  EXPECT_FLOAT_EQ(slicer_visible(0.5f), 1.0f);
  // Zoomed, screen x maps through the view.
  s.zoom = 2;
  s.view_offset = 0.5f;
  EXPECT_FLOAT_EQ(slicer_fraction_at(s, 500, 0, 1000), 0.75f);
  EXPECT_FLOAT_EQ(slicer_screen_x(s, 0.75f, 0, 1000), 500.0f);
}

TEST(StudioLogic, SlicerInsertLimitIsThirtySeconds) {
  SlicerState s = slicer_of_seconds(100);
  s.sel_start = 0.0f;
  s.sel_end = 0.3f;
  EXPECT_TRUE(slicer_can_insert(s));
  EXPECT_EQ(slicer_slice(s).size(), 720'000u);
  s.sel_end = 0.3001f;
  EXPECT_FALSE(slicer_can_insert(s));
}

TEST(StudioLogic, DroppedFileNamesAndLabels) {
  struct Case {
    std::string name;
    std::optional<std::string> ext;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"a.FLAC", "flac", "a"},      {"a.webm", std::nullopt, "a"}, {"a.txt", std::nullopt, "a"},
      {".wav", std::nullopt, ".wav"}, {"voice.take.Mp3", "mp3", "voice.take"}, {"x.", std::nullopt, "Clip"},
      {"..", std::nullopt, "Clip"}, {"b.opus", "opus", "b"},  {"c.m4a", "m4a", "c"}, {"d.ogg", "ogg", "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(studio_audio_extension(std::filesystem::path("/tmp/dir") / c.name), c.ext) << c.name;
    EXPECT_EQ(studio_clip_label(std::filesystem::path("/tmp/dir") / c.name), c.label) << c.name;
  }
}

TEST(StudioLogic, ProposedExportName) {
  EXPECT_EQ(studio_export_proposed_name("My Pack"), "My Pack.bnk.dvpl");
  EXPECT_EQ(studio_export_proposed_name("a/b:c"), "a_b_c.bnk.dvpl");
  EXPECT_EQ(studio_export_proposed_name("<>:\"/\\|?*"), "voiceover_crew.bnk.dvpl");
  EXPECT_EQ(studio_export_proposed_name(""), "voiceover_crew.bnk.dvpl");
  EXPECT_EQ(studio_export_proposed_name(" . . "), "voiceover_crew.bnk.dvpl");
  EXPECT_EQ(studio_export_proposed_name("Ура!"), "Ура!.bnk.dvpl");
}

TEST(StudioLogic, ClanTagsFromTypedText) {
  std::vector<std::string> tags = {"ANM"};
  split_list_items("anm, RED;blue\u00A0 \u3000green,,RED toolongtagname12345", tags);
  EXPECT_EQ(tags, (std::vector<std::string>{"ANM", "RED", "blue", "green"}));
  std::vector<std::string> many;
  std::string typed;
  for (int i = 0; i < 25; ++i) typed += "T" + std::to_string(i) + " ";
  split_list_items(typed, many);
  EXPECT_EQ(many.size(), 20u);
  EXPECT_EQ(many.back(), "T19");
  std::vector<std::string> edge;
  split_list_items("abcdefghijklmnop abcdefghijklmnopq", edge);  // 16 bytes kept, 17 refused
  EXPECT_EQ(edge, (std::vector<std::string>{"abcdefghijklmnop"}));
}

}  // namespace
}  // namespace kestrom::gui
