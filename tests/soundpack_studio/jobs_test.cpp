/*
 * Drives the export, install, publish and cleanup work of the studio on files in temporary
 * folders. Bed sets up a game folder, a store and a one-clip project, and run() passes them to a
 * job and returns the result it reports. The tests then look at what is on disk as well as at the
 * message. For publishing, only the preview and the payload are built.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/jobs.h"
#include "soundpacks/digest.h"
#include "soundpacks/storage.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::TempDir;

namespace {

// The order of the members matters: game is made from tmp and events, and ctx from tmp, so those
// must be initialised first. Destruction runs the other way, which keeps the temporary folder
// until the rest is gone.
struct Bed {
  TempDir tmp;
  std::vector<test::StockEvent> events = test::stock_events(36, 2, 80);
  test::StudioGame game = test::make_studio_game(tmp / "Blitz", events, {"ru"});
  soundpacks::Context ctx = [&] {
    soundpacks::Context c;
    c.data_dir = tmp / "store";
    c.game_running = [] { return false; };
    return c;
  }();
  // Each call makes a fresh input with equal content, so two builds in one test start from the
  // same project. The export path and the cover are left for the tests that need them.
  StudioJobInput input(std::string_view event = "ingame_voice_notifications_VO_fire_started") {
    StudioJobInput in;
    in.client = game.client();
    in.project.pack_name = "Mine";
    in.pack_name = "Mine";
    in.project.events[std::string(event)] = {test::tone_clip("a", 440, 4000)};
    in.target_language = "ru";
    return in;
  }
};

// A job must call done exactly once and before it returns, since got is checked right after the
// call. EXPECT is used because ASSERT cannot stand in a function that returns a value; with no
// result the caller gets a default one.
StudioJobResult run(void (*job)(const soundpacks::Context&, const StudioJobInput&, const StudioJobDone&),
                    const soundpacks::Context& ctx, const StudioJobInput& in) {
  std::vector<StudioJobResult> got;
  job(ctx, in, [&](StudioJobResult r) { got.push_back(std::move(r)); });
  EXPECT_EQ(got.size(), 1u);
  return got.empty() ? StudioJobResult{} : got[0];
}

}  // namespace

TEST(StudioJobs, NamesAndSizes) {
  EXPECT_EQ(studio_export_file_name("C:/x/pack"), fs::path("C:/x/pack.bnk.dvpl"));
  // The ending is matched without regard to case, so a name that already has it in capitals does
  // not get a second one.
  EXPECT_EQ(studio_export_file_name("C:/x/PACK.BNK.DVPL"), fs::path("C:/x/PACK.BNK.DVPL"));
  EXPECT_EQ(studio_size_text(10'485'760), "10.0 MB");
  // 3,429,000 / 1,048,576 is 3.2701, shown with two decimals, while exactly 10 MB above is shown
  // with one.
  EXPECT_EQ(studio_size_text(3'429'000), "3.27 MB");
}

TEST(StudioJobs, ExportWritesTheBankAndReports) {
  Bed b;
  StudioJobInput in = b.input();
  in.export_path = b.tmp / "out" / "pack.bnk.dvpl";
  fs::create_directories(in.export_path.parent_path());
  const auto r = run(run_studio_export_job, b.ctx, in);
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_TRUE(r.message.starts_with("Exported \"pack.bnk.dvpl\" (")) << r.message;
  EXPECT_TRUE(r.message.ends_with(" MB) — ready to share!")) << r.message;
  EXPECT_TRUE(test::read_built_bank(test::read_bytes(in.export_path)));
  // One entry in the folder means the export left nothing beside its target.
  EXPECT_EQ(std::distance(fs::directory_iterator(in.export_path.parent_path()), fs::directory_iterator()), 1);
  in.project.events.clear();
  const auto none = run(run_studio_export_job, b.ctx, in);
  EXPECT_TRUE(none.failed);
  EXPECT_EQ(none.message, "Add at least one clip to an event before building.");
}

// The export goes through a file beside the target: a write that cannot finish leaves the
// old file as it was.
TEST(StudioJobs, ExportNeverHalfWritesTheTarget) {
  TempDir tmp;
  const fs::path target = tmp / "pack.bnk.dvpl";
  kestrom::test::write_text(target, "old");
  // A folder standing at the temporary name makes opening a file there fail, and the failure comes
  // before the target is touched. It is empty, so the plain remove further down can clear it for
  // the second attempt.
  fs::create_directories(tmp / "pack.bnk.dvpl.tmp");  // the temporary place cannot be written
  const std::vector<std::uint8_t> bytes(1000, 7);
  auto w = studio_write_export(target, bytes);
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().message.starts_with("Save failed: "));
  EXPECT_EQ(kestrom::test::read_text(target), "old");
  fs::remove(tmp / "pack.bnk.dvpl.tmp");
  ASSERT_TRUE(studio_write_export(target, bytes));
  EXPECT_EQ(test::read_bytes(target), bytes);
  EXPECT_FALSE(fs::exists(tmp / "pack.bnk.dvpl.tmp"));
}

TEST(StudioJobs, BuildAndInstallThenRestoreLeavesStockFiles) {
  Bed b;
  const auto stock = test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl");
  const auto r = run(run_studio_install_job, b.ctx, b.input());
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(r.message, "Voiceover \"Mine\" built and installed!");
  const auto installed = test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl");
  EXPECT_NE(installed, stock);
  // The cache name carries the first 16 hex digits of the SHA-256 of the installed bytes, so it is
  // worked out from the file found in the game folder.
  const fs::path cached = b.ctx.data_dir / "cache" / ("studio_" + soundpacks::sha256_hex(installed).substr(0, 16) + ".bnk.dvpl");
  EXPECT_EQ(test::read_bytes(cached), installed);
  // A second build after the install still starts from the stock bank (the backup).
  const auto again = run(run_studio_install_job, b.ctx, b.input());
  ASSERT_FALSE(again.failed) << again.message;
  // Equal bytes also need the build to be repeatable: the same clip and the same stock bank must
  // give the same file.
  EXPECT_EQ(test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl"), installed);
}

TEST(StudioJobs, PublishPreviewAndCover) {
  Bed b;
  StudioProject p;
  for (const char* e : {"z_other", "ingame_voice_notifications_VO_fire_started", "a_first", "b_second"})
    p.events[e] = {test::tone_clip(e, 440, 24000)};
  auto wav = studio_build_publish_preview(p);
  ASSERT_TRUE(wav);
  auto pcm = wav_decode_pcm(*wav);
  ASSERT_TRUE(pcm);
  // fire_started first (priority), then a_first and b_second in key order: 3 phrases, 2 gaps.
  EXPECT_EQ(pcm->samples.size(), 3u * 24000 + 2u * 8000);
  // A project without clips gives an error and not a silent preview.
  EXPECT_FALSE(studio_build_publish_preview(StudioProject{}));
  StudioProject long_one;
  long_one.events["a"] = {test::tone_clip("a", 440, 300'000)};
  long_one.events["b"] = {test::tone_clip("b", 440, 300'000)};
  // 600,000 samples of speech are cut to 288,000, and the one gap of 8,000 comes on top, 296,000
  // in all.
  EXPECT_EQ(wav_decode_pcm(*studio_build_publish_preview(long_one))->samples.size(), 288'000u + 8000u);

  StudioJobInput in = b.input();
  kestrom::test::write_text(b.tmp / "small.png", std::string(2'097'152, 'p'));
  // The two covers sit on either side of the limit: 2,097,152 bytes (2 MiB) is accepted, one byte
  // more is not.
  kestrom::test::write_text(b.tmp / "big.png", std::string(2'097'153, 'p'));
  in.cover = b.tmp / "small.png";
  auto ok = studio_prepare_publish_payload(b.ctx, in);
  ASSERT_TRUE(ok) << ok.error().message;
  ASSERT_TRUE(ok->cover);
  EXPECT_EQ(ok->cover->first, "small.png");
  EXPECT_TRUE(ok->preview);
  in.cover = b.tmp / "big.png";
  // A cover that is too big is dropped from the payload; it does not make the preparation fail.
  EXPECT_FALSE(studio_prepare_publish_payload(b.ctx, in)->cover);
}

TEST(StudioJobs, CleanupRemovesOnlyOldStudioLeftovers) {
  TempDir tmp;
  const auto now = fs::file_time_type::clock::now();
  // Some file systems refuse a folder's time; the folder case is then left out.
  bool folder_aged = true;
  auto make = [&](const std::string& name, std::chrono::minutes age, bool folder) {
    const fs::path p = tmp / name;
    if (folder) {
      fs::create_directories(p / "inner");
      kestrom::test::write_text(p / "inner" / "x", "x");
    } else {
      kestrom::test::write_text(p, "x");
    }
    std::error_code ec;
    // The time is set last because creating entries inside a folder would renew it. A plain file
    // must accept its time, or the age cases below would prove nothing.
    fs::last_write_time(p, now - age, ec);
    if (ec && folder) folder_aged = false;
    ASSERT_TRUE(!ec || folder) << name;
  };
  make("kestrom_tts_10min.wav", std::chrono::minutes(10), false);
  make("kestrom_tts_20min.wav", std::chrono::minutes(20), false);
  make("kestrom_vid_folder", std::chrono::minutes(20), true);
  make("kestrom_vid_", std::chrono::minutes(20), false);  // 12 bytes: too short
  make("other_20min", std::chrono::minutes(20), false);
  studio_cleanup_temp_files(tmp.path());
  EXPECT_TRUE(fs::exists(tmp / "kestrom_tts_10min.wav"));
  EXPECT_FALSE(fs::exists(tmp / "kestrom_tts_20min.wav"));
  // A folder that kept its fresh time counts as new and must still be there; an aged one must be
  // gone together with its contents.
  EXPECT_EQ(fs::exists(tmp / "kestrom_vid_folder"), !folder_aged);
  EXPECT_TRUE(fs::exists(tmp / "kestrom_vid_"));
  EXPECT_TRUE(fs::exists(tmp / "other_20min"));
}

}  // namespace kestrom::studio
