#pragma once
// The per-user start-with-the-session entries. Windows: string values under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run. Linux: XDG autostart desktop files
// ("<name>.desktop" in $XDG_CONFIG_HOME/autostart).
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestrom::platform {

// The command of the entry, empty when there is none (or it cannot be read).
std::optional<std::string> autostart_entry_read(std::string_view name);
Status autostart_entry_write(std::string_view name, std::string_view command);
// Removing an entry that does not exist is no error.
Status autostart_entry_delete(std::string_view name);

}  // namespace kestrom::platform
