// soundpack_tool as a user runs it, on a fake game tree.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "fixture.h"
#include "tool_run.h"
#include "platform/process/child_process.h"
#include "platform/files/file_lock.h"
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

namespace kestrom::soundpacks {
namespace {

// What a user does to the game folder and the program's files between two commands.
struct ToolStep {
  std::vector<std::string> args;  // "{game}", "{data}", "{tmp}" are filled in; empty: run `act`
  int code = 0;
  std::string out;                // the first line printed, when not empty
  std::function<void(ToolBed&)> act;
};

ToolStep cmd(std::vector<std::string> args, int code, std::string out = {}) {
  ToolStep s;
  s.args = std::move(args);
  s.code = code;
  s.out = std::move(out);
  return s;
}

ToolStep act(std::function<void(ToolBed&)> f) {
  ToolStep s;
  s.act = std::move(f);
  return s;
}

std::string filled(std::string s, const ToolBed& b) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{game}", b.game.folder.string()},
                                   {"{data}", b.data.string()}, {"{tmp}", b.tmp.path().string()}}) {
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
  }
  return s;
}

void lose_cache_and_state(ToolBed& b) {
  fs::remove_all(b.data / "cache");
  fs::remove(b.data / "state.json");
}

ToolStep own_file(std::uint32_t seed, const char* name) {
  return act([seed, name](ToolBed& b) { write_text(b.tmp / name, test::as_text(test::voice_bank(seed))); });
}

// A copy of the game's stock en container, taken before anything changed the game.
std::function<void(ToolBed&)> copy_stock(std::string to) {
  return [to](ToolBed& b) { write_text(filled(to, b), read_text(test::container_in(b.game, "en"))); };
}

