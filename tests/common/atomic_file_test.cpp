#include "common/files/atomic_file.h"
#include "common/files/file_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Installs hooks for one test and always removes them again.
class HooksScope {
 public:
  explicit HooksScope(const FileReplaceHooks& hooks) : hooks_(hooks) { set_file_replace_hooks_for_test(&hooks_); }
  ~HooksScope() { set_file_replace_hooks_for_test(nullptr); }
  HooksScope(const HooksScope&) = delete;
  HooksScope& operator=(const HooksScope&) = delete;

 private:
  FileReplaceHooks hooks_;
};

bool fail_rename(const fs::path&, const fs::path&) { return false; }
bool fail_copy(const fs::path&, const fs::path&) { return false; }

fs::path g_seen_temp;
bool record_and_fail_rename(const fs::path& from, const fs::path&) {
  g_seen_temp = from;
  return false;
}

TEST(AtomicFile, ReplacesExistingFileByRename) {
  TempDir dir;
  const auto target = dir / "settings.json";
  write_text(target, "old contents that are longer");

  auto outcome = write_file_atomic(target, "new");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->renamed);
  EXPECT_FALSE(outcome->copied);
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicFile, CreatesMissingFileAndKeepsBytesExact) {
  TempDir dir;
  const auto target = dir / "data.bin";
  const std::string bytes("a\r\nb\0c\n\xFF", 8);
  auto outcome = write_file_atomic(target, bytes);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->renamed);
  EXPECT_EQ(read_text(target), bytes);

  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"data.bin"});
}

TEST(AtomicFile, ExplicitTempIsRemoved) {
  TempDir dir;
  const auto target = dir / "t.txt";
  const auto temp = dir / "t.txt.work";
  write_text(target, "old");
  auto outcome = replace_file_contents(target, temp, "fresh");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(read_text(target), "fresh");
  EXPECT_FALSE(fs::exists(temp));
}

TEST(AtomicFile, TempNameSitsBesideTarget) {
  TempDir dir;
  const auto target = dir / "config.json";
  HooksScope hooks({.rename = record_and_fail_rename, .copy = nullptr});
  g_seen_temp.clear();
  ASSERT_TRUE(write_file_atomic(target, "x"));
  ASSERT_TRUE(write_file_atomic(target, "y"));
  EXPECT_EQ(g_seen_temp.parent_path(), target.parent_path());
  const std::string name = g_seen_temp.filename().string();
  // "<file name>.<pid>.<n>.tmp"
  ASSERT_TRUE(name.starts_with("config.json.")) << name;
  ASSERT_TRUE(name.ends_with(".tmp")) << name;
  const std::string middle = name.substr(12, name.size() - 12 - 4);
  const auto dot = middle.find('.');
  ASSERT_NE(dot, std::string::npos) << name;
  EXPECT_GT(dot, 0u) << name;
  EXPECT_LT(dot + 1, middle.size()) << name;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (i != dot) {
      EXPECT_TRUE(middle[i] >= '0' && middle[i] <= '9') << name;
    }
  }
}

TEST(AtomicFile, RenameFailureFallsBackToCopy) {
  TempDir dir;
  const auto target = dir / "state.json";
  write_text(target, "old");
  HooksScope hooks({.rename = fail_rename, .copy = nullptr});

  auto outcome = write_file_atomic(target, "copied in");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_FALSE(outcome->renamed);
  EXPECT_TRUE(outcome->copied);
  EXPECT_EQ(read_text(target), "copied in");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

// A copy that breaks off half-way (a full disk, say) after truncating the target.
bool copy_half_then_fail(const fs::path& from, const fs::path& to) {
  const std::string bytes = read_text(from);
  write_text(to, bytes.substr(0, bytes.size() / 2));
  return false;
}

// The files of `dir` other than `keep`, with their contents.
std::vector<std::string> temp_contents(const fs::path& dir, const std::string& keep) {
  std::vector<std::string> contents;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != keep) contents.push_back(read_text(entry.path()));
  }
  return contents;
}

TEST(AtomicFile, WhenRenameAndCopyFailTheOldFileStaysAndTheNewContentsStayInTheTemp) {
  struct Case {
    const char* name;
    bool (*copy)(const fs::path&, const fs::path&);
  } cases[] = {
      {"copy refused", fail_copy},
      {"copy broken off after truncating the target", copy_half_then_fail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto target = dir / "state.json";
    write_text(target, "old and whole");
    HooksScope hooks({.rename = fail_rename, .copy = c.copy});

    auto outcome = write_file_atomic(target, "the only complete copy");
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message.find("state.json"), std::string::npos) << outcome.error().message;
    EXPECT_NE(outcome.error().message.find("rename"), std::string::npos) << outcome.error().message;
    EXPECT_NE(outcome.error().message.find("copy"), std::string::npos) << outcome.error().message;
    EXPECT_EQ(read_text(target), "old and whole");
    EXPECT_EQ(temp_contents(dir.path(), "state.json"), std::vector<std::string>{"the only complete copy"});
  }
}

