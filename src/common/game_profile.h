#pragma once
// What the program knows about the game and its web services: names it looks for and
// addresses it talks to. Compiled-in defaults; tests swap in their own.
#include <string>
#include <vector>

namespace kestrom {

struct GameProfile {
  // Executable file names of the game's process, lower-case ASCII.
  std::vector<std::string> executable_names;
  // Titles of the game's top-level window, and the class of its rendering child window
  // (a build setting; empty: no child is searched for).
  std::vector<std::string> window_titles;
  std::string window_class;
  // The Wargaming public API: regional hosts and the base path of the game's API.
  std::string wg_host_eu;
  std::string wg_host_na;
  std::string wg_host_asia;
  std::string wg_base_path;
  // Scheme and port of the API (tests point these at a stand-in on 127.0.0.1).
  std::string wg_scheme = "https";
  int wg_port = 443;
  // The game's folder-name prefix in the Game Center's "apps" folder, lower-case ASCII.
  std::string game_center_app_prefix;
  // Name prefixes of the game's Microsoft Store package folders, lower-case ASCII.
  std::vector<std::string> store_package_prefixes;

  static GameProfile defaults();
};

// The profile in use. Read often, replaced only by tests (before the code under test runs).
const GameProfile& game_profile();
#ifdef KESTROM_TEST_SEAMS
void set_game_profile_for_test(GameProfile profile);
#endif

}  // namespace kestrom
