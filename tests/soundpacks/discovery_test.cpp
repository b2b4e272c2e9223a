/*
 * Lays out a pretend computer in a temporary folder and checks which game installs discovery
 * reports from it. A test first creates folders and sets the fields of a Machine, then calls
 * env(), which packs them into the DiscoveryEnv given to discover_game_clients along with the
 * custom folder text. The order matters, since env() copies the two optional settings at the time
 * of the call. The records that come back are compared by id, folder, label, languages and whether
 * they can be written to.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "soundpacks/discovery.h"
#include "support/temp_dir.h"

namespace kestrom::soundpacks {
namespace {

namespace fs = std::filesystem;
using kestrom::test::write_text;

// The temporary folder belongs to this object, so it must live as long as the paths made from it
// are used. Both settings start empty, which stands for a computer without a Steam registry value
// or local app data.
struct Machine {
  kestrom::test::TempDir tmp;
  std::optional<std::string> steam_registry;
  std::optional<std::string> local_app_data;
  DiscoveryEnv env() const {
    DiscoveryEnv e;
    // The value is copied into the closure, so setting steam_registry later does not reach an
    // environment already made.
    e.steam_path = [v = steam_registry] { return v; };
    e.steam_default_root = tmp / "ProgramFiles" / "Steam";
    e.game_center_apps = tmp / "GameCenter" / "apps";
    e.default_game_folders = {tmp / "C" / "World_of_Tanks_Blitz", tmp / "D" / "World_of_Tanks_Blitz"};
    e.local_app_data = [v = local_app_data] { return v; };
    return e;
  }
  fs::path steam_game(const fs::path& root) const { return root / "steamapps" / "common" / "World of Tanks Blitz"; }
};

// Joins id and folder in the order reported, so one comparison checks the count, the order and
// both values.
std::vector<std::string> ids(const std::vector<GameClientInstall>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id + "=" + c.folder.string());
  return out;
}

TEST(Discovery, NothingFound) {
  Machine m;
  EXPECT_TRUE(discover_game_clients("", m.env()).empty());
}

TEST(Discovery, SteamLibrariesComeFirst) {
  Machine m;
  const fs::path root = m.tmp / "Steam";
  const fs::path lib = m.tmp / "SteamLibrary";
  test::make_game(m.steam_game(root), {"en"});
  // Both Steam folders hold a game, but one Steam record is expected and it is the one from the
  // listed library, not from the root.
  test::make_game(m.steam_game(lib), {"ru", "en"});
  fs::create_directories(root / "steamapps");
  // Besides the real entry the file holds near misses: the key "paths", a capitalised "Path" and
  // an empty path. None of them may add or replace a library.
  write_text(root / "steamapps" / "libraryfolders.vdf",
             "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"" + lib.string() +
                 "\"\r\n\t\t\"paths\"\t\t\"/x\"\r\n\t\t\"Path\"\t\t\"/y\"\r\n\t\t\"path\"\t\t\"\"\r\n\t}\r\n}\r\n");
  m.steam_registry = root.string();
  const auto found = discover_game_clients("", m.env());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "Steam");
  EXPECT_EQ(found[0].folder, m.steam_game(lib));
  // The languages come back sorted, although this game was made with "ru" first.
  EXPECT_EQ(found[0].voice_languages, (std::vector<std::string>{"en", "ru"}));
  EXPECT_EQ(found[0].source, GameClientSource::Steam);
}

TEST(Discovery, SteamWithoutRegistryTriesOnlyTheDefaultRoot) {
  Machine m;
  test::make_game(m.steam_game(m.tmp / "ProgramFiles" / "Steam"), {"en"});
  EXPECT_EQ(ids(discover_game_clients("", m.env())),
            std::vector<std::string>{"steam=" + m.steam_game(m.tmp / "ProgramFiles" / "Steam").string()});
}

TEST(Discovery, GameCenterAndDefaultFolders) {
  Machine m;
  const fs::path game = m.tmp / "Games" / "Blitz";
  test::make_game(game, {"en"});
  fs::create_directories(m.tmp / "GameCenter" / "apps" / "WOTB.EU.PRODUCTION");
  fs::create_directories(m.tmp / "GameCenter" / "apps" / "other");
  write_text(m.tmp / "GameCenter" / "apps" / "other" / "x", game.string());
  // The text is the game folder wrapped in spaces, quotes and a line break, which must be stripped
  // before it is used as a path.
  write_text(m.tmp / "GameCenter" / "apps" / "WOTB.EU.PRODUCTION" / "path", "  \"" + game.string() + "\"\n");
  auto found = discover_game_clients("", m.env());
  EXPECT_EQ(ids(found), std::vector<std::string>{"wgc=" + game.string()});
  EXPECT_EQ(found[0].label, "WGC");

  // A second Machine keeps the first game out of the result. A game in a default folder is
  // reported under the same "wgc" id even without Game Center files.
  Machine d;
  test::make_game(d.tmp / "D" / "World_of_Tanks_Blitz", {"en"});
  EXPECT_EQ(ids(discover_game_clients("", d.env())),
            std::vector<std::string>{"wgc=" + (d.tmp / "D" / "World_of_Tanks_Blitz").string()});
}

TEST(Discovery, OneRecordPerFolder) {
  Machine m;
  const fs::path root = m.tmp / "Steam";
  test::make_game(m.steam_game(root), {"en"});
  m.steam_registry = root.string();
  fs::create_directories(m.tmp / "GameCenter" / "apps" / "wotb");
  write_text(m.tmp / "GameCenter" / "apps" / "wotb" / "p", m.steam_game(root).string() + "//");
  // The same folder is now known from Steam, from Game Center with two slashes at the end, and
  // from this text with spaces and a slash. The paths must be cleaned before they are compared, or
  // one game would be listed up to three times.
  const std::string custom = "  " + m.steam_game(root).string() + "/ ";
  EXPECT_EQ(discover_game_clients(custom, m.env()).size(), 1u);
}

TEST(Discovery, CustomFolderRules) {
  Machine m;
  const fs::path game = m.tmp / "Mine";
  fs::create_directories(game / "WwiseSound" / "uk");
  // One loose voice bank is enough to make "uk" a language; the folder "empty" next to it has no
  // bank and is not listed.
  write_text(game / "WwiseSound" / "uk" / "voiceover_crew.bnk", "loose");
  fs::create_directories(game / "WwiseSound" / "empty");
  auto found = discover_game_clients(" " + game.string() + " ", m.env());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "Custom");
  EXPECT_EQ(found[0].voice_languages, std::vector<std::string>{"uk"});
  EXPECT_TRUE(found[0].writable);
  // Accepts either the WwiseSound folder itself or the game folder above it and gives the same
  // path; a folder that does not exist gives no result.
  EXPECT_EQ(game_wwise_sound_dir(game / "WwiseSound"), game / "WwiseSound");
  EXPECT_EQ(game_wwise_sound_dir(game), game / "WwiseSound");
  EXPECT_FALSE(game_wwise_sound_dir(m.tmp / "none"));
}

TEST(Discovery, CustomFolderInTheProtectedStoreFolder) {
  Machine m;
  // One name with backslashes here, three folders on Windows: the same text either way.
  const std::string text = (m.tmp.path() / "x").string() + "\\Program Files\\WindowsApps\\Blitz";
  test::make_game(text, {"en"});
  const auto found = discover_game_clients(text, m.env());
  ASSERT_EQ(found.size(), 1u);
  // The test could write to this temporary folder, so the answer has to come from the path text.
  EXPECT_FALSE(found[0].writable);
}

TEST(Discovery, StorePackages) {
  Machine m;
  m.local_app_data = m.tmp.path().string();
  fs::create_directories(m.tmp / "Packages" / "7458BE2C.WorldofTanksBlitz_x1");
  fs::create_directories(m.tmp / "Packages" / "Other.App");
  auto found = discover_game_clients("", m.env());
  ASSERT_EQ(found.size(), 1u);
  // A Store package without reachable game files is still reported, but as read-only and without
  // languages. The package Other.App is ignored.
  EXPECT_EQ(found[0].label, "MS Store");
  EXPECT_FALSE(found[0].writable);
  EXPECT_TRUE(found[0].voice_languages.empty());

  // Now a second package has game files under LocalState. Its record replaces the read-only one
  // instead of joining it, and it matches although its prefix is in lower case.
  test::make_game(m.tmp / "Packages" / "7458be2c.546184c62b2a0_y" / "LocalState" / "packs", {"en"});
  found = discover_game_clients("", m.env());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].writable);
  EXPECT_EQ(found[0].folder, m.tmp / "Packages" / "7458be2c.546184c62b2a0_y" / "LocalState" / "packs");
  EXPECT_EQ(found[0].voice_languages, std::vector<std::string>{"en"});
}

}  // namespace
}  // namespace kestrom::soundpacks
