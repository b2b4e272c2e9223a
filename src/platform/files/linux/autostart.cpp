#include "platform/files/autostart.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/files/atomic_file.h"
#include "platform/files/paths.h"

// Entries are XDG autostart desktop files. The command's form is the Windows one: the
// program in double quotes, then plain arguments. In Exec the quoted program escapes '"',
// '`', '$' and '\' with a backslash (Exec's quoting rule), then the value escapes every
// '\' once more (the string rule, applied first when read) and doubles '%' (field codes).

namespace kestrom::platform {

namespace fs = std::filesystem;

namespace {

// The name becomes a file name: plain characters only, so it cannot leave the folder.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::optional<fs::path> entry_path(std::string_view name) {
  auto config = user_config_dir();
  if (!config || !valid_name(name)) return std::nullopt;
  return *config / "autostart" / (std::string(name) + ".desktop");
}

std::string escape_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      switch (n) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += n; break;
      }
    } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// `"program" args` -> the program and the rest (from the last quote on), when the command
// has that form.
std::optional<std::pair<std::string_view, std::string_view>> split_quoted_program(std::string_view command) {
  if (command.size() < 2 || command.front() != '"') return std::nullopt;
  const auto close = command.rfind('"');
  if (close == 0) return std::nullopt;
  return std::pair{command.substr(1, close - 1), command.substr(close + 1)};
}

std::string exec_form(std::string_view command) {
  auto split = split_quoted_program(command);
  if (!split) return std::string(command);
  std::string out = "\"";
  for (char c : split->first) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  out += split->second;
  return out;
}

// The reverse of exec_form on a value already read by the string rule.
std::string command_form(std::string_view exec) {
  if (exec.empty() || exec.front() != '"') return std::string(exec);
  std::string program;
  std::size_t i = 1;
  for (; i < exec.size() && exec[i] != '"'; ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
    program += exec[i];
  }
  if (i >= exec.size()) return std::string(exec);  // no closing quote: keep it as written
  return "\"" + program + "\"" + std::string(exec.substr(i + 1));
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> autostart_entry_read(std::string_view name) {
  auto path = entry_path(name);
  if (!path) return std::nullopt;
  auto content = read_file(*path);
  if (!content) return std::nullopt;

  std::optional<std::string> exec;
  bool in_entry = false;
  bool disabled = false;
  std::string_view rest(*content);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = trim_blanks(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_blanks(line.substr(0, eq));
    const std::string_view value = trim_blanks(line.substr(eq + 1));
    if (key == "Exec" && !exec) exec = command_form(unescape_value(value));
    // An entry switched off by the desktop starts nothing.
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      disabled = true;
    }
  }
  if (disabled || !exec || exec->empty()) return std::nullopt;
  return exec;
}

Status autostart_entry_write(std::string_view name, std::string_view command) {
  if (!valid_name(name)) return fail("the autostart entry name is not usable as a file name");
  if (command.empty() || command.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return fail("the autostart command must be one line of text");
  }
  auto path = entry_path(name);
  if (!path) return fail("no configuration folder for the autostart entry (HOME is not set)");
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail("cannot create " + path->parent_path().string() + ": " + ec.message(), ec.value());

  std::string content = "[Desktop Entry]\nType=Application\nName=";
  content += name;
  content += "\nExec=";
  content += escape_value(exec_form(command));
  content += "\nX-GNOME-Autostart-enabled=true\n";
  auto written = write_file_atomic(*path, content);
  if (!written) return std::unexpected(written.error());
  return {};
}

Status autostart_entry_delete(std::string_view name) {
  if (!valid_name(name)) return fail("the autostart entry name is not usable as a file name");
  auto path = entry_path(name);
  if (!path) return {};
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return fail("cannot remove " + path->string() + ": " + ec.message(), ec.value());
  }
  return {};
}

}  // namespace kestrom::platform
