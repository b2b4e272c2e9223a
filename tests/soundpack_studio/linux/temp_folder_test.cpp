// The private temporary folders of the speech and video sources, and the synthesizer
// writing past links planted where a predictable temporary name would lie.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/files/temp_folder.h"
#include "soundpack_studio/import/speech.h"

namespace kestrom::studio {
namespace {

namespace fs = std::filesystem;

TEST(PrivateTempFolder, NewUniqueAndForThisUserOnly) {
  auto a = platform::create_private_temp_folder("kestrom_tts_test_");
  auto b = platform::create_private_temp_folder("kestrom_tts_test_");
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), fs::temp_directory_path());
  EXPECT_EQ(a->filename().string().rfind("kestrom_tts_test_", 0), 0u);
  EXPECT_GT(a->filename().string().size(), std::string("kestrom_tts_test_").size());
  struct stat st {};
  ASSERT_EQ(::lstat(a->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(*a);
  fs::remove_all(*b);
}

TEST(PrivateTempFolder, MissingTemporaryFolderIsAnError) {
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/nonexistent-kestrom-tmp", 1);
  auto made = platform::create_private_temp_folder("kestrom_vid_test_");
  if (saved) {
    ::setenv("TMPDIR", keep.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_FALSE(made);
}

// Links planted under every name the speech file would have had by the process id and the
// clock (the next seconds' worth) point at a file of the user's: speaking writes none of them.
TEST(PrivateTempFolder, SpeechWritesNoPlantedLink) {
  const fs::path temp = fs::temp_directory_path();
  const fs::path victim = temp / ("kestrom_victim_" + std::to_string(platform::current_process_id()));
  std::ofstream(victim) << "precious";
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::vector<fs::path> planted;
  const std::string start = "kestrom_tts_" + std::to_string(platform::current_process_id()) + "_clip_";
  for (std::int64_t ms = now; ms < now + 4000; ++ms) {
    const fs::path link = temp / (start + std::to_string(ms) + ".wav");
    std::error_code ec;
    fs::create_symlink(victim, link, ec);
    if (!ec) planted.push_back(link);
  }
  auto samples = windows_tts_synthesize("Roll out", UiLanguage::english);
  for (const auto& p : planted) fs::remove(p);
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(victim);
  ASSERT_TRUE(samples) << samples.error().message;
  EXPECT_EQ(content, "precious");
}

}  // namespace
}  // namespace kestrom::studio
