#pragma once
// The game's installations on this machine (Steam, Game Center, a folder the user picked,
// the Microsoft Store package) and the way to a game's sound folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.h"

namespace kestrom::soundpacks {

enum class GameClientSource : std::uint8_t { Steam = 0, Wgc = 1, MsStore = 2, Custom = 3 };

struct GameClientInstall {
  std::string id;     // "steam", "wgc", "custom", "msstore"
  std::string label;  // "Steam", "WGC", "Custom", "MS Store"
  std::filesystem::path folder;
  std::vector<std::string> voice_languages;
  bool writable = true;
  GameClientSource source = GameClientSource::Custom;
};

// What discovery reads from the machine; tests give their own.
struct DiscoveryEnv {
  std::function<std::optional<std::string>()> steam_path;  // the registry's "SteamPath"
  std::filesystem::path steam_default_root;
  std::filesystem::path game_center_apps;
  std::vector<std::filesystem::path> default_game_folders;
  std::function<std::optional<std::string>()> local_app_data;  // "LOCALAPPDATA"
  static DiscoveryEnv system();
};

// In source order Steam, WGC, Custom, MS Store; at most one record each; never fails.
std::vector<GameClientInstall> discover_game_clients(std::string_view custom_folder,
                                                     const DiscoveryEnv& env = DiscoveryEnv::system());

// Data\WwiseSound, else WwiseSound, else the folder itself when it is named WwiseSound.
std::optional<std::filesystem::path> game_wwise_sound_dir(const std::filesystem::path& game_folder);

// Sorted names of the sound folder's sub-folders that hold a crew-voice bank.
std::vector<std::string> voice_language_dirs(const std::filesystem::path& game_folder);

// The record of a folder the user named (the custom-folder rule), or none without a sound folder.
std::optional<GameClientInstall> custom_client(std::string_view folder_text);

// The Windows folder browser; none on cancel or a blank choice.
std::optional<std::string> pick_game_folder(i18n::UiLanguage language);

}  // namespace kestrom::soundpacks
