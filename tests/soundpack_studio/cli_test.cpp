#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/child_process.h"
#include "soundpack_studio/audio.h"
#include "soundpack_studio/project.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::TempDir;

namespace {

struct CliRun {
  int code = -1;
  std::string out;
};

CliRun program(std::string_view name, const std::vector<std::string>& args) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  auto child = platform::spawn_child(kestrom::test::program_path(name), args, options);
  EXPECT_TRUE(child);
  if (!child) return {};
  CliRun r;
  while (auto line = (*child)->read_stdout_line(std::chrono::seconds(60))) r.out += *line + "\n";
  r.code = (*child)->wait(std::chrono::seconds(60)).value_or(-1);
  return r;
}
CliRun cli(const std::vector<std::string>& args) { return program("studio_cli", args); }

std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = *soundpacks::file_sha256_hex(e.path());
  return out;
}

struct Bed {
  TempDir tmp;
  std::vector<test::StockEvent> events = test::stock_events(36, 3, 2000);
  test::StudioGame game = test::make_studio_game(tmp / "Game Blitz", events, {"en", "ru"});
  fs::path project = tmp / "proj";
  fs::path data = tmp / "store";
  fs::path audio = tmp / "phrase.ogg";
  Bed() {
    // Ogg Vorbis from ffmpeg where the build decodes it; a WAV the test writes elsewhere.
    if (!studio_decodes_compressed_audio() ||
        std::system(("ffmpeg -y -v error -f lavfi -i sine=frequency=350:duration=0.8 -c:a libvorbis \"" +
                     audio.string() + "\" >/dev/null 2>&1")
                        .c_str()) != 0) {
      audio = tmp / "phrase.wav";
      std::vector<float> tone(19200);
      for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(i * 0.09));
      const auto wav = wav_write_pcm16(tone);
      kestrom::test::write_text(audio, std::string(wav.begin(), wav.end()));
    }
  }
};

const std::string kEvent = "ingame_voice_notifications_VO_enemy_killed_by_player";

}  // namespace

