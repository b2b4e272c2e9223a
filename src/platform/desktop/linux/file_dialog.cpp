#include "platform/desktop/file_dialog.h"

#include <chrono>
#include <filesystem>

#include "platform/process/child_process.h"

namespace kestrom::platform {

namespace {

// The desktop's own chooser through zenity where it is installed; none otherwise.
std::optional<std::string> run_chooser(std::vector<std::string> args) {
  const std::filesystem::path zenity = "/usr/bin/zenity";
  std::error_code ec;
  if (!std::filesystem::exists(zenity, ec)) return std::nullopt;
  ChildOptions options;
  options.capture_stdout = true;
  auto child = spawn_child(zenity, args, options);
  if (!child) return std::nullopt;
  std::optional<std::string> line;
  while (true) {
    auto got = (*child)->read_stdout_line(std::chrono::hours(24));
    if (!got) break;
    if (!line) line = std::move(got);
  }
  const auto code = (*child)->wait(std::chrono::seconds(5));
  if (!code || *code != 0 || !line || line->empty()) return std::nullopt;
  return line;
}

void add_filters(std::vector<std::string>& args, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    std::string patterns = f.pattern;
    for (char& c : patterns)
      if (c == ';') c = ' ';
    args.push_back("--file-filter=" + f.label + " | " + patterns);
  }
}

}  // namespace

std::optional<std::string> pick_folder(std::string_view title) {
  return run_chooser({"--file-selection", "--directory", "--title=" + std::string(title)});
}

std::optional<std::string> pick_open_file(std::string_view title, const std::vector<FileFilter>& filters) {
  std::vector<std::string> args = {"--file-selection", "--title=" + std::string(title)};
  add_filters(args, filters);
  return run_chooser(std::move(args));
}

std::optional<std::string> pick_save_file(std::string_view title, const std::vector<FileFilter>& filters,
                                          std::string_view default_ext, std::string_view suggested) {
  (void)default_ext;  // the caller completes the name
  std::vector<std::string> args = {"--file-selection", "--save", "--confirm-overwrite",
                                   "--title=" + std::string(title)};
  if (!suggested.empty()) args.push_back("--filename=" + std::string(suggested));
  add_filters(args, filters);
  return run_chooser(std::move(args));
}

}  // namespace kestrom::platform
