/*
 * Checks how a studio project is written to a folder and read back: project.json holds the pack
 * name and the clip settings, and the clips folder holds the audio. Most tests save a project
 * built in memory, damage or edit the files on disk, then load again and compare. Loading returns
 * a project, not an error: a file that cannot be read gives an empty one, a bad clip is dropped or
 * marked, and a bad value is repaired. Saving does report errors, and the tests check what is left
 * on disk afterwards. The last tests cover the waveform overview and the defaults of a newly added
 * clip. Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/project.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::read_text;
using kestrom::test::TempDir;
using kestrom::test::write_text;

namespace {

// The pack name has Cyrillic letters, quotes and a backslash, to exercise the escaping. One clip
// changes most settings and the other keeps most defaults, and a third event has no clips. The
// events are inserted out of alphabetical order.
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

// The exact text, byte for byte: indents of two spaces, events sorted by id, whole floats with
// ".0", 0.1 rather than the longer decimal of the float, null for no slot and no newline at the
// end. A change of format shows up here first.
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
  // Compared before loading, so a writer and a reader that are wrong in the same way cannot hide
  // each other's error.
  EXPECT_EQ(read_text(dir / "project.json"), kGolden);
  EXPECT_FALSE(fs::exists(dir / "project.json.tmp"));
  EXPECT_TRUE(fs::is_regular_file(dir / "clips" / "clip_1.wav"));

  const StudioProject back = studio_project_load(dir);
  EXPECT_EQ(back.pack_name, p.pack_name);
  ASSERT_EQ(back.events.size(), 2u);  // the empty event is not written
  const StudioClip& a = back.events.at("ingame_voice_notifications_VO_start_battle").at(0);
  EXPECT_EQ(a.meta, p.events.at("ingame_voice_notifications_VO_start_battle")[0].meta);
  ASSERT_EQ(a.samples.size(), 2400u);
  // The clip file stores rounded samples, so they may differ from the original by one 16-bit step,
  // 1/32767, but not more.
  EXPECT_NEAR(a.samples[100], p.events.at("ingame_voice_notifications_VO_start_battle")[0].samples[100], 1.0 / 32767);
  // The overview is not part of project.json; loading computes it again from the samples, in 160
  // buckets whatever the clip's length.
  EXPECT_EQ(a.overview.size(), 160u);
  // The same record written again is the same text.
  StudioProjectDisk disk;
  // The disk record holds settings without samples, so it is filled here from the `meta` part of
  // each loaded clip.
  disk.pack_name = back.pack_name;
  for (const auto& [id, clips] : back.events)
    for (const auto& c : clips) disk.events[id].push_back(c.meta);
  EXPECT_EQ(studio_project_serialize(disk), kGolden);
}

TEST(StudioProject, EmptyProjectText) {
  // An empty events object is written as {} on one line, not opened over two.
  EXPECT_EQ(studio_project_serialize({}), "{\n  \"pack_name\": \"\",\n  \"events\": {}\n}");
  StudioProjectDisk odd;
  StudioVariantMeta m;
  m.trim_start = std::numeric_limits<float>::infinity();
  m.gain_db = 1e-7f;
  odd.events["e"] = {m};
  const std::string t = studio_project_serialize(odd);
  // Small numbers take an exponent of at least two digits, 1e-07 and not 1e-7, which is still
  // valid JSON.
  EXPECT_NE(t.find("\"gain_db\": 1e-07"), std::string::npos);
}

// A number that is not finite is never written as null (which no reader takes for a float):
// it becomes the nearest value of its field, and the file reads back whole.
TEST(StudioProject, NonFiniteNumbersAreWrittenAsTheFieldsNearestValue) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  StudioProjectDisk odd;
  StudioVariantMeta m;
  m.id = "c";
  m.label = "c";
  m.wav_file = "c.wav";
  m.trim_start = inf;
  m.trim_end = -inf;
  m.gain_db = inf;
  m.radio_grit = nan;
  m.radio_curve = {{-inf, nan}, {0.5f, inf}};
  // The vector holds copies, so the change of `m` after this line affects only the third clip.
  // That gives both ends of the gain range in one file.
  odd.events["e"] = {m, m};
  m.gain_db = -inf;
  odd.events["e"].push_back(m);
  const std::string t = studio_project_serialize(odd);
  std::size_t nulls = 0;
  // The search goes on one character after each hit; starting from the hit itself would find it
  // again for ever.
  for (std::size_t at = t.find("null"); at != std::string::npos; at = t.find("null", at + 1)) ++nulls;
  EXPECT_EQ(nulls, 3u);  // the three clips' target_slot, nothing else
  std::vector<std::string> repairs;
  auto back = studio_project_parse(t, &repairs);
  ASSERT_TRUE(back) << back.error().message;
  // The writer has already put each value in range, so the reader has nothing to mend. A repair
  // noted here would mean that the two disagree about a range.
  EXPECT_TRUE(repairs.empty());
  const auto& c = back->events.at("e");
  ASSERT_EQ(c.size(), 3u);
  // Each field is limited on its own: +infinity becomes 1 and -infinity becomes 0, even though the
  // start then lies behind the end.
  EXPECT_EQ(c[0].trim_start, 1.0f);
  EXPECT_EQ(c[0].trim_end, 0.0f);
  EXPECT_EQ(c[0].gain_db, 12.0f);
  EXPECT_EQ(c[2].gain_db, -24.0f);
  // NaN has no nearest value, so the field takes its default of 0.35. In a curve point it becomes
  // 0 instead, as the next check shows.
  EXPECT_EQ(c[0].radio_grit, 0.35f);
  EXPECT_EQ(c[0].radio_curve, (std::vector<CurvePoint>{{0.0f, 0.0f}, {0.5f, 1.0f}}));
}

TEST(StudioProject, StrictReading) {
  // The members a clip must have besides its id. The slot, grit, curve and denoise are left out
  // here, which makes the "minimal clip" row a test of their absence too.
  const std::string clip_tail =
      R"("label":"l","wav_file":"a.wav","trim_start":0,"trim_end":1,"gain_db":0,"auto_normalize":true,"radio_fx":false)";
  // Wraps the members of a single clip in a valid project, so each row shows just the part that is
  // odd.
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
      {"text of the wrong type", doc(R"("id":7,)" + clip_tail), false},
      {"not json", "{", false},
      {"trailing text", R"({"pack_name":"p","events":{}} x)", false},
  };
  // Only accepted or refused is compared. No repair list is passed, so the reader has to work
  // without one.
  for (const auto& r : rows) EXPECT_EQ(studio_project_parse(r.text).has_value(), r.ok) << r.name;
  auto m = studio_project_parse(doc(R"("id":"a",)" + clip_tail));
  ASSERT_TRUE(m);
  // Members left out take their defaults without making the file damaged: grit 0.35, an empty
  // curve, denoise off and no slot.
  const StudioVariantMeta& c = m->events.at("e").at(0);
  EXPECT_FLOAT_EQ(c.radio_grit, 0.35f);
  EXPECT_TRUE(c.radio_curve.empty());
  EXPECT_FALSE(c.speech_denoise);
  EXPECT_FALSE(c.target_slot.has_value());
}

// One damaged value no longer costs the whole project: the field reads as its default (or,
// beyond the float range, as the nearest end of its range) and the repair is noted.
TEST(StudioProject, DamagedFieldReadsAsItsDefault) {
  const std::string head = R"({"pack_name":"p","events":{"e":[{"id":"a","label":"l","wav_file":"a.wav",)";
  // Each value differs from the default of its field. Without that, a field reset to its default
  // could not be told from one that was left alone.
  const std::string fine = R"("trim_start":0.25,"trim_end":0.75,"gain_db":-3,"auto_normalize":false,"radio_fx":true,"radio_grit":0.5,"radio_curve":[[0.1,0.2]],"speech_denoise":true,"target_slot":2)";
  // Each row replaces the value of one member of `fine`.
  auto with = [&](std::string_view key, std::string_view value) {
    std::string body = fine;
    // The quotes and the colon make the search match a whole key, so one name cannot be found
    // inside another.
    const std::string k = "\"" + std::string(key) + "\":";
    const auto at = body.find(k);
    // For gain_db and null the range runs up to the next comma, and "gain_db":-3 turns into
    // "gain_db":null. The curve has commas inside, so its end is the "]]" instead. target_slot
    // comes last with no comma after it; npos then stands for the end of the body.
    const auto stop = key == "radio_curve" ? body.find("]],", at) + 2 : body.find_first_of(",", at);
    body.replace(at, (stop == std::string::npos ? body.size() : stop) - at, k + std::string(value));
    return head + body + "}]}}";
  };
  struct Row {
    const char* key;
    const char* value;
    // The expected result after reading. A number too large for a float, like 1e39, goes to the
    // end of the range on its side, while a value of the wrong type gives the default. In a curve
    // only the malformed point is dropped.
    std::function<bool(const StudioVariantMeta&)> check;
  } rows[] = {
      {"gain_db", "1e39", [](const StudioVariantMeta& m) { return m.gain_db == 12.0f; }},
      {"gain_db", "-1e39", [](const StudioVariantMeta& m) { return m.gain_db == -24.0f; }},
      {"gain_db", "null", [](const StudioVariantMeta& m) { return m.gain_db == 0.0f; }},
      {"gain_db", "\"loud\"", [](const StudioVariantMeta& m) { return m.gain_db == 0.0f; }},
      {"trim_start", "null", [](const StudioVariantMeta& m) { return m.trim_start == 0.0f; }},
      {"trim_end", "{}", [](const StudioVariantMeta& m) { return m.trim_end == 1.0f; }},
      {"radio_grit", "null", [](const StudioVariantMeta& m) { return m.radio_grit == 0.35f; }},
      {"radio_grit", "1e300", [](const StudioVariantMeta& m) { return m.radio_grit == 1.0f; }},
      {"auto_normalize", "1", [](const StudioVariantMeta& m) { return m.auto_normalize; }},
      {"radio_fx", "null", [](const StudioVariantMeta& m) { return !m.radio_fx; }},
      {"speech_denoise", "\"yes\"", [](const StudioVariantMeta& m) { return !m.speech_denoise; }},
      {"target_slot", "-1", [](const StudioVariantMeta& m) { return !m.target_slot; }},
      {"target_slot", "1.5", [](const StudioVariantMeta& m) { return !m.target_slot; }},
      {"radio_curve", "[[0,1,2],[0.3,0.4]]",
       [](const StudioVariantMeta& m) { return m.radio_curve == std::vector<CurvePoint>{{0.3f, 0.4f}}; }},
      {"radio_curve", "[[0,\"x\"]]", [](const StudioVariantMeta& m) { return m.radio_curve.empty(); }},
      {"radio_curve", "[[1e39,0.5]]",
       [](const StudioVariantMeta& m) { return m.radio_curve == std::vector<CurvePoint>{{1.0f, 0.5f}}; }},
      {"radio_curve", "7", [](const StudioVariantMeta& m) { return m.radio_curve.empty(); }},
  };
  for (const auto& r : rows) {
    const std::string text = with(r.key, r.value);
    std::vector<std::string> repairs;
    auto disk = studio_project_parse(text, &repairs);
    ASSERT_TRUE(disk) << r.key << "=" << r.value << ": " << disk.error().message << "\n" << text;
    const StudioVariantMeta& m = disk->events.at("e").at(0);
    EXPECT_TRUE(r.check(m)) << r.key << "=" << r.value;
    // Exactly one note for each damaged value: a second one would mean that the repair had touched
    // a neighbouring field.
    ASSERT_EQ(repairs.size(), 1u) << r.key << "=" << r.value;
    // The note must let the user find the place, so it names the field, the clip's id and the
    // event.
    EXPECT_NE(repairs[0].find(r.key), std::string::npos) << repairs[0];
    EXPECT_NE(repairs[0].find("clip \"a\" of e"), std::string::npos) << repairs[0];
    // The other fields keep their values.
    if (std::string_view(r.key) != "trim_end") {
      // Skipped in the row that damages trim_end itself, where 0.75 has been replaced.
      EXPECT_EQ(m.trim_end, 0.75f) << r.key;
    }
    if (std::string_view(r.key) != "speech_denoise") {
      EXPECT_TRUE(m.speech_denoise) << r.key;
    }
  }
}

TEST(StudioProject, LoadDropsUnsafeMissingAndEmptyClipsAndNextSaveForgetsThem) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  // One clip in an event of its own for each case, so the number of events left shows how many
  // clips survived.
  for (std::string name : {"ok", "bad1", "bad2", "bad3", "gone", "empty"}) {
    StudioClip c = test::tone_clip(name, 400, 600);
    p.events["ev_" + name] = {c};
  }
  ASSERT_TRUE(studio_project_save(p, dir));
  std::string text = read_text(dir / "project.json");
  // Edits the text of project.json only; the audio files keep their names. The search includes the
  // quotes and ".wav", so it finds the file name and not the id or the label.
  auto rename_wav = [&](const std::string& from, const std::string& to) {
    const std::string key = "\"" + from + ".wav\"";
    text.replace(text.find(key), key.size(), "\"" + to + "\"");
  };
  // After the C++ and the JSON escapes the name is ..\x.wav, so a backslash is refused as a
  // separator on Linux as well.
  rename_wav("bad1", "..\\\\x.wav");
  rename_wav("bad2", "a/b.wav");
  rename_wav("bad3", "a..b.wav");
  write_text(dir / "project.json", text);
  // Gives the third bad name a real, playable file. The clip can then be dropped only for its
  // name, not because the file is missing.
  fs::copy_file(dir / "clips" / "ok.wav", dir / "clips" / "a..b.wav");
  fs::remove(dir / "clips" / "gone.wav");
  // A WAV header with no samples after it. The length of 44 has to be given, because a view made
  // from the literal alone would end at its first zero byte.
  write_text(dir / "clips" / "empty.wav", std::string_view("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xc0\x5d\0\0\x80\xbb\0\0\x02\0\x10\0data\0\0\0\0", 44));

  StudioProject back = studio_project_load(dir);
  // Five of the six events are gone: an event that loses its last clip is left out, not kept as an
  // empty list.
  ASSERT_EQ(back.events.size(), 1u);
  EXPECT_TRUE(back.events.contains("ev_ok"));
  ASSERT_TRUE(studio_project_save(back, dir));
  EXPECT_EQ(read_text(dir / "project.json").find("ev_gone"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "clips" / "gone.wav") == false);
  EXPECT_TRUE(fs::exists(dir / "clips" / "bad1.wav"));  // a save never deletes clip files
}

namespace {

// A WAV file with the header's fields as given and `data` bytes of a quiet ramp.
std::string odd_wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    std::uint32_t fmt_size = 16, std::size_t data = 4000) {
  std::string b;
  // WAV numbers are stored low byte first; the cast keeps the low 8 bits of what is left after the
  // shift.
  auto u16 = [&](std::uint16_t v) { b.push_back(static_cast<char>(v)), b.push_back(static_cast<char>(v >> 8)); };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  b += "RIFF";
  // The RIFF size counts what follows it: 4 for "WAVE", 8 + fmt_size for the format chunk and 8 +
  // data for the samples. With the default arguments this is 20 + 16 + 4000 = 4036.
  u32(static_cast<std::uint32_t>(20 + fmt_size + data));
  b += "WAVEfmt ";
  u32(fmt_size);
  u16(format);
  u16(channels);
  u32(rate);
  // Computed in 32 bits, so it wraps for the huge rates, and bits / 8 is a whole division: 12 bits
  // count as 1 byte and 4 bits as 0. The header only has to be odd, not consistent.
  u32(rate * channels * (bits / 8u));
  u16(static_cast<std::uint16_t>(channels * (bits / 8u)));
  u16(bits);
  // A larger chunk gets the extra bytes it announces. A smaller one does not shrink: with fmt_size
  // 8 all 16 bytes are still written, so the next chunk is not where the header says.
  if (fmt_size > 16) {
    std::string ext(fmt_size - 16, '\0');
    if (format == 0xFFFE && ext.size() >= 10) ext[8] = 1;  // the extensible header's sub-format: PCM
    b += ext;
  }
  b += "data";
  u32(static_cast<std::uint32_t>(data));
  // Even bytes are 0 and odd bytes count up, so read as 16-bit samples the data runs 0, 256, 512
  // up to 16128 and starts over.
  for (std::size_t i = 0; i < data; ++i) b.push_back(static_cast<char>(i % 2 ? (i / 2) % 64 : 0));
  return b;
}

}  // namespace

// A clip file whose header is odd never stops the project from opening: a rate outside
// 8000-192000 Hz or audio that cannot be decoded marks that clip alone, which keeps its
// settings and its file through the next save; a good clip beside it loads as usual.
TEST(StudioProject, OddClipHeadersMarkOnlyTheirClip) {
  using Kind = ClipLoadProblem::Kind;
  struct Case {
    const char* name;
    std::string wav;
    std::optional<Kind> mark;  // none: the clip loads with samples
    std::uint32_t rate = 0;
  };
  std::string no_data = odd_wav(1, 1, 24000, 16);
  // Only the chunk's name changes. The samples are still in the file, but there is no "data" chunk
  // to find them by.
  no_data.replace(no_data.find("data"), 4, "junk");
  std::string huge_data_size = odd_wav(1, 1, 24000, 16);
  // The size field follows the four letters of the name. A size past the end of the file is
  // expected to load with the samples that are there.
  huge_data_size.replace(huge_data_size.find("data") + 4, 4, "\xff\xff\xff\xff");
  // Both ends of the rate range are inside it: 8000 and 192000 load, 7999 and 192001 do not. With
  // 65535 channels a frame takes 131,070 bytes, so 262,140 bytes make two whole frames, enough for
  // a clip with samples.
  const Case cases[] = {
      {"1 Hz", odd_wav(1, 1, 1, 16), Kind::rate, 1},
      {"0 Hz", odd_wav(1, 1, 0, 16), Kind::rate, 0},
      {"7999 Hz", odd_wav(1, 1, 7999, 16), Kind::rate, 7999},
      {"8000 Hz", odd_wav(1, 1, 8000, 16), std::nullopt},
      {"192000 Hz", odd_wav(1, 2, 192000, 16, 16, 40000), std::nullopt},
      {"192001 Hz", odd_wav(1, 1, 192001, 16), Kind::rate, 192001},
      {"4294967295 Hz", odd_wav(1, 1, 0xFFFFFFFFu, 16), Kind::rate, 0xFFFFFFFFu},
      {"1 Hz, 8 bits, stereo", odd_wav(1, 2, 1, 8), Kind::rate, 1},
      {"1 Hz float", odd_wav(3, 1, 1, 32), Kind::rate, 1},
      {"1 Hz extensible header", odd_wav(0xFFFE, 1, 1, 16, 40), Kind::rate, 1},
      {"no channels", odd_wav(1, 0, 24000, 16), Kind::undecodable},
      {"12 bits", odd_wav(1, 1, 24000, 12), Kind::undecodable},
      {"ADPCM", odd_wav(2, 1, 24000, 4), Kind::undecodable},
      {"fmt chunk of 8 bytes", odd_wav(1, 1, 24000, 16, 8), Kind::undecodable},
      {"no data chunk", no_data, Kind::undecodable},
      {"not RIFF", std::string(100, 'x'), Kind::undecodable},
      {"cut to 20 bytes", odd_wav(1, 1, 24000, 16).substr(0, 20), Kind::undecodable},
      {"data size beyond the file", huge_data_size, std::nullopt},
      {"65535 channels", odd_wav(1, 65535, 24000, 16, 16, 262140), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path dir = tmp / "p";
    StudioProject p;
    p.pack_name = "Mine";
    StudioClip odd = test::tone_clip("odd", 400, 600, 3);
    odd.meta.gain_db = -4.5f;
    p.events["ev_a"] = {test::tone_clip("good", 300, 2400), odd};
    // Saved with good audio first and overwritten afterwards, so project.json is in order and the
    // clip's file is the only thing wrong.
    ASSERT_TRUE(studio_project_save(p, dir));
    write_text(dir / "clips" / "odd.wav", c.wav);

    const StudioProject back = studio_project_load(dir);
    EXPECT_EQ(back.pack_name, "Mine");
    ASSERT_EQ(back.events.size(), 1u);
    const auto& clips = back.events.at("ev_a");
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_FALSE(clips[0].problem);
    EXPECT_EQ(clips[0].samples.size(), 2400u);
    const StudioClip& got = clips[1];
    // The marked clip keeps all its settings, slot 3 and -4.5 dB among them, though it has no
    // samples. Dropping it would lose them at the next save.
    EXPECT_EQ(got.meta, odd.meta);
    if (!c.mark) {
      EXPECT_FALSE(got.problem) << studio_clip_problem_text(got, i18n::UiLanguage::english);
      EXPECT_FALSE(got.samples.empty());
      // The rest of the loop body is about marked clips and would not hold for one that loaded.
      continue;
    }
    ASSERT_TRUE(got.problem);
    EXPECT_EQ(got.problem->kind, *c.mark);
    EXPECT_TRUE(got.samples.empty());
    EXPECT_TRUE(got.overview.empty());
    // Compares addresses: the function returns a pointer into the project it was given, valid only
    // as long as that project lives and its clip lists do not change.
    EXPECT_EQ(studio_first_marked_clip(back), &got);
    EXPECT_EQ(studio_marked_clip_count(back), 1u);
    const std::string en = studio_clip_problem_text(got, i18n::UiLanguage::english);
    EXPECT_NE(en.find("\"odd\" (clips/odd.wav"), std::string::npos) << en;
    if (*c.mark == Kind::rate) {
      // The message gives the rate as the header states it, even 0 or 4294967295, so the value
      // must come through unchanged.
      EXPECT_EQ(got.problem->rate, c.rate);
      EXPECT_TRUE(en.starts_with("Clip cannot be used: its file's sample rate is outside 8000\u2013192000 Hz")) << en;
      EXPECT_NE(en.find(", " + std::to_string(c.rate) + " Hz)"), std::string::npos) << en;
    } else {
      EXPECT_TRUE(en.starts_with("Clip cannot be used: its audio file cannot be read")) << en;
    }
    EXPECT_TRUE(en.ends_with("Remove it (\u00D7 Remove clip) or load its audio again.")) << en;
    const std::string uk = studio_clip_problem_text(got, i18n::UiLanguage::ukrainian);
    const std::string ru = studio_clip_problem_text(got, i18n::UiLanguage::russian);
    EXPECT_TRUE(uk.starts_with("\u041a\u043b\u0456\u043f")) << uk;  // "Кліп"
    EXPECT_TRUE(ru.starts_with("\u041a\u043b\u0438\u043f")) << ru;  // "Клип"
    EXPECT_NE(uk.find("\"odd\""), std::string::npos);
    EXPECT_NE(ru.find("\"odd\""), std::string::npos);

    // The next save keeps the marked clip's settings and leaves its file as it was.
    StudioProject edited = back;
    edited.pack_name = "Edited";
    ASSERT_TRUE(studio_project_save(edited, dir));
    EXPECT_EQ(read_text(dir / "clips" / "odd.wav"), c.wav);
    const StudioProject again = studio_project_load(dir);
    EXPECT_EQ(again.pack_name, "Edited");
    ASSERT_EQ(again.events.at("ev_a").size(), 2u);
    EXPECT_EQ(again.events.at("ev_a")[1].meta, odd.meta);
    // The mark is not stored in project.json; it is found again at each load from the clip's file.
    EXPECT_TRUE(again.events.at("ev_a")[1].problem);
    // Even with its file gone meanwhile, a save writes no silent file in its place.
    fs::remove(dir / "clips" / "odd.wav");
    ASSERT_TRUE(studio_project_save(again, dir));
    EXPECT_FALSE(fs::exists(dir / "clips" / "odd.wav"));
  }
}

TEST(StudioProject, DamagedFileLoadsEmptyAndStaysOnDisk) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  fs::create_directories(dir);
  // Valid JSON that lacks "events", so the strict reader refuses it as a whole. Even the pack name
  // is not taken over, and loading does not write to the file.
  write_text(dir / "project.json", R"({"pack_name":"x"})");
  const StudioProject p = studio_project_load(dir);
  EXPECT_TRUE(p.pack_name.empty());
  EXPECT_TRUE(p.events.empty());
  EXPECT_EQ(read_text(dir / "project.json"), R"({"pack_name":"x"})");
  EXPECT_TRUE(studio_project_load(tmp / "none").events.empty());
}

// The file that could not be read may hold the user's work: the next save moves it to
// project.json.bad before it writes the new one; a readable file is simply replaced.
TEST(StudioProject, UnreadableFileIsKeptAsBadBeforeItIsReplaced) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  fs::create_directories(dir);
  // The clip has only an id. A missing required member makes the whole file unreadable, unlike a
  // member with a bad value, which is repaired.
  const std::string damaged = R"({"pack_name":"mine","events":{"e":[{"id":"a"}]}})";
  write_text(dir / "project.json", damaged);
  StudioProject p = studio_project_load(dir);
  EXPECT_TRUE(p.events.empty());
  p.events["e2"] = {test::tone_clip("c", 440, 1000)};
  ASSERT_TRUE(studio_project_save(p, dir));
  EXPECT_EQ(read_text(dir / "project.json.bad"), damaged);
  EXPECT_TRUE(studio_project_parse(read_text(dir / "project.json")));
  // A second save replaces the readable file and leaves the kept one alone.
  fs::remove(dir / "project.json.bad");
  p.pack_name = "again";
  ASSERT_TRUE(studio_project_save(p, dir));
  EXPECT_FALSE(fs::exists(dir / "project.json.bad"));
  EXPECT_EQ(studio_project_load(dir).pack_name, "again");
}

// Every damaged project is kept: a second and third one go beside the first as
// project.json.bad.1 and .bad.2, and a name that anything holds (even a dangling link) is
// passed over, never written through or over.
TEST(StudioProject, EachDamagedFileIsKeptUnderItsOwnBadName) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  fs::create_directories(dir);
  std::vector<std::string> damaged;
  // Each pass puts a damaged file over the good one saved before. The number in its text shows
  // later which damaged file ended up under which name.
  for (int i = 0; i < 3; ++i) {
    damaged.push_back(R"({"pack_name":"mine )" + std::to_string(i) + R"(","events":{"e":[{"id":"a"}]}})");
    write_text(dir / "project.json", damaged.back());
    StudioProject p = studio_project_load(dir);
    EXPECT_TRUE(p.events.empty());
    p.pack_name = "new " + std::to_string(i);
    ASSERT_TRUE(studio_project_save(p, dir));
    EXPECT_EQ(studio_project_load(dir).pack_name, "new " + std::to_string(i));
  }
  EXPECT_EQ(read_text(dir / "project.json.bad"), damaged[0]);
  EXPECT_EQ(read_text(dir / "project.json.bad.1"), damaged[1]);
  EXPECT_EQ(read_text(dir / "project.json.bad.2"), damaged[2]);
  EXPECT_FALSE(fs::exists(dir / "project.json.bad.3"));

  // A readable project is replaced with no copy kept.
  StudioProject p = studio_project_load(dir);
  ASSERT_TRUE(studio_project_save(p, dir));
  EXPECT_FALSE(fs::exists(dir / "project.json.bad.3"));

  // A gap is filled first; a dangling link is no free name.
  fs::remove(dir / "project.json.bad.1");
  std::error_code ec;
  // The link's target does not exist, so a check that follows links would call the name free. The
  // name must be tested without following the link.
  fs::create_symlink(tmp / "elsewhere", dir / "project.json.bad.1", ec);
  // Where links cannot be made the name really is free, and the gap at .bad.1 is filled instead.
  // The test then expects that result.
  const bool linked = !ec;
  write_text(dir / "project.json", "not json");
  ASSERT_TRUE(studio_project_save(studio_project_load(dir), dir));
  if (linked) {
    EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
    // .bad, .bad.1 and .bad.2 are all taken, the second of them by the link, so the first free
    // number is 3.
    EXPECT_EQ(read_text(dir / "project.json.bad.3"), "not json");
  } else {
    EXPECT_EQ(read_text(dir / "project.json.bad.1"), "not json");
  }
  EXPECT_EQ(read_text(dir / "project.json.bad"), damaged[0]);
  EXPECT_EQ(read_text(dir / "project.json.bad.2"), damaged[2]);
}

// A save that cannot put project.json in place fails with the system's reason; nothing is
// left half-written.
TEST(StudioProject, SaveThatCannotReplaceTheFileFails) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  // A folder that is not empty cannot be replaced by renaming a file over it, which makes the save
  // fail at its last step.
  fs::create_directories(dir / "project.json" / "inside");
  StudioProject p;
  p.events["e"] = {test::tone_clip("c", 440, 1000)};
  auto s = studio_project_save(p, dir);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("Save failed: ")) << s.error().message;
  EXPECT_GT(s.error().message.size(), std::string("Save failed: ").size());
  EXPECT_EQ(s.error().message.find("cannot"), std::string::npos) << s.error().message;  // the system's text, no path
  EXPECT_TRUE(fs::is_directory(dir / "project.json" / "inside"));
  // The temporary file had been written by then, so a failed save must also remove it.
  EXPECT_FALSE(fs::exists(dir / "project.json.tmp"));
  EXPECT_FALSE(fs::exists(dir / "project.json.bad"));
  // The temporary file's place taken by a folder fails the same way.
  fs::remove_all(dir / "project.json");
  // Now the failure comes one step earlier: the temporary file cannot be opened, and project.json
  // is not created at all.
  fs::create_directories(dir / "project.json.tmp" / "inside");
  s = studio_project_save(p, dir);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("Save failed: ")) << s.error().message;
  EXPECT_FALSE(fs::exists(dir / "project.json"));
}

// Reading never throws: a clip whose file name is empty or "." names the clips folder itself,
// and a folder in place of project.json is no project.
TEST(StudioProject, ReadErrorsNeverThrow) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  p.events["ev_ok"] = {test::tone_clip("ok", 400, 600)};
  p.events["ev_empty"] = {test::tone_clip("e1", 400, 600)};
  // The second clip is sound and stays in the event, which shows that a bad neighbour is dropped
  // alone.
  p.events["ev_dot"] = {test::tone_clip("e2", 400, 600), test::tone_clip("ok2", 300, 600)};
  ASSERT_TRUE(studio_project_save(p, dir));
  std::string text = read_text(dir / "project.json");
  auto set_wav = [&](const std::string& from, const std::string& to) {
    const std::string key = "\"" + from + ".wav\"";
    text.replace(text.find(key), key.size(), "\"" + to + "\"");
  };
  set_wav("e1", "");
  set_wav("e2", ".");
  write_text(dir / "project.json", text);
  const StudioProject back = studio_project_load(dir);
  // ev_empty is gone because its only clip was dropped; ev_dot remains through its other clip.
  ASSERT_EQ(back.events.size(), 2u);
  EXPECT_EQ(back.events.at("ev_ok").size(), 1u);
  ASSERT_EQ(back.events.at("ev_dot").size(), 1u);
  EXPECT_EQ(back.events.at("ev_dot")[0].meta.id, "ok2");

  const fs::path folder = tmp / "q";
  fs::create_directories(folder / "project.json");
  EXPECT_TRUE(studio_project_load(folder).events.empty());
}

TEST(StudioProject, SecondSaveRewritesSettingsNotTheClipFile) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  p.events["e"] = {test::tone_clip("c", 440, 1000)};
  ASSERT_TRUE(studio_project_save(p, dir));
  const auto wav = dir / "clips" / "c.wav";
  write_text(wav, read_text(wav) + "MARK");  // would vanish if the file were rewritten
  // Only a setting changes and not the samples. The trim is applied from the settings and is not
  // cut into the clip's file.
  p.events["e"][0].meta.trim_start = 0.25f;
  ASSERT_TRUE(studio_project_save(p, dir));
  EXPECT_NE(read_text(dir / "project.json").find("\"trim_start\": 0.25"), std::string::npos);
  EXPECT_TRUE(read_text(wav).ends_with("MARK"));
}

TEST(StudioProject, ClipFileReplacedByFolderFailsTheSave) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  // A folder takes the name of the clip's file. It must not pass for a clip already written, or
  // the save would skip it and succeed.
  fs::create_directories(dir / "clips" / "c.wav");
  StudioProject p;
  p.events["e"] = {test::tone_clip("c", 440, 1000)};
  auto s = studio_project_save(p, dir);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("Clip save failed: ")) << s.error().message;
  // Clips are written before project.json, so when one fails there is no project file naming audio
  // that was never stored.
  EXPECT_FALSE(fs::exists(dir / "project.json"));
}

TEST(StudioProject, DeleteRemovesTheFolder) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  p.events["e"] = {test::tone_clip("c", 440, 1000)};
  ASSERT_TRUE(studio_project_save(p, dir));
  // Takes the clips and the folder itself along, not just project.json.
  studio_project_delete(dir);
  EXPECT_FALSE(fs::exists(dir));
}

TEST(StudioProject, WaveformOverview) {
  std::vector<float> s(100);
  // Even samples are 0.5 and odd ones -1.5, which is beyond full scale and negative, so the peak
  // must use the magnitude and be held at 1.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i % 2 ? -1.5f : 0.5f);
  const auto o = studio_waveform_overview(s, 160);
  ASSERT_EQ(o.size(), 160u);
  // With 100 samples in 160 buckets, buckets 0 and 1 both begin at sample 0, since 100 / 160 is
  // less than one. The last bucket falls on sample 99, an odd one.
  EXPECT_FLOAT_EQ(o[0].peak, 0.5f);
  EXPECT_FLOAT_EQ(o[1].peak, 0.5f);  // buckets share samples when there are more buckets
  EXPECT_FLOAT_EQ(o[159].peak, 1.0f);
  EXPECT_TRUE(studio_waveform_overview({}, 160).empty());
  EXPECT_TRUE(studio_waveform_overview(s, 0).empty());
  // Two samples to a bucket. The first has peak 0.8 and rms sqrt((0.36 + 0.64) / 2), about 0.707;
  // the second is silent.
  const auto two = studio_waveform_overview({0.6f, 0.8f, 0.0f, 0.0f}, 2);
  EXPECT_FLOAT_EQ(two[0].peak, 0.8f);
  EXPECT_NEAR(two[0].rms, std::sqrt((0.36 + 0.64) / 2), 1e-6);
  EXPECT_FLOAT_EQ(two[1].rms, 0.0f);
}

TEST(StudioProject, AddClipDefaultsSortAndFill) {
  TempDir tmp;
  const fs::path dir = tmp / "p";
  StudioProject p;
  // One second at 24 kHz, with sound from sample 6000 to 11999 and silence around it for the
  // automatic trim to find.
  std::vector<float> s(24000, 0.0f);
  for (std::size_t i = 6000; i < 12000; ++i) s[i] = 0.5f;
  ASSERT_TRUE(studio_add_clip(p, dir, "e", 2, 0, s, "two", 1000));
  ASSERT_TRUE(studio_add_clip(p, dir, "e", std::nullopt, 0, s, "none", 1001));
  ASSERT_TRUE(studio_add_clip(p, dir, "e", 0, 0, s, "zero", 1002));
  const auto& list = p.events.at("e");
  ASSERT_EQ(list.size(), 3u);
  // The order does not follow the calls: the clip without a slot comes first, then the others by
  // rising slot.
  EXPECT_EQ(list[0].meta.label, "none");
  EXPECT_EQ(list[1].meta.label, "zero");
  EXPECT_EQ(list[2].meta.label, "two");
  const StudioVariantMeta& m = list[2].meta;
  EXPECT_EQ(m.id, "clip_1000");
  EXPECT_EQ(m.wav_file, "clip_1000.wav");
  // The trim keeps 1090 samples, about 45 ms, on each side of the sound: 4910 / 24000 is about
  // 0.205 and 13089 / 24000 about 0.545.
  EXPECT_FLOAT_EQ(m.trim_start, (6000.0f - 1090) / 24000);
  EXPECT_FLOAT_EQ(m.trim_end, (11999.0f + 1090) / 24000);
  EXPECT_TRUE(m.auto_normalize);
  EXPECT_FALSE(m.radio_fx);
  EXPECT_TRUE(fs::exists(dir / "project.json"));

  // A count of 3 without a slot makes one clip for each slot, with "_s" and the slot number added
  // to the id. They share one audio file, so that file must not be removed along with a single
  // clip. `list` and `m` refer into the old contents and are not used after this call.
  ASSERT_TRUE(studio_add_clip(p, dir, "e", std::nullopt, 3, s, "fill", 2000));
  ASSERT_EQ(p.events.at("e").size(), 3u);
  EXPECT_EQ(p.events.at("e")[2].meta.id, "clip_2000_s2");
  EXPECT_EQ(p.events.at("e")[2].meta.target_slot, 2u);
  EXPECT_EQ(p.events.at("e")[2].meta.wav_file, "clip_2000.wav");
  // A negative time stamp is raised to 0, so the id and the file name made from it contain no
  // minus sign.
  EXPECT_EQ(studio_new_clip({}, "x", std::nullopt, -5).meta.id, "clip_0");
}

}  // namespace kestrom::studio
