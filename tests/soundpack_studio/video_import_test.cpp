// The video-link import through the real process layer: a scripted stand-in for yt-dlp
// (padded past the tool's size floor) in the tools folder of a private data folder.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "common/text/text.h"
#include "platform/files/paths.h"
#include "runtime/runtime.h"
#include "scoped_env.h"
#include "soundpack_studio/import/video_import.h"
#include "soundpack_studio/import/yt_dlp_tool.h"
#include "support/temp_dir.h"

namespace kestrom::studio {
namespace {

namespace fs = std::filesystem;
using kestrom::test::TempDir;
using namespace std::chrono_literals;
const UiLanguage EN = UiLanguage::english;

TEST(VideoUrl, RulesAcceptAndRefuseAsTheUserExpects) {
  const std::string long_ok = "https://a.b/" + std::string(500 - 12, 'x');
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Outer spaces are cut off and do not count against a link, but a space inside it does. The
  // scheme must be in lower case and the host needs a dot, which is why localhost fails, while a
  // host in Cyrillic letters passes unchanged.
  const std::vector<Case> cases = {
      {"  https://www.youtube.com/watch?v=abc  ", "https://www.youtube.com/watch?v=abc"},
      {"https://example.com", "https://example.com"},
      {"http://vk.com/clip-1_2", "http://vk.com/clip-1_2"},
      {"https://пример.рф/відео", "https://пример.рф/відео"},
      {long_ok, long_ok},
      {long_ok + "y", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"HTTPS://example.com/", std::nullopt},
      {"https://localhost/x", std::nullopt},
      {"https://user@example.com/x", std::nullopt},
      {"https:///path.x", std::nullopt},
      {"https://example.com/a b", std::nullopt},
      {"https://example.com/\"x", std::nullopt},
      {"https://example.com/'x", std::nullopt},
      {"https://example.com/`x", std::nullopt},
      {"https://example.com/<x>", std::nullopt},
      {"-https://example.com/", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"https://example.com/\x7f", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(studio_validate_video_url(c.in), c.out) << c.in;
  EXPECT_EQ(video_url_refusal_text(EN),
            "Please enter a valid video URL (https://www.youtube.com/... or https://www.tiktok.com/...).");
}

// The match is case-sensitive, so a link spelled YouTube.com counts as a link to another site.
TEST(VideoUrl, YoutubeAddressesAreKnownByTheirDomainInItsOwnCase) {
  EXPECT_TRUE(is_youtube_link("https://www.youtube.com/watch?v=1"));
  EXPECT_TRUE(is_youtube_link("https://youtu.be/1"));
  EXPECT_FALSE(is_youtube_link("https://www.YouTube.com/watch?v=1"));
  EXPECT_FALSE(is_youtube_link("https://www.tiktok.com/@a/video/1"));
}

// The line found is returned without its own indent, and a line holding only a carriage return or
// a tab counts as blank.
TEST(VideoUrl, LastNonEmptyLineSkipsTrailingBlankLines) {
  EXPECT_EQ(last_nonempty_line("a\n  second line \n\n \r\n"), "second line");
  EXPECT_EQ(last_nonempty_line(" \n\t\n"), std::nullopt);
  EXPECT_EQ(last_nonempty_line("only"), "only");
}

// The limit is exclusive: 256 bytes are passed over and 257 are taken. A directory is skipped
// whatever its name, and a missing folder gives no result instead of an exception.
TEST(VideoUrl, OutputFileIsTheFirstPlainFileAbove256Bytes) {
  TempDir dir;
  kestrom::test::write_text(dir / "small.webm", std::string(256, 'x'));
  fs::create_directories(dir / "folder.m4a");
  EXPECT_EQ(yt_dlp_find_output_file(dir.path()), std::nullopt);
  kestrom::test::write_text(dir / "clip_a.m4a", std::string(257, 'x'));
  EXPECT_EQ(yt_dlp_find_output_file(dir.path()), dir / "clip_a.m4a");
  EXPECT_EQ(yt_dlp_find_output_file(dir / "missing"), std::nullopt);
}

// A private data folder holding the padded stand-in as the installed tool.
class FakeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes first because the tools folder and the tool's path are worked out from the data
    // folder; the lines below would otherwise write somewhere else.
    env.data_folder(data.path());
    env.set("KESTROM_FAKE_YTDLP_ARGS", platform::path_to_utf8(tmp / "args.txt"));
    env.set("KESTROM_FAKE_YTDLP", "");
    fs::create_directories(studio_tools_dir());
    fs::copy_file(kestrom::test::program_path("fake_ytdlp"), yt_dlp_exe_path());
    std::ofstream pad(yt_dlp_exe_path(), std::ios::binary | std::ios::app);
    pad << std::string(1'000'100, '\0');  // past the size floor; the loader ignores it
    // Closed by hand so that the buffered bytes are on disk before the size is checked, and
    // because a file still open for writing may refuse to start as a program.
    pad.close();
    fs::permissions(yt_dlp_exe_path(), fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(yt_dlp_is_installed());
  }
  void scenario(const char* name) { platform::set_env("KESTROM_FAKE_YTDLP", name); }
  // The argument lists of the runs so far.
  std::vector<std::vector<std::string>> runs() {
    // The file holds one argument per line and an empty line after each run. An empty line opens
    // the next list, so the lines a, blank, b, c, blank give {a}, {b, c} and an empty list.
    std::vector<std::vector<std::string>> out(1);
    std::ifstream f(tmp / "args.txt");
    for (std::string line; std::getline(f, line);) {
      if (line.empty()) {
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    // The last list is the one opened after the final run and holds nothing. With no file at all
    // it is the only one, and the result is empty.
    out.pop_back();
    return out;
  }
  TempDir data;
  TempDir tmp;
  StudioJobStatus status;
  // Declared last so that it is destroyed first, while the folders its variables point to still
  // exist.
  test::ScopedEnv env;
};

TEST_F(FakeTool, ClipArrivesWithTitleProgressAndTheSafeArguments) {
  scenario("ok");
  const std::string link = "https://www.tiktok.com/@a/video/1";
  auto clip = yt_dlp_fetch_clip("  " + link + " ", EN, status);
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ(clip->title, "A test clip");
  EXPECT_EQ(clip->samples.size(), 12000u);
  EXPECT_EQ(status.read(EN), (std::pair<float, std::string>{1.0F, ""}));
  auto r = runs();
  ASSERT_EQ(r.size(), 1u);  // not a YouTube link: run once
  const auto& a = r[0];
  ASSERT_GE(a.size(), 4u);
  EXPECT_EQ(a[0], "--ignore-config");
  // These follow --ignore-config at the very front, so a configuration file of the user cannot add
  // options of its own.
  EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.begin() + 3), (std::vector<std::string>{"--encoding", "utf-8"}));
  // The "--" ends the options, so whatever follows is read as a link. The link itself arrives
  // without the spaces given above.
  EXPECT_EQ(std::vector<std::string>(a.end() - 2, a.end()), (std::vector<std::string>{"--", link}));
  const auto o = std::find(a.begin(), a.end(), "-o");
  ASSERT_NE(o, a.end());
  // The caller is never told the download folder, so the test takes it from the output template
  // the tool was given.
  const fs::path folder = fs::path(*(o + 1)).parent_path();
  EXPECT_EQ(fs::path(*(o + 1)).filename(), "clip_%(id)s.%(ext)s");
  EXPECT_EQ(folder.filename().string().rfind("kestrom_vid_", 0), 0u);
  EXPECT_FALSE(fs::exists(folder));  // removed with its download
}

TEST_F(FakeTool, ProgressLinesMoveTheStatusAndOddOnesAreIgnored) {
  scenario("hang");  // prints its title, then never ends: the status stays where the lines left it
  StudioJobStatus seen;
  VideoJobControl control;
  control.time_limit = 1500ms;
  auto clip = yt_dlp_fetch_clip("https://example.com/v", EN, seen, control);
  ASSERT_FALSE(clip);
  // The limit is worded in whole seconds, rounded down: 1500 ms reads as 1 s.
  EXPECT_EQ(clip.error().message, "yt-dlp did not finish within 1 s — download stopped.");
  EXPECT_EQ(seen.read(EN).second, "Downloading audio...");

  // The same lines the "ok" run prints, one status after each.
  scenario("ok");
  auto exe = yt_dlp_exe_path();
  TempDir out;
  StudioJobStatus s;
  // Called directly because a complete fetch ends with the status at 1.0 and no text, which would
  // hide what the last progress line left behind.
  auto run = yt_dlp_run(exe, out / "clip_%(id)s.%(ext)s", "https://example.com/v", s, EN, {});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->title, "A test clip");
  // 120% is clamped to 100 (0.85); "N/A" changed nothing.
  EXPECT_NEAR(s.read(EN).first, 0.85F, 1e-6);
  EXPECT_EQ(s.read(EN).second, "Downloading audio: 100%");
  // The line is kept by key: a window in another language words it in its own.
  EXPECT_EQ(s.read(i18n::UiLanguage::russian).second, "Загрузка аудио: 100%");
  EXPECT_EQ(last_nonempty_line(run->error_output), "WARNING: a harmless note");
}

TEST_F(FakeTool, FallbackRunProgressLineGivesItsStatus) {
  scenario("retry");  // its fallback run prints "PROG: 50%"
  TempDir out;
  StudioJobStatus s;
  auto run = yt_dlp_run(yt_dlp_exe_path(), out / "clip_%(id)s.%(ext)s", "https://example.com/v", s, EN,
                        {"--extractor-args", "x"});
  ASSERT_TRUE(run);
  // The download fills the part of the bar from 0.15 to 0.85, so 50% gives 0.15 + 0.35 = 0.5.
  EXPECT_NEAR(s.read(EN).first, 0.15F + 0.5F * 0.7F, 1e-6);
  EXPECT_EQ(s.read(EN).second, "Downloading audio: 50%");
}

TEST_F(FakeTool, FailureReportsTheToolsLastErrorLineCutTo180Characters) {
  scenario("fail");
  auto clip = yt_dlp_fetch_clip("https://example.com/v", EN, status);
  ASSERT_FALSE(clip);
  // The prefix is 25 characters long, so 155 of the 300 x's remain in the message.
  EXPECT_EQ(clip.error().message, ("ERROR: [generic] abc123: " + std::string(300, 'x')).substr(0, 180));
}

TEST_F(FakeTool, SilentFailureAndTinyFileGiveTheCouldNotExtractMessage) {
  for (const char* name : {"silent", "tiny"}) {
    scenario(name);
    auto clip = yt_dlp_fetch_clip("https://example.com/v", UiLanguage::russian, status);
    ASSERT_FALSE(clip) << name;
    EXPECT_EQ(clip.error().message,
              "Не удалось извлечь аудио (возможно, видео длиннее 10 мин, приватное или ограничено).");
  }
}

TEST_F(FakeTool, YoutubeLinkIsRetriedOnceWithOtherPlayerClients) {
  scenario("retry");
  auto clip = yt_dlp_fetch_clip("https://www.youtube.com/watch?v=abc123", EN, status);
  ASSERT_TRUE(clip) << clip.error().message;
  // The title of the failed first run is kept when the second prints none, while the samples come
  // from the second.
  EXPECT_EQ(clip->title, "First try");  // the retry printed no title
  EXPECT_EQ(clip->samples.size(), 4800u);
  auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  const auto& second = r[1];
  const auto at = std::find(second.begin(), second.end(), "--extractor-args");
  ASSERT_NE(at, second.end());
  EXPECT_EQ(*(at + 1), "youtube:player_client=android_vr,ios,web");
  // The extra pair stands right before "--"; placed after it, the tool would take it for links.
  EXPECT_EQ(*(at + 2), "--");

  // The same tool on another site is not retried, and its error is what the user sees.
  auto other = yt_dlp_fetch_clip("https://vimeo.com/1", EN, status);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "ERROR: first player client refused");
  // Two runs for the YouTube link and one for the other site.
  EXPECT_EQ(runs().size(), 3u);
}

TEST_F(FakeTool, WindowsCodePageOutputIsReadLossilyAndTheClipStillArrives) {
  scenario("cp1251");
  auto clip = yt_dlp_fetch_clip("https://example.com/v", EN, status);
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ(clip->samples.size(), 2400u);
  EXPECT_TRUE(text::is_valid_utf8(clip->title));
  EXPECT_NE(clip->title.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD where bytes were not UTF-8
  // The plain ASCII ending survives, so only the undecodable bytes are replaced and the rest of
  // the title is kept.
  EXPECT_TRUE(text::ends_with(clip->title, " ok"));
}

// A tool that fills the pipe blocks until someone reads it, so error output has to be drained
// while the process runs; waiting for its exit first would never end.
TEST_F(FakeTool, ErrorOutputLargerThanAPipeDoesNotStallTheRun) {
  scenario("flood");
  auto clip = yt_dlp_fetch_clip("https://example.com/v", EN, status);
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ(clip->title, "A test clip");
}

TEST_F(FakeTool, HangingToolIsStoppedByCancelAndLeavesNoFolder) {
  scenario("hang");
  std::stop_source stop;
  VideoJobControl control;
  control.stop = stop.get_token();
  // The fetch blocks this thread, so the stop must come from another. The jthread is declared
  // after the stop source and joins before that is destroyed.
  auto canceller = std::jthread([&] {
    std::this_thread::sleep_for(400ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto clip = yt_dlp_fetch_clip("https://example.com/v", UiLanguage::ukrainian, status, control);
  // The cancel comes after 400 ms; the rest is slack for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_FALSE(clip);
  EXPECT_EQ(clip.error().message, "Імпорт відео скасовано.");
  auto r = runs();
  ASSERT_EQ(r.size(), 1u);
  const auto o = std::find(r[0].begin(), r[0].end(), "-o");
  ASSERT_NE(o, r[0].end());
  EXPECT_FALSE(fs::exists(fs::path(*(o + 1)).parent_path()));
}

TEST_F(FakeTool, CancelEndsTheToolsOwnChildrenToo) {
  scenario("hang-heir");
  const fs::path beat = tmp / "beat.txt";
  env.set("KESTROM_FAKE_YTDLP_BEAT", platform::path_to_utf8(beat));
  // A file that does not exist yet counts as 0 bytes, so polling may begin before the child's
  // first beat.
  auto size = [&] {
    std::error_code ec;
    const auto n = fs::file_size(beat, ec);
    return ec ? 0 : n;
  };
  std::stop_source stop;
  VideoJobControl control;
  control.stop = stop.get_token();
  auto canceller = std::jthread([&] {
    // Waits at most 600 × 50 ms = 30 s and then cancels anyway, so a child that never starts fails
    // the size check below instead of hanging the test.
    for (int i = 0; i < 600 && size() < 3; ++i) std::this_thread::sleep_for(50ms);  // the heir is at work
    stop.request_stop();
  });
  auto clip = yt_dlp_fetch_clip("https://example.com/v", EN, status, control);
  ASSERT_FALSE(clip);
  EXPECT_EQ(clip.error().message, "Video import cancelled.");
  ASSERT_GE(size(), 3u);
  // Gives a beat already under way time to land before the size is taken; the longer pause after
  // it would show any further growth.
  std::this_thread::sleep_for(300ms);
  const auto after_cancel = size();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(size(), after_cancel);  // no heartbeat any more
}

TEST_F(FakeTool, RefusedLinkAndMissingToolStartNoProcess) {
  scenario("ok");
  auto bad = yt_dlp_fetch_clip("https://localhost/v", EN, status);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, video_url_refusal_text(EN));
  ASSERT_TRUE(yt_dlp_delete());
  auto missing = yt_dlp_fetch_clip("https://example.com/v", EN, status);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Please download the yt-dlp module first.");
  EXPECT_TRUE(runs().empty());
}

TEST_F(FakeTool, JobOnTheRuntimeHandsItsResultToDone) {
  scenario("ok");
  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  std::promise<Result<VideoClip>> got;
  studio_video_job((*rt)->handle(), "https://example.com/v", std::make_shared<StudioJobStatus>(), EN, {},
                   [&](Result<VideoClip> r) { got.set_value(std::move(r)); });
  // The job may have finished by now; the promise holds its value until the future asks for it.
  auto future = got.get_future();
  // The wait is bounded so that a callback that never comes fails the test instead of blocking it.
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  auto r = future.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "A test clip");
}

}  // namespace
}  // namespace kestrom::studio
