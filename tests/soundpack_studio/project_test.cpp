#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "soundpack_studio/audio.h"
#include "soundpack_studio/project.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::read_text;
using kestrom::test::TempDir;
using kestrom::test::write_text;

namespace {

StudioProject two_event_project() {
  StudioProject p;
  p.pack_name = "Экипаж \"Ласточка\"\\1";
  StudioClip a = test::tone_clip("clip_2", 300, 2400, 1);
  a.meta.trim_start = 0.1f;
  a.meta.trim_end = 0.9f;
  a.meta.gain_db = -3.5f;
  a.meta.radio_fx = true;
  a.meta.radio_curve = {{0.0f, 0.25f}, {1.0f, 1.0f}};
  a.meta.speech_denoise = true;
  StudioClip b = test::tone_clip("clip_1", 500, 1200);
  b.meta.auto_normalize = false;
  b.meta.gain_db = 12.0f;
  p.events["ingame_voice_notifications_VO_start_battle"] = {a};
  p.events["ingame_voice_notifications_VO_fire_started"] = {b};
  p.events["ingame_voice_notifications_VO_gun_damaged"] = {};
  return p;
}

constexpr std::string_view kGolden = R"({
  "pack_name": "Экипаж \"Ласточка\"\\1",
  "events": {
    "ingame_voice_notifications_VO_fire_started": [
      {
        "id": "clip_1",
        "label": "clip_1",
        "wav_file": "clip_1.wav",
        "target_slot": null,
        "trim_start": 0.0,
        "trim_end": 1.0,
        "gain_db": 12.0,
        "auto_normalize": false,
        "radio_fx": false,
        "radio_grit": 0.35,
        "radio_curve": [],
        "speech_denoise": false
      }
    ],
    "ingame_voice_notifications_VO_start_battle": [
      {
        "id": "clip_2",
        "label": "clip_2",
        "wav_file": "clip_2.wav",
        "target_slot": 1,
        "trim_start": 0.1,
        "trim_end": 0.9,
        "gain_db": -3.5,
        "auto_normalize": true,
        "radio_fx": true,
        "radio_grit": 0.35,
        "radio_curve": [
          [
            0.0,
            0.25
          ],
          [
            1.0,
            1.0
          ]
        ],
        "speech_denoise": true
      }
    ]
  }
})";

}  // namespace

TEST(StudioProject, SavedFileIsTheGoldenTextAndLoadsBack) {
  TempDir tmp;
  const fs::path dir = tmp / "studio_project";
  const StudioProject p = two_event_project();
  ASSERT_TRUE(studio_project_save(p, dir));
  EXPECT_EQ(read_text(dir / "project.json"), kGolden);
  EXPECT_FALSE(fs::exists(dir / "project.json.tmp"));
  EXPECT_TRUE(fs::is_regular_file(dir / "clips" / "clip_1.wav"));

  const StudioProject back = studio_project_load(dir);
  EXPECT_EQ(back.pack_name, p.pack_name);
  ASSERT_EQ(back.events.size(), 2u);  // the empty event is not written
  const StudioClip& a = back.events.at("ingame_voice_notifications_VO_start_battle").at(0);
  EXPECT_EQ(a.meta, p.events.at("ingame_voice_notifications_VO_start_battle")[0].meta);
  ASSERT_EQ(a.samples.size(), 2400u);
  EXPECT_NEAR(a.samples[100], p.events.at("ingame_voice_notifications_VO_start_battle")[0].samples[100], 1.0 / 32767);
  EXPECT_EQ(a.overview.size(), 160u);
  // The same record written again is the same text.
  StudioProjectDisk disk;
  disk.pack_name = back.pack_name;
  for (const auto& [id, clips] : back.events)
    for (const auto& c : clips) disk.events[id].push_back(c.meta);
  EXPECT_EQ(studio_project_serialize(disk), kGolden);
}

TEST(StudioProject, EmptyProjectText) {
  EXPECT_EQ(studio_project_serialize({}), "{\n  \"pack_name\": \"\",\n  \"events\": {}\n}");
  StudioProjectDisk odd;
  StudioVariantMeta m;
  m.trim_start = std::numeric_limits<float>::infinity();
  m.gain_db = 1e-7f;
  odd.events["e"] = {m};
  const std::string t = studio_project_serialize(odd);
  EXPECT_NE(t.find("\"trim_start\": null"), std::string::npos);
  EXPECT_NE(t.find("\"gain_db\": 1e-07"), std::string::npos);
}

