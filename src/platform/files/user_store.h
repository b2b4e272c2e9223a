#pragma once
// The per-user key store: the current user's registry hive on Windows; on Linux the JSON
// file "user_store.json" in the "KestromOverlay" folder under the XDG config folder, of the
// form {"Software\\Valve\\Steam": {"SteamPath": "..."}}.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom::platform {

// A plain string value (REG_SZ) whose stored size, terminator included, is 2 to
// `max_bytes` bytes of UTF-16; trailing NULs dropped; none when missing, of another type or
// not valid text.
std::optional<std::string> user_store_read_string(std::string_view key_path, std::string_view value_name,
                                                  std::size_t max_bytes = 4096);

}  // namespace kestrom::platform
