#include "app/maintenance/leftovers.h"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.h"

namespace kestrom::app {
namespace {

namespace fs = std::filesystem;

TEST(Leftovers, RemovesUpdateLeftoversAndNothingElse) {
  test::TempDir dir;
  const std::vector<std::string> removed{
      "DravelOverlay_old.bak",   "DravelOverlay_update.exe",   "KestromOverlay_old.bak",
      "KestromOverlay_update.exe", "dravel_stats_overlay.old", "kestrom_overlay.old",
      "update_installer.bat",    "KestromOverlay_update_v1.4.6.exe", "KestromOverlay_update_.exe",
      "config.1234.0.tmp",       "config..tmp",              "KestromOverlay_update_started.flag",
  };
  const std::vector<std::string> kept{
      "kestrom_overlay.exe", "config.json",   "KestromOverlay_update_v1.4.6.EXE", "Config.1234.0.tmp",
      "config.1234.0.TMP",   "kestromoverlay_update_1.exe", "KestromOverlay_update_1.exe.part",
      "pending_crash.json",  "crash.log",     "xconfig.1.tmp",
  };
  for (const auto& n : removed) test::write_text(dir / n, "x");
  for (const auto& n : kept) test::write_text(dir / n, "x");
  fs::create_directory(dir / "soundpacks");

  remove_update_leftovers(dir.path());

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  std::set<std::string> want(kept.begin(), kept.end());
  want.insert("soundpacks");
#ifdef _WIN32
  // Windows file names ignore case: the capitalised twins are the same files there.
  want.erase("KestromOverlay_update_v1.4.6.EXE");
  want.erase("config.1234.0.TMP");
  want.erase("Config.1234.0.tmp");
#endif
  EXPECT_EQ(left, want);
}

// A copy just started by an update keeps the previous executable: the copy that started it
// puts that back if this one does not prove that it runs. The rest goes as at any start.
TEST(Leftovers, AJustUpdatedCopyKeepsThePreviousExecutable) {
  test::TempDir dir;
  for (const char* n : {"KestromOverlay_old.bak", "DravelOverlay_old.bak", "KestromOverlay_update_9.exe",
                        "config.1.2.tmp", "KestromOverlay_update_started.flag", "kestrom_overlay.exe"}) {
    test::write_text(dir / n, "x");
  }
  remove_update_leftovers(dir.path(), true);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"KestromOverlay_old.bak", "kestrom_overlay.exe"}));
  remove_update_leftovers(dir.path());
  EXPECT_FALSE(fs::exists(dir / "KestromOverlay_old.bak"));
}

TEST(Leftovers, AFolderThatCannotBeListedIsLeftAlone) {
  test::TempDir dir;
  // Missing: nothing is thrown and nothing is created.
  EXPECT_NO_THROW(remove_update_leftovers(dir / "does-not-exist"));
  EXPECT_FALSE(fs::exists(dir / "does-not-exist"));
  // A file where the folder should be: the file stays as it is.
  test::write_text(dir / "plain", "keep");
  EXPECT_NO_THROW(remove_update_leftovers(dir / "plain"));
  EXPECT_EQ(test::read_text(dir / "plain"), "keep");
}

}  // namespace
}  // namespace kestrom::app
