// battle_probe PID --api BASE_URL [--seconds N] [--lang 0|1|2] [--until stats|rows]
// Runs the program's battle-session loop against a running game, with the statistics from
// BASE_URL (in place of the regional host and base path; each "{region}" in it becomes the
// region code of the lookup: eu, na or asia) and the overlay drawn without windows, and
// prints what the side lists show: one JSON object. --until rows prints as soon as both lists
// are drawn with every player's nickname and vehicle; --until stats (the default) once every
// row's statistics lookup was answered by the service (a player it does not know counts as
// answered, a failed lookup does not). Each row tells whether statistics are drawn for it
// ("stats"), the battle whether the network warning is up and the region of the user's own
// account once the service confirmed it ("region", null until then). The settings (enemy
// clans and their emoji among them) are the user's own config.json when there is one (the
// program's settings file, read without being changed).
// Exit 0 once that was reached; 1 when it was not within --seconds (default 20), with the
// object as far as it got and the reason on standard error; 2 when the game cannot be read.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "app/battle/battle_probe.h"
#include "common/formats/json_write.h"
#include "settings/config_store.h"

namespace {

bool parse_number(std::string_view text, std::uint32_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

int usage(const std::string& why) {
  std::cerr << "battle_probe: " << why << "\nusage: battle_probe PID --api BASE_URL [--seconds N] [--lang 0|1|2] [--until stats|rows]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kestrom::app::BattleProbeOptions options;
  {
    const std::filesystem::path file = kestrom::settings::config_file_path();
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec))
      options.config = kestrom::settings::load_app_config_from({file, false}).config;
  }
  if (argc < 2 || !parse_number(argv[1], options.pid) || options.pid == 0)
    return usage(argc < 2 ? "no process id" : std::string("not a process id: ") + argv[1]);
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage(std::string("no value for ") + argv[i]);
    const std::string_view value = argv[++i];
    std::uint32_t n = 0;
    if (arg == "--api") {
      options.api_base_url = std::string(value);
    } else if (arg == "--seconds" && parse_number(value, n) && n > 0) {
      options.timeout = std::chrono::seconds(n);
    } else if (arg == "--until" && (value == "stats" || value == "rows")) {
      options.wait_for = value == "rows" ? kestrom::app::ProbeUntil::rows : kestrom::app::ProbeUntil::stats;
    } else if (arg == "--lang" && parse_number(value, n) && n <= 2) {
      options.language = static_cast<int>(n);
    } else {
      return usage(std::string("bad option ") + std::string(arg) + " " + std::string(value));
    }
  }
  if (options.api_base_url.empty()) return usage("--api BASE_URL is required");
  const kestrom::app::BattleProbeResult result = kestrom::app::run_battle_probe(options);
  std::cout << kestrom::json::dump(kestrom::app::battle_probe_json(result), 2) << std::endl;
  if (!result.error.empty()) std::cerr << "battle_probe: " << result.error << "\n";
  return result.exit_code;
}
