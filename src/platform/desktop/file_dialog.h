#pragma once
// Modal system dialogs that choose a folder or a file. Each blocks its calling thread until
// the dialog closes; none on cancel.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::platform {

// The folder browser (file-system folders only, new dialog style, no owner window).
std::optional<std::string> pick_folder(std::string_view title);

struct FileFilter {
  std::string label;    // "Wwise SoundBank (*.bnk;*.bnk.dvpl)"
  std::string pattern;  // "*.bnk;*.dvpl"
};
// The open-file dialog: the file and its path must exist; the first filter is selected.
std::optional<std::string> pick_open_file(std::string_view title, const std::vector<FileFilter>& filters);
// The save-file dialog: asks before replacing a file; `default_ext` (no dot) is added to a
// name typed without one; `suggested` fills the name field.
std::optional<std::string> pick_save_file(std::string_view title, const std::vector<FileFilter>& filters,
                                          std::string_view default_ext, std::string_view suggested);

}  // namespace kestrom::platform
