/*
 * Finds installed copies of the game and describes each as a record with its source, folder,
 * writability and voice languages. discover_game_clients asks four sources in a fixed order:
 * Steam, the game center, the user's own folder and the store. A candidate folder counts only if
 * game_wwise_sound_dir finds the sound folder in it; the one exception is a store package without
 * it, reported as not writable. Places to look come from DiscoveryEnv, and folders or files that
 * cannot be read are passed over silently.
 */
#include "soundpacks/discovery.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "common/game_profile.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "platform/desktop/file_dialog.h"
#include "platform/files/paths.h"
#include "platform/files/user_store.h"
#include "soundpacks/file_ops.h"
#include "soundpacks/storage.h"

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSteamGameFolder = "World of Tanks Blitz";

// Text that is not valid UTF-8 counts as unreadable, so callers that try arbitrary files skip
// binary ones here.
std::optional<std::string> read_utf8_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string s = buf.str();
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

// Scans Steam's library list line by line instead of parsing its nesting: any line starting with
// the quoted key "path" yields a root. Lines whose value lacks either quote are ignored.
std::vector<std::string> library_roots(std::string_view vdf) {
  std::vector<std::string> roots;
  std::size_t start = 0;
  while (start <= vdf.size()) {
    std::size_t end = vdf.find('\n', start);
    if (end == std::string_view::npos) end = vdf.size();
    std::string_view line = vdf.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    if (line.substr(0, 6) == "\"path\"") {
      std::string_view rest = text::trim(line.substr(6));
      if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') continue;
      rest = rest.substr(1, rest.size() - 2);
      std::string root;
      // Undoes the doubled backslashes of the file format: the first of a pair is copied and the
      // second skipped, so D:\\Games\\Steam becomes D:\Games\Steam. A single backslash is kept as
      // it is.
      for (std::size_t i = 0; i < rest.size(); ++i) {
        root.push_back(rest[i]);
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '\\') ++i;
      }
      if (!root.empty()) roots.push_back(std::move(root));
    }
    if (end == vdf.size()) break;
  }
  return roots;
}

GameClientInstall make_record(GameClientSource source, const fs::path& folder, bool writable) {
  GameClientInstall r;
  switch (source) {
    case GameClientSource::Steam: r.id = "steam", r.label = "Steam"; break;
    case GameClientSource::Wgc: r.id = "wgc", r.label = "WGC"; break;
    case GameClientSource::Custom: r.id = "custom", r.label = "Custom"; break;
    case GameClientSource::MsStore: r.id = "msstore", r.label = "MS Store"; break;
  }
  r.source = source;
  r.folder = folder;
  r.writable = writable;
  r.voice_languages = voice_language_dirs(folder);
  return r;
}

// Uses the non-throwing iterator calls. A folder that cannot be opened gives an empty list, and
// one that fails midway gives the entries read so far.
std::vector<fs::directory_entry> list_dir(const fs::path& dir) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  return out;
}

// Candidates are tried in order: the listed libraries, the root from the registry, then the
// default root. The registry root is added separately, so it is still tried when the library list
// is missing or unreadable.
std::optional<fs::path> steam_folder(const DiscoveryEnv& env) {
  std::vector<fs::path> roots;
  const auto registry = env.steam_path ? env.steam_path() : std::nullopt;
  if (registry) {
    const fs::path root = fs::path(platform::path_from_utf8(*registry)).make_preferred();
    if (auto vdf = read_utf8_file(root / "steamapps" / "libraryfolders.vdf"))
      for (auto& lib : library_roots(*vdf)) roots.push_back(platform::path_from_utf8(lib));
    roots.push_back(root);
  }
  roots.push_back(env.steam_default_root);
  for (const auto& root : roots) {
    const fs::path game = root / "steamapps" / "common" / fs::path(std::string(kSteamGameFolder));
    if (game_wwise_sound_dir(game)) return game;
  }
  return std::nullopt;
}

std::optional<fs::path> game_center_folder(const DiscoveryEnv& env) {
  const std::string prefix = game_profile().game_center_app_prefix;
  for (const auto& app : list_dir(env.game_center_apps)) {
    std::error_code ec;
    if (!app.is_directory(ec)) continue;
    const auto name = platform::path_to_utf8_strict(app.path().filename());
    // Only the folder name is lower-cased, so the profile's prefix must be lower case already. An
    // empty prefix would match every app folder; it is refused, which leaves just the default
    // folders below.
    if (!name || prefix.empty() || !text::starts_with(text::ascii_lower(*name), prefix)) continue;
    for (const auto& file : list_dir(app.path())) {
      if (!file.is_regular_file(ec)) continue;
      auto content = read_utf8_file(file.path());
      if (!content) continue;
      // Any file directly inside the app folder may hold the game's path, so each one's whole
      // text, without outer spaces and quotes, is tried as a folder. `t` points into `content`,
      // which must stay alive until the path is built.
      std::string_view t = text::trim(*content);
      while (!t.empty() && t.front() == '"') t.remove_prefix(1);
      while (!t.empty() && t.back() == '"') t.remove_suffix(1);
      if (t.empty()) continue;
      const fs::path folder = platform::path_from_utf8(t);
      if (game_wwise_sound_dir(folder)) return folder;
    }
  }
  for (const auto& folder : env.default_game_folders)
    if (game_wwise_sound_dir(folder)) return folder;
  return std::nullopt;
}