TEST(StudioProject, StrictReading) {
  const std::string clip_tail =
      R"("label":"l","wav_file":"a.wav","trim_start":0,"trim_end":1,"gain_db":0,"auto_normalize":true,"radio_fx":false)";
  auto doc = [&](const std::string& clip) { return R"({"pack_name":"p","events":{"e":[{)" + clip + "}]}}"; };
  struct Row {
    std::string name;
    std::string text;
    bool ok;
  } rows[] = {
      {"minimal clip", doc(R"("id":"a",)" + clip_tail), true},
      {"keys in any order, unknown key", R"({"extra":1,"events":{},"pack_name":"p"})", true},
      {"no pack_name", R"({"events":{}})", false},
      {"no events", R"({"pack_name":"p"})", false},
      {"duplicate root key", R"({"pack_name":"p","pack_name":"q","events":{}})", false},
      {"duplicate clip key", doc(R"("id":"a","id":"b",)" + clip_tail), false},
      {"duplicate event", R"({"pack_name":"p","events":{"e":[],"e":[]}})", false},
      {"clip without radio_fx", doc(R"("id":"a","label":"l","wav_file":"a.wav","trim_start":0,"trim_end":1,"gain_db":0,"auto_normalize":true)"), false},
      {"wrong type", doc(R"("id":7,)" + clip_tail), false},
      {"negative slot", doc(R"("id":"a","target_slot":-1,)" + clip_tail), false},
      {"fractional slot", doc(R"("id":"a","target_slot":1.5,)" + clip_tail), false},
      {"null float", doc(R"("id":"a","radio_grit":null,)" + clip_tail), false},
      {"curve triple", doc(R"("id":"a","radio_curve":[[0,1,2]],)" + clip_tail), false},
      {"curve text", doc(R"("id":"a","radio_curve":[[0,"x"]],)" + clip_tail), false},
      {"not json", "{", false},
      {"trailing text", R"({"pack_name":"p","events":{}} x)", false},
  };
  for (const auto& r : rows) EXPECT_EQ(studio_project_parse(r.text).has_value(), r.ok) << r.name;
  auto m = studio_project_parse(doc(R"("id":"a",)" + clip_tail));
  ASSERT_TRUE(m);
  const StudioVariantMeta& c = m->events.at("e").at(0);
  EXPECT_FLOAT_EQ(c.radio_grit, 0.35f);
  EXPECT_TRUE(c.radio_curve.empty());
  EXPECT_FALSE(c.speech_denoise);
  EXPECT_FALSE(c.target_slot.has_value());
}

TEST(StudioProject, LoadDropsUnsafeMissingAndEmptyClipsAndNextSaveForgetsThem) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  for (std::string name : {"ok", "bad1", "bad2", "bad3", "gone", "empty"}) {
    StudioClip c = test::tone_clip(name, 400, 600);
    p.events["ev_" + name] = {c};
  }
  ASSERT_TRUE(studio_project_save(p, dir));
  std::string text = read_text(dir / "project.json");
  auto rename_wav = [&](const std::string& from, const std::string& to) {
    const std::string key = "\"" + from + ".wav\"";
    text.replace(text.find(key), key.size(), "\"" + to + "\"");
  };
  rename_wav("bad1", "..\\\\x.wav");
  rename_wav("bad2", "a/b.wav");
  rename_wav("bad3", "a..b.wav");
  write_text(dir / "project.json", text);
  fs::copy_file(dir / "clips" / "ok.wav", dir / "clips" / "a..b.wav");
  fs::remove(dir / "clips" / "gone.wav");
  write_text(dir / "clips" / "empty.wav", std::string_view("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xc0\x5d\0\0\x80\xbb\0\0\x02\0\x10\0data\0\0\0\0", 44));

  StudioProject back = studio_project_load(dir);
  ASSERT_EQ(back.events.size(), 1u);
  EXPECT_TRUE(back.events.contains("ev_ok"));
  ASSERT_TRUE(studio_project_save(back, dir));
  EXPECT_EQ(read_text(dir / "project.json").find("ev_gone"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "clips" / "gone.wav") == false);
  EXPECT_TRUE(fs::exists(dir / "clips" / "bad1.wav"));  // a save never deletes clip files
}

TEST(StudioProject, DamagedFileLoadsEmptyAndStaysOnDisk) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  fs::create_directories(dir);
  write_text(dir / "project.json", R"({"pack_name":"x"})");
  const StudioProject p = studio_project_load(dir);
  EXPECT_TRUE(p.pack_name.empty());
  EXPECT_TRUE(p.events.empty());
  EXPECT_EQ(read_text(dir / "project.json"), R"({"pack_name":"x"})");
  EXPECT_TRUE(studio_project_load(tmp / "none").events.empty());
}

