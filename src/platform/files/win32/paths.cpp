#include "platform/files/paths.h"

#include <windows.h>

#include <cstdlib>

#include <vector>

#include "platform/win32/wide.h"
#include "kestrom/program_names.h"

namespace kestrom::platform {

namespace fs = std::filesystem;

namespace {

bool usable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// An absolute folder named by an environment variable; relative or empty values name
// nothing, so nothing ends up below the current folder.
std::optional<fs::path> env_dir(const char* variable) {
  auto value = get_env(variable);
  if (!value || value->empty()) return std::nullopt;
  fs::path p = path_from_utf8(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<fs::path> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD len = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (len == 0) return std::nullopt;
    if (len < buffer.size()) return fs::path(std::wstring(buffer.data(), len));
    if (buffer.size() >= 32768 * 2) return std::nullopt;
    buffer.resize(buffer.size() * 2);  // the name was cut: try a larger buffer
  }
}

std::optional<std::string> get_env(std::string_view name) {
  if (!usable_name(name)) return std::nullopt;
  const std::wstring wname = win::widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD len = GetEnvironmentVariableW(wname.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (len == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();  // set, but empty
    }
    if (len < buffer.size()) return win::narrow_strict(std::wstring_view(buffer.data(), len));
    buffer.resize(len);  // len is the size needed, terminator included
  }
}

// The C runtime keeps a copy of its own (getenv, used by libraries): both are updated.
// Its copy cannot hold an empty value, which the system's can.
void set_env(std::string_view name, std::string_view value) {
  if (!usable_name(name) || value.find('\0') != std::string_view::npos) return;
  const std::wstring wname = win::widen(name);
  const std::wstring wvalue = win::widen(value);
  _wputenv_s(wname.c_str(), wvalue.c_str());
  SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
}

void unset_env(std::string_view name) {
  if (!usable_name(name)) return;
  const std::wstring wname = win::widen(name);
  _wputenv_s(wname.c_str(), L"");
  SetEnvironmentVariableW(wname.c_str(), nullptr);
}

std::optional<fs::path> install_parent_dir() {
  auto base = env_dir("LOCALAPPDATA");
  if (!base) return std::nullopt;
  return *base / L"Programs";
}

fs::path install_dir_fallback() { return fs::path(L"C:\\") / names::kProductIdW; }

std::string_view installed_exe_name() { return names::kExeName; }

std::optional<fs::path> local_app_data_dir() { return env_dir("LOCALAPPDATA"); }

std::optional<fs::path> user_config_dir() { return env_dir("APPDATA"); }

std::string path_to_utf8(const fs::path& p) { return win::narrow(p.native()); }

std::optional<std::string> path_to_utf8_strict(const fs::path& p) { return win::narrow_strict(p.native()); }

fs::path path_from_utf8(std::string_view utf8) { return fs::path(win::widen(utf8)); }

std::string path_to_display(const fs::path& p) {
  const std::wstring& wide = p.native();
  std::string out;
  for (std::size_t i = 0; i < wide.size();) {
    const wchar_t c = wide[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      out += win::narrow(wide.substr(i, 2));
      i += 2;
    } else if (high || low) {
      static const char* const hex = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
      ++i;
    } else {
      out += win::narrow(wide.substr(i, 1));
      ++i;
    }
  }
  return out;
}

}  // namespace kestrom::platform