// A package with a usable packs folder wins at once, even if an earlier matching package had none.
// Only when no package has one is the first match reported, as installed but not writable.
std::optional<GameClientInstall> store_record(const DiscoveryEnv& env) {
  const auto local = env.local_app_data ? env.local_app_data() : std::nullopt;
  if (!local) return std::nullopt;
  const auto& prefixes = game_profile().store_package_prefixes;
  std::optional<fs::path> remembered;
  for (const auto& entry : list_dir(platform::path_from_utf8(*local) / "Packages")) {
    const std::string name = text::ascii_lower(platform::path_to_utf8(entry.path().filename()));
    const bool game = std::any_of(prefixes.begin(), prefixes.end(),
                                  [&](const std::string& p) { return !p.empty() && text::starts_with(name, p); });
    if (!game) continue;
    for (const fs::path& candidate : {entry.path() / "LocalCache" / "Local" / "packs", entry.path() / "LocalState" / "packs"})
      if (game_wwise_sound_dir(candidate)) return make_record(GameClientSource::MsStore, candidate, true);
    if (!remembered) remembered = entry.path();
  }
  if (!remembered) return std::nullopt;
  GameClientInstall r = make_record(GameClientSource::MsStore, *remembered, false);
  // An installation that cannot be written to offers no languages, whatever make_record found in
  // the package folder.
  r.voice_languages.clear();
  return r;
}

}  // namespace

// The registry value and the environment variable are wrapped in functions, so they are read at
// each discovery and not when this object is built.
DiscoveryEnv DiscoveryEnv::system() {
  DiscoveryEnv env;
  env.steam_path = [] { return platform::user_store_read_string("Software\\Valve\\Steam", "SteamPath"); };
  env.steam_default_root = platform::path_from_utf8("C:\\Program Files (x86)\\Steam");
  env.game_center_apps = platform::path_from_utf8("C:\\ProgramData\\Wargaming.net\\GameCenter\\apps");
  env.default_game_folders = {platform::path_from_utf8("C:\\Games\\World_of_Tanks_Blitz"),
                              platform::path_from_utf8("D:\\Games\\World_of_Tanks_Blitz"),
                              platform::path_from_utf8("E:\\World_of_Tanks_Blitz")};
  env.local_app_data = [] { return platform::get_env("LOCALAPPDATA"); };
  return env;
}

// Accepts the game folder, its Data folder or the sound folder itself, so a user may pick any of
// the three.
std::optional<fs::path> game_wwise_sound_dir(const fs::path& game_folder) {
  if (game_folder.empty()) return std::nullopt;
  if (const fs::path p = game_folder / "Data" / "WwiseSound"; is_folder_at(p)) return p;
  if (const fs::path p = game_folder / "WwiseSound"; is_folder_at(p)) return p;
  fs::path last = game_folder;
  while (!last.empty() && last.filename().empty() && last.has_relative_path()) last = last.parent_path();
  if (text::ascii_iequals(platform::path_to_utf8(last.filename()), "WwiseSound") && is_folder_at(game_folder))
    return game_folder;
  return std::nullopt;
}

std::vector<std::string> voice_language_dirs(const fs::path& game_folder) {
  // The set makes the languages come out sorted, independent of the order in which the file system
  // lists them.
  std::set<std::string> names;
  const auto sound = game_wwise_sound_dir(game_folder);
  if (!sound) return {};
  for (const auto& entry : list_dir(*sound)) {
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;
    const auto name = platform::path_to_utf8_strict(entry.path().filename());
    if (!name) continue;
    if (is_file_at(entry.path() / "voiceover_crew.bnk.dvpl") || is_file_at(entry.path() / "voiceover_crew.bnk"))
      names.insert(*name);
  }
  return {names.begin(), names.end()};
}

std::optional<GameClientInstall> custom_client(std::string_view folder_text) {
  const std::string_view t = text::trim(folder_text);
  if (t.empty()) return std::nullopt;
  const fs::path folder = platform::path_from_utf8(t);
  if (!game_wwise_sound_dir(folder)) return std::nullopt;
  // Folders under WindowsApps are still reported, but as not writable. The search text is lower
  // case with backslashes, so it depends on client_key giving paths in that form.
  const bool protected_store = client_key(folder).find("\\windowsapps\\") != std::string::npos;
  return make_record(GameClientSource::Custom, folder, !protected_store);
}

std::vector<GameClientInstall> discover_game_clients(std::string_view custom_folder, const DiscoveryEnv& env) {
  std::vector<GameClientInstall> out;
  std::set<std::string> seen;
  // The first source to name a folder keeps it, so the calls below also set priority: a custom
  // folder equal to the Steam one is listed once, as Steam.
  auto add = [&](GameClientInstall r) {
    if (!seen.insert(client_key(r.folder)).second) return;
    out.push_back(std::move(r));
  };
  if (auto steam = steam_folder(env)) add(make_record(GameClientSource::Steam, *steam, true));
  if (auto wgc = game_center_folder(env)) add(make_record(GameClientSource::Wgc, *wgc, true));
  if (auto custom = custom_client(custom_folder)) add(std::move(*custom));
  if (auto store = store_record(env)) add(std::move(*store));
  return out;
}

std::optional<std::string> pick_game_folder(i18n::UiLanguage language) {
  const std::string title(i18n::texts(language).sp_pick_game_folder_title);
  auto chosen = platform::pick_folder(title);
  // A blank choice is treated like a cancelled dialog. The text is otherwise returned untrimmed;
  // custom_client trims it itself.
  if (!chosen || text::trim(*chosen).empty()) return std::nullopt;
  return chosen;
}

}  // namespace kestrom::soundpacks
