// The program's log file: every line of the process log lands in it, a full file is rotated
// (two older ones kept), and a file that cannot be written loses nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "support/temp_dir.h"

namespace kestrom::app {
namespace {

namespace fs = std::filesystem;

class LogFile : public ::testing::Test {
 protected:
  void TearDown() override { log::close_log_file(); }
  test::TempDir dir_;
  fs::path file_ = dir_ / "kestrom.log";
};

TEST_F(LogFile, CarriesTheProcessLogAndTheWindowLogLines) {
  log::open_log_file(file_);
  log::warn("settings: config.json cannot be saved");
  log::error("update refused: bad signature");
  log::file_only("Statistics shown");
  const std::string text = test::read_text(file_);
  EXPECT_NE(text.find(" [warn] settings: config.json cannot be saved\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [error] update refused: bad signature\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [info] Statistics shown\n"), std::string::npos) << text;
  // Line breaks from outside input stay inside their line.
  log::info("two\nlines");
  EXPECT_NE(test::read_text(file_).find("two\\nlines\n"), std::string::npos);
}

TEST_F(LogFile, AFullFileIsRotatedAndTwoOlderOnesAreKept) {
  constexpr std::uintmax_t kLimit = 200;
  test::write_text(file_, "from the last run\n");
  log::open_log_file(file_, kLimit);
  const std::string filler(60, 'x');
  for (int i = 0; i < 40; ++i) log::info("line " + std::to_string(i) + " " + filler);

  ASSERT_TRUE(fs::exists(file_));
  ASSERT_TRUE(fs::exists(dir_ / "kestrom.log.1"));
  ASSERT_TRUE(fs::exists(dir_ / "kestrom.log.2"));
  EXPECT_FALSE(fs::exists(dir_ / "kestrom.log.3"));
  for (const fs::path& p : {file_, dir_ / "kestrom.log.1", dir_ / "kestrom.log.2"})
    EXPECT_LE(fs::file_size(p), kLimit) << p.string();
  // The newest line is in the current file, the one before it in .1, and no line is split.
  const std::string current = test::read_text(file_);
  EXPECT_NE(current.find("line 39 " + filler + "\n"), std::string::npos) << current;
  EXPECT_EQ(current.find("line 39"), current.rfind("line 39"));
  const std::string older = test::read_text(dir_ / "kestrom.log.1");
  EXPECT_TRUE(older.ends_with(filler + "\n")) << older;
  EXPECT_EQ(current.find("from the last run"), std::string::npos);
}

// The lines of a log file, each without its date stamp ("[info] text").
std::vector<std::string> unstamped_lines(const fs::path& path) {
  std::vector<std::string> out;
  std::istringstream in(test::read_text(path));
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(" [");
    out.push_back(at == std::string::npos ? "unstamped: " + line : line.substr(at + 1));
  }
  return out;
}

TEST_F(LogFile, TheRealLimitIsOneMebibyte) {
  EXPECT_EQ(log::kLogFileLimit, 1024u * 1024u);
  log::open_log_file(file_);
  const std::string line(1000, 'y');
  for (int i = 0; i < 1100; ++i) log::file_only(line);
  EXPECT_LE(fs::file_size(file_), log::kLogFileLimit);
  ASSERT_TRUE(fs::exists(dir_ / "kestrom.log.1"));
  EXPECT_GT(fs::file_size(dir_ / "kestrom.log.1"), log::kLogFileLimit - 2000);
  EXPECT_FALSE(fs::exists(dir_ / "kestrom.log.2"));
  // Between them the two files hold every line, whole, and nothing else.
  std::vector<std::string> lines = unstamped_lines(dir_ / "kestrom.log.1");
  const std::vector<std::string> current = unstamped_lines(file_);
  lines.insert(lines.end(), current.begin(), current.end());
  EXPECT_EQ(lines, std::vector<std::string>(1100, "[info] " + line));
}

TEST_F(LogFile, AFolderInPlaceOfTheFileLosesOnlyTheFileLines) {
  fs::create_directories(file_);  // a name that is a folder
  log::open_log_file(file_);
  ::testing::internal::CaptureStderr();
  log::warn("still logged to the standard error stream");
  log::file_only("a line for the file only");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The standard error stream still gets the line, with its stamp and level.
  EXPECT_NE(err.find(" [warn] still logged to the standard error stream\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("a line for the file only"), std::string::npos) << err;
  // Nothing was written into or beside the folder.
  ASSERT_TRUE(fs::is_directory(file_));
  EXPECT_TRUE(fs::is_empty(file_));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

  // Once the folder is gone, the next open writes the file with the lines from then on.
  fs::remove(file_);
  log::open_log_file(file_);
  log::warn("after the folder went");
  log::file_only("and a file-only line");
  EXPECT_EQ(unstamped_lines(file_),
            (std::vector<std::string>{"[warn] after the folder went", "[info] and a file-only line"}));
}

}  // namespace
}  // namespace kestrom::app
