#include "platform/files/paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "common/text/text.h"
#include "kestrom/program_names.h"

namespace kestrom::platform {

namespace fs = std::filesystem;

namespace {

// setenv/getenv take C strings: a name must be non-empty and free of '=' and NUL.
bool usable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The XDG folder named by `variable` when it holds an absolute path, else `fallback`
// under $HOME (relative values are ignored, as the XDG rules ask).
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
  if (auto value = get_env(variable); value && !value->empty() && (*value)[0] == '/') return fs::path(*value);
  if (auto home = get_env("HOME"); home && !home->empty() && (*home)[0] == '/') return fs::path(*home) / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> executable_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::optional<std::string> get_env(std::string_view name) {
  if (!usable_name(name)) return std::nullopt;
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

void set_env(std::string_view name, std::string_view value) {
  if (!usable_name(name) || value.find('\0') != std::string_view::npos) return;
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset_env(std::string_view name) {
  if (!usable_name(name)) return;
  ::unsetenv(std::string(name).c_str());
}

std::optional<fs::path> install_parent_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

fs::path install_dir_fallback() { return fs::path("/opt") / names::kProductId; }

std::string_view installed_exe_name() { return "kestrom_overlay"; }

std::optional<fs::path> local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::string path_to_utf8(const fs::path& p) { return p.native(); }

std::optional<std::string> path_to_utf8_strict(const fs::path& p) {
  if (!text::is_valid_utf8(p.native())) return std::nullopt;
  return p.native();
}

fs::path path_from_utf8(std::string_view utf8) { return fs::path(std::string(utf8)); }

std::string path_to_display(const fs::path& p) {
  const std::string& bytes = p.native();
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                : lead >= 0xF0 && lead <= 0xF4                               ? 4
                                                                                                              : 0;
    if (len != 0 && i + len <= bytes.size() && text::is_valid_utf8(std::string_view(bytes).substr(i, len))) {
      out.append(bytes, i, len);
      i += len;
      continue;
    }
    static const char* const hex = "0123456789ABCDEF";
    out += "\\x";
    out += hex[lead >> 4];
    out += hex[lead & 15];
    ++i;
  }
  return out;
}

}  // namespace kestrom::platform
