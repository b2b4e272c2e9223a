/*
 * Checks how the index of a game folder becomes a map from event name to its media, and which
 * message comes back when it can't. A test builds a JSON document, wraps it as a DVPL container
 * and has put_index write it where the reader looks. Calling studio_read_event_media_map then
 * reads that folder afresh, so a test can swap the container and ask again. Some tests damage the
 * container bytes after wrapping, which tells container errors from JSON errors.
 */
#include <gtest/gtest.h>

#include "soundpack_studio/sound_index.h"
#include "soundpacks/dvpl.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::TempDir;

namespace {

void put_index(const fs::path& game, const test::Bytes& container) {
  fs::create_directories(game / "Data" / "WwiseSound");
  kestrom::test::write_text(game / "Data" / "WwiseSound" / "SoundbanksInfo.json.dvpl",
                            std::string(container.begin(), container.end()));
}

// Stored form leaves the JSON bytes as they are at the front of the container, so index 0 is the
// document's own first byte.
test::Bytes stored(const std::string& s) { return test::dvpl_stored(test::Bytes(s.begin(), s.end())); }

}  // namespace

TEST(StudioSoundIndex, ReadsTheCrewBankOfTheLanguageSortedByName) {
  TempDir tmp;
  // The ids try the number rule: "+42" reads as 42 and 4294967295, the largest 32-bit value, is
  // kept, while "4x", a lone "+" and 4294967296 are dropped. Bank name and language match in
  // either case.
  const std::string doc = R"({"SoundBanksInfo":{"SoundBanks":[
    {"ShortName":"voiceover_crew","Language":"en","IncludedEvents":[{"Name":"ev","IncludedMemoryFiles":[{"Id":"1","Language":"en","ShortName":"x.wem"}]}]},
    {"ShortName":"VoiceOver_Crew","Language":"RU","IncludedEvents":[
      {"Name":"ev","IncludedMemoryFiles":[
        {"Id":"30","Language":"ru","ShortName":"ru\\voice\\b.wem"},
        {"Id":"+42","Language":"ru","ShortName":"ru/voice/a.wem"},
        {"Id":"20","Language":"ru","ShortName":"a.wem"},
        {"Id":"7","Language":"sfx","ShortName":"click.wem"},
        {"Id":"4x","Language":"ru","ShortName":"bad.wem"},
        {"Id":"4294967296","Language":"ru","ShortName":"big.wem"},
        {"Id":"+","Language":"ru","ShortName":"sign.wem"},
        {"Id":"4294967295","Language":"ru","ShortName":"ab.wem","Other":1}]},
      {"Name":"only_sfx","IncludedMemoryFiles":[{"Id":"9","Language":"SFX","ShortName":"s.wem"}]}]}]}})";
  put_index(tmp.path(), stored(doc));
  auto map = studio_read_event_media_map(tmp.path(), "ru");
  ASSERT_TRUE(map) << map.error().message;
  // An event whose media are all sound effects gets no entry, so only_sfx is absent.
  ASSERT_EQ(map->size(), 1u);
  // The name is what follows the last slash of either kind. Equal names go by id, so 20 comes
  // before 42 although the document lists 42 first.
  const std::vector<EventMediaRef> want = {{"a.wem", 20}, {"a.wem", 42}, {"ab.wem", 4294967295u}, {"b.wem", 30}};
  EXPECT_EQ(map->at("ev"), want);
  // No crew bank for the language: the first crew bank.
  auto other = studio_read_event_media_map(tmp.path(), "de");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->at("ev"), (std::vector<EventMediaRef>{{"x.wem", 1}}));
}

