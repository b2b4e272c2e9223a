#pragma once
// Command-line options. Every argument is examined, the program path included.
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::app {

// "--cleanup-network" must match byte for byte.
bool has_exact_option(const std::vector<std::string>& args, std::string_view option);
// The other options match ignoring the case of ASCII letters.
bool has_option(const std::vector<std::string>& args, std::string_view option);

bool wants_hidden_start(const std::vector<std::string>& args);

}  // namespace kestrom::app