// Each road ends with the game's own bytes in every language folder.
TEST(Tool, UserRoadsEndWithTheStockVoice) {
  const std::string restored = "Default voiceover restored.";
  struct Road {
    const char* name;
    std::vector<ToolStep> steps;
  } roads[] = {
      {"the game's own bank as my file, then restore",
       {cmd({"install", "{game}", "{game}/Data/WwiseSound/en/voiceover_crew.bnk.dvpl", "--data", "{data}"}, 1,
            "This is the game's own voice file."),
        act([](ToolBed& b) { EXPECT_FALSE(fs::exists(b.data / "cache")); }),
        cmd({"restore", "{game}", "--data", "{data}"}, 1, "Default voiceover backup not found."),
        cmd({"install", "{game}", "{game}/Data/WwiseSound/uk/voiceover_crew.bnk", "--voice", "ru", "--data",
             "{data}", "--lang", "2"},
            1, "Это собственный файл озвучки игры."),
        own_file(1, "a.bnk"),
        cmd({"install", "{game}", "{tmp}/a.bnk", "--voice", "en", "--data", "{data}"}, 0, "File \"a.bnk\" installed!"),
        cmd({"install", "{game}", "{game}/Data/WwiseSound/ru/voiceover_crew.bnk.dvpl", "--data", "{data}", "--lang",
             "0"},
            1, "Це власний файл озвучення гри."),
        cmd({"restore", "{game}", "--data", "{data}"}, 0, restored)}},
      {"cache and state lost between two installs, then restore",
       {own_file(1, "a.bnk"), own_file(2, "b.bnk"),
        cmd({"install", "{game}", "{tmp}/a.bnk", "--data", "{data}"}, 0, "File \"a.bnk\" installed!"),
        act(lose_cache_and_state),
        cmd({"install", "{game}", "{tmp}/b.bnk", "--data", "{data}"}, 0, "File \"b.bnk\" installed!"),
        act(lose_cache_and_state), cmd({"restore", "{game}", "--data", "{data}"}, 0, restored)}},
      {"one language, cache and state lost, then all nations, then restore",
       {own_file(1, "a.bnk"), own_file(2, "b.bnk"),
        cmd({"install", "{game}", "{tmp}/a.bnk", "--voice", "uk", "--data", "{data}"}, 0, "File \"a.bnk\" installed!"),
        act(lose_cache_and_state),
        cmd({"install", "{game}", "{tmp}/b.bnk", "--data", "{data}"}, 0, "File \"b.bnk\" installed!"),
        cmd({"restore", "{game}", "--data", "{data}"}, 0, restored)}},
      {"pack A, a copy of the stock bank as my own file, pack B, then restore",
       {own_file(1, "a.bnk"), own_file(2, "b.bnk"), act(copy_stock("{tmp}/stock.bnk.dvpl")),
        cmd({"install", "{game}", "{tmp}/a.bnk", "--data", "{data}"}, 0, "File \"a.bnk\" installed!"),
        cmd({"install", "{game}", "{tmp}/stock.bnk.dvpl", "--data", "{data}"}, 1, "This is the game's own voice file."),
        cmd({"install", "{game}", "{tmp}/b.bnk", "--data", "{data}"}, 0, "File \"b.bnk\" installed!"),
        cmd({"restore", "{game}", "--data", "{data}"}, 0, restored)}},
      {"two installations: pack A in both, the stock copy as my file in the second, pack B, restore both",
       {own_file(1, "a.bnk"), own_file(2, "b.bnk"), act(copy_stock("{tmp}/stock.bnk.dvpl")),
        act([](ToolBed& b) { (void)test::make_game(b.tmp / "Second", {"en", "ru", "uk"}, {"uk"}); }),
        cmd({"install", "{game}", "{tmp}/a.bnk", "--data", "{data}"}, 0, "File \"a.bnk\" installed!"),
        cmd({"install", "{tmp}/Second", "{tmp}/a.bnk", "--data", "{data}"}, 0, "File \"a.bnk\" installed!"),
        cmd({"install", "{tmp}/Second", "{tmp}/stock.bnk.dvpl", "--data", "{data}"}, 1,
            "This is the game's own voice file."),
        cmd({"install", "{game}", "{tmp}/b.bnk", "--data", "{data}"}, 0, "File \"b.bnk\" installed!"),
        cmd({"restore", "{game}", "--data", "{data}"}, 0, restored),
        cmd({"restore", "{tmp}/Second", "--data", "{data}"}, 0, restored),
        act([](ToolBed& b) { EXPECT_EQ(test::hash_tree(b.tmp / "Second" / "Data" / "WwiseSound"), b.stock); })}},
      {"a failed install over a pack, then restore",
       {own_file(1, "a.bnk"), own_file(2, "b.bnk"),
        cmd({"install", "{game}", "{tmp}/a.bnk", "--data", "{data}"}, 0, "File \"a.bnk\" installed!"),
        // The last language's temporary file cannot be written.
        act([](ToolBed& b) { fs::create_directories(b.game.sound / "uk" / "voiceover_crew.bnk.dvpl.tmp" / "x"); }),
        cmd({"install", "{game}", "{tmp}/b.bnk", "--data", "{data}"}, 1),
        act([](ToolBed& b) {
          fs::remove_all(b.game.sound / "uk" / "voiceover_crew.bnk.dvpl.tmp");
          const std::string a = test::as_text(dvpl_wrap_stored(test::voice_bank(1)));
          for (const char* l : {"en", "ru", "uk"}) EXPECT_EQ(read_text(test::container_in(b.game, l)), a) << l;
        }),
        cmd({"status", "{game}", "--data", "{data}"}, 0), cmd({"restore", "{game}", "--data", "{data}"}, 0, restored)}},
  };
  for (const auto& road : roads) {
    ToolBed b;
    int step = 0;
    for (const auto& s : road.steps) {
      ++step;
      if (s.act) {
        s.act(b);
        continue;
      }
      std::vector<std::string> args;
      for (const auto& a : s.args) args.push_back(filled(a, b));
      const ToolRun r = tool(args);
      EXPECT_EQ(r.code, s.code) << road.name << ", step " << step << ": " << r.out;
      if (!s.out.empty()) {
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), s.out) << road.name << ", step " << step;
      }
      if (args[0] == "status") {
        EXPECT_TRUE(r.out.starts_with("{\"status\":\"active\"")) << road.name << ": " << r.out;
      }
    }
    EXPECT_EQ(test::hash_tree(b.game.sound), b.stock) << road.name;
  }
}

}  // namespace
}  // namespace kestrom::soundpacks

