// battle_probe PID --api BASE_URL [--seconds N] [--lang 0|1|2]
// Runs the program's battle-session loop against a running game, with the statistics from
// BASE_URL (in place of the regional host and base path) and the overlay drawn without
// windows, and prints what the side lists show once the battle's statistics arrived: one
// JSON object. Exit 0 once a battle was shown, 1 when none was found within --seconds
// (default 20), 2 when the game cannot be read.
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "app/battle_probe.h"

namespace {

bool parse_number(std::string_view text, std::uint32_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

int usage(const std::string& why) {
  std::cerr << "battle_probe: " << why << "\nusage: battle_probe PID --api BASE_URL [--seconds N] [--lang 0|1|2]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kestrom::app::BattleProbeOptions options;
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
    } else if (arg == "--lang" && parse_number(value, n) && n <= 2) {
      options.language = static_cast<int>(n);
    } else {
      return usage(std::string("bad option ") + std::string(arg) + " " + std::string(value));
    }
  }
  if (options.api_base_url.empty()) return usage("--api BASE_URL is required");
  const kestrom::app::BattleProbeResult result = kestrom::app::run_battle_probe(options);
  std::cout << kestrom::app::battle_probe_json(result).dump(2) << std::endl;
  if (!result.error.empty()) std::cerr << "battle_probe: " << result.error << "\n";
  return result.exit_code;
}
