// config_probe DIR [--save]
// Loads DIR/config.json the way the program does at start from a portable folder (repairs
// and rewrites included), optionally saves the loaded record the way a settings change
// does, and prints what loading did: unchanged, repaired, rewritten, defaults or
// defaults_written. Exit code 2 when DIR is not a usable folder or the arguments are wrong.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "settings/config_store.h"

namespace {

int usage() {
  std::fputs("usage: config_probe DIR [--save]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace kestrom;

  const auto args = platform::command_line_arguments(argc, argv);
  std::optional<std::string> dir_arg;
  bool save = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--save") {
      save = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return usage();
    } else if (!dir_arg) {
      dir_arg = args[i];
    } else {
      return usage();
    }
  }
  if (!dir_arg) return usage();

  const fs::path dir = platform::path_from_utf8(*dir_arg);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fputs(("config_probe: " + *dir_arg + " is not a folder" + (ec ? " (" + ec.message() + ")" : "") + "\n").c_str(),
               stderr);
    return 2;
  }

  const settings::ConfigPath where{dir / "config.json", true};
  const settings::LoadResult loaded = settings::load_app_config_from(where);
  if (save) settings::save_app_config(loaded.config, where.path);

  std::printf("%s\n", std::string(settings::load_outcome_name(loaded.outcome)).c_str());
  std::fflush(stdout);
  return 0;
}
