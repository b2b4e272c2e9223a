/*
 * Tests the status a studio job shows: a progress figure and a line of text, set and read through
 * StudioJobStatus. A line goes in as a key with values or as finished text, and read words it in
 * the language passed to it. The last test covers two figures worked out from a project, the count
 * of modified events and the estimated bank size.
 */
#include <gtest/gtest.h>

#include <thread>

#include "soundpack_studio/job_status.h"
#include "studio_fixture.h"

namespace kestrom::studio {

constexpr auto EN = i18n::UiLanguage::english;
constexpr auto RU = i18n::UiLanguage::russian;

TEST(StudioJobStatus, ProgressStaysInRange) {
  StudioJobStatus s;
  studio_status_set(s, 1.7f, StudioStatusText::worded("done"));
  EXPECT_EQ(studio_job_status_read(s, EN), (std::pair<float, std::string>{1.0f, "done"}));
  s.set(-0.2f, std::string("back"));
  EXPECT_EQ(s.read(EN), (std::pair<float, std::string>{0.0f, "back"}));
  // Progress runs from -0.5 to 1.499 while this thread reads, so both limits are crossed under
  // concurrent access. The jthread joins on leaving the scope, also when an ASSERT returns early,
  // and s is declared first so that it outlives the writer.
  std::jthread writer([&] {
    for (int i = 0; i < 2000; ++i) s.set(static_cast<float>(i) / 1000.0f - 0.5f, "n" + std::to_string(i));
  });
  for (int i = 0; i < 2000; ++i) {
    const auto [p, t] = s.read(EN);
    ASSERT_GE(p, 0.0f);
    ASSERT_LE(p, 1.0f);
  }
}

std::string shout(std::string text) { return text + "!"; }

// A line is kept as its key and values and worded in the language asked for at each read;
// a message from outside reads the same in every language.
TEST(StudioJobStatus, KeptLinesAreWordedInTheLanguageOfEachRead) {
  struct Case {
    const char* name;
    StudioStatusText line;
    std::string en;
    std::string ru;
  };
  StudioStatusText adjusted = StudioStatusText::keyed(&i18n::Texts::studio_building_bank);
  // The hook works on the worded text, so its mark lands after the translation: "Building the
  // bank..." reads as "Building the bank...!".
  adjusted.adjust = &shout;
  StudioStatusText led = StudioStatusText::keyed(&i18n::Texts::studio_voiceover_built_installed, {"Mine"});
  led.lead = "\u2713 ";
  const std::vector<Case> cases = {
      {"plain key", StudioStatusText::keyed(&i18n::Texts::studio_building_bank), "Building the bank...",
       "Собираем банк..."},
      {"values", StudioStatusText::keyed(&i18n::Texts::studio_downloading_yt_dlp_of, {"1.0", "2.0", "50"}),
       "Downloading yt-dlp: 1.0 / 2.0 MB (50%)", "Скачивание yt-dlp: 1.0 / 2.0 МБ (50%)"},
      {"tail", StudioStatusText::keyed(&i18n::Texts::studio_downloading_audio_2, {}, "7%"), "Downloading audio: 7%",
       "Загрузка аудио: 7%"},
      {"lead", led, "\u2713 Voiceover \"Mine\" built and installed!", "\u2713 Озвучка «Mine» собрана и установлена!"},
      {"adjusted", adjusted, "Building the bank...!", "Собираем банк...!"},
      {"a value holding braces", StudioStatusText::keyed(&i18n::Texts::studio_voiceover_built_installed, {"{}"}),
       "Voiceover \"{}\" built and installed!", "Озвучка «{}» собрана и установлена!"},
      {"message", StudioStatusText::worded("Read failed: 5"), "Read failed: 5", "Read failed: 5"},
      {"empty", StudioStatusText{}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StudioJobStatus s;
    s.set(0.5f, c.line);
    EXPECT_EQ(s.read(EN).second, c.en);
    EXPECT_EQ(s.read(RU).second, c.ru);
    // The kept line must equal the one that was set, so the two reads before it may not replace
    // the key with worded text.
    EXPECT_EQ(s.read_kept().second, c.line);
  }
}

TEST(StudioJobStatus, ProjectFigures) {
  StudioProject empty;
  EXPECT_EQ(studio_count_modified_events(empty), 0u);
  EXPECT_EQ(studio_estimate_bank_bytes(empty), 0u);
  StudioProject p;
  StudioClip a = test::tone_clip("a", 440, 1000);
  // The end lies before the start here. The clip still counts as 0.01 of its length, 10 of 1000
  // samples, instead of nothing.
  a.meta.trim_start = 0.5f;
  a.meta.trim_end = 0.2f;  // 0.5 .. 0.51
  StudioClip b = test::tone_clip("b", 440, 1000);
  b.meta.trim_start = 1.0f;  // 0.99 .. 1.0
  StudioClip c = test::tone_clip("c", 440, 1000);
  p.events["e"] = {a, b, c};
  p.events["empty"] = {};
  // The key "empty" holds no clips and does not count as modified, so two keys give 1.
  EXPECT_EQ(studio_count_modified_events(p), 1u);
  // (64 + 2 x 10) twice (float rounding may give 9) and 64 + 2000.
  const auto bytes = studio_estimate_bank_bytes(p);
  // The bounds come to 2228 and 2232 bytes: 192 for three clips, 2000 for the untrimmed c, and 18
  // to 20 for each of a and b.
  EXPECT_GE(bytes, 64u * 3 + 2000 + 2 * 2 * 9);
  EXPECT_LE(bytes, 64u * 3 + 2000 + 2 * 2 * 10);
}

}  // namespace kestrom::studio