TEST(AtomicFile, RealCopyFailureIsReported) {
  // The target is a folder: neither rename nor copy can replace it.
  TempDir dir;
  const auto target = dir / "occupied";
  fs::create_directory(target);
  write_text(target / "inside.txt", "keep");
  HooksScope hooks({.rename = fail_rename, .copy = nullptr});

  auto outcome = write_file_atomic(target, "x");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(read_text(target / "inside.txt"), "keep");
  EXPECT_EQ(temp_contents(dir.path(), "occupied"), std::vector<std::string>{"x"});
}

TEST(AtomicFile, UnwritableTempIsAnErrorAndTargetUntouched) {
  TempDir dir;
  const auto target = dir / "t.txt";
  write_text(target, "old");
  auto outcome = replace_file_contents(target, dir / "no such folder" / "t.tmp", "new");
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().message.find("t.tmp"), std::string::npos) << outcome.error().message;
  EXPECT_EQ(read_text(target), "old");

  EXPECT_FALSE(write_file_atomic(dir / "missing" / "x.json", "new"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AtomicFile, ConcurrentWritersEachLandWhole) {
  TempDir dir;
  const auto target = dir / "shared.txt";
  constexpr int kThreads = 6;
  constexpr int kWrites = 40;
  std::vector<std::string> contents;
  for (int t = 0; t < kThreads; ++t) contents.push_back(std::string(1000 + t, static_cast<char>('a' + t)));

  std::mutex failures_mutex;
  std::vector<std::string> failures;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kWrites; ++i) {
          auto r = write_file_atomic(target, contents[t]);
          if (!r) {
            std::lock_guard lock(failures_mutex);
            failures.push_back(r.error().message);
          }
        }
      });
    }
  }
  EXPECT_TRUE(failures.empty()) << (failures.empty() ? std::string() : failures.front());
  const std::string final_text = read_text(target);
  EXPECT_NE(std::find(contents.begin(), contents.end(), final_text), contents.end());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.txt"});
}

TEST(AtomicFile, NonAsciiFileNames) {
  TempDir dir;
  const fs::path target = dir.path() / fs::path(u8"\u043d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438 \u00e9.json");
  ASSERT_TRUE(write_file_atomic(target, "{}"));
  auto back = read_file(target);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, "{}");
}

TEST(ReadFile, ReadsBytesAndReportsErrors) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>(i * 7));
  write_text(dir / "big.bin", big);
  auto got = read_file(dir / "big.bin");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, big);

  write_text(dir / "empty", "");
  ASSERT_TRUE(read_file(dir / "empty"));
  EXPECT_EQ(*read_file(dir / "empty"), "");

  auto missing = read_file(dir / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing.txt"), std::string::npos) << missing.error().message;
  EXPECT_FALSE(read_file(dir.path()));
}

// A link planted at a name is never written or read through, by any of the helpers; a new
// file is refused where anything stands; a leftover temporary file is replaced.
TEST(AtomicFile, LinksAtTheNameAreRefused) {
  TempDir dir;
  write_text(dir / "outside", "outside");
  std::error_code ec;
  fs::create_symlink(dir / "outside", dir / "link", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  fs::create_symlink(dir / "nowhere", dir / "dangling", ec);
  struct Case {
    const char* name;
    std::function<Status(const fs::path&)> op;
  } cases[] = {
      {"write_file_new", [](const fs::path& p) { return write_file_new(p, "new"); }},
      {"write_file_synced", [](const fs::path& p) { return write_file_synced(p, "new"); }},
      {"write_temp_file", [](const fs::path& p) { return write_temp_file(p, "new"); }},
      {"read_file_no_follow", [](const fs::path& p) -> Status {
         auto r = read_file_no_follow(p);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"replace_file_contents (temp)", [&](const fs::path& p) -> Status {
         auto r = replace_file_contents(dir / "target", p, "new");
         if (!r) return std::unexpected(r.error());
         return {};
       }},
  };
  for (const auto& c : cases) {
    for (const char* at : {"link", "dangling"}) {
      auto r = c.op(dir / at);
      ASSERT_FALSE(r) << c.name << " " << at;
      EXPECT_EQ(r.error().code, kLinkAtNameCode) << c.name << " " << at << ": " << r.error().message;
      EXPECT_NE(r.error().message.find("is a link"), std::string::npos) << r.error().message;
      EXPECT_EQ(read_text(dir / "outside"), "outside") << c.name;
      EXPECT_FALSE(fs::exists(dir / "nowhere")) << c.name;
      EXPECT_FALSE(fs::exists(dir / "target")) << c.name;
      if (!fs::is_symlink(dir / at)) fs::create_symlink(dir / (std::string(at) == "link" ? "outside" : "nowhere"), dir / at);
    }
  }
  write_text(dir / "left.tmp", "left over");
  EXPECT_FALSE(write_file_new(dir / "left.tmp", "new"));
  ASSERT_TRUE(write_temp_file(dir / "left.tmp", "new"));
  EXPECT_EQ(read_text(dir / "left.tmp"), "new");
}

}  // namespace
}  // namespace kestrom
