#pragma once
// Where things are: the running executable, environment values, per-user folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom::platform {

// Full path of the running executable; empty when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// An environment variable as UTF-8 text; empty when unset or not valid Unicode text.
std::optional<std::string> get_env(std::string_view name);
void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);

// Folder under which the per-user install folder lies: LOCALAPPDATA\Programs on Windows,
// the XDG data folder on Linux; empty when the environment does not say.
std::optional<std::filesystem::path> install_parent_dir();
// Install folder used when install_parent_dir() is empty.
std::filesystem::path install_dir_fallback();
// File name of the installed executable.
std::string_view installed_exe_name();

// Per-user folder for downloaded tools and projects: LOCALAPPDATA on Windows,
// the XDG data folder on Linux.
std::optional<std::filesystem::path> local_app_data_dir();

// Per-user settings folder: APPDATA on Windows, $XDG_CONFIG_HOME (else ~/.config) on Linux.
std::optional<std::filesystem::path> user_config_dir();

// UTF-8 text of a path, and a path from UTF-8 text.
std::string path_to_utf8(const std::filesystem::path& p);
// The same, but none when the path is not valid text (bad UTF-8 bytes, unpaired surrogates).
std::optional<std::string> path_to_utf8_strict(const std::filesystem::path& p);
std::filesystem::path path_from_utf8(std::string_view utf8);
// The path as text to show: what is not valid text is escaped (a byte as \xHH on Linux, an
// unpaired surrogate as \uHHHH on Windows), so every name shows and none is mistaken for
// another. Only for showing: the file itself is always reached through its path.
std::string path_to_display(const std::filesystem::path& p);

}  // namespace kestrom::platform