namespace kestrom::soundpacks {
namespace {

// While another installer holds the game folder, an install or restore is refused with
// what is going on, and changes nothing; once it lets go, the install runs.
TEST(Tool, SecondInstallerIsRefusedWhileTheFolderIsLocked) {
  ToolBed b;
  write_text(b.tmp / "a.bnk", test::as_text(test::voice_bank(1)));
  const std::string dir = b.game.folder.string();
  {
    auto held = platform::try_lock_file(b.game.sound / std::string(kInstallLockName));
    ASSERT_EQ(held.state, platform::FileLockState::acquired) << held.error;
    const struct {
      std::vector<std::string> args;
      std::string out;
    } cases[] = {
        {{"install", dir, (b.tmp / "a.bnk").string(), "--data", b.data.string()},
         "Please wait: another install is running in this game folder. Try again when it has finished."},
        {{"install", dir, (b.tmp / "a.bnk").string(), "--data", b.data.string(), "--lang", "0"},
         "Зачекайте: у цій папці гри вже триває інше встановлення. Спробуйте знову, коли воно завершиться."},
        {{"restore", dir, "--data", b.data.string(), "--lang", "2"},
         "Подождите: в этой папке игры уже идёт другая установка. Попробуйте снова, когда она закончится."},
    };
    for (const auto& c : cases) {
      const ToolRun r = tool(c.args);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_EQ(r.out, c.out + "\n");
    }
    auto stock = b.stock;
    auto now = test::hash_tree(b.game.sound);
    now.erase(std::string(kInstallLockName));
    EXPECT_EQ(now, stock);
    EXPECT_FALSE(fs::exists(b.data / "state.json"));
  }
  const ToolRun r = tool({"install", dir, (b.tmp / "a.bnk").string(), "--data", b.data.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(fs::exists(b.game.sound / std::string(kInstallLockName)));
}

// Two installers started together on one folder: each installs whole or is refused, and
// the folder ends with one pack in every language and the stock banks in the backup.
TEST(Tool, TwoInstallersAtOnceLeaveOnePackAndTheStockBackup) {
  ToolBed b;
  const std::string a = test::as_text(test::voice_bank(1, 20'000'000));
  const std::string c = test::as_text(test::voice_bank(2, 20'000'000));
  write_text(b.tmp / "a.bnk", a);
  write_text(b.tmp / "c.bnk", c);
  const std::string dir = b.game.folder.string();
  for (int round = 0; round < 3; ++round) {
    platform::ChildOptions options;
    options.capture_stdout = true;
    std::vector<std::unique_ptr<platform::ChildProcess>> children;
    for (const char* file : {"a.bnk", "c.bnk"}) {
      auto child = platform::spawn_child(kestrom::test::program_path("soundpack_tool"),
                                         {"install", dir, (b.tmp / file).string(), "--data", b.data.string()}, options);
      ASSERT_TRUE(child);
      children.push_back(std::move(*child));
    }
    int installed = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
      std::string out;
      while (auto line = children[i]->read_stdout_line(std::chrono::seconds(120))) out += *line + "\n";
      const int code = children[i]->wait(std::chrono::seconds(120)).value_or(-1);
      const std::string name = i == 0 ? "a.bnk" : "c.bnk";
      if (code == 0) {
        EXPECT_EQ(out, "File \"" + name + "\" installed!\n");
        ++installed;
      } else {
        EXPECT_EQ(code, 1);
        EXPECT_EQ(out, "Please wait: another install is running in this game folder. Try again when it has finished.\n");
      }
    }
    EXPECT_GE(installed, 1) << "round " << round;
    const auto now = test::hash_tree(b.game.sound);
    const std::string en = now.at("en/voiceover_crew.bnk.dvpl");
    EXPECT_TRUE(en == sha256_hex(std::string_view(test::as_text(dvpl_wrap_stored(test::voice_bank(1, 20'000'000))))) ||
                en == sha256_hex(std::string_view(test::as_text(dvpl_wrap_stored(test::voice_bank(2, 20'000'000))))));
    for (const char* l : {"ru", "uk"}) EXPECT_EQ(now.at(std::string(l) + "/voiceover_crew.bnk.dvpl"), en) << l;
    const fs::path backups = b.data / "backups" / sha256_hex(client_key(b.game.folder)).substr(0, 16);
    for (const char* f : {"en/voiceover_crew.bnk.dvpl", "ru/voiceover_crew.bnk.dvpl", "uk/voiceover_crew.bnk.dvpl",
                          "uk/voiceover_crew.bnk"})
      EXPECT_EQ(test::hash_tree(backups).at(f), b.stock.at(f)) << f;
  }
  const ToolRun r = tool({"restore", dir, "--data", b.data.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(test::hash_tree(b.game.sound), b.stock);
}

}  // namespace
}  // namespace kestrom::soundpacks