TEST(StudioProject, SecondSaveRewritesSettingsNotTheClipFile) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  p.events["e"] = {test::tone_clip("c", 440, 1000)};
  ASSERT_TRUE(studio_project_save(p, dir));
  const auto wav = dir / "clips" / "c.wav";
  write_text(wav, read_text(wav) + "MARK");  // would vanish if the file were rewritten
  p.events["e"][0].meta.trim_start = 0.25f;
  ASSERT_TRUE(studio_project_save(p, dir));
  EXPECT_NE(read_text(dir / "project.json").find("\"trim_start\": 0.25"), std::string::npos);
  EXPECT_TRUE(read_text(wav).ends_with("MARK"));
}

TEST(StudioProject, ClipFileReplacedByFolderFailsTheSave) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  fs::create_directories(dir / "clips" / "c.wav");
  StudioProject p;
  p.events["e"] = {test::tone_clip("c", 440, 1000)};
  auto s = studio_project_save(p, dir);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("Clip save failed: ")) << s.error().message;
  EXPECT_FALSE(fs::exists(dir / "project.json"));
}

TEST(StudioProject, DeleteRemovesTheFolder) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  p.events["e"] = {test::tone_clip("c", 440, 1000)};
  ASSERT_TRUE(studio_project_save(p, dir));
  studio_project_delete(dir);
  EXPECT_FALSE(fs::exists(dir));
}

TEST(StudioProject, WaveformOverview) {
  std::vector<float> s(100);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i % 2 ? -1.5f : 0.5f);
  const auto o = studio_waveform_overview(s, 160);
  ASSERT_EQ(o.size(), 160u);
  EXPECT_FLOAT_EQ(o[0].peak, 0.5f);
  EXPECT_FLOAT_EQ(o[1].peak, 0.5f);  // buckets share samples when there are more buckets
  EXPECT_FLOAT_EQ(o[159].peak, 1.0f);
  EXPECT_TRUE(studio_waveform_overview({}, 160).empty());
  EXPECT_TRUE(studio_waveform_overview(s, 0).empty());
  const auto two = studio_waveform_overview({0.6f, 0.8f, 0.0f, 0.0f}, 2);
  EXPECT_FLOAT_EQ(two[0].peak, 0.8f);
  EXPECT_NEAR(two[0].rms, std::sqrt((0.36 + 0.64) / 2), 1e-6);
  EXPECT_FLOAT_EQ(two[1].rms, 0.0f);
}

TEST(StudioProject, AddClipDefaultsSortAndFill) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  std::vector<float> s(24000, 0.0f);
  for (std::size_t i = 6000; i < 12000; ++i) s[i] = 0.5f;
  ASSERT_TRUE(studio_add_clip(p, dir, "e", 2, 0, s, "two", 1000));
  ASSERT_TRUE(studio_add_clip(p, dir, "e", std::nullopt, 0, s, "none", 1001));
  ASSERT_TRUE(studio_add_clip(p, dir, "e", 0, 0, s, "zero", 1002));
  const auto& list = p.events.at("e");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].meta.label, "none");
  EXPECT_EQ(list[1].meta.label, "zero");
  EXPECT_EQ(list[2].meta.label, "two");
  const StudioVariantMeta& m = list[2].meta;
  EXPECT_EQ(m.id, "clip_1000");
  EXPECT_EQ(m.wav_file, "clip_1000.wav");
  EXPECT_FLOAT_EQ(m.trim_start, (6000.0f - 1090) / 24000);
  EXPECT_FLOAT_EQ(m.trim_end, (11999.0f + 1090) / 24000);
  EXPECT_TRUE(m.auto_normalize);
  EXPECT_FALSE(m.radio_fx);
  EXPECT_TRUE(fs::exists(dir / "project.json"));

  ASSERT_TRUE(studio_add_clip(p, dir, "e", std::nullopt, 3, s, "fill", 2000));
  ASSERT_EQ(p.events.at("e").size(), 3u);
  EXPECT_EQ(p.events.at("e")[2].meta.id, "clip_2000_s2");
  EXPECT_EQ(p.events.at("e")[2].meta.target_slot, 2u);
  EXPECT_EQ(p.events.at("e")[2].meta.wav_file, "clip_2000.wav");
  EXPECT_EQ(studio_new_clip({}, "x", std::nullopt, -5).meta.id, "clip_0");
}

}  // namespace kestrom::studio
