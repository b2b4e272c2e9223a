// The parts of the network facility that are the same on every system.
#include <chrono>

#include "platform/process/child_process.h"
#include "platform/network/network_control.h"

namespace kestrom::platform {

std::string network_script_text(std::span<const std::string> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::optional<std::string> tool_output(const std::filesystem::path& tool, const std::vector<std::string>& args) {
  ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto child = spawn_child(tool, args, options);
  if (!child) return std::nullopt;
  std::string output;
  while (auto line = (*child)->read_stdout_line(std::chrono::seconds(10))) {
    output += *line;
    output += '\n';
  }
  const auto code = (*child)->wait(std::chrono::seconds(10));
  if (!code || *code != 0) return std::nullopt;
  return output;
}

}  // namespace kestrom::platform
