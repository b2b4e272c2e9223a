// soundpack_tool refuses while a game process runs. Its own program, run alone: the game
// stand-in it starts would make every other run of the tool refuse too.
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
  ToolRun r = tool({"install", b.game.folder.string(), (b.tmp / "mine.bnk").string(), "--data", b.data.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, close);
  r = tool({"restore", b.game.folder.string(), "--data", b.data.string()});
  EXPECT_EQ(r.out, close);
  EXPECT_EQ(test::hash_tree(b.game.sound), b.stock);
  (*game)->write_stdin("Q\n");
  (*game)->wait(std::chrono::seconds(10));
}

}  // namespace
}  // namespace kestrom::soundpacks
