/*
 * Looks for options by comparing whole arguments, so "--tray=1" does not count as "--tray".
 */
#include "app/startup/command_line.h"

#include <algorithm>

#include "common/text/text.h"

namespace kestrom::app {

bool has_exact_option(const std::vector<std::string>& args, std::string_view option) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == option; });
}

bool has_option(const std::vector<std::string>& args, std::string_view option) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return text::ascii_iequals(a, option); });
}

// Either option is enough, in any letter case: "--TRAY" works too. Autostart and manual starts are
// not told apart here.
bool wants_hidden_start(const std::vector<std::string>& args) {
  return has_option(args, "--minimized") || has_option(args, "--tray");
}

}  // namespace kestrom::app