TEST(StudioCli, NewImportRender) {
  Bed b;
  CliRun r = cli({"new", b.project.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(kestrom::test::read_text(b.project / "project.json"), "{\n  \"pack_name\": \"\",\n  \"events\": {}\n}");
  EXPECT_EQ(cli({"new", b.project.string()}).code, 1);
  r = cli({"import", b.project.string(), b.audio.string(), "--event", kEvent, "--slot", "2"});
  ASSERT_EQ(r.code, 0) << r.out;
  r = cli({"import", b.project.string(), b.audio.string(), "--event", kEvent});
  ASSERT_EQ(r.code, 0) << r.out;
  const StudioProject p = studio_project_load(b.project);
  ASSERT_EQ(p.events.at(kEvent).size(), 2u);
  EXPECT_FALSE(p.events.at(kEvent)[0].meta.target_slot);  // unslotted first
  EXPECT_EQ(p.events.at(kEvent)[1].meta.target_slot, 2u);
  EXPECT_EQ(p.events.at(kEvent)[1].meta.label, "phrase");
  EXPECT_NEAR(static_cast<double>(p.events.at(kEvent)[0].samples.size()), 19200.0, 600.0);

  r = cli({"import", b.project.string(), (b.tmp / "missing.wav").string(), "--event", kEvent});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.starts_with("Read error: ")) << r.out;

  const fs::path w1 = b.tmp / "r1.wav", w2 = b.tmp / "r2.wav";
  ASSERT_EQ(cli({"render", b.project.string(), "--event", kEvent, "--clip", "1", "--out", w1.string()}).code, 0);
  ASSERT_EQ(cli({"render", b.project.string(), "--event", kEvent, "--clip", "1", "--out", w2.string()}).code, 0);
  EXPECT_EQ(test::read_bytes(w1), test::read_bytes(w2));
  EXPECT_GT(test::read_bytes(w1).size(), 44u);
  EXPECT_EQ(cli({"render", b.project.string(), "--event", kEvent, "--clip", "5", "--out", w1.string()}).code, 1);
}

TEST(StudioCli, BuildFailuresLeaveNoFileAndTouchNothing) {
  Bed b;
  ASSERT_EQ(cli({"new", b.project.string()}).code, 0);
  const fs::path out = b.tmp / "out.bnk.dvpl";
  const auto before_game = tree(b.game.folder);
  const auto before_project = tree(b.project);
  struct Row {
    std::vector<std::string> extra;
    std::string message;
  } rows[] = {
      // "no clips" comes before the missing sound folder.
      {{"--client", (b.tmp / "nowhere").string(), "--target", "ru"}, "Add at least one clip to an event before building.\n"},
      {{"--client", (b.tmp / "nowhere").string(), "--target", "ru", "--lang", "2"},
       "Добавьте хотя бы одну фразу к событию перед сборкой.\n"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = {"build", b.project.string(), "--out", out.string(), "--data", b.data.string()};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    const CliRun run = cli(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, r.message);
    EXPECT_FALSE(fs::exists(out));
  }
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", kEvent}).code, 0);
  const auto with_clip = tree(b.project);
  CliRun run = cli({"build", b.project.string(), "--client", (b.tmp / "nowhere").string(), "--target", "ru", "--out",
                 out.string(), "--data", b.data.string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "WwiseSound folder not found\n");
  run = cli({"build", b.project.string(), "--client", b.game.folder.string(), "--target", "ru", "--out", out.string(),
             "--data", (b.tmp / "nonexistent_store").string()});
  // A storage folder without backups is no error.
  EXPECT_EQ(run.code, 0) << run.out;
  fs::remove(out);
  fs::remove(b.game.sound / "SoundbanksInfo.json.dvpl");
  run = cli({"build", b.project.string(), "--client", b.game.folder.string(), "--target", "ru", "--out", out.string(),
             "--data", b.data.string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "SoundbanksInfo.json.dvpl not found in selected WoT Blitz client.\n");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(b.data));
  EXPECT_FALSE(fs::exists(b.tmp / "nonexistent_store"));
  EXPECT_EQ(tree(b.project), with_clip);
  auto game_now = before_game;
  game_now.erase("Data/WwiseSound/SoundbanksInfo.json.dvpl");
  EXPECT_EQ(tree(b.game.folder), game_now);
  (void)before_project;
}

// The user's road: a clip imported, built for the fake game, installed through the sound
// packs' tool, and restored: the game's stock files are exactly as they were.
TEST(StudioCli, ImportBuildInstallRestore) {
  Bed b;
  const auto stock = tree(b.game.folder);
  ASSERT_EQ(cli({"new", b.project.string()}).code, 0);
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", kEvent}).code, 0);
  const fs::path out = b.tmp / "mine.bnk.dvpl";
  const CliRun built = cli({"build", b.project.string(), "--client", b.game.folder.string() + "/", "--target", " RU ",
                         "--out", out.string(), "--data", b.data.string()});
  ASSERT_EQ(built.code, 0) << built.out;
  const test::Bytes bank = test::read_bytes(out);
  EXPECT_FALSE(soundpacks::wwise_bank_check(std::span(bank).first(bank.size() - 20)));
  auto read = test::read_built_bank(bank);
  ASSERT_TRUE(read);
  std::size_t replaced = 0;
  for (const auto& s : read->sounds) replaced += s.plugin == 0x00010001 ? 1 : 0;
  EXPECT_EQ(replaced, 3u);  // the event's three variants
  const auto& killed = b.events[5];
  ASSERT_EQ(killed.name, kEvent);
  EXPECT_TRUE(test::pcm_wem_samples(read->medium(killed.media[0].id)));
  EXPECT_EQ(tree(b.game.folder), stock);

  CliRun in = program("soundpack_tool", {"install", b.game.folder.string(), out.string(), "--voice", "ru", "--data", b.data.string()});
  ASSERT_EQ(in.code, 0) << in.out;
  EXPECT_EQ(test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl"), bank);
  // Built again with the pack installed: the same bank, from the backup of the stock bank.
  const fs::path again = b.tmp / "again.bnk.dvpl";
  ASSERT_EQ(cli({"build", b.project.string(), "--client", b.game.folder.string(), "--target", "ru", "--out",
                 again.string(), "--data", b.data.string()})
                .code,
            0);
  EXPECT_EQ(test::read_bytes(again), bank);
  CliRun re = program("soundpack_tool", {"restore", b.game.folder.string(), "--data", b.data.string()});
  ASSERT_EQ(re.code, 0) << re.out;
  EXPECT_EQ(tree(b.game.folder), stock);
}

}  // namespace kestrom::studio