TEST(StudioSoundIndex, ContainerForms) {
  TempDir tmp;
  const std::string doc = R"({"SoundBanksInfo":{"SoundBanks":[{"ShortName":"voiceover_crew","Language":"ru"}]}})";
  put_index(tmp.path(), test::dvpl_lz4(doc));
  auto lz4 = studio_read_event_media_map(tmp.path(), "ru");
  ASSERT_TRUE(lz4) << lz4.error().message;
  // A crew bank without events is a valid, empty answer.
  EXPECT_TRUE(lz4->empty());
  auto t3 = stored(doc + std::string(100, ' '));
  // The container ends in a 20-byte footer of two sizes, checksum, type and tag, four bytes each,
  // so size() - 8 is the type's low byte.
  t3[t3.size() - 8] = 3;  // the type lies outside the checksum
  put_index(tmp.path(), t3);
  EXPECT_EQ(studio_read_event_media_map(tmp.path(), "ru").error().message, "Unsupported SoundbanksInfo DVPL type 3");
  auto broken = stored(doc);
  // One flipped bit makes the payload differ from its checksum; the message shows this is noticed
  // ahead of any JSON error.
  broken[0] ^= 1;
  put_index(tmp.path(), broken);
  EXPECT_EQ(studio_read_event_media_map(tmp.path(), "ru").error().message, "SoundbanksInfo.json.dvpl is corrupted");
}

TEST(StudioSoundIndex, Errors) {
  TempDir tmp;
  EXPECT_EQ(studio_read_event_media_map(tmp / "nogame", "ru").error().message, "WwiseSound folder not found");
  fs::create_directories(tmp / "g" / "Data" / "WwiseSound");
  EXPECT_EQ(studio_read_event_media_map(tmp / "g", "ru").error().message,
            "SoundbanksInfo.json.dvpl not found in selected WoT Blitz client.");
  // A folder in the index file's place is no index (reading it must not end the program).
  fs::create_directories(tmp / "g" / "Data" / "WwiseSound" / "SoundbanksInfo.json.dvpl");
  EXPECT_EQ(studio_read_event_media_map(tmp / "g", "ru").error().message,
            "SoundbanksInfo.json.dvpl not found in selected WoT Blitz client.");
  // The folder has to go, because put_index writes a file at this same path below.
  fs::remove(tmp / "g" / "Data" / "WwiseSound" / "SoundbanksInfo.json.dvpl");
  struct Row {
    std::string doc;
    std::string starts;
  } rows[] = {
      {R"({"SoundBanksInfo":{"SoundBanks":[]}})", "voiceover_crew metadata not found in SoundbanksInfo"},
      {R"({"SoundBanksInfo":{"SoundBanks":[{"ShortName":"voiceover_crew","ShortName":"x"}]}})", "SoundbanksInfo JSON error: "},
      {R"({"SoundBanksInfo":{"SoundBanks":[{"ShortName":7}]}})", "SoundbanksInfo JSON error: "},
      {std::string(80, '['), "SoundbanksInfo JSON error: "},
  };
  // Prefixes are compared because the parser's own detail may follow. A repeated key and a number
  // for a name are errors, and the padding is legal JSON whitespace.
  for (const auto& r : rows) {
    put_index(tmp / "g", stored(r.doc + std::string(64, ' ')));
    auto m = studio_read_event_media_map(tmp / "g", "ru");
    ASSERT_FALSE(m) << r.doc;
    EXPECT_TRUE(m.error().message.starts_with(r.starts)) << m.error().message;
  }
  auto big = test::dvpl_lz4(std::string(100, ' '));
  // The footer's first field is the unpacked size, low byte first: 5 in the top byte gives
  // 83,886,080. The checksum covers the packed bytes alone and still fits.
  big[big.size() - 20] = 0;
  big[big.size() - 19] = 0;
  big[big.size() - 18] = 0;
  big[big.size() - 17] = 5;  // declared 80 MiB
  put_index(tmp / "g", big);
  EXPECT_EQ(studio_read_event_media_map(tmp / "g", "ru").error().message, "LZ4 output exceeds 64 MB limit");
}

}  // namespace kestrom::studio
