// soundpack_tool refuses while a game process runs. Its own program, run alone: its stand-in
// carries the game's own executable name, which the program itself (not told which processes
// to look at, as the tool's tests tell it) would take for the game.
#include "tool_run.h"

namespace kestrom::soundpacks {
namespace {

using kestrom::test::write_text;

TEST(Tool, RefusesWhileTheGameRuns) {
  ToolBed b;
  const fs::path exe = b.tmp / "wotblitz.exe";
  fs::copy_file(kestrom::test::program_path("fake_game"), exe);
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.pipe_stdin = true;
  auto game = platform::spawn_child(exe, {}, options);
  ASSERT_TRUE(game);
  auto ready = (*game)->read_stdout_line(std::chrono::seconds(20));
  ASSERT_TRUE(ready && ready->starts_with("READY"));
  write_text(b.tmp / "mine.bnk", test::as_text(test::voice_bank(4)));
  const std::string close = "Please close World of Tanks Blitz before changing voice packs.\n";
  const std::uint32_t pid = (*game)->pid();
  ToolRun r = tool({"install", b.game.folder.string(), (b.tmp / "mine.bnk").string(), "--data", b.data.string()}, {pid});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, close);
  r = tool({"restore", b.game.folder.string(), "--data", b.data.string()}, {pid});
  EXPECT_EQ(r.out, close);
  EXPECT_EQ(test::hash_tree(b.game.sound), b.stock);

  // The same game-named process outside the list the run is given is not the game: the
  // tool's tests see only their own stand-ins, whatever else runs on the machine.
  r = tool({"install", b.game.folder.string(), (b.tmp / "mine.bnk").string(), "--data", b.data.string()},
           {pid + 1000000});
  EXPECT_EQ(r.code, 0) << r.out;
  r = tool({"restore", b.game.folder.string(), "--data", b.data.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(test::hash_tree(b.game.sound), b.stock);
  (*game)->write_stdin("Q\n");
  (*game)->wait(std::chrono::seconds(10));
}

}  // namespace
}  // namespace kestrom::soundpacks
