/*
 * Checks that paths and environment values keep their exact UTF-8 text through the platform
 * functions, and that a program can find its own file. The names go through real files, real
 * variables and a copied probe program, so a lossy conversion shows as a difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/files/paths.h"
#include "probe.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

TEST(Paths, ExecutablePathIsThisProgram) {
  auto exe = platform::executable_path();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*exe));
  EXPECT_TRUE(exe->filename().string().starts_with("platform_tests")) << exe->string();
}

TEST(Paths, ExecutablePathOfAProgramInAFolderWithAnyName) {
  TempDir dir;
  const fs::path folder = dir.path() / platform::path_from_utf8("Игрок's games (x86) — 😀") / "level two";
  fs::create_directories(folder);
  const fs::path copy = folder / program_path("instance_probe").filename();
  fs::copy_file(program_path("instance_probe"), copy);
  // spawn_child is called directly because start_probe runs the probe from its usual place, not
  // this copy.
  platform::ChildOptions options;
  options.capture_stdout = true;
  auto child = platform::spawn_child(copy, {"self"}, options);
  ASSERT_TRUE(child) << child.error().message;
  const auto line = (*child)->read_stdout_line(30s);
  ASSERT_TRUE(line);
  // The probe doubles backslashes, so a Windows path such as C:\a arrives as C:\\a and the
  // expected text needs the same escaping.
  EXPECT_EQ(*line, "self:" + probe_escape(platform::path_to_utf8(copy)));
  EXPECT_EQ((*child)->wait(30s), 0);
}

TEST(Paths, EnvironmentRoundTrips) {
  const std::string name = unique_name("KESTROM_ENV");
  const std::vector<std::string> values = {"plain", "", "with spaces and = sign", "Привет, мир ✓", "emoji 😀"};
  for (const auto& value : values) {
    // The empty string has to come back as an empty value, not as nullopt, which is kept for unset
    // variables.
    platform::set_env(name, value);
    EXPECT_EQ(platform::get_env(name), value);
  }
  platform::unset_env(name);
  EXPECT_EQ(platform::get_env(name), std::nullopt);
  // An empty name, or one with "=" in it, cannot name a variable, so the lookup gives nullopt.
  EXPECT_EQ(platform::get_env(""), std::nullopt);
  EXPECT_EQ(platform::get_env("A=B"), std::nullopt);
}

TEST(Paths, Utf8PathsNameRealFiles) {
  TempDir dir;
  const std::vector<std::string> names = {"plain.txt", "Игрок профиль.json", "日本語", "emoji 😀.txt"};
  for (const auto& name : names) {
    const fs::path p = dir.path() / platform::path_from_utf8(name);
    write_text(p, name);
    EXPECT_EQ(platform::path_to_utf8(p.filename()), name);
    EXPECT_EQ(platform::path_to_utf8(p), 
              platform::path_to_utf8(dir.path()) + static_cast<char>(fs::path::preferred_separator) + name);
  }
  // Reading the folder back shows the names as the file system stores them. Its order is
  // unspecified, so both lists are sorted before they are compared.
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir.path())) listed.push_back(platform::path_to_utf8(entry.path().filename()));
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace kestrom::test
