// soundpack_tool as a user runs it, on a fake game tree.
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.h"
#include "tool_run.h"
#include "platform/child_process.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "support/temp_dir.h"

namespace kestrom::soundpacks {
namespace {

namespace fs = std::filesystem;
using kestrom::test::read_text;
using kestrom::test::write_text;

TEST(Tool, InstallStatusRestoreLeaveTheStockTree) {
  ToolBed b;
  const test::Bytes raw = test::voice_bank(4);
  write_text(b.tmp / "mine.bnk", test::as_text(raw));
  const std::string dir = b.game.folder.string();

  ToolRun st = tool({"status", dir, "--data", b.data.string()});
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(st.out, "{\"status\":\"none\",\"languages\":{\"en\":null,\"ru\":null,\"uk\":null}}\n");
  EXPECT_FALSE(fs::exists(b.data));  // status writes nothing

  ToolRun in = tool({"install", dir, (b.tmp / "mine.bnk").string(), "--voice", "ru", "--data", b.data.string()});
  EXPECT_EQ(in.code, 0) << in.out;
  EXPECT_EQ(in.out, "File \"mine.bnk\" installed!\n");
  EXPECT_EQ(read_text(test::container_in(b.game, "ru")), test::as_text(dvpl_wrap_stored(raw)));
  EXPECT_TRUE(fs::exists(b.data / "state.json"));
  EXPECT_TRUE(fs::is_directory(b.data / "cache"));
  EXPECT_TRUE(fs::is_directory(b.data / "backups"));

  st = tool({"status", dir, "--data", b.data.string()});
  EXPECT_EQ(st.out,
            "{\"status\":\"active\",\"languages\":{\"en\":null,\"ru\":{\"pack_id\":\"__custom__\",\"pack_name\":\"mine.bnk\"},"
            "\"uk\":null}}\n");

  in = tool({"install", dir, (b.tmp / "mine.bnk").string(), "--data", b.data.string(), "--lang", "0"});
  EXPECT_EQ(in.code, 0);
  EXPECT_EQ(in.out, "Файл «mine.bnk» встановлено!\n");
  EXPECT_FALSE(fs::exists(b.game.sound / "uk" / "voiceover_crew.bnk"));

  write_text(test::container_in(b.game, "en"), read_text(b.data / "backups" /
                                                         sha256_hex(client_key(b.game.folder)).substr(0, 16) / "en" /
                                                         "voiceover_crew.bnk.dvpl"));
  st = tool({"status", dir, "--data", b.data.string()});
  EXPECT_TRUE(st.out.starts_with("{\"status\":\"reset_by_game\",\"languages\":{\"en\":null,\"ru\":{")) << st.out;

  ToolRun re = tool({"restore", dir, "--data", b.data.string(), "--lang", "2"});
  EXPECT_EQ(re.code, 0) << re.out;
  EXPECT_EQ(re.out, "Стандартная озвучка восстановлена.\n");
  EXPECT_EQ(test::hash_tree(b.game.sound), b.stock);
}

TEST(Tool, Refusals) {
  ToolBed b;
  const std::string dir = b.game.folder.string();
  write_text(b.tmp / "bad.bnk", std::string(100, 'x'));
  ToolRun r = tool({"install", dir, (b.tmp / "bad.bnk").string(), "--data", b.data.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "File is not a valid Wwise sound bank (.bnk or .bnk.dvpl).\n");
  r = tool({"restore", dir, "--data", b.data.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Default voiceover backup not found.\n");
  r = tool({"restore", (b.tmp / "none").string(), "--data", b.data.string(), "--lang", "0"});
  EXPECT_EQ(r.out, "Папку WwiseSound не знайдено у вибраному клієнті.\n");
  EXPECT_EQ(test::hash_tree(b.game.sound), b.stock);
}

TEST(Tool, Prepare) {
  ToolBed b;
  const test::Bytes raw = test::voice_bank(4);
  write_text(b.tmp / "in.bnk", test::as_text(raw));
  ToolRun r = tool({"prepare", (b.tmp / "in.bnk").string(), "--out", (b.tmp / "out.dvpl").string(), "--data", b.data.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_text(b.tmp / "out.dvpl"), test::as_text(dvpl_wrap_stored(raw)));
  write_text(b.tmp / "short.bnk", "BKHD");
  r = tool({"prepare", (b.tmp / "short.bnk").string(), "--out", (b.tmp / "no.dvpl").string(), "--data",
            b.data.string(), "--lang", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Некорректный размер файла озвучки.\n");
  EXPECT_FALSE(fs::exists(b.tmp / "no.dvpl"));
}

}  // namespace
}  // namespace kestrom::soundpacks
